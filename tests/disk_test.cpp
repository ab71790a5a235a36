// The built program appending to logs on real small file systems, each in a
// mount namespace of the test's own: many runs at once on a filling disk of
// each kind, and a file system that cannot reserve blocks ahead.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/program.h"
#include "support/same_text.h"
#include "support/small_disk.h"

namespace {

using test_support::expect_outcome;
using test_support::Invocation;
using test_support::Outcome;
using test_support::Program;
using test_support::read_file;
using test_support::SmallDisk;
using test_support::StandardOutput;
using test_support::write_file;

namespace expected = test_support::expected;

const std::string BANNER(expected::BANNER);
const std::string WRITE_ERROR = BANNER + std::string(expected::WRITE_ERROR_MESSAGE);

constexpr std::size_t MEGABYTE = std::size_t{1024} * 1024;

// One kind of small file system: a tmpfs, or one made in an image file.
struct DiskKind {
    const char* name;
    std::vector<std::string> make;  // the mkfs command; none for a tmpfs
    std::size_t bytes;              // of the tmpfs or the image
};

std::unique_ptr<SmallDisk> make_disk(const Program& p, const DiskKind& kind)
{
    if (kind.make.empty())
        return std::make_unique<SmallDisk>(p.work("disk"), kind.bytes);
    return std::make_unique<SmallDisk>(p.work("disk"), p.work("disk.img"), kind.bytes, kind.make);
}

// What a line of the shared log is: the whole entry of one run, named by
// its number, or a piece that is no run's whole entry, named by its length.
std::string name_line(const std::string& line, const std::vector<std::string>& entries)
{
    for (std::size_t r = 0; r < entries.size(); ++r)
        if (line == entries[r])
            return "run " + std::to_string(r);
    return "a piece of " + std::to_string(line.size()) + " bytes";
}

// How the runs of a crowd reach the log.
enum class LogOpened {
    by_each_run,  // each run's own `>>log`
    once,         // one open file that every run shares, as after a script's `exec >>log`
};

// Hundreds of runs append entries of 65,000 bytes and more at once to one
// log on a disk with room for a few dozen. They are held at a gate until
// all have started (each waits for a shared lock on a file that the test
// holds for itself meanwhile), so that they meet as the disk fills. The
// runs that find room write their entries whole, each on a line of its
// own; every other run says so, with status 5, and leaves nothing behind:
// no cut entry, no entry split around another's. The disk is filled anew
// for every round, as one round may pass by luck.
void crowd_on_filling_disks(const Program& p, LogOpened opened)
{
    if (test_support::crowd_too_slow())
        GTEST_SKIP() << "hundreds of runs at once are too slow under a wrapper, an emulator or sanitizers";
    const test_support::MachineToItself alone;
    constexpr int RUNS = 300;
    constexpr int ROUNDS = 3;
    constexpr std::size_t LEFT_FREE = 3 * MEGABYTE;
    // flock runs a command once it holds a lock on a file.
    const std::string gatekeeper = test_support::system_tool("flock");
    if (gatekeeper.empty())
        GTEST_SKIP() << "no flock command to hold the runs at a gate";
    const std::string body(65000, 'e');
    write_file(p.work("LOG.TPL"), "&1 " + body + " &1\n");
    std::vector<std::string> entries;
    std::vector<Invocation> runs;
    ASSERT_EQ(mkdir(p.work("err").c_str(), 0755), 0);
    for (int r = 0; r < RUNS; ++r) {
        const std::string id = "run" + std::to_string(r);
        std::string entry = id;
        entry.append(" ").append(body).append(" ").append(id).append("\n");
        entries.push_back(std::move(entry));
        Invocation i = p.invocation({"LOG", id});
        i.arguments.insert(i.arguments.begin(), {gatekeeper, "-s", p.work("gate")});
        i.output = opened == LogOpened::once ? StandardOutput::handed : StandardOutput::file;
        i.output_file = p.work("disk/shared.log");
        i.error = StandardOutput::file;
        i.error_file = p.work("err/" + id);
        runs.push_back(std::move(i));
    }
    const DiskKind kinds[] = {
        {"tmpfs", {}, 16 * MEGABYTE},
        {"ext4 with 1 KiB blocks", {"mkfs.ext4", "-q", "-F", "-b", "1024", "-m", "0"}, 32 * MEGABYTE},
        {"XFS", {"mkfs.xfs", "-q", "-f"}, 320 * MEGABYTE},
    };
    int mounted = 0;
    for (const DiskKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<SmallDisk> disk = make_disk(p, kind);
        if (!disk->mounted()) {
            std::printf("skipped: %s: %s\n", kind.name, disk->why().c_str());
            rmdir(p.work("disk").c_str());
            continue;
        }
        ++mounted;
        for (int round = 1; round <= ROUNDS; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::remove(disk->path("shared.log").c_str());
            std::remove(disk->path("filler").c_str());
            ASSERT_GT(disk->leave_free("filler", LEFT_FREE), 0u);
            for (const Invocation& i : runs)
                std::remove(i.error_file.c_str());
            const int shared = opened == LogOpened::once
                ? open(disk->path("shared.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)
                : -1;
            ASSERT_TRUE(opened != LogOpened::once || shared >= 0);
            for (Invocation& i : runs)
                i.output_descriptor = shared;
            const int gate = open(p.work("gate").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(gate, 0);
            ASSERT_EQ(flock(gate, LOCK_EX), 0);
            const std::vector<Outcome> outcomes =
                test_support::run_children_at_once(runs, 60, [gate] { close(gate); });
            if (shared >= 0)
                close(shared);
            std::multiset<std::string> written;
            std::map<std::string, int> ends;  // how each run ended, and how many ended so
            for (int r = 0; r < RUNS; ++r) {
                const Outcome& o = outcomes[r];
                const std::string said = read_file(runs[r].error_file);
                if (o.status == 0 && said == BANNER) {
                    written.insert("run " + std::to_string(r));
                    ++ends["status 0"];
                } else if (o.status == 5 && said == WRITE_ERROR) {
                    ++ends["status 5, refused"];
                } else {
                    ++ends["status " + std::to_string(o.status) + ", signal " + std::to_string(o.signal) +
                           (o.timed_out ? ", timed out" : "") + ", said: " + said];
                }
            }
            const std::string log = read_file(disk->path("shared.log"));
            EXPECT_TRUE(log.empty() || log.back() == '\n') << "the log ends inside an entry";
            std::multiset<std::string> lines;
            for (std::size_t at = 0; at < log.size();) {
                const std::size_t end = log.find('\n', at);
                const std::size_t next = end == std::string::npos ? log.size() : end + 1;
                lines.insert(name_line(log.substr(at, next - at), entries));
                at = next;
            }
            std::vector<std::string> strays;  // lines that are no whole entry of a run with status 0
            std::set_difference(lines.begin(), lines.end(), written.begin(), written.end(),
                                std::back_inserter(strays));
            std::vector<std::string> missing;  // runs with status 0 whose entry is not a line
            std::set_difference(written.begin(), written.end(), lines.begin(), lines.end(),
                                std::back_inserter(missing));
            EXPECT_EQ(strays, std::vector<std::string>{});
            EXPECT_EQ(missing, std::vector<std::string>{});
            EXPECT_GT(written.size(), 0u);
            EXPECT_EQ(ends["status 0"] + ends["status 5, refused"], RUNS) << testing::PrintToString(ends);
        }
        disk.reset();
        rmdir(p.work("disk").c_str());
        std::remove(p.work("disk.img").c_str());
    }
    if (mounted == 0)
        GTEST_SKIP() << "no file system of the table mounts here";
}

TEST_F(Program, ConcurrentRunsOnFillingDisksWriteWholeEntriesOrNone)
{
    crowd_on_filling_disks(*this, LogOpened::by_each_run);
}

// The runs of a script that opened the log once and starts them in the
// background share one open file: the lock belongs to each process, not to
// that open file, so they still exclude each other.
TEST_F(Program, ConcurrentRunsSharingOneOpenLogWriteWholeEntriesOrNone)
{
    crowd_on_filling_disks(*this, LogOpened::once);
}

// On a file system that cannot reserve blocks ahead (ext4 without extents),
// an entry larger than the room left goes in part before the disk is full.
// That part is taken back: the log is as it was, byte for byte, and a
// descriptor that does not append is put back at the old end, so that what
// its owner writes next follows the last whole line, with no hole. An entry
// that fits is written whole.
TEST_F(Program, FullDiskThatCannotReserveTakesBackTheCutEntry)
{
    SmallDisk disk(work("disk"), work("disk.img"), 8 * MEGABYTE,
                   {"mkfs.ext4", "-q", "-F", "-O", "^extent,^64bit", "-m", "0"});
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const std::string log = disk.path("log");
    const std::string before = "first line\nsecond line\n";
    write_file(log, before);
    const int probe = open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const bool reserves = fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0 || errno != EOPNOTSUPP;
    close(probe);
    if (reserves)
        GTEST_SKIP() << "this ext4 reserves blocks for a file without extents";
    const std::size_t block = disk.fill("filler", 20);
    ASSERT_GT(block, 0u);
    const std::size_t room = disk.free_bytes();
    ASSERT_GT(room, 8 * block);
    write_file(work("BIG.TPL"), std::string(room + 8 * block, 'b') + "\n");
    const std::string fits = std::string(room / 4, 'f') + "\n";
    write_file(work("FITS.TPL"), fits);

    Invocation big = invocation({"BIG"});
    big.output = StandardOutput::file;
    big.output_file = log;
    expect_outcome(test_support::run_child(big), 5, "", WRITE_ERROR);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), before);
    Invocation small = invocation({"FITS"});
    small.output = StandardOutput::file;
    small.output_file = log;
    expect_outcome(test_support::run_child(small), 0, "", BANNER);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), before + fits);

    // As `1<>log` hands over a descriptor that a seek has put at the end,
    // from the log as the runs above should have left it.
    write_file(log, before + fits);
    const int fd = open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>((before + fits).size()));
    big.output = StandardOutput::handed;
    big.output_descriptor = fd;
    expect_outcome(test_support::run_child(big), 5, "", WRITE_ERROR);
    const std::string marker = "marker\n";
    EXPECT_EQ(write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    close(fd);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), before + fits + marker);
}

}  // namespace
