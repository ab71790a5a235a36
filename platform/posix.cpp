// The operating-system seam on Linux and other POSIX systems.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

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
// interruption, or a full non-blocking pipe.
bool write_all(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        ssize_t count = write(fd, text, length);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(fd))
                continue;
            return false;
        }
        text += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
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
    if (length == 0 || length > LARGEST_LENGTH)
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

// Whether an entry of `length` bytes can go whole into `fd`. Only a regular
// file can refuse it in advance: the bytes go at its end under O_APPEND
// (whose offset reads 0 until the first write) and at the current offset
// otherwise, and from there they must fit under the file-size limit and in
// blocks the file system reserves for them. Sets errno when they cannot.
bool room_for_entry(int fd, std::size_t length)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return true;
    const int flags = fcntl(fd, F_GETFL);
    const off_t position = flags >= 0 && (flags & O_APPEND) != 0 ? status.st_size : lseek(fd, 0, SEEK_CUR);
    if (position < 0)
        return true;
    if (!fits_file_size_limit(position, length)) {
        errno = EFBIG;
        return false;
    }
    return reserve_blocks(fd, position, length);
}

// Writes to standard error with SIGPIPE ignored for the moment: a reader
// that has gone makes the write fail with EPIPE instead of ending the run,
// which then goes on as if the text had been written. What SIGPIPE did
// before comes back afterwards, so standard output keeps it.
bool write_error_stream(const char* text, std::size_t length)
{
    const auto previous = signal(SIGPIPE, SIG_IGN);
    const bool written = write_all(STDERR_FILENO, text, length);
    if (previous != SIG_ERR)
        signal(SIGPIPE, previous);
    return written;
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

FileHandle open_for_reading(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NO_FILE;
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
    return room_for_entry(STDOUT_FILENO, length) && write_all(STDOUT_FILENO, text, length);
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
