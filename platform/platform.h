// The operating-system seam: every service the program takes from the
// system (files, standard streams, its own path, the clock and time zone,
// the environment) is reached through these few calls, so that the rest of
// the code is the same on every build.
#pragma once

#include <cstddef>
#include <ctime>

namespace platform {

// Separator between directories in a path, as this system writes it.
#ifdef _WIN32
inline constexpr char DIRECTORY_SEPARATOR = '\\';
#else
inline constexpr char DIRECTORY_SEPARATOR = '/';
#endif

// Whether `c` ends a directory in a path this system opens: on Windows the
// slash does as well as the backslash.
constexpr bool is_directory_separator(char c)
{
    return c == DIRECTORY_SEPARATOR || c == '/';
}

// Whether `path` starts from a root: "/" on POSIX; on Windows a drive's
// root ("C:\\", "C:/") or a network share ("\\\\server").
constexpr bool is_absolute_path(const char* path)
{
#ifdef _WIN32
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && is_directory_separator(path[2]);
    return drive || (is_directory_separator(path[0]) && is_directory_separator(path[1]));
#else
    return path[0] == '/';
#endif
}

// Whether a name names a directory too: it holds a separator, or on
// Windows starts with a drive ("C:LOG").
constexpr bool has_directory_part(const char* name)
{
#ifdef _WIN32
    if (name[0] != '\0' && name[1] == ':')
        return true;
#endif
    for (; *name != '\0'; ++name)
        if (is_directory_separator(*name))
            return true;
    return false;
}

// Whether file names have case: on Windows "log.tpl" and "LOG.TPL" already
// name the same file.
#ifdef _WIN32
inline constexpr bool FILE_NAMES_HAVE_CASE = false;
#else
inline constexpr bool FILE_NAMES_HAVE_CASE = true;
#endif

// Whether the system treats environment names without regard to case.
#ifdef _WIN32
inline constexpr bool ENVIRONMENT_NAMES_IGNORE_CASE = true;
#else
inline constexpr bool ENVIRONMENT_NAMES_IGNORE_CASE = false;
#endif

// Whether the lines of standard output end with CR LF. The entry is then
// converted whole before it is written (write_stream passes standard
// output's bytes on as given); standard error's texts are converted by
// write_stream itself.
#ifdef _WIN32
inline constexpr bool STANDARD_OUTPUT_CRLF = true;
#else
inline constexpr bool STANDARD_OUTPUT_CRLF = false;
#endif

// A file open for reading; NO_FILE when nothing is open.
using FileHandle = int;
inline constexpr FileHandle NO_FILE = -1;

// Why a file did not open: nothing has that name (`absent`, also where a
// directory of the path is missing), or something may have it that does
// not open (a directory, a loop of links, no permission, or the system
// lacking the means).
enum class OpenFailure { absent, unopenable };

// Opens a file for reading in binary. A directory does not open. The handle
// never takes the place of a standard stream, so output meant for a closed
// standard stream can never land in the template. `failure` receives why
// it did not open, from what the attempt itself learned.
[[nodiscard]] FileHandle open_for_reading(const char* path, OpenFailure& failure);

// Reads up to `room` bytes; returns the count, 0 at the end, -1 on error.
[[nodiscard]] long read_file(FileHandle file, unsigned char* into, std::size_t room);

void close_file(FileHandle file);

// The settings folders, where a user's and the system's templates are
// kept: searched in this order for a name with no directory part that no
// other place holds. Each is the value of the environment's `variable`,
// taken only where it is an absolute path, joined with `below`, or `below`
// alone where no variable is named. A row marked `instead_of_next` takes
// the place of the row after it where it is taken.
struct SettingsFolder {
    const char* variable;
    const char* below;
    bool instead_of_next;
};
#ifdef _WIN32
// The user's roaming settings only: a folder for every user of the machine
// could be made by any of them, with templates for the others' tasks.
inline constexpr SettingsFolder SETTINGS_FOLDERS[] = {{"APPDATA", "\\Brasken", false}};
#else
inline constexpr SettingsFolder SETTINGS_FOLDERS[] = {
    {"XDG_CONFIG_HOME", "/brasken", true},
    {"HOME", "/.config/brasken", false},
    {nullptr, "/etc/brasken", false},
};
#endif

// What a settings folder is to the lookup: not there (nothing of that
// name, not a folder, or nothing can be learned of it), a folder that
// users other than the run's own and root can change, or one to use.
enum class FolderState { missing, changeable_by_others, usable };

// On POSIX a folder, and a file, that others can change: owned by neither
// the run's effective user nor root, writable by others, or writable by a
// group that is not the run's effective one. Links are followed. Windows
// has no such rule here: a folder there is usable.
[[nodiscard]] FolderState settings_folder_state(const char* path);

// The same rule for an open file, read from the file itself, so that
// nothing can be put in its place between the check and the reading.
[[nodiscard]] bool changeable_by_others(FileHandle file);

// What a directory's listing ends with.
enum class Listing { done, unreadable, no_storage };

// Gives `visit` each entry name of `directory` in byte order, until it
// returns true; the names are listed once, before the first visit.
// `unreadable` when the directory cannot be listed, `no_storage` when
// storage for the listing was refused; nothing is visited then. Only where
// FILE_NAMES_HAVE_CASE.
using EntryVisitor = bool (*)(void* context, const char* name);
[[nodiscard]] Listing list_directory(const char* directory, EntryVisitor visit, void* context);

enum class StandardStream { output, error };

// Readies the process for a run's writes: on POSIX, a write past the
// file-size limit then fails with an error instead of ending the process;
// on Windows, both standard streams pass their bytes on as given.
void prepare_process();

// Writes all `length` bytes with as few system calls as the system allows
// (one, unless it writes part or is interrupted), waiting where a
// non-blocking stream is full. False when it fails. On POSIX, standard
// output in a regular file takes a text under a write lock on the whole
// file (another process's lock is waited for a bounded time, then the
// write goes ahead without), only when all of it fits under the file-size
// limit and in blocks the file system reserves for it first; nothing of a
// text that does not fit is written, and the part of one cut short is
// taken back where it is surely this run's alone. A write to standard
// error never ends the process, whatever its reader does.
[[nodiscard]] bool write_stream(StandardStream stream, const char* text, std::size_t length);

// Closes a standard stream, reporting whether everything written reached it.
// A stream that was never open, and so took nothing, closes without fault.
[[nodiscard]] bool close_stream(StandardStream stream);

// The full path of the program file, in storage from malloc that the caller
// frees; null when no path can be had.
[[nodiscard]] char* program_path(const char* argument_zero);

// The current calendar time, read once.
std::time_t current_time();

// Converts an instant to local broken-down time under the platform's
// time-zone setting. False when the instant cannot be converted.
[[nodiscard]] bool local_time(std::time_t instant, std::tm& local);

// The zone abbreviation that the local-time conversion applies: the
// daylight-saving one when `daylight` is set, else the standard one.
const char* zone_name(bool daylight);

// The process environment: NAME=value entries in the system's order,
// ended by a null entry.
char* const* environment_block();

}  // namespace platform
