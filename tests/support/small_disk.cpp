// The tests' small file system, mounted with unshare and mount, its image
// made by a mkfs command where it is not a tmpfs.
#include "support/small_disk.h"
#include "support/child.h"
#include "support/pointers.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// Moves this process into a mount namespace of its own, once, with every
// mount private, so that what it mounts is seen by it and its children only.
bool own_mount_namespace(std::string& why)
{
    static int done = -1;  // -1 not tried, else the errno of the try (0 when it worked)
    if (done < 0) {
        done = 0;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            done = errno;
    }
    if (done != 0)
        why = std::string("no mount namespace of its own: ") + std::strerror(done);
    return done == 0;
}

// The directory `at` made, in a mount namespace of this process's own.
bool mount_point(const std::string& at, std::string& why)
{
    if (mkdir(at.c_str(), 0755) != 0) {
        why = std::string("no directory for the disk: ") + std::strerror(errno);
        return false;
    }
    return own_mount_namespace(why);
}

// Runs the system tool `command[0]`, looked for in the system's folders,
// with what it writes collected. Empty when it ended with status 0, else
// why not.
std::string run_tool(std::vector<std::string> command)
{
    const std::string found = system_tool(command[0]);
    if (found.empty())
        return command[0] + " is not installed";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "no pipe for " + command[0];
    const std::string name = command[0];
    command[0] = found;
    std::vector<char*> argv = pointers(command);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string said;
    char chunk[4096];
    for (ssize_t count; (count = read(out[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<std::size_t>(count));
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return name + " did not start";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    return name + " failed: " + said;
}

}  // namespace

SmallDisk::SmallDisk(std::string at, std::size_t bytes) : at_(std::move(at))
{
    if (!mount_point(at_, why_))
        return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("tmpfs does not mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::SmallDisk(std::string at, const std::string& image, std::size_t image_bytes,
                     std::vector<std::string> make)
    : at_(std::move(at))
{
    if (!mount_point(at_, why_))
        return;
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(image_bytes)) == 0;
    if (fd >= 0)
        close(fd);
    if (!sized) {
        why_ = std::string("no image file: ") + std::strerror(errno);
        return;
    }
    make.push_back(image);
    why_ = run_tool(std::move(make));
    if (why_.empty())
        why_ = run_tool({"mount", "-o", "loop,nosuid,nodev", image, at_});
    mounted_ = why_.empty();
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        umount2(at_.c_str(), MNT_DETACH);
}

std::size_t SmallDisk::fill(const std::string& name, std::size_t free_blocks)
{
    struct statvfs disk;
    if (statvfs(at_.c_str(), &disk) != 0)
        return 0;
    const std::size_t block = disk.f_bsize;
    const int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    const std::string chunk(block, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t count = write(fd, chunk.data(), chunk.size());
        if (count <= 0)
            break;
        size += count;
    }
    const off_t freed = static_cast<off_t>(free_blocks * block);
    const bool done = size >= freed && ftruncate(fd, size - freed) == 0;
    close(fd);
    return done ? block : 0;
}

std::size_t SmallDisk::leave_free(const std::string& name, std::size_t bytes)
{
    const std::size_t room = free_bytes();
    if (room <= bytes)
        return room;
    const int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    const bool done = fallocate(fd, 0, 0, static_cast<off_t>(room - bytes)) == 0;
    close(fd);
    return done ? free_bytes() : 0;
}

std::size_t SmallDisk::free_bytes() const
{
    struct statvfs disk;
    if (statvfs(at_.c_str(), &disk) != 0)
        return 0;
    return static_cast<std::size_t>(disk.f_bfree) * disk.f_frsize;
}

}  // namespace test_support
