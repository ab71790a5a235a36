// A preload library for the tests: makes the program's input and output
// fail part-way, as a disk or a file system would. Set through the
// environment:
//   FAILIO_KEEP=N          the first write to standard output takes at most N
//                          bytes; the next write to it fails with ENOSPC
//   FAILIO_OTHER_LOG=PATH  between those two writes, FAILIO_OTHER_TEXT is
//                          appended to PATH through a descriptor of its own,
//                          as another writer would
//   FAILIO_REFUSE_LOCK=1   every record lock (F_SETLK, F_SETLKW) fails with
//                          ENOLCK, as on a file system without locks
//   FAILIO_REFUSE_TRUNCATE=1  every ftruncate fails with EPERM, as on a file
//                          that only takes appends
//   FAILIO_READ_PATH=PATH  with FAILIO_READ_FAIL=N: the Nth read of a
//                          descriptor open on PATH fails with EIO
//   FAILIO_SWAP_FROM=PATH  with FAILIO_SWAP_TO=FOLDER: once an openat has
//                          opened the folder PATH, the next openat first
//                          renames PATH to PATH.judged and FOLDER to PATH,
//                          as another process could between the two calls;
//                          once in a run. The paths as the program sees them.
// This library defines read and openat itself, which the fortified headers
// would define inline.
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/preload_number.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): not every C library declares it

namespace {

bool configured = false;
unsigned long keep = 0;  // 0: standard output's writes are left alone
int output_writes = 0;   // standard output's writes so far, up to the one that fails
const char* other_log = nullptr;
const char* other_text = "";
bool refuse_lock = false;
bool refuse_truncate = false;
char read_path[PATH_MAX];  // empty: reads are left alone
unsigned long read_fail = 0;
unsigned long reads = 0;
const char* swap_from = nullptr;  // null: folders are left where they are
const char* swap_to = nullptr;
char swap_aside[PATH_MAX];
bool swap_due = false;  // the folder has been opened: the next openat swaps
bool swapped = false;

void configure()
{
    if (configured || environ == nullptr)
        return;
    configured = true;
    keep = preload_number(getenv("FAILIO_KEEP"));
    other_log = getenv("FAILIO_OTHER_LOG");
    const char* text = getenv("FAILIO_OTHER_TEXT");
    other_text = text != nullptr ? text : "";
    const char* lock = getenv("FAILIO_REFUSE_LOCK");
    refuse_lock = lock != nullptr && *lock == '1';
    const char* truncate = getenv("FAILIO_REFUSE_TRUNCATE");
    refuse_truncate = truncate != nullptr && *truncate == '1';
    read_fail = preload_number(getenv("FAILIO_READ_FAIL"));
    const char* path = getenv("FAILIO_READ_PATH");
    if (path == nullptr || realpath(path, read_path) == nullptr)
        read_path[0] = '\0';
    swap_from = getenv("FAILIO_SWAP_FROM");
    swap_to = getenv("FAILIO_SWAP_TO");
    if (swap_from == nullptr || swap_to == nullptr ||
        std::snprintf(swap_aside, sizeof swap_aside, "%s.judged", swap_from) >=
            static_cast<int>(sizeof swap_aside))
        swap_from = nullptr;
}

ssize_t system_write(int fd, const void* text, std::size_t length)
{
    return syscall(SYS_write, fd, text, length);
}

// Whether `fd` is open on the file or folder `path`.
bool is_open_on(int fd, const char* path)
{
    char link[32];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0)
        return false;
    target[length] = '\0';
    return std::strcmp(target, path) == 0;
}

// Whether `fd` is open on the file whose reads are counted.
bool is_read_path(int fd)
{
    return is_open_on(fd, read_path);
}

// openat, with the folders swapped first where that is due.
int swapping_openat(int folder, const char* path, int flags, mode_t mode)
{
    configure();
    if (swap_due) {
        swap_due = false;
        swapped = true;
        (void)rename(swap_from, swap_aside);
        (void)rename(swap_to, swap_from);
    }
    const int fd = static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
    if (swap_from != nullptr && !swapped && fd >= 0 && is_open_on(fd, swap_from))
        swap_due = true;
    return fd;
}

// The mode argument, where the flags say that there is one.
mode_t mode_argument(int flags, va_list arguments)
{
#ifdef O_TMPFILE
    const bool temporary = (flags & O_TMPFILE) == O_TMPFILE;
#else
    const bool temporary = false;
#endif
    return (flags & O_CREAT) != 0 || temporary ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

void append_other_writer()
{
    const int fd = open(other_log, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)system_write(fd, other_text, std::strlen(other_text));
    close(fd);
}

}  // namespace

extern "C" {

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t write(int fd, const void* text, std::size_t length)
{
    configure();
    if (fd != STDOUT_FILENO || keep == 0 || output_writes > 1)
        return system_write(fd, text, length);
    if (output_writes++ == 1) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t written = system_write(fd, text, length < keep ? length : keep);
    if (written > 0 && other_log != nullptr)
        append_other_writer();
    return written;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t read(int fd, void* into, std::size_t room)
{
    configure();
    if (read_path[0] != '\0' && is_read_path(fd) && ++reads == read_fail) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_read, fd, into, room);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int fcntl(int fd, int command, ...)
{
    configure();
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (refuse_lock && (command == F_SETLK || command == F_SETLKW)) {
        errno = ENOLCK;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fcntl, fd, command, argument));
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return swapping_openat(folder, path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return swapping_openat(folder, path, flags, mode);
}

int ftruncate(int fd, off_t length)
{
    configure();
    if (refuse_truncate) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

}  // extern "C"
