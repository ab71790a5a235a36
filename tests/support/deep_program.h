// Directories of the end-to-end tests that a path cannot reach whole: a
// tree removed through descriptors, a file written into a directory open as
// a descriptor, and a copy of the program at the end of a path longer than
// the system takes.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace test_support {

// Removes everything inside the directory open as `fd`, and closes it. It
// works through descriptors, one level at a time, so that no path it uses
// grows past what the system takes.
void remove_contents(int fd);

// Writes `bytes` to a new file `name` in the directory open as `directory`.
bool write_at(int directory, const char* name, const std::string& bytes, mode_t mode);

// A copy of the program at the end of a chain of directories in root/deep,
// its full path `length` characters long, with `beside` as LOG.TPL next to
// it, and started as root/links/l1 (links/ must exist): l1 leads to a link
// l2 halfway down, which leads to the program, so that each link's target
// stays short enough for the system while the program file's own path may
// not. Such a path cannot be opened or entered whole, so the tree is built,
// and removed, one directory at a time.
class DeepProgram {
public:
    DeepProgram(const std::string& root, std::size_t length, const std::string& beside);
    DeepProgram(const DeepProgram&) = delete;
    DeepProgram& operator=(const DeepProgram&) = delete;
    ~DeepProgram();

    const std::string& start() const { return start_; }

private:
    std::string top_;
    std::string start_;
};

}  // namespace test_support
