// Building the template's candidate paths and opening the first that opens,
// then, when none does, searching around them.
#include "driver/lookup.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/texts.h"
#include "translate/macros.h"

namespace driver {

TemplateFile::TemplateFile() : stream_(read, &handle_) {}

bool TemplateFile::open(const char* path, platform::OpenFailure& failure)
{
    close();
    handle_ = platform::open_for_reading(path, failure);
    return handle_ != platform::NO_FILE;
}

void TemplateFile::close()
{
    platform::close_file(handle_);
    handle_ = platform::NO_FILE;
}

long TemplateFile::read(void* source, unsigned char* into, std::size_t room)
{
    return platform::read_file(*static_cast<platform::FileHandle*>(source), into, room);
}

std::size_t directory_length(const char* full_path, char separator)
{
    const std::size_t last = std::string_view(full_path).rfind(separator);
    return last != std::string_view::npos ? last + 1 : 0;
}

namespace {

// `directory_size` characters of `directory`, then `name`, then `extension`.
// From malloc; null when refused.
char* joined(const char* directory, std::size_t directory_size, const char* name, std::string_view extension)
{
    const std::size_t name_size = std::strlen(name);
    char* path = static_cast<char*>(std::malloc(directory_size + name_size + extension.size() + 1));
    if (path == nullptr)
        return nullptr;
    std::memcpy(path, directory, directory_size);
    std::memcpy(path + directory_size, name, name_size);
    // An empty extension's data may be null, which memcpy may not be given
    // even for no bytes.
    if (!extension.empty())
        std::memcpy(path + directory_size + name_size, extension.data(), extension.size());
    path[directory_size + name_size + extension.size()] = '\0';
    return path;
}

// Where the last name of `path` begins: after its last directory separator.
std::size_t last_name_start(const char* path)
{
    std::size_t start = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (platform::is_directory_separator(path[i]))
            start = i + 1;
    return start;
}

}  // namespace

char* make_candidate(const char* directory, std::size_t directory_size, const char* name)
{
    // A dot anywhere, in the directory too, counts as an extension of its own.
    const bool dotted = std::string_view(directory, directory_size).find('.') != std::string_view::npos ||
        std::string_view(name).find('.') != std::string_view::npos;
    return joined(directory, directory_size, name, dotted ? std::string_view() : DEFAULT_EXTENSION);
}

bool same_name_ignoring_case(const char* a, const char* b)
{
    while (*a != '\0' && translate::upper_case(*a) == translate::upper_case(*b)) {
        ++a;
        ++b;
    }
    return *a == *b;
}

namespace {

// How trying a place, or one name in it, ended.
enum class Attempt { opened, absent, unopenable, no_storage };

Attempt open_path(TemplateFile& file, const char* path)
{
    platform::OpenFailure failure{};
    if (file.open(path, failure))
        return Attempt::opened;
    return failure == platform::OpenFailure::absent ? Attempt::absent : Attempt::unopenable;
}

Attempt open_candidate(TemplateFile& file, const char* directory, std::size_t directory_size,
                       const char* name)
{
    char* candidate = make_candidate(directory, directory_size, name);
    const Attempt attempt = candidate != nullptr ? open_path(file, candidate) : Attempt::no_storage;
    std::free(candidate);
    return attempt;
}

// A search of one directory for the last name of `candidate` in any case.
struct CaseBlindSearch {
    TemplateFile& file;
    const char* candidate;
    std::size_t name_start;  // where the last name begins in `candidate`
    Attempt attempt = Attempt::absent;
};

// Opens `entry` when it matches the name searched for; true when the search
// ends there (opened, or storage refused for its path).
bool try_entry(void* context, const char* entry)
{
    CaseBlindSearch& search = *static_cast<CaseBlindSearch*>(context);
    if (!same_name_ignoring_case(entry, search.candidate + search.name_start))
        return false;
    char* path = joined(search.candidate, search.name_start, entry, {});
    if (path == nullptr) {
        search.attempt = Attempt::no_storage;
        return true;
    }
    const bool opened = open_path(search.file, path) == Attempt::opened;
    std::free(path);
    if (opened)
        search.attempt = Attempt::opened;
    return opened;
}

using DirectoryLister = platform::Listing (*)(const char*, platform::EntryVisitor, void*);

// Opens the first entry, in byte order, of `candidate`'s directory (the
// current one when it names none) whose name is its last name in any
// case, as `list` lists them. A directory that cannot be listed has none.
Attempt open_ignoring_case(TemplateFile& file, const char* candidate, DirectoryLister list)
{
    const std::size_t start = last_name_start(candidate);
    char* directory = start > 0 ? joined(candidate, start, "", {}) : joined(".", 1, "", {});
    if (directory == nullptr)
        return Attempt::no_storage;
    CaseBlindSearch search{file, candidate, start};
    const platform::Listing listing = list(directory, try_entry, &search);
    std::free(directory);
    return listing == platform::Listing::no_storage ? Attempt::no_storage : search.attempt;
}

// Searches around a place whose candidate does not exist: its candidate
// with the extension where only a dot in the directories withheld it, then,
// where names have case, the candidate and that one in any case. The search
// ends where the one with the extension exists but does not open, as it
// would not have begun had the candidate been such a one.
Attempt search_around(TemplateFile& file, const char* directory, std::size_t directory_size, const char* name)
{
    char* candidate = make_candidate(directory, directory_size, name);
    if (candidate == nullptr)
        return Attempt::no_storage;
    Attempt attempt = Attempt::absent;
    char* extended = nullptr;
    if (std::string_view(candidate + last_name_start(candidate)).find('.') == std::string_view::npos) {
        extended = joined(candidate, std::strlen(candidate), "", DEFAULT_EXTENSION);
        attempt = extended != nullptr ? open_path(file, extended) : Attempt::no_storage;
    }
    if constexpr (platform::FILE_NAMES_HAVE_CASE) {
        // The one use of list_directory, which only systems whose names
        // have case define: elsewhere nothing lists a directory.
        if (attempt == Attempt::absent)
            attempt = open_ignoring_case(file, candidate, platform::list_directory);
        if (attempt == Attempt::absent && extended != nullptr)
            attempt = open_ignoring_case(file, extended, platform::list_directory);
    }
    std::free(extended);
    std::free(candidate);
    return attempt;
}

}  // namespace

bool open_template(TemplateFile& file, const char* name, const char* argument_zero,
                   ProgramPathFunction program_path)
{
    const Attempt here = open_candidate(file, "", 0, name);
    if (here == Attempt::opened)
        return true;
    char* own_path = program_path(argument_zero);
    const std::size_t size = own_path != nullptr ? directory_length(own_path, platform::DIRECTORY_SEPARATOR)
                                                 : 0;
    const Attempt there = size > 0 ? open_candidate(file, own_path, size, name) : Attempt::unopenable;
    Attempt found = there;
    // A place whose candidate exists but does not open is not searched
    // around; nor is anything once storage has been refused.
    if (there != Attempt::opened && here != Attempt::no_storage && there != Attempt::no_storage) {
        found = here == Attempt::absent ? search_around(file, "", 0, name) : here;
        if (found != Attempt::opened && found != Attempt::no_storage && there == Attempt::absent)
            found = search_around(file, own_path, size, name);
    }
    std::free(own_path);
    return found == Attempt::opened;
}

}  // namespace driver
