// The tests' small file system, mounted with unshare and mount.
#include "support/small_disk.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

}  // namespace

SmallDisk::SmallDisk(std::string at, std::size_t bytes) : at_(std::move(at))
{
    if (mkdir(at_.c_str(), 0755) != 0) {
        why_ = std::string("no directory for the disk: ") + std::strerror(errno);
        return;
    }
    if (!own_mount_namespace(why_))
        return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("tmpfs does not mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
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

}  // namespace test_support
