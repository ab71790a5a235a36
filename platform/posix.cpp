// The operating-system seam on Linux and other POSIX systems.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/statfs.h>
#include <sys/xattr.h>
#endif

#include "platform/full_path.h"
#include "platform/ownership.h"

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

#endif

// A folder opened only to be looked in and to open names relative to:
// search permission is enough, and a folder that grants no read still
// serves.
#ifdef O_PATH
constexpr int LOOK_ONLY = O_PATH;
#else
constexpr int LOOK_ONLY = O_RDONLY;
#endif

// The folder a place's handle stands for, as the *at calls take it.
int folder_of(PlaceHandle place)
{
    return place == CURRENT_FOLDER ? AT_FDCWD : place;
}

// What of `path` is opened relative to `place`: all of it in the current
// folder, else the rest after the place's own folder, its leading
// separators dropped, as the folder's text joined with it would read; the
// place itself where nothing is left.
const char* within_place(PlaceHandle place, const char* path, std::size_t folder_length)
{
    if (place == CURRENT_FOLDER)
        return path[0] != '\0' ? path : ".";
    const char* rest = path + folder_length;
    while (*rest == DIRECTORY_SEPARATOR)
        ++rest;
    return rest[0] != '\0' ? rest : ".";
}

// Moves an open file's descriptor above the standard streams' numbers: a
// standard stream closed when the program started keeps its number free,
// so that writing to that stream fails as it should.
int above_standard_streams(int fd)
{
    if (fd >= FIRST_FREE_DESCRIPTOR)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, FIRST_FREE_DESCRIPTOR);
    close(fd);
    return moved;
}

// The target of the link `name` in `folder` (`name` empty: the link
// `folder` itself, held look-only), from malloc; null when it cannot be
// read or storage is refused (errno says which).
Block read_link(int folder, const char* name)
{
    for (std::size_t size = 256;; size *= 2) {
        Block text(static_cast<char*>(std::malloc(size)));
        if (text == nullptr)
            return nullptr;
        const ssize_t length = readlinkat(folder, name, text.get(), size);
        if (length < 0)
            return nullptr;
        if (static_cast<std::size_t>(length) < size) {
            text.get()[length] = '\0';
            return text;
        }
    }
}

// The whole of the file `path`, from malloc, and its length; null when it
// cannot be read, or storage is refused (errno is then ENOMEM).
Block read_whole_file(const char* path, std::size_t& length)
{
    const int fd = openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    Block text;
    length = 0;
    for (std::size_t size = 4096;; size *= 2) {
        char* larger = static_cast<char*>(std::realloc(text.get(), size));
        if (larger == nullptr) {
            close(fd);
            errno = ENOMEM;
            return nullptr;
        }
        (void)text.release();
        text.reset(larger);
        while (length < size) {
            const long count =
                read_file(fd, reinterpret_cast<unsigned char*>(text.get()) + length, size - length);
            if (count < 0) {
                close(fd);
                return nullptr;
            }
            if (count == 0) {
                close(fd);
                return text;
            }
            length += static_cast<std::size_t>(count);
        }
    }
}

// File systems whose files the kernel makes up (process and kernel state,
// control files): whatever such a file says, it is not a template its
// owner wrote, and some of them show one user's secrets under root's name.
constexpr unsigned long KERNEL_FILE_SYSTEMS[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x62656570,  // configfs
    0x73636673,  // securityfs
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0xde5e81e4,  // efivarfs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x42494e4d,  // binfmt_misc
    0x65735543,  // fusectl
    0x1cd1,      // devpts
};

bool on_kernel_file_system(int fd)
{
#ifdef __linux__
    struct statfs system;
    if (fstatfs(fd, &system) != 0)
        return true;
    const auto type = static_cast<unsigned long>(system.f_type);
    return std::ranges::find(KERNEL_FILE_SYSTEMS, type) != std::end(KERNEL_FILE_SYSTEMS);
#else
    (void)fd;
    return false;
#endif
}

// The root folder, held look-only. It is reached from the current folder
// by "..", as far as that goes, and opened by its path only where that
// fails (a current folder removed or closed to the run): an emulator that
// runs the program for another machine takes "/" for the folder of that
// machine's libraries, but leaves a path relative to a folder alone.
int open_root()
{
    int at = openat(AT_FDCWD, ".", LOOK_ONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat here;
    while (at >= 0 && fstat(at, &here) == 0) {
        const int up = openat(at, "..", LOOK_ONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        if (up < 0 || fstat(up, &above) != 0) {
            if (up >= 0)
                close(up);
            break;
        }
        close(at);
        at = up;
        // The root is its own parent.
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino)
            return at;
    }
    if (at >= 0)
        close(at);
    return openat(AT_FDCWD, "/", LOOK_ONLY | O_DIRECTORY | O_CLOEXEC);
}

// Where a link leads at most this many times in one path; past it the
// path is taken for a loop.
constexpr int LINKS_FOLLOWED_AT_MOST = 40;

// The ACL's extended attribute, as Linux names it; its entries fit this
// room many times over.
constexpr const char* ACCESS_ACL = "system.posix_acl_access";
constexpr std::size_t ACL_ROOM = 1024;

// One guarded walk down a path: the folder reached, held look-only, the
// path to it as text (to name what fails the ownership rule), and the first
// folder or file that failed. Holds at most two descriptors of its own at
// once, and a third only for a moment.
class GuardedWalk {
public:
    GuardedWalk(OwnershipMemo& memo) : memo_(memo), ids_{geteuid(), getegid()} {}
    GuardedWalk(const GuardedWalk&) = delete;
    GuardedWalk& operator=(const GuardedWalk&) = delete;
    ~GuardedWalk() { leave_folder(); }

    // Starts at `place`, a folder already judged, not taken over, whose
    // path is the first `length` characters of `path`.
    bool start_at(PlaceHandle place, const char* path, std::size_t length)
    {
        folder_ = place;
        owned_ = false;
        return walked_.set(path, length);
    }

    // Walks `path` (absolute, or from the folder reached) to its end.
    // `file`: its last name is a template to open for reading; else a
    // folder to hold as a place.
    Guarded walk(const char* path, bool file, int& opened);

    Block failed() { return std::move(failed_); }
    // The path walked to the folder reached, from the root.
    Block walked() { return std::move(walked_.data); }

private:
    // The path walked, as text, grown as it goes.
    struct Text {
        Block data;
        std::size_t length = 0;
        std::size_t room = 0;

        bool set(const char* text, std::size_t size)
        {
            length = 0;
            return append(text, size);
        }
        bool append(const char* text, std::size_t size)
        {
            if (length + size + 1 > room) {
                const std::size_t wanted = (length + size + 1) * 2;
                char* larger = static_cast<char*>(std::realloc(data.get(), wanted));
                if (larger == nullptr)
                    return false;
                (void)data.release();
                data.reset(larger);
                room = wanted;
            }
            if (size > 0)
                std::memcpy(data.get() + length, text, size);
            length += size;
            data.get()[length] = '\0';
            return true;
        }
        // The name `name` below the path: a separator between them unless
        // the path ends with one already.
        bool below(const char* name, std::size_t size)
        {
            if (length == 0 || data.get()[length - 1] != DIRECTORY_SEPARATOR)
                if (!append(&DIRECTORY_SEPARATOR, 1))
                    return false;
            return append(name, size);
        }
        void up()
        {
            while (length > 1 && data.get()[length - 1] != DIRECTORY_SEPARATOR)
                --length;
            if (length > 1)
                --length;
            data.get()[length] = '\0';
        }
    };

    void leave_folder()
    {
        if (owned_ && folder_ >= 0)
            close(folder_);
        folder_ = NO_PLACE;
        owned_ = false;
    }
    void enter_folder(int fd)
    {
        leave_folder();
        folder_ = fd;
        owned_ = true;
    }

    // Judges the folder or file `fd` that `status` describes: a folder the
    // walk has reached, or the file `name` in it (`readable`: `fd` is open
    // for reading). A failure is kept, the first only. False only when
    // storage is refused.
    bool judge(int fd, const struct stat& status, bool passage, bool readable, const char* name = "",
               std::size_t size = 0);
    bool fail(const char* name, std::size_t size);
    Guarded open_file(const char* name, std::size_t size, int& opened);

    OwnershipMemo& memo_;
    const EffectiveIds ids_;
    int folder_ = NO_PLACE;
    bool owned_ = false;
    bool folder_passage_ = false;  // the folder reached is a sticky one passed through
    Text walked_;
    Block failed_;
    int links_ = 0;
};

bool GuardedWalk::fail(const char* name, std::size_t size)
{
    if (failed_ != nullptr)
        return true;
    Text named;
    if (!named.set(walked_.data.get(), walked_.length) || (size > 0 && !named.below(name, size)))
        return false;
    failed_ = std::move(named.data);
    return true;
}

bool GuardedWalk::judge(int fd, const struct stat& status, bool passage, bool readable, const char* name,
                        std::size_t size)
{
    Standing standing{static_cast<std::uint32_t>(status.st_uid),
                      static_cast<std::uint32_t>(status.st_gid),
                      static_cast<std::uint32_t>(status.st_mode),
                      {},
                      false,
                      passage};
    // The group bits are the ACL's mask where it has one: only where they
    // grant write can the ACL let anyone but the owner write.
    if (!passage && (status.st_mode & S_IWGRP) != 0) {
#ifdef __linux__
        const int reading = readable ? fd : openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        unsigned char acl[ACL_ROOM];
        const ssize_t length = reading >= 0 ? fgetxattr(reading, ACCESS_ACL, acl, sizeof acl) : -1;
        const int error = errno;
        if (reading >= 0 && !readable)
            close(reading);
        if (length >= 0)
            standing.writes = acl_writes(acl, static_cast<std::size_t>(length), ids_.user);
        else if (reading >= 0 && (error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP))
            standing.writes.owning_group = true;  // no ACL: the group bits say it
        else
            standing.writes.others = true;  // an ACL that cannot be read may grant anything
#else
        standing.writes.owning_group = true;  // the group bits say it
#endif
    }
    if (standing.writes.owning_group && status.st_gid == ids_.group) {
        if (memo_.private_group < 0) {
            std::size_t passwd_length = 0;
            std::size_t group_length = 0;
            const Block passwd = read_whole_file("/etc/passwd", passwd_length);
            if (passwd == nullptr && errno == ENOMEM)
                return false;
            const Block groups = passwd != nullptr ? read_whole_file("/etc/group", group_length) : nullptr;
            if (passwd != nullptr && groups == nullptr && errno == ENOMEM)
                return false;
            memo_.private_group = passwd != nullptr && groups != nullptr &&
                group_is_private({passwd.get(), passwd_length}, {groups.get(), group_length}, ids_.user,
                                 ids_.group);
        }
        standing.group_private = memo_.private_group == 1;
    }
    return !changeable_by_others(ids_, standing) || fail(name, size);
}

// Opens the regular file `name` of the folder reached for reading, without
// waiting should it have become a FIFO since it was looked at, and judges
// the file opened.
Guarded GuardedWalk::open_file(const char* name, std::size_t size, int& opened)
{
    int fd = openat(folder_, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Guarded::absent : Guarded::unopenable;
    // The file is judged by itself from here: its folder is let go, so that
    // the walk holds one descriptor.
    leave_folder();
    struct stat status;
    Guarded outcome = Guarded::opened;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
        outcome = Guarded::unopenable;
    else if (!S_ISREG(status.st_mode))
        outcome = failed_ != nullptr ? Guarded::changeable_by_others : Guarded::not_regular;
    else if (!judge(fd, status, false, true, name, size) ||
             (failed_ == nullptr && on_kernel_file_system(fd) && !fail(name, size)))
        outcome = Guarded::no_storage;
    else if (failed_ != nullptr)
        outcome = Guarded::changeable_by_others;
    if (outcome == Guarded::opened) {
        // Read as any template from here: reads wait for data.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            outcome = Guarded::unopenable;
    }
    if (outcome != Guarded::opened) {
        close(fd);
        return outcome;
    }
    fd = above_standard_streams(fd);
    if (fd < 0)
        return Guarded::unopenable;
    opened = fd;
    return Guarded::opened;
}

Guarded GuardedWalk::walk(const char* path, bool file, int& opened)
{
    opened = NO_FILE;
    // What is left to walk: the path, then each link's target in front of
    // the rest.
    Block left_over;
    const char* left = path;
    for (;;) {
        if (*left == DIRECTORY_SEPARATOR) {
            leave_folder();
            const int root = open_root();
            struct stat status;
            if (root < 0 || fstat(root, &status) != 0) {
                if (root >= 0)
                    close(root);
                return Guarded::unopenable;
            }
            enter_folder(root);
            folder_passage_ = (status.st_mode & S_ISVTX) != 0;
            if (!walked_.set("/", 1) || !judge(root, status, folder_passage_, false))
                return Guarded::no_storage;
            while (*left == DIRECTORY_SEPARATOR)
                ++left;
        }
        std::size_t size = 0;
        while (left[size] != '\0' && left[size] != DIRECTORY_SEPARATOR)
            ++size;
        const char* after = left + size;
        while (*after == DIRECTORY_SEPARATOR)
            ++after;
        const bool last = *after == '\0';
        char name[NAME_MAX + 1];
        if (size > NAME_MAX)
            return file ? Guarded::unopenable : Guarded::absent;
        std::memcpy(name, left, size);
        name[size] = '\0';

        if (size == 0 || (size == 1 && name[0] == '.')) {
            // The folder reached is the end: a folder is wanted, or a file
            // was named by a folder's path.
            if (last || size == 0) {
                if (!file)
                    break;
                return Guarded::unopenable;
            }
            left = after;
            continue;
        }

        // Each name is looked at before anything else is done with it: a
        // link is followed, a folder entered, and only a regular file
        // opened for reading, so that no device's driver is ever opened.
        const int fd = openat(folder_, name, LOOK_ONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (fd < 0 || fstat(fd, &status) != 0) {
            const bool missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
            if (fd >= 0)
                close(fd);
            return missing || !file ? Guarded::absent : Guarded::unopenable;
        }
        if (S_ISLNK(status.st_mode)) {
            // Whoever owns a link in a sticky folder that others may write
            // could have put it there for the run.
            if (folder_passage_ && !owned_by_user_or_root(ids_, static_cast<std::uint32_t>(status.st_uid)) &&
                !fail(name, size)) {
                close(fd);
                return Guarded::no_storage;
            }
            errno = 0;
            Block target = ++links_ > LINKS_FOLLOWED_AT_MOST ? nullptr : read_link(fd, "");
            close(fd);
            if (target == nullptr)
                return errno == ENOMEM ? Guarded::no_storage : file ? Guarded::unopenable : Guarded::absent;
            Text next;
            if (!next.set(target.get(), std::strlen(target.get())) ||
                (!last && !next.below(after, std::strlen(after))))
                return Guarded::no_storage;
            left_over = std::move(next.data);
            left = left_over.get();
            continue;
        }
        if (last && file && !S_ISDIR(status.st_mode)) {
            close(fd);
            if (!S_ISREG(status.st_mode))
                return failed_ != nullptr ? Guarded::changeable_by_others : Guarded::not_regular;
            return open_file(name, size, opened);
        }
        if (!S_ISDIR(status.st_mode)) {
            close(fd);
            return Guarded::absent;
        }
        enter_folder(fd);
        folder_passage_ = (status.st_mode & S_ISVTX) != 0;
        // ".." leads back up to a folder the walk came through; it is
        // judged again all the same, as the folder it now reaches.
        const bool up = size == 2 && name[0] == '.' && name[1] == '.';
        if (up)
            walked_.up();
        if ((!up && !walked_.below(name, size)) || !judge(fd, status, folder_passage_, false))
            return Guarded::no_storage;
        left = after;
        if (last) {
            if (file)
                return Guarded::unopenable;
            break;
        }
    }
    // The folder reached: the settings folder itself is judged whole, sticky
    // or not.
    if (folder_passage_) {
        struct stat status;
        if (fstat(folder_, &status) != 0)
            return Guarded::absent;
        if (!judge(folder_, status, false, false))
            return Guarded::no_storage;
    }
    if (failed_ != nullptr)
        return Guarded::changeable_by_others;
    opened = folder_;
    owned_ = false;
    return Guarded::opened;
}

}  // namespace

PlaceHandle open_place(const char* path, OpenFailure& failure)
{
    failure = OpenFailure::unopenable;
    const int fd = openat(AT_FDCWD, path, LOOK_ONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        failure = OpenFailure::absent;
    return fd < 0 ? NO_PLACE : fd;
}

void close_place(PlaceHandle place)
{
    if (place >= 0)
        close(place);
}

FileHandle open_in_place(PlaceHandle place, const char* path, std::size_t folder_length, OpenFailure& failure)
{
    failure = OpenFailure::unopenable;
    const int fd = openat(folder_of(place), within_place(place, path, folder_length), O_RDONLY | O_CLOEXEC);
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
    const int moved = above_standard_streams(fd);
    return moved >= 0 ? moved : NO_FILE;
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

void list_folder(PlaceHandle place, const char* path, std::size_t folder_length, EntryVisitor visit,
                 void* context)
{
    const int fd = openat(folder_of(place), within_place(place, path, folder_length),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
#ifdef __linux__
    // The entries a piece at a time, straight from the kernel: a folder of
    // any size takes this one buffer.
    alignas(dirent64) char entries[8192];
    for (bool going = true; going;) {
        const ssize_t length = getdents64(fd, entries, sizeof entries);
        if (length < 0 && errno == EINTR)
            continue;
        going = length > 0;
        for (ssize_t at = 0; going && at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            going = visit(context, entry->d_name);
            at += entry->d_reclen;
        }
    }
    close(fd);
#else
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(folder))
        if (!visit(context, entry->d_name))
            break;
    closedir(folder);
#endif
}

GuardedOpen open_settings_folder(const char* path, OwnershipMemo& memo)
{
    GuardedWalk walk(memo);
    int opened = NO_PLACE;
    const Guarded outcome = walk.walk(path, false, opened);
    return {opened, outcome, outcome == Guarded::opened ? walk.walked() : walk.failed()};
}

GuardedOpen open_settings_template(PlaceHandle place, const char* path, std::size_t folder_length,
                                   OwnershipMemo& memo)
{
    GuardedWalk walk(memo);
    int opened = NO_FILE;
    Guarded outcome = Guarded::no_storage;
    if (walk.start_at(place, path, folder_length))
        outcome = walk.walk(within_place(place, path, folder_length), true, opened);
    return {opened, outcome, walk.failed()};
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
    // The program file as the kernel names it, links resolved.
    (void)argument_zero;
    return read_link(AT_FDCWD, "/proc/self/exe").release();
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
