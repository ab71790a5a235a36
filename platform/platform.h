// The operating-system seam: every service the program takes from the
// system (files, standard streams, its own path, the clock and time zone,
// the environment) is reached through these few calls, so that the rest of
// the code is the same on every build.
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/block.h"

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

// Why a file or folder did not open: nothing has that name (`absent`,
// also where a folder of the path is missing or is not a folder), or
// something may have it that does not open (a folder where a file is
// wanted, a loop of links, no permission, or the system lacking the means).
enum class OpenFailure { absent, unopenable };

// A folder the lookup searches. On POSIX it is held open, to be looked in
// only (a folder that grants search but not read still serves), and its
// candidates are opened relative to it, so that they are in that very
// folder whatever becomes of its path meanwhile; on Windows a candidate is
// opened by its path. CURRENT_FOLDER is the current folder itself.
using PlaceHandle = int;
inline constexpr PlaceHandle NO_PLACE = -1;
inline constexpr PlaceHandle CURRENT_FOLDER = -2;

// Holds the folder `path` as a place; NO_PLACE, with `failure` saying why,
// when it does not open.
[[nodiscard]] PlaceHandle open_place(const char* path, OpenFailure& failure);
void close_place(PlaceHandle place);

// Opens for reading, in binary, the file `path`, whose first
// `folder_length` characters name the folder `place` holds (none for
// CURRENT_FOLDER): the rest is taken from that folder, its leading
// separators dropped, as the text joined to a folder's path would be. A
// folder does not open. The handle never takes the place of a standard
// stream, so output meant for a closed standard stream can never land in
// the template. `failure` receives why it did not open.
[[nodiscard]] FileHandle open_in_place(PlaceHandle place, const char* path, std::size_t folder_length,
                                       OpenFailure& failure);

// Reads up to `room` bytes; returns the count, 0 at the end, -1 on error.
[[nodiscard]] long read_file(FileHandle file, unsigned char* into, std::size_t room);

void close_file(FileHandle file);

// Gives `visit` the name of each entry of the folder `path`, whose first
// `folder_length` characters name the folder `place` holds (as for
// open_in_place; the place itself where nothing is left), in the order the
// system keeps them, until it returns false. The folder is read once, in
// pieces of a fixed size, so that its size never decides the memory a run
// takes. A folder that cannot be read has no entries. Only where
// FILE_NAMES_HAVE_CASE.
using EntryVisitor = bool (*)(void* context, const char* name);
void list_folder(PlaceHandle place, const char* path, std::size_t folder_length, EntryVisitor visit,
                 void* context);

// The settings folders, where a user's and the system's templates are
// kept: searched in this order for a name with no directory part. Each is
// the value of the environment's `variable`, taken only where it is an
// absolute path, joined with `below`, or `below` alone where no variable
// is named. A row marked `instead_of_next` takes the place of the row
// after it where it is taken.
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
// The system's folder is named by the build, which offers its templates
// in the shells' completion too.
#ifndef BRASKEN_SYSTEM_FOLDER
#error "BRASKEN_SYSTEM_FOLDER is not defined: build with CMake, which defines it"
#endif
inline constexpr SettingsFolder SETTINGS_FOLDERS[] = {
    {"XDG_CONFIG_HOME", "/brasken", true},
    {"HOME", "/.config/brasken", false},
    {nullptr, BRASKEN_SYSTEM_FOLDER, false},
};
#endif

// How opening a settings folder, or a template in one, ended: the folder
// or file is open; nothing of that name is there (for a folder, also
// something that is not a folder); it does not open (a folder where the
// template is wanted, a loop of links, no permission); the template is no
// regular file (a FIFO, a device, a socket); users other than the run's
// own and root can change it or a folder on its way; storage was refused.
enum class Guarded { opened, absent, unopenable, not_regular, changeable_by_others, no_storage };

// What the ownership rule learns once in a run and keeps for its later
// checks: whether the run's effective group is its user's private group,
// -1 until first asked.
struct OwnershipMemo {
    int private_group = -1;
};

struct GuardedOpen {
    int handle;       // the place or the file; NO_PLACE or NO_FILE unless opened
    Guarded outcome;  //
    // changeable_by_others: the folder or file that failed, from the root;
    // a settings folder opened on POSIX: its path from the root, links
    // resolved, which its templates' paths are to be joined to.
    Block named;
};

// Holds the settings folder `path`, an absolute path, as a place. On POSIX
// every folder from the root down to it, links resolved, must pass the
// ownership rule: owned by the run's effective user or root, and writable
// by nobody else (others, a named entry of its ACL, its group unless that
// is the user's private one); a sticky folder on the way other than the
// settings folder itself may be writable, but what the path takes from it
// must be the user's or root's. The first that fails is named. Windows has
// no such rule here: a folder there is used.
[[nodiscard]] GuardedOpen open_settings_folder(const char* path, OwnershipMemo& memo);

// Opens for reading the template `path` in the settings folder `place`
// (the rest of `path` after `folder_length` characters taken from it),
// without waiting on a FIFO or taking a terminal. On POSIX it must be a
// regular file, on no kernel file system, and it and the folders of any
// link's target must pass the ownership rule, read from the file opened
// itself, so that nothing can be put in its place between the check and
// the reading.
[[nodiscard]] GuardedOpen open_settings_template(PlaceHandle place, const char* path,
                                                 std::size_t folder_length, OwnershipMemo& memo);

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
