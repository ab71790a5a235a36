// Building the template's candidate paths and opening the first that opens,
// then, when none does, searching around them, then the settings folders.
#include "driver/lookup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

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

// The `pieces` one after another, in storage from malloc; null when refused.
char* joined(std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    char* path = static_cast<char*>(std::malloc(size + 1));
    if (path == nullptr)
        return nullptr;
    char* end = path;
    for (std::string_view piece : pieces) {
        // An empty piece's data may be null, which memcpy may not be given
        // even for no bytes.
        if (!piece.empty())
            std::memcpy(end, piece.data(), piece.size());
        end += piece.size();
    }
    *end = '\0';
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
    return joined({{directory, directory_size}, name, dotted ? std::string_view() : DEFAULT_EXTENSION});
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
enum class Attempt { opened, absent, unopenable, no_storage, changeable_by_others };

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
    char* opened_path = nullptr;  // the path of the entry that opened, from malloc
};

// Opens `entry` when it matches the name searched for; true when the search
// ends there (opened, or storage refused for its path).
bool try_entry(void* context, const char* entry)
{
    CaseBlindSearch& search = *static_cast<CaseBlindSearch*>(context);
    if (!same_name_ignoring_case(entry, search.candidate + search.name_start))
        return false;
    char* path = joined({{search.candidate, search.name_start}, entry});
    if (path == nullptr) {
        search.attempt = Attempt::no_storage;
        return true;
    }
    if (open_path(search.file, path) != Attempt::opened) {
        std::free(path);
        return false;
    }
    search.attempt = Attempt::opened;
    search.opened_path = path;
    return true;
}

using DirectoryLister = platform::Listing (*)(const char*, platform::EntryVisitor, void*);

// Opens the first entry, in byte order, of `candidate`'s directory (the
// current one when it names none) whose name is its last name in any
// case, as `list` lists them. A directory that cannot be listed has none.
// `opened_path`, where given, receives the path that opened (from malloc).
Attempt open_ignoring_case(TemplateFile& file, const char* candidate, DirectoryLister list,
                           char** opened_path = nullptr)
{
    const std::size_t start = last_name_start(candidate);
    char* directory = start > 0 ? joined({{candidate, start}}) : joined({"."});
    if (directory == nullptr)
        return Attempt::no_storage;
    CaseBlindSearch search{file, candidate, start};
    const platform::Listing listing = list(directory, try_entry, &search);
    std::free(directory);
    if (opened_path != nullptr)
        *opened_path = search.opened_path;
    else
        std::free(search.opened_path);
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
        extended = joined({candidate, DEFAULT_EXTENSION});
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

// The template `name` in the settings folder `folder` (from malloc, taken
// over): the name with the extension where it has no dot, then, where names
// have case, that name in any case. A folder or template that others can
// change is not used: `changeable_path` receives its path instead.
Attempt open_in_settings_folder(TemplateFile& file, char* folder, const char* name, char*& changeable_path)
{
    const platform::FolderState state = platform::settings_folder_state(folder);
    if (state == platform::FolderState::changeable_by_others) {
        changeable_path = folder;
        return Attempt::changeable_by_others;
    }
    if (state == platform::FolderState::missing) {
        std::free(folder);
        return Attempt::absent;
    }
    // The folder's own dots never withhold the extension.
    const bool dotted = std::string_view(name).find('.') != std::string_view::npos;
    char* candidate = joined({folder, std::string_view(&platform::DIRECTORY_SEPARATOR, 1), name,
                              dotted ? std::string_view() : DEFAULT_EXTENSION});
    std::free(folder);
    if (candidate == nullptr)
        return Attempt::no_storage;
    Attempt attempt = open_path(file, candidate);
    if constexpr (platform::FILE_NAMES_HAVE_CASE) {
        if (attempt == Attempt::absent) {
            char* matched = nullptr;
            attempt = open_ignoring_case(file, candidate, platform::list_directory, &matched);
            std::free(candidate);
            candidate = matched;
        }
    }
    // A template that others can change stays unread.
    if (attempt == Attempt::opened && platform::changeable_by_others(file.handle())) {
        changeable_path = candidate;
        return Attempt::changeable_by_others;
    }
    std::free(candidate);
    return attempt;
}

// Searches the settings folders, in the order of SETTINGS_FOLDERS, until
// one holds `name` or ends the search; their variables are read from
// `environment` as the system compares names.
Attempt search_settings_folders(TemplateFile& file, const char* name, char* const* environment,
                                char*& changeable_path)
{
    bool taken_instead = false;  // the row before took the place of this one
    for (const platform::SettingsFolder& row : platform::SETTINGS_FOLDERS) {
        if (std::exchange(taken_instead, false))
            continue;
        const char* base = "";
        if (row.variable != nullptr) {
            base = translate::lookup_environment(environment, row.variable,
                                                 platform::ENVIRONMENT_NAMES_IGNORE_CASE);
            if (base == nullptr || !platform::is_absolute_path(base))
                continue;
            taken_instead = row.instead_of_next;
        }
        char* folder = joined({base, row.below});
        if (folder == nullptr)
            return Attempt::no_storage;
        const Attempt attempt = open_in_settings_folder(file, folder, name, changeable_path);
        if (attempt != Attempt::absent)
            return attempt;
    }
    return Attempt::absent;
}

}  // namespace

Lookup open_template(TemplateFile& file, const char* name, const char* argument_zero,
                     ProgramPathFunction program_path, char* const* environment, char*& changeable_path)
{
    const Attempt here = open_candidate(file, "", 0, name);
    if (here == Attempt::opened)
        return Lookup::opened;
    // A program path that cannot be had leaves its place out; storage
    // refused for it ends the lookup as any refusal does.
    errno = 0;
    char* own_path = program_path(argument_zero);
    const bool no_path_storage = own_path == nullptr && errno == ENOMEM;
    const std::size_t size = own_path != nullptr ? directory_length(own_path, platform::DIRECTORY_SEPARATOR)
                                                 : 0;
    const Attempt there = no_path_storage ? Attempt::no_storage
        : size > 0                        ? open_candidate(file, own_path, size, name)
                                          : Attempt::absent;
    Attempt found = there;
    // A place whose candidate exists but does not open is not searched
    // around; nor is anything once storage has been refused.
    if (there != Attempt::opened && here != Attempt::no_storage && there != Attempt::no_storage) {
        const Attempt near = here == Attempt::absent ? search_around(file, "", 0, name) : here;
        found = near;
        if (near != Attempt::opened && near != Attempt::no_storage && there == Attempt::absent && size > 0)
            found = search_around(file, own_path, size, name);
        // The settings folders, only where every place said the name is absent.
        if (near == Attempt::absent && found == Attempt::absent && there == Attempt::absent &&
            !platform::has_directory_part(name))
            found = search_settings_folders(file, name, environment, changeable_path);
    }
    std::free(own_path);
    switch (found) {
    case Attempt::opened: return Lookup::opened;
    case Attempt::changeable_by_others: return Lookup::changeable_by_others;
    default: return Lookup::not_found;
    }
}

}  // namespace driver
