// The operating-system seam on Windows (MinGW-w64 and its C runtime).
#include "platform/platform.h"
#include "platform/console.h"
#include "platform/line_ends.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// The C runtime's start-up reads this: the command line's wildcards reach
// the program as typed, never expanded into file names. Nothing refers to
// it by name, so it stays in this file, whose functions the entry calls: a
// static library's object that nothing calls is not linked, and a lone
// definition would go with it.
extern "C" {
int _dowildcard = 0;
}

namespace platform {

namespace {

int descriptor_of(StandardStream stream)
{
    return stream == StandardStream::output ? 1 : 2;
}

// What `fill` gives in a malloc'd buffer grown until it fits; `fill`
// returns the length written, 0 on failure, or at least `size` when cut.
template <typename Fill>
char* grown_text(Fill fill)
{
    for (DWORD size = MAX_PATH;; size *= 2) {
        char* text = static_cast<char*>(std::malloc(size));
        if (text == nullptr)
            return nullptr;
        const DWORD length = fill(text, size);
        if (length > 0 && length < size)
            return text;
        std::free(text);
        if (length == 0 || size > 32768 * 4)
            return nullptr;
    }
}

// Writes all of `text` to `fd` with one call, and another for whatever a
// short write leaves.
bool write_all(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const unsigned int piece = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
        const int count = _write(fd, text, piece);
        if (count <= 0)
            return false;
        text += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

// Writes a text to standard error with CR LF line ends. Its texts are
// short, and one of them says that memory ran out, so they are converted
// through a buffer on the stack, piece by piece, and never need storage.
bool write_error_text(const char* text, std::size_t length)
{
    char converted[512];
    while (length > 0) {
        const CrlfPiece piece = crlf_piece(text, length, converted, sizeof converted);
        if (!write_all(descriptor_of(StandardStream::error), converted, piece.made))
            return false;
        text += piece.taken;
        length -= piece.taken;
    }
    return true;
}

// Hands UTF-16 units to the console `console` (a HANDLE), in pieces that
// never split a character's two units.
bool write_to_console(void* console, const wchar_t* units, std::size_t count)
{
    while (count > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(static_cast<HANDLE>(console), units,
                           static_cast<DWORD>(console_piece(units, count)), &written, nullptr) ||
            written == 0)
            return false;
        units += written;
        count -= written;
    }
    return true;
}

// The console that `stream` shows in, or null where it goes to a file, a
// pipe or nowhere.
HANDLE console_of(StandardStream stream)
{
    HANDLE handle = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

}  // namespace

std::size_t console_piece(const wchar_t* units, std::size_t count)
{
    if (count <= CONSOLE_PIECE)
        return count;
    const wchar_t last = units[CONSOLE_PIECE - 1];
    const bool first_of_two = last >= 0xD800 && last < 0xDC00;
    return first_of_two ? CONSOLE_PIECE - 1 : CONSOLE_PIECE;
}

ConsoleOutcome write_console_text(const char* text, std::size_t length, unsigned code_page, bool crlf,
                                  ConsoleWrite write, void* console, AllocateFunction allocate)
{
    if (length == 0)
        return ConsoleOutcome::written;
    // A byte gives at most one unit, and a line feed one more for its CR.
    if (length > INT_MAX / 2)
        return ConsoleOutcome::unconverted;
    const std::size_t room = crlf ? 2 * length : length;
    auto* wide = static_cast<wchar_t*>(allocate(room * sizeof(wchar_t)));
    if (wide == nullptr)
        return ConsoleOutcome::unconverted;
    // Converted into the block's last `length` units, then spread from its
    // start with the CRs put in: the unit written never passes the next
    // one still to be read.
    wchar_t* converted = wide + (room - length);
    const int units = MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), converted,
                                          static_cast<int>(length));
    if (units <= 0) {
        std::free(wide);
        return ConsoleOutcome::unconverted;
    }
    std::size_t made = 0;
    for (int i = 0; i < units; ++i) {
        const wchar_t unit = converted[i];
        if (crlf && unit == L'\n')
            wide[made++] = L'\r';
        wide[made++] = unit;
    }
    const bool written = write(console, wide, made);
    std::free(wide);
    return written ? ConsoleOutcome::written : ConsoleOutcome::failed;
}

PlaceHandle open_place(const char*, OpenFailure&)
{
    // A candidate is opened by its path: the place is only a name for it.
    return CURRENT_FOLDER;
}

void close_place(PlaceHandle) {}

FileHandle open_in_place(PlaceHandle, const char* path, std::size_t, OpenFailure& failure)
{
    failure = OpenFailure::unopenable;
    int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // A directory gives EACCES, as no permission does.
        if (errno == ENOENT)
            failure = OpenFailure::absent;
        return NO_FILE;
    }
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(fd);
        return NO_FILE;
    }
    return fd;
}

GuardedOpen open_settings_folder(const char* path, OwnershipMemo&)
{
    struct _stat64 status;
    if (_stat64(path, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFDIR)
        return {NO_PLACE, Guarded::absent, nullptr};
    return {CURRENT_FOLDER, Guarded::opened, nullptr};
}

GuardedOpen open_settings_template(PlaceHandle place, const char* path, std::size_t folder_length,
                                   OwnershipMemo&)
{
    OpenFailure failure{};
    const FileHandle file = open_in_place(place, path, folder_length, failure);
    if (file != NO_FILE)
        return {file, Guarded::opened, nullptr};
    return {NO_FILE, failure == OpenFailure::absent ? Guarded::absent : Guarded::unopenable, nullptr};
}

long read_file(FileHandle file, unsigned char* into, std::size_t room)
{
    const unsigned int count = room > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(room);
    return _read(file, into, count);
}

void close_file(FileHandle file)
{
    if (file != NO_FILE)
        _close(file);
}

void prepare_process()
{
    // Binary mode: the C runtime passes the bytes on as they are, in one
    // call. In text mode it would translate line feeds itself and hand the
    // text to the system in pieces of about 2 KB, between which another
    // run's entry could land in the same log.
    _setmode(descriptor_of(StandardStream::output), _O_BINARY);
    _setmode(descriptor_of(StandardStream::error), _O_BINARY);
}

bool write_stream(StandardStream stream, const char* text, std::size_t length)
{
    // A console window is given characters, converted from the code page
    // in force; a file or a pipe the bytes. Standard error's texts get
    // their CRs on the way, standard output's entry has them already.
    if (HANDLE console = console_of(stream)) {
        const ConsoleOutcome outcome = write_console_text(
            text, length, CP_ACP, stream == StandardStream::error, write_to_console, console);
        if (outcome != ConsoleOutcome::unconverted)
            return outcome == ConsoleOutcome::written;
    }
    // Both streams are in binary mode (prepare_process). Standard output's
    // entry arrives with its CR LF already in place (see
    // STANDARD_OUTPUT_CRLF), so that it goes out in one call.
    if (stream == StandardStream::error)
        return write_error_text(text, length);
    return write_all(descriptor_of(stream), text, length);
}

bool close_stream(StandardStream stream)
{
    return _close(descriptor_of(stream)) == 0;
}

char* program_path(const char*)
{
    char* module = grown_text([](char* text, DWORD size) { return GetModuleFileNameA(nullptr, text, size); });
    if (module == nullptr)
        return nullptr;
    char* full = grown_text([module](char* text, DWORD size) {
        const DWORD length = GetFullPathNameA(module, size, text, nullptr);
        return length >= size ? size : length;
    });
    std::free(module);
    return full;
}

std::time_t current_time()
{
    return std::time(nullptr);
}

bool local_time(std::time_t instant, std::tm& local)
{
    // The C runtime converts instants up to the first hours of the year 3001
    // and gives null for any later one.
    _tzset();  // sets the zone names that zone_name reports
    const std::tm* converted = std::localtime(&instant);
    if (converted == nullptr)
        return false;
    local = *converted;
    return true;
}

const char* zone_name(bool daylight)
{
    const char* name = _tzname[daylight ? 1 : 0];
    return name != nullptr ? name : "";
}

char* const* environment_block()
{
    return _environ;
}

}  // namespace platform
