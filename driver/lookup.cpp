// The lookup's order as a table, and the search of each place it names.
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

void TemplateFile::adopt(platform::FileHandle handle)
{
    close();
    handle_ = handle;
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

// The `pieces` one after another; null when storage is refused.
Block joined(std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    Block path(static_cast<char*>(std::malloc(size + 1)));
    if (path == nullptr)
        return nullptr;
    char* end = path.get();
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
std::size_t last_name_start(std::string_view path)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (platform::is_directory_separator(path[i]))
            start = i + 1;
    return start;
}

bool has_dot(std::string_view text)
{
    return text.find('.') != std::string_view::npos;
}

// Whether `a` comes before `b` in the order of their bytes, each taken as
// unsigned, whatever the locale.
bool in_byte_order(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return *x < *y;
}

// The places of the lookup, and the steps tried in them.
enum class Place { here, beside_program, settings_folders };
enum class Step {
    as_typed,        // the name, with the extension where the whole path has no dot
    with_extension,  // where only a dot in its folders withheld the extension, with it
    any_case,        // the names tried there, their last name matched in any case
};

struct Row {
    Place place;
    Step step;
};

// The order, top to bottom: the first row whose candidate opens gives the
// template. The settings folders' row searches each folder in turn, the
// name as typed, then, where names have case, in any case.
constexpr Row ORDER[] = {
    {Place::here, Step::as_typed},
    {Place::beside_program, Step::as_typed},
    {Place::here, Step::with_extension},
    {Place::beside_program, Step::with_extension},
    {Place::settings_folders, Step::as_typed},
    {Place::here, Step::any_case},
    {Place::beside_program, Step::any_case},
};

// How trying a row, or one name in it, ended.
enum class Attempt { opened, absent, unopenable, no_storage, changeable_by_others, not_regular };

// The names of a listing that match one of a place's names in any case,
// kept in the order they are to be opened: the first name's matches
// before the second's, each in byte order. Only the matches are kept, so
// that the memory does not grow with the folder.
class Matches {
public:
    Matches() = default;
    Matches(const Matches&) = delete;
    Matches& operator=(const Matches&) = delete;
    ~Matches()
    {
        while (first_ != nullptr)
            std::free(std::exchange(first_, first_->next));
    }

    // The names matched against: the first, and the second where there is one.
    const char* forms[2] = {nullptr, nullptr};
    bool no_storage = false;

    // Keeps `entry` where it matches a form.
    static bool visit(void* context, const char* entry)
    {
        auto& matches = *static_cast<Matches*>(context);
        for (unsigned form = 0; form < 2; ++form)
            if (matches.forms[form] != nullptr && same_name_ignoring_case(entry, matches.forms[form]))
                return matches.keep(entry, form);
        return true;
    }

    template <typename Open>
    Attempt open_each(Open open)
    {
        for (Match* match = first_; match != nullptr; match = match->next) {
            const Attempt attempt = open(match->name());
            if (attempt != Attempt::absent && attempt != Attempt::unopenable)
                return attempt;
        }
        return Attempt::absent;
    }

private:
    struct Match {
        Match* next;
        unsigned form;
        char* name() { return reinterpret_cast<char*>(this + 1); }
    };

    bool keep(const char* entry, unsigned form)
    {
        const std::size_t size = std::strlen(entry);
        auto* match = static_cast<Match*>(std::malloc(sizeof(Match) + size + 1));
        if (match == nullptr) {
            no_storage = true;
            return false;
        }
        match->form = form;
        std::memcpy(match->name(), entry, size + 1);
        Match** at = &first_;
        while (*at != nullptr &&
               ((*at)->form < form || ((*at)->form == form && !in_byte_order(entry, (*at)->name()))))
            at = &(*at)->next;
        match->next = *at;
        *at = match;
        return true;
    }

    Match* first_ = nullptr;
};

// A place held for one row: the current folder, or a folder held open
// until the row is done.
class HeldPlace {
public:
    explicit HeldPlace(platform::PlaceHandle handle) : handle_(handle) {}
    HeldPlace(const HeldPlace&) = delete;
    HeldPlace& operator=(const HeldPlace&) = delete;
    ~HeldPlace() { platform::close_place(handle_); }
    platform::PlaceHandle get() const { return handle_; }

private:
    platform::PlaceHandle handle_;
};

// One lookup: the name, the places with their state, and the outcome's path.
class Search {
public:
    Search(TemplateFile& file, const char* name, const char* argument_zero, ProgramPathFunction program_path,
           char* const* environment)
        : file_(file),
          name_(name),
          argument_zero_(argument_zero),
          program_path_(program_path),
          environment_(environment)
    {}

    LookupResult run();

private:
    // What the lookup knows of a place of the name's own (here, beside the
    // program): its folder with a closing separator (none for the current
    // folder), whether it is there to be searched, and whether a candidate
    // there exists that does not open.
    struct Folder {
        Block path;
        std::size_t length = 0;
        bool known = false;   // `path` has been looked for
        bool usable = false;  // there is a folder to search
        bool ended = false;   // a candidate there exists and does not open
    };

    Attempt try_row(const Row& row);
    Attempt in_own_place(Place place, Step step);
    Attempt in_settings_folders();
    Attempt in_settings_folder(const char* folder);
    Attempt open_guarded(platform::PlaceHandle place, const char* path, std::size_t folder_length);
    bool find_program_folder(Folder& folder);

    TemplateFile& file_;
    const char* name_;
    const char* argument_zero_;
    ProgramPathFunction program_path_;
    char* const* environment_;
    Folder folders_[2];             // here, beside the program
    bool settings_barred_ = false;  // a candidate of the name's own exists and does not open
    platform::OwnershipMemo memo_;
    Block path_;
};

bool Search::find_program_folder(Folder& folder)
{
    // A program path that cannot be had leaves its place out; storage
    // refused for it ends the lookup as any refusal does.
    folder.known = true;
    errno = 0;
    const Block own_path(program_path_(argument_zero_));
    if (own_path == nullptr)
        return errno != ENOMEM;
    folder.length = directory_length(own_path.get(), platform::DIRECTORY_SEPARATOR);
    folder.path = joined({{own_path.get(), folder.length}});
    folder.usable = folder.length > 0;
    return folder.path != nullptr;
}

Attempt Search::in_own_place(Place place, Step step)
{
    Folder& folder = folders_[place == Place::here ? 0 : 1];
    if (!folder.known) {
        // The current folder's path is empty, and takes no storage.
        if (place == Place::here) {
            folder.known = folder.usable = true;
        } else if (!find_program_folder(folder)) {
            return Attempt::no_storage;
        }
    }
    if (!folder.usable || folder.ended)
        return Attempt::absent;

    const Block as_typed =
        make_candidate(folder.path != nullptr ? folder.path.get() : "", folder.length, name_);
    if (as_typed == nullptr)
        return Attempt::no_storage;
    // The later steps' names, where the first step's did not do: the
    // extension withheld by a dot in the folders alone is added.
    std::size_t name_start = 0;
    bool withheld = false;
    Block extended;
    if (step != Step::as_typed) {
        if (step == Step::any_case && !platform::FILE_NAMES_HAVE_CASE)
            return Attempt::absent;
        const std::string_view typed(as_typed.get());
        name_start = last_name_start(typed);
        withheld = !has_dot(as_typed.get() + name_start) && has_dot(typed);
        if (step == Step::with_extension && !withheld)
            return Attempt::absent;
        if (withheld && (extended = joined({typed, DEFAULT_EXTENSION})) == nullptr)
            return Attempt::no_storage;
    }

    platform::OpenFailure failure{};
    const HeldPlace held(place == Place::here ? platform::CURRENT_FOLDER
                                              : platform::open_place(folder.path.get(), failure));
    if (held.get() == platform::NO_PLACE) {
        folder.ended = true;
        settings_barred_ = settings_barred_ || failure != platform::OpenFailure::absent;
        return Attempt::absent;
    }
    auto open = [&](const char* path) {
        const platform::FileHandle handle = platform::open_in_place(held.get(), path, folder.length, failure);
        if (handle == platform::NO_FILE)
            return failure == platform::OpenFailure::absent ? Attempt::absent : Attempt::unopenable;
        file_.adopt(handle);
        return Attempt::opened;
    };

    if (step != Step::any_case) {
        const Attempt attempt = open(step == Step::as_typed ? as_typed.get() : extended.get());
        if (attempt == Attempt::unopenable) {
            folder.ended = true;
            settings_barred_ = true;
        }
        return attempt;
    }
    if constexpr (platform::FILE_NAMES_HAVE_CASE) {
        // One read of the folder finds the matches of both names.
        Matches matches;
        matches.forms[0] = as_typed.get() + name_start;
        matches.forms[1] = withheld ? extended.get() + name_start : nullptr;
        const Block listed = joined({{as_typed.get(), name_start}});
        if (listed == nullptr)
            return Attempt::no_storage;
        platform::list_folder(held.get(), listed.get(), folder.length, Matches::visit, &matches);
        if (matches.no_storage)
            return Attempt::no_storage;
        return matches.open_each([&](const char* entry) {
            const Block path = joined({listed.get(), entry});
            return path != nullptr ? open(path.get()) : Attempt::no_storage;
        });
    }
    return Attempt::absent;
}

// A template in a settings folder, by the seam's guarded open; the path the
// outcome's message names is kept.
Attempt Search::open_guarded(platform::PlaceHandle place, const char* path, std::size_t folder_length)
{
    platform::GuardedOpen opened = platform::open_settings_template(place, path, folder_length, memo_);
    switch (opened.outcome) {
    case platform::Guarded::opened: file_.adopt(opened.handle); return Attempt::opened;
    case platform::Guarded::absent: return Attempt::absent;
    case platform::Guarded::unopenable: return Attempt::unopenable;
    case platform::Guarded::changeable_by_others: path_ = std::move(opened.named); break;
    case platform::Guarded::not_regular: path_ = joined({path}); break;
    case platform::Guarded::no_storage: return Attempt::no_storage;
    }
    if (path_ == nullptr)
        return Attempt::no_storage;
    return opened.outcome == platform::Guarded::not_regular ? Attempt::not_regular
                                                            : Attempt::changeable_by_others;
}

Attempt Search::in_settings_folder(const char* folder)
{
    platform::GuardedOpen held = platform::open_settings_folder(folder, memo_);
    if (held.outcome == platform::Guarded::no_storage)
        return Attempt::no_storage;
    if (held.outcome == platform::Guarded::changeable_by_others) {
        path_ = std::move(held.named);
        return path_ != nullptr ? Attempt::changeable_by_others : Attempt::no_storage;
    }
    if (held.outcome != platform::Guarded::opened)
        return Attempt::absent;
    const HeldPlace place(held.handle);
    // Its templates are named by the folder's path as the walk resolved
    // it, where the seam gives one: a link's ".." leads up from there.
    if (held.named != nullptr)
        folder = held.named.get();
    const std::size_t length = std::strlen(folder);
    // The folder's own dots never withhold the extension.
    const Block candidate = joined({folder, std::string_view(&platform::DIRECTORY_SEPARATOR, 1), name_,
                                    has_dot(name_) ? std::string_view() : DEFAULT_EXTENSION});
    if (candidate == nullptr)
        return Attempt::no_storage;
    Attempt attempt = open_guarded(place.get(), candidate.get(), length);
    if constexpr (platform::FILE_NAMES_HAVE_CASE) {
        if (attempt == Attempt::absent) {
            Matches matches;
            matches.forms[0] = candidate.get() + length + 1;
            platform::list_folder(place.get(), folder, length, Matches::visit, &matches);
            if (matches.no_storage)
                return Attempt::no_storage;
            // A match that is a folder or does not open is passed over.
            attempt = matches.open_each([&](const char* entry) {
                const Block path = joined({{candidate.get(), length + 1}, entry});
                return path != nullptr ? open_guarded(place.get(), path.get(), length) : Attempt::no_storage;
            });
            return attempt;
        }
    }
    return attempt;
}

Attempt Search::in_settings_folders()
{
    bool taken_instead = false;  // the row before took the place of this one
    for (const platform::SettingsFolder& row : platform::SETTINGS_FOLDERS) {
        if (std::exchange(taken_instead, false))
            continue;
        const char* base = "";
        if (row.variable != nullptr) {
            base = translate::lookup_environment(environment_, row.variable,
                                                 platform::ENVIRONMENT_NAMES_IGNORE_CASE);
            if (base == nullptr || !platform::is_absolute_path(base))
                continue;
            taken_instead = row.instead_of_next;
        }
        const Block folder = joined({base, row.below});
        if (folder == nullptr)
            return Attempt::no_storage;
        // Anything but the name's absence ends the lookup there: a folder
        // or template that fails the rule, or one that does not open, is
        // never passed over for the next folder's.
        const Attempt attempt = in_settings_folder(folder.get());
        if (attempt != Attempt::absent)
            return attempt;
    }
    return Attempt::absent;
}

Attempt Search::try_row(const Row& row)
{
    if (row.place != Place::settings_folders)
        return in_own_place(row.place, row.step);
    // Only a bare name, and only where no candidate of the name's own
    // exists that does not open.
    if (settings_barred_ || platform::has_directory_part(name_))
        return Attempt::absent;
    return in_settings_folders();
}

LookupResult Search::run()
{
    for (const Row& row : ORDER) {
        const Attempt attempt = try_row(row);
        switch (attempt) {
        case Attempt::opened: return {Lookup::opened, nullptr};
        case Attempt::absent: continue;
        // A candidate of the name's own that does not open ends its place
        // only; one in a settings folder ends the lookup.
        case Attempt::unopenable:
            if (row.place != Place::settings_folders)
                continue;
            return {Lookup::not_found, nullptr};
        case Attempt::no_storage: return {Lookup::not_found, nullptr};
        case Attempt::changeable_by_others: return {Lookup::changeable_by_others, std::move(path_)};
        case Attempt::not_regular: return {Lookup::not_regular, std::move(path_)};
        }
    }
    return {Lookup::not_found, nullptr};
}

}  // namespace

Block make_candidate(const char* directory, std::size_t directory_size, const char* name)
{
    // A dot anywhere, in the directory too, counts as an extension of its own.
    const bool dotted = has_dot({directory, directory_size}) || has_dot(name);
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

LookupResult open_template(TemplateFile& file, const char* name, const char* argument_zero,
                           ProgramPathFunction program_path, char* const* environment)
{
    return Search(file, name, argument_zero, program_path, environment).run();
}

}  // namespace driver
