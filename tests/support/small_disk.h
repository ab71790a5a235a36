// A small file system of the test's own: a tmpfs of a given size, or one
// made in an image file and mounted through a loop device, mounted in a
// mount namespace that only this test process and its children share, so
// that a full disk can be provoked for real without touching the machine's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` at the directory `at`, made here. Where that
    // is not permitted (no privilege, no namespaces), mounted() is false and
    // why() says what failed.
    SmallDisk(std::string at, std::size_t bytes);
    // Makes a sparse image file of `image_bytes` at `image`, runs `make` (a
    // mkfs command, found in the system's folders, the image's path put
    // last) and mounts the image at `at` with `mount -o loop`. Where a tool
    // is missing or the loop mount is not permitted, mounted() is false.
    SmallDisk(std::string at, const std::string& image, std::size_t image_bytes,
              std::vector<std::string> make);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string path(const std::string& name) const { return at_ + "/" + name; }

    // Fills the disk with the file `name` until no block is left, then
    // frees `free_blocks` of its blocks again; the block size is returned.
    std::size_t fill(const std::string& name, std::size_t free_blocks);

    // Reserves nearly all the room left for the file `name` at once, so
    // that about `bytes` stay free; the bytes free then are returned, 0 when
    // it fails.
    std::size_t leave_free(const std::string& name, std::size_t bytes);

    // The bytes still free, as the file system counts its free blocks.
    std::size_t free_bytes() const;

private:
    std::string at_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test_support
