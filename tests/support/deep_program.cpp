// The directory helpers of the end-to-end tests, on POSIX descriptors.
#include "support/deep_program.h"

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.h"

namespace test_support {

void remove_contents(int fd)
{
    // On success the stream owns `fd`, so the closedir at the end closes it; only when fdopendir
    // fails must it be closed by hand.
    DIR* directory = fdopendir(fd);
    if (directory == nullptr) {
        close(fd);
        return;
    }
    // The names are gathered before anything is removed, since readdir need not give a steady
    // listing of a directory that changes while it is read.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names) {
        // With no flags this removes files and symbolic links but fails on a directory, which then
        // falls through to be emptied and removed below.
        if (unlinkat(dirfd(directory), name.c_str(), 0) == 0)
            continue;
        const int inner =
            openat(dirfd(directory), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0)
            remove_contents(inner);
        // The recursive call has emptied the directory and closed `inner` by now; AT_REMOVEDIR
        // fails on one that still holds entries.
        unlinkat(dirfd(directory), name.c_str(), AT_REMOVEDIR);
    }
    closedir(directory);
}

bool write_at(int directory, const char* name, const std::string& bytes, mode_t mode)
{
    const int fd = openat(directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // The mode given to openat is cut by the umask, and ignored for a file that already exists, so
    // fchmod sets it exactly.
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
        fchmod(fd, mode) == 0;
    return close(fd) == 0 && written;
}

DeepProgram::DeepProgram(const std::string& root, std::size_t length, const std::string& beside)
    : top_(root + "/deep"),
      start_(root + "/links/l1")
{
    const std::string tail = "/brasken";
    EXPECT_GT(length, top_.size() + tail.size() + 2);
    // Directory names of at most 200 characters, each with its slash.
    const std::size_t remaining = length - top_.size() - tail.size();
    // Rounded up, so that no share passes 201 characters: for 5010 remaining, 5210 / 201 gives 25
    // directories, ten with names of 200 characters and fifteen of 199, and 10 * 201 + 15 * 200 is
    // 5010 again.
    const std::size_t count = (remaining + 200) / 201;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.emplace_back(remaining / count + (i < remaining % count ? 1 : 0) - 1, 'd');
    const std::size_t half = count / 2;
    std::string to_l2 = "../deep/";
    std::string from_l2;
    for (std::size_t i = 0; i < count; ++i)
        (i < half ? to_l2 : from_l2) += names[i] + "/";
    from_l2 += "brasken";

    EXPECT_EQ(symlink((to_l2 + "l2").c_str(), start_.c_str()), 0);
    EXPECT_EQ(mkdir(top_.c_str(), 0755), 0);
    int at = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < count; ++i) {
        // `at` is now the directory that the first half of the names leads to, where `to_l2`
        // expects the link; `from_l2` is relative to this same directory.
        if (i == half) {
            EXPECT_EQ(symlinkat(from_l2.c_str(), at, "l2"), 0);
        }
        EXPECT_EQ(mkdirat(at, names[i].c_str(), 0755), 0);
        const int inner = openat(at, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = inner;
    }
    EXPECT_TRUE(write_at(at, "brasken", read_file(BRASKEN_PROGRAM), 0755));
    EXPECT_TRUE(write_at(at, "LOG.TPL", beside, 0644));
    close(at);
}

DeepProgram::~DeepProgram()
{
    const int at = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at >= 0)
        remove_contents(at);
    rmdir(top_.c_str());
    unlink(start_.c_str());
}

}  // namespace test_support
