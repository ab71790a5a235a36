// A small file system of the test's own: a tmpfs of a given size mounted in
// a mount namespace that only this test process and its children share, so
// that a full disk can be provoked for real without touching the machine's.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` at the directory `at`, made here. Where that
    // is not permitted (no privilege, no namespaces), mounted() is false and
    // why() says what failed.
    SmallDisk(std::string at, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string path(const std::string& name) const { return at_ + "/" + name; }

    // Fills the disk with the file `name` until no block is left, then
    // frees `free_blocks` of its blocks again; the block size is returned.
    std::size_t fill(const std::string& name, std::size_t free_blocks);

private:
    std::string at_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test_support
