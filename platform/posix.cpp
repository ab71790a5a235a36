// The operating-system seam on Linux and other POSIX systems.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/full_path.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): not every C library declares it

namespace platform {

namespace {

constexpr int FIRST_FREE_DESCRIPTOR = 3;  // above standard input, output and error

int descriptor_of(StandardStream stream)
{
    return stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
}

// Waits until `fd` takes bytes again. A parent may hand over a pipe left
// non-blocking, where a write to a full pipe fails with EAGAIN instead of
// waiting; waiting here gives the entry the same fate as on a blocking one.
// An error or hang-up condition also ends the wait: the next write reports it.
bool wait_until_writable(int fd)
{
    pollfd descriptor{fd, POLLOUT, 0};
    for (;;) {
        const int ready = poll(&descriptor, 1, -1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Writes all of `text` to `fd`, again after a partial write, an
// interruption, or a full non-blocking pipe. Returns how many bytes went
// in: `length` when it succeeds, fewer when a write failed (errno says why).
std::size_t write_all(int fd, const char* text, std::size_t length)
{
    std::size_t written = 0;
    while (written < length) {
        ssize_t count = write(fd, text + written, length - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(fd))
                continue;
            return written;
        }
        written += static_cast<std::size_t>(count);
    }
    return written;
}

// Whether `length` bytes written at `position` stay under the soft
// file-size limit.
bool fits_file_size_limit(off_t position, std::size_t length)
{
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const auto room = static_cast<rlim_t>(limit.rlim_cur);
    const auto at = static_cast<rlim_t>(position);
    return at <= room && length <= room - at;
}

// Reserves the blocks of `length` bytes at `position` without changing the
// file's size, so that a full file system or quota refuses the entry before
// any of it is written. False only when the file system says there is no
// room; where it cannot reserve at all (no such call, a file system without
// it, an interruption), the write goes ahead as it would have without.
bool reserve_blocks(int fd, off_t position, std::size_t length)
{
#ifdef FALLOC_FL_KEEP_SIZE
    constexpr auto LARGEST_LENGTH = static_cast<std::size_t>(std::numeric_limits<off_t>::max());
    if (length > LARGEST_LENGTH)
        return true;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, position, static_cast<off_t>(length)) == 0)
        return true;
    return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
#else
    (void)fd;
    (void)position;
    (void)length;
    return true;
#endif
}

// How long a run waits for a lock that another process holds: it holds it
// only for one write, so this is ample, and past it the run goes on without
// it, so that a lock some other program forgot never stops a run for good.
constexpr int LOCK_WAIT_LIMIT_MS = 10000;
constexpr int LOCK_FIRST_PAUSE_MS = 1;
constexpr int LOCK_LONGEST_PAUSE_MS = 50;

// Takes a write lock on the whole of `fd`, waiting while another process
// holds one. A record lock belongs to the process, so runs that share one
// open file (children of one shell writing to one `>>`) exclude each other
// too. It is released when the descriptor is closed at the end of the run.
// False when the run goes on without it: the lock refused (no locks on this
// file system, a descriptor not open for writing), or held too long.
bool lock_whole_file(int fd)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    int waited = 0;
    int pause = LOCK_FIRST_PAUSE_MS;
    for (;;) {
        if (fcntl(fd, F_SETLK, &whole) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EACCES) || waited >= LOCK_WAIT_LIMIT_MS)
            return false;
        (void)poll(nullptr, 0, pause);
        waited += pause;
        pause = pause * 2 < LOCK_LONGEST_PAUSE_MS ? pause * 2 : LOCK_LONGEST_PAUSE_MS;
    }
}

// Gives a log back the length it had before this run wrote `written` bytes
// at its end, `position`, unless the file no longer ends where they end:
// then something else wrote after them, and every byte stays. A
// descriptor that does not append is put back at the old end, so that
// whatever is written through it next follows the last whole entry.
void take_back(int fd, off_t position, std::size_t written, bool appending)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size - position != static_cast<off_t>(written))
        return;
    if (ftruncate(fd, position) == 0 && !appending)
        (void)lseek(fd, position, SEEK_SET);
}

// Writes an entry into the regular file `fd`, whole or not at all as far as
// the system lets it be known: under the lock, from the file's size read
// under the lock (under O_APPEND, whose offset reads 0 until the first
// write) or from the current offset, within the file-size limit and in
// blocks reserved first. When a write stops part-way, the part is taken
// back, but only where it is surely this run's alone: the lock is held,
// the entry began at the end of the file and the file still ends where the
// part ends. Sets errno when the entry is refused or fails.
bool write_to_file(int fd, const char* text, std::size_t length)
{
    const bool locked = lock_whole_file(fd);
    struct stat status;
    if (fstat(fd, &status) != 0)
        return write_all(fd, text, length) == length;
    const int flags = fcntl(fd, F_GETFL);
    const bool appending = flags >= 0 && (flags & O_APPEND) != 0;
    const off_t position = appending ? status.st_size : lseek(fd, 0, SEEK_CUR);
    if (position >= 0) {
        if (!fits_file_size_limit(position, length)) {
            errno = EFBIG;
            return false;
        }
        if (!reserve_blocks(fd, position, length))
            return false;
    }
    const std::size_t written = write_all(fd, text, length);
    if (written == length)
        return true;
    const int error = errno;
    if (locked && written > 0 && position == status.st_size)
        take_back(fd, position, written, appending);
    errno = error;
    return false;
}

// Writes an entry to standard output: a regular file takes it through
// write_to_file; anything else (a pipe, a terminal, a device) as it comes.
bool write_entry(const char* text, std::size_t length)
{
    struct stat status;
    if (length > 0 && fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode))
        return write_to_file(STDOUT_FILENO, text, length);
    return write_all(STDOUT_FILENO, text, length) == length;
}

// Writes to standard error with SIGPIPE ignored for the moment: a reader
// that has gone makes the write fail with EPIPE instead of ending the run,
// which then goes on as if the text had been written. What SIGPIPE did
// before comes back afterwards, so standard output keeps it.
bool write_error_stream(const char* text, std::size_t length)
{
    const auto previous = signal(SIGPIPE, SIG_IGN);
    const bool written = write_all(STDERR_FILENO, text, length) == length;
    if (previous != SIG_ERR)
        signal(SIGPIPE, previous);
    return written;
}

// Orders directory entries by the bytes of their names, each taken as
// unsigned, whatever the locale: by hand, where strcmp would be one more
// function imported at every start.
int in_byte_order(const dirent** a, const dirent** b)
{
    const auto* x = reinterpret_cast<const unsigned char*>((*a)->d_name);
    const auto* y = reinterpret_cast<const unsigned char*>((*b)->d_name);
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

// Whether users other than the run's own and root can change what
// `status` describes.
bool others_can_change(const struct stat& status)
{
    if (status.st_uid != geteuid() && status.st_uid != 0)
        return true;
    if ((status.st_mode & S_IWOTH) != 0)
        return true;
    return (status.st_mode & S_IWGRP) != 0 && status.st_gid != getegid();
}

#ifndef __linux__
// The current directory in malloc'd storage, grown until it fits.
char* current_directory()
{
    for (std::size_t size = 256;; size *= 2) {
        char* text = static_cast<char*>(std::malloc(size));
        if (text == nullptr)
            return nullptr;
        if (getcwd(text, size) != nullptr)
            return text;
        std::free(text);
        if (errno != ERANGE)
            return nullptr;
    }
}

#else
// The program file as the kernel names it, links resolved.
char* executable_link()
{
    for (std::size_t size = 256;; size *= 2) {
        char* text = static_cast<char*>(std::malloc(size));
        if (text == nullptr)
            return nullptr;
        ssize_t length = readlink("/proc/self/exe", text, size);
        if (length < 0) {
            std::free(text);
            return nullptr;
        }
        if (static_cast<std::size_t>(length) < size) {
            text[length] = '\0';
            return text;
        }
        std::free(text);
    }
}
#endif

}  // namespace

FileHandle open_for_reading(const char* path, OpenFailure& failure)
{
    failure = OpenFailure::unopenable;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            failure = OpenFailure::absent;
        return NO_FILE;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return NO_FILE;
    }
    if (fd < FIRST_FREE_DESCRIPTOR) {
        // A standard stream was closed when the program started; keep its
        // number free so that writing to that stream fails as it should.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, FIRST_FREE_DESCRIPTOR);
        close(fd);
        if (moved < 0)
            return NO_FILE;
        fd = moved;
    }
    return fd;
}

long read_file(FileHandle file, unsigned char* into, std::size_t room)
{
    for (;;) {
        ssize_t count = read(file, into, room);
        if (count >= 0 || errno != EINTR)
            return static_cast<long>(count);
    }
}

void close_file(FileHandle file)
{
    if (file != NO_FILE)
        close(file);
}

FolderState settings_folder_state(const char* path)
{
    // Opened only to be looked at, links followed, and read with fstat,
    // which every run imports already: stat would be one more import to
    // bind at every start.
#ifdef O_PATH
    constexpr int LOOK_ONLY = O_PATH;
#else
    constexpr int LOOK_ONLY = O_RDONLY;
#endif
    const int fd = open(path, LOOK_ONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FolderState::missing;
    struct stat status;
    const bool known = fstat(fd, &status) == 0;
    close(fd);
    if (!known)
        return FolderState::missing;
    return others_can_change(status) ? FolderState::changeable_by_others : FolderState::usable;
}

bool changeable_by_others(FileHandle file)
{
    struct stat status;
    return fstat(file, &status) != 0 || others_can_change(status);
}

Listing list_directory(const char* directory, EntryVisitor visit, void* context)
{
    dirent** entries = nullptr;
    // Every entry is listed, and the caller picks: scandir's filter is given
    // no context to compare against.
    const int count = scandir(directory, &entries, nullptr, in_byte_order);
    if (count < 0)
        return errno == ENOMEM ? Listing::no_storage : Listing::unreadable;
    int next = 0;
    while (next < count && !visit(context, entries[next]->d_name))
        ++next;
    for (int i = 0; i < count; ++i)
        std::free(entries[i]);
    std::free(entries);
    return Listing::done;
}

void prepare_process()
{
    // A write that passes the file-size limit then fails with EFBIG and is
    // reported like any other failed write, never a silent end.
    signal(SIGXFSZ, SIG_IGN);
}

bool write_stream(StandardStream stream, const char* text, std::size_t length)
{
    if (stream == StandardStream::error)
        return write_error_stream(text, length);
    return write_entry(text, length);
}

bool close_stream(StandardStream stream)
{
    // EINTR from close leaves the descriptor closed on Linux; what was
    // written has then been handed over, so only other errors count. EBADF
    // means the stream was never open: a write to it would have failed
    // already, so nothing was written and nothing is lost.
    return close(descriptor_of(stream)) == 0 || errno == EINTR || errno == EBADF;
}

char* program_path(const char* argument_zero)
{
#ifdef __linux__
    (void)argument_zero;
    return executable_link();
#else
    if (argument_zero == nullptr || argument_zero[0] == '\0')
        return nullptr;
    char* directory = current_directory();
    if (directory == nullptr)
        return nullptr;
    char* path = resolve_full_path(directory, argument_zero, DIRECTORY_SEPARATOR);
    std::free(directory);
    return path;
#endif
}

std::time_t current_time()
{
    return std::time(nullptr);
}

bool local_time(std::time_t instant, std::tm& local)
{
    tzset();  // sets the zone names that zone_name reports
    return localtime_r(&instant, &local) != nullptr;
}

const char* zone_name(bool daylight)
{
    const char* name = tzname[daylight ? 1 : 0];
    return name != nullptr ? name : "";
}

char* const* environment_block()
{
    return environ;
}

}  // namespace platform
