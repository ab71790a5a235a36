// The built program under faults and bad input: refused allocations, output
// that cannot be written, many runs appending to one log at once, and hostile
// templates, parameters, variables and names.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/run.h"
#include "support/capture.h"
#include "support/date_macros.h"
#include "support/example_date.h"
#include "support/expected_texts.h"
#include "support/fixed_zone.h"
#include "support/pointers.h"
#include "support/program.h"
#include "support/same_text.h"
#include "support/small_disk.h"

namespace {

using test_support::expect_outcome;
using test_support::Invocation;
using test_support::Outcome;
using test_support::Program;
using test_support::read_file;
using test_support::StandardOutput;
using test_support::write_file;

namespace expected = test_support::expected;
using expected::unable_to_open;

const std::string BANNER(expected::BANNER);
const std::string TRANSLATION_MEMORY = BANNER + std::string(expected::TRANSLATION_MEMORY_MESSAGE);
const std::string OUTPUT_MEMORY = BANNER + std::string(expected::OUTPUT_MEMORY_MESSAGE);
const std::string WRITE_ERROR = BANNER + std::string(expected::WRITE_ERROR_MESSAGE);

// How many allocation calls a run makes, as the preload library counts them.
unsigned long count_allocations(Invocation i, const std::string& report)
{
    i = test_support::refusing_allocations(std::move(i), "any", 0, false);
    i.environment.push_back("FAILALLOC_REPORT=" + report);
    Outcome o = test_support::run_child(i);
    EXPECT_EQ(o.status, 0);
    return std::strtoul(read_file(report).c_str(), nullptr, 10);
}

// Refuses each allocation call in turn, then every call from each on: a
// run ends whole, or fails with the right message and nothing on standard
// output. Returns the failing outcomes' messages that were seen.
std::set<std::string> sweep(const Program& p, const Invocation& i, const std::string& expected,
                            const std::string& not_found)
{
    const unsigned long total = count_allocations(i, p.work("count"));
    EXPECT_GT(total, 3u);
    std::set<std::string> seen;
    for (bool persist : {false, true}) {
        for (unsigned long n = 1; n <= total + 1; ++n) {
            Outcome o = test_support::run_child(test_support::refusing_allocations(i, "any", n, persist));
            const std::string where = "refusing call " + std::to_string(n) + (persist ? " on" : "");
            EXPECT_EQ(o.signal, 0) << where;
            EXPECT_FALSE(o.timed_out) << where;
            if (o.status == 0) {
                EXPECT_PRED_FORMAT2(test_support::same_text, o.out, expected) << where;
                EXPECT_EQ(o.err, BANNER) << where;
                continue;
            }
            EXPECT_EQ(o.out, "") << where;
            if (o.status == 4)
                EXPECT_TRUE(o.err == TRANSLATION_MEMORY || o.err == OUTPUT_MEMORY) << where << ": " << o.err;
            else
                EXPECT_TRUE(o.status == 3 && o.err == not_found) << where << ": status " << o.status;
            seen.insert(o.err);
        }
    }
    return seen;
}

// Same day, same year: what the template below renders does not change
// during a sweep unless a day ends, which the baseline runs would show.
constexpr const char* SWEEP_TEMPLATE =
    "Year &Y day &j: &1 on &%COMSPEC, a line long enough to grow && grow\n";

TEST_F(Program, EveryRefusedAllocationEndsCleanly)
{
    REQUIRE_OWN_PRELOAD();
    write_file(work("LOG.TPL"), SWEEP_TEMPLATE);
    const Invocation i = invocation({"LOG", "Finished"}, {"COMSPEC=/bin/sh"});
    const Outcome before = test_support::run_child(i);
    // A refused candidate path counts as a template that does not open.
    const std::set<std::string> seen = sweep(*this, i, before.out, BANNER + unable_to_open("LOG"));
    EXPECT_PRED_FORMAT2(test_support::same_text, test_support::run_child(i).out, before.out)
        << "the day changed during the sweep";
    EXPECT_TRUE(seen.count(TRANSLATION_MEMORY)) << "the sweep reaches the translation";
    EXPECT_TRUE(seen.count(OUTPUT_MEMORY)) << "the sweep reaches the output buffer";
}

TEST_F(Program, EveryRefusedAllocationEndsCleanlyInTheProgramsDirectory)
{
    REQUIRE_OWN_PRELOAD();
    write_file(bin("LOG.TPL"), SWEEP_TEMPLATE);
    const Invocation i = invocation({"LOG", "Finished"}, {"COMSPEC=/bin/sh"});
    const Outcome before = test_support::run_child(i);
    const std::set<std::string> seen = sweep(*this, i, before.out, BANNER + unable_to_open("LOG"));
    EXPECT_TRUE(seen.count(BANNER + unable_to_open("LOG"))) << "the sweep reaches the lookup";
}

// How many blocks a run leaves held at its end, as the preload counts them,
// with the nth allocation call refused (0: none), and every later one with
// `persist`.
long blocks_held(const Program& p, const Invocation& i, unsigned long nth, bool persist)
{
    const std::string report = p.work("held");
    std::remove(report.c_str());
    Invocation counted = test_support::refusing_allocations(i, "any", nth, persist);
    counted.environment.push_back("FAILALLOC_HELD=" + report);
    const Outcome o = test_support::run_child(counted);
    EXPECT_EQ(o.signal, 0);
    const std::string held = read_file(report);
    EXPECT_FALSE(held.empty()) << "no count of the blocks held";
    return std::strtol(held.c_str(), nullptr, 10);
}

TEST_F(Program, RefusedAllocationsLeaveNoMoreBlocksHeldThanARun)
{
    // The C library keeps a few blocks to the end of every run (the zone
    // data among them); a run that ends early for want of memory keeps no
    // more. The format text and the rendering both outgrow their first
    // blocks, so that each growth is refused too.
    REQUIRE_OWN_PRELOAD();
    write_file(work("LOG.TPL"), "&1 %c%c%c%c%c%c%c%c%c%c%c%c, a line long enough to grow && grow\n");
    const Invocation i = invocation({"LOG", "Finished"});
    const long whole_run = blocks_held(*this, i, 0, false);
    const unsigned long total = count_allocations(i, work("count"));
    for (bool persist : {false, true}) {
        for (unsigned long n = 1; n <= total; ++n)
            EXPECT_LE(blocks_held(*this, i, n, persist), whole_run)
                << "refusing call " << n << (persist ? " on" : "");
    }
}

TEST_F(Program, SameBytesToPipeFileAndTerminal)
{
    const std::string bytes = "tab\there \x80\xff\n\nlast line without end";
    write_file(work("LOG.TPL"), bytes);
    expect_outcome(run({"LOG"}), 0, bytes, BANNER);

    Invocation terminal = invocation({"LOG"});
    terminal.output = StandardOutput::terminal;
    expect_outcome(test_support::run_child(terminal), 0, bytes, BANNER);

    Invocation file = invocation({"LOG"});
    file.output = StandardOutput::file;
    file.output_file = work("out");
    expect_outcome(test_support::run_child(file), 0, "", BANNER);
    EXPECT_EQ(read_file(work("out")), bytes);
}

TEST_F(Program, ClosedOutputNeverReachesTheTemplate)
{
    write_file(work("LOG.TPL"), "entry &1\n");
    for (StandardOutput output : {StandardOutput::closed, StandardOutput::file}) {
        Invocation i = invocation({"LOG", "x"});
        i.output = output;
        i.output_file = "/dev/full";
        expect_outcome(test_support::run_child(i), 5, "", WRITE_ERROR);
    }
    EXPECT_EQ(read_file(work("LOG.TPL")), "entry &1\n");
}

TEST_F(Program, PipeWithoutReaderEndsTheRunBySigpipe)
{
    if (test_support::wrapped())
        GTEST_SKIP() << "a wrapper takes the signal itself";
    write_file(work("LOG.TPL"), "entry\n");
    Invocation i = invocation({"LOG"});
    i.output = StandardOutput::broken;
    const Outcome o = test_support::run_child(i);
    EXPECT_EQ(o.signal, SIGPIPE);
    EXPECT_EQ(o.err, BANNER);
}

// Standard error that cannot take what is written changes nothing: each
// run writes its entry, or fails, as it would with a working standard error.
TEST_F(Program, StandardErrorFaultsChangeNothing)
{
    write_file(work("LOG.TPL"), "entry &1\n");
    write_file(work("full.err"), std::string(2000, 'e'));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* log;
    };
    const Case cases[] = {
        {"entry", {"LOG", "x"}, 0, "entry x\n"},
        {"no template", {"MISSING"}, 3, ""},
        {"usage", {}, 1, ""},
    };
    for (bool at_limit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (at_limit ? ", at the file-size limit" : ", no reader"));
            std::remove(work("out.log").c_str());
            Invocation i = invocation(c.arguments);
            i.output = StandardOutput::file;
            i.output_file = work("out.log");
            if (at_limit) {
                i.error = StandardOutput::file;
                i.error_file = work("full.err");
                i.file_size_limit = 1024;
            } else {
                i.error = StandardOutput::broken;
            }
            const Outcome o = test_support::run_child(i);
            EXPECT_EQ(o.signal, 0);
            EXPECT_EQ(o.status, c.status);
            EXPECT_PRED_FORMAT2(test_support::same_text, read_file(work("out.log")), c.log);
        }
    }
    EXPECT_EQ(read_file(work("full.err")), std::string(2000, 'e'));
}

// An entry that would pass the file-size limit of the log is not written
// at all: a cut entry never reaches the log.
TEST_F(Program, EntryPastTheFileSizeLimitIsNotWritten)
{
    struct Case {
        const char* name;
        std::size_t log_before;  // bytes in the log before the run
        bool appends;
        std::size_t entry;  // length of the rendered entry
        int status;
        long long hard_limit = -1;  // -1: the same as the soft limit
    };
    constexpr std::size_t LIMIT = 1024;
    const Case cases[] = {
        {"cut entry", 0, true, 3000, 5},
        {"exactly the limit", 0, true, LIMIT, 0},
        {"one past the limit", 0, true, LIMIT + 1, 5},
        {"appended to the end", 1000, true, 24, 0},
        {"one past, appended", 1000, true, 25, 5},
        {"written at offset 0", 1000, false, 100, 0},
        {"the soft limit rules, the hard one higher", 0, true, 3000, 5, 1024LL * 1024},
        {"the soft limit rules, the hard one unlimited", 0, true, 3000, 5, test_support::UNLIMITED},
        {"the same, written at offset 0", 1000, false, 3000, 5, test_support::UNLIMITED},
        {"nothing, appended past the limit", 2048, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before(c.log_before, 'o');
        std::string entry(c.entry, 'n');
        if (!entry.empty())
            entry.back() = '\n';
        write_file(work("BIG.TPL"), entry);
        write_file(work("out.log"), before);
        Invocation i = invocation({"BIG"});
        i.output = StandardOutput::file;
        i.output_file = work("out.log");
        i.output_appends = c.appends;
        i.file_size_limit = static_cast<long long>(LIMIT);
        i.file_size_hard_limit = c.hard_limit;
        const Outcome o = test_support::run_child(i);
        if (c.status != 0) {
            expect_outcome(o, c.status, "", WRITE_ERROR);
            EXPECT_PRED_FORMAT2(test_support::same_text, read_file(work("out.log")), before);
        } else if (c.appends) {
            expect_outcome(o, 0, "", BANNER);
            EXPECT_PRED_FORMAT2(test_support::same_text, read_file(work("out.log")), before + entry);
        } else {
            expect_outcome(o, 0, "", BANNER);
            EXPECT_PRED_FORMAT2(test_support::same_text, read_file(work("out.log")),
                                entry + before.substr(entry.size()));
        }
    }
}

constexpr std::size_t SMALL_DISK_BYTES = std::size_t{64} * 1024;

// A disk with too little room left refuses the entry before any of it is
// written: the log keeps its last whole line, and once there is room again
// the next entry starts on a line of its own.
TEST_F(Program, FullDiskRefusesTheWholeEntry)
{
    test_support::SmallDisk disk(work("disk"), SMALL_DISK_BYTES);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const std::string log = disk.path("log");
    const std::string first = "first line\n";
    write_file(log, first);
    // One free block beyond the log's first one, which the first line
    // leaves partly free: room for exactly this many more bytes.
    const std::size_t block = disk.fill("filler", 1);
    ASSERT_GT(block, 0u);
    const std::size_t room = 2 * block - first.size();
    auto append = [&](std::size_t length) {
        write_file(work("E.TPL"), std::string(length - 1, 'e') + "\n");
        Invocation i = invocation({"E"});
        i.output = StandardOutput::file;
        i.output_file = log;
        return test_support::run_child(i);
    };
    for (std::size_t length : {std::size_t{10003}, room + 1}) {
        SCOPED_TRACE("an entry of " + std::to_string(length) + " bytes");
        expect_outcome(append(length), 5, "", WRITE_ERROR);
        EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), first);
    }
    const std::string fits = std::string(room - 1, 'e') + "\n";
    expect_outcome(append(room), 0, "", BANNER);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), first + fits);
    ASSERT_EQ(std::remove(disk.path("filler").c_str()), 0);
    expect_outcome(append(5), 0, "", BANNER);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), first + fits + "eeee\n");
}

// A reservation the file system refuses for want of room (a quota) refuses
// the entry whole; one it cannot make at all lets the entry be written as
// it would be without. The refusal is injected by strace, whose record of
// the call shows that it was made and refused.
TEST_F(Program, ReservationErrorDecidesTheEntry)
{
    std::string why;
    const std::string strace = test_support::strace_for_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* error;
        int status;
    };
    constexpr Case cases[] = {{"EDQUOT", 5}, {"EOPNOTSUPP", 0}, {"ENOSYS", 0}, {"EINVAL", 0}};
    const std::string first = "first\n";
    write_file(work("LOG.TPL"), "entry &1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        write_file(work("out.log"), first);
        Invocation i = test_support::under_strace(invocation({"LOG", "x"}), strace,
                                                  {"-o", work("trace"), "-e", "trace=fallocate", "-e",
                                                   std::string("inject=fallocate:error=") + c.error});
        i.output = StandardOutput::file;
        i.output_file = work("out.log");
        expect_outcome(test_support::run_child(i), c.status, "", c.status == 0 ? BANNER : WRITE_ERROR);
        EXPECT_PRED_FORMAT2(test_support::same_text, read_file(work("out.log")),
                            c.status == 0 ? first + "entry x\n" : first);
        const std::string trace = read_file(work("trace"));
        EXPECT_NE(trace.find(std::string("= -1 ") + c.error + " "), std::string::npos) << trace;
        EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
    }
}

// A log marked append-only still takes entries: reserving its blocks
// without changing its size is allowed there.
TEST_F(Program, AppendOnlyLogTakesEntries)
{
    test_support::SmallDisk disk(work("disk"), SMALL_DISK_BYTES);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const std::string log = disk.path("log");
    write_file(log, "first\n");
    const int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool marked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    close(fd);
    if (!marked)
        GTEST_SKIP() << "this tmpfs cannot mark a file append-only";
    write_file(work("LOG.TPL"), "entry &1\n");
    Invocation i = invocation({"LOG", "x"});
    i.output = StandardOutput::file;
    i.output_file = log;
    expect_outcome(test_support::run_child(i), 0, "", BANNER);
    EXPECT_EQ(read_file(log), "first\nentry x\n");
}

// A parent may hand over a pipe it left non-blocking. A full pipe then
// refuses writes for a moment instead of making them wait; the run waits
// all the same, and every byte arrives in order.
TEST_F(Program, NonBlockingPipesTakeEveryByte)
{
    REQUIRE_FAKETIME();
    write_file(work("SHORT.TPL"), "entry\n");
    write_file(work("MIDDLE.TPL"), std::string(4800, 'm') + "\n");
    std::string clock_text;
    for (int n = 0; n < 4000; ++n)
        clock_text += "%c";
    write_file(work("LONG.TPL"), clock_text + "\n");
    std::string long_entry;
    for (int n = 0; n < 4000; ++n)
        long_entry += "Tue Sep 14 09:05:07 1993";
    long_entry += "\n";
    struct Case {
        const char* name;
        bool on_error;       // the non-blocking pipe is standard error's, not output's
        std::size_t filled;  // bytes already in the pipe
        const char* template_name;
        std::string entry;
    };
    const Case cases[] = {
        {"a full pipe, a short entry", false, 65536, "SHORT", "entry\n"},
        {"4,096 bytes free, a longer entry", false, 61440, "MIDDLE", std::string(4800, 'm') + "\n"},
        {"an empty pipe, an entry larger than it", false, 0, "LONG", long_entry},
        {"a full standard error", true, 65536, "SHORT", "entry\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Invocation i = invocation({c.template_name}, {std::string("FAKETIME=") + test_support::EXAMPLE_TIME});
        i = test_support::with_clock_preload(std::move(i));
        (c.on_error ? i.error_nonblocking : i.output_nonblocking) = true;
        (c.on_error ? i.error_prefill : i.output_prefill) = c.filled;
        i.drain_delay_seconds = 0.3;
        const std::string filled(c.filled, 'p');
        expect_outcome(test_support::run_child(i), 0, c.on_error ? c.entry : filled + c.entry,
                       c.on_error ? filled + BANNER : BANNER);
    }
}

// A clock past the years a broken-down time holds has no local date: the
// run says so and writes no entry, never one rendered from a failed
// conversion.
TEST_F(Program, ClockWithoutALocalDateWritesNoEntry)
{
    REQUIRE_FAKETIME();
    write_file(work("LOG.TPL"), "&Y &b &d\n");
    Invocation i = invocation({"LOG"}, {"FAKETIME=+3000000000y"});
    expect_outcome(test_support::run_child(test_support::with_clock_preload(std::move(i))), 6, "",
                   BANNER + std::string(expected::CLOCK_MESSAGE));
}

// A template that cannot be read, under a clock that has no local date
// either: the template's phase comes first and names the fault.
TEST_F(Program, ReadErrorIsReportedBeforeAClockWithoutALocalDate)
{
    REQUIRE_FAKETIME();
    Invocation i = invocation({"/proc/self/./mem"}, {"FAKETIME=+3000000000y"});
    expect_outcome(test_support::run_child(test_support::with_clock_preload(std::move(i))), 3, "",
                   BANNER + expected::unable_to_read("/PROC/SELF/./MEM"));
}

// The file-size limit is a limit of regular files: the same entry goes
// whole to a device and to a pipe under a limit far below its length.
TEST_F(Program, FileSizeLimitBindsOnlyRegularFiles)
{
    if (test_support::wrapped())
        GTEST_SKIP() << "the wrapper writes files of its own, past a 10-byte limit";
    const std::string entry = std::string(99, 'n') + "\n";
    write_file(work("BIG.TPL"), entry);
    for (bool to_device : {true, false}) {
        SCOPED_TRACE(to_device ? "/dev/null" : "a pipe");
        Invocation i = invocation({"BIG"});
        if (to_device) {
            i.output = StandardOutput::file;
            i.output_file = "/dev/null";
        }
        i.file_size_limit = 10;
        expect_outcome(test_support::run_child(i), 0, to_device ? "" : entry, BANNER);
    }
}

// Started with SIGPIPE ignored, as some parents leave it, a run whose
// output has no reader is a failed write, reported with its status, and
// the run is not ended by the signal: also once the banner has gone to a
// standard error that works, whose write sets SIGPIPE aside for a moment.
TEST_F(Program, InheritedIgnoredSigpipeMakesAWriteError)
{
    write_file(work("LOG.TPL"), "entry\n");
    for (StandardOutput error : {StandardOutput::broken, StandardOutput::pipe}) {
        Invocation i = invocation({"LOG"});
        i.output = StandardOutput::broken;
        i.error = error;
        i.ignore_sigpipe = true;
        expect_outcome(test_support::run_child(i), 5, "",
                       error == StandardOutput::pipe ? WRITE_ERROR : std::string());
    }
}

TEST_F(Program, ClosedOutputWithNothingToWriteIsNoFault)
{
    write_file(work("EMPTY.TPL"), "");
    write_file(work("NUL.TPL"), std::string("\0after", 6));
    write_file(work("LOG.TPL"), "entry\n");
    for (const char* name : {"EMPTY", "NUL"}) {
        Invocation i = invocation({name});
        i.output = StandardOutput::closed;
        expect_outcome(test_support::run_child(i), 0, "", BANNER);
    }
    Invocation i = invocation({"LOG"});
    i.output = StandardOutput::closed;
    expect_outcome(test_support::run_child(i), 5, "", WRITE_ERROR);
}

TEST_F(Program, ParameterEndingOnTheBound)
{
    const std::string before(65503, 'x');
    write_file(work("B.TPL"), before + "&1");
    expect_outcome(run({"B", std::string(15, 'p')}), 0, before + std::string(15, 'p'), BANNER);
    expect_outcome(run({"B", std::string(16, 'p')}), 4, "", TRANSLATION_MEMORY);
}

TEST_F(Program, ConcurrentRunsAppendWholeEntries)
{
    constexpr int RUNS = 64;
    write_file(work("LOG.TPL"), "&1 &2\n");
    std::vector<std::string> expected;
    expected.reserve(RUNS);
    for (int r = 0; r < RUNS; ++r)
        expected.push_back("run" + std::to_string(r) + " " +
                           std::string(6000, static_cast<char>('A' + r % 26)));
    // All started before any is waited for, so that their writes overlap.
    std::vector<Invocation> runs;
    runs.reserve(RUNS);
    for (int r = 0; r < RUNS; ++r) {
        Invocation i =
            invocation({"LOG", "run" + std::to_string(r), expected[r].substr(expected[r].find(' ') + 1)});
        i.output = StandardOutput::file;
        i.output_file = work("shared.log");
        i.error = StandardOutput::file;
        i.error_file = "/dev/null";
        runs.push_back(std::move(i));
    }
    const std::vector<Outcome> outcomes = test_support::run_children_at_once(runs);
    for (const Outcome& o : outcomes) {
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0);
    }
    const std::string log = read_file(work("shared.log"));
    std::multiset<std::string> entries;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the log ends inside an entry";
        entries.insert(log.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(entries, std::multiset<std::string>(expected.begin(), expected.end()));
}

TEST_F(Program, HugeInputsFailClearlyAndFast)
{
    write_file(work("HUGE.TPL"), std::string(std::size_t{10} * 1000 * 1000, 'x'));
    write_file(work("P.TPL"), "&1\n");
    write_file(work("V.TPL"), "&%BIG\n");
    const std::string big(std::size_t{100} * 1000, 'b');
    const Outcome outcomes[] = {run({"HUGE"}), run({"P", big}), run({"V"}, {"BIG=" + big})};
    for (const Outcome& o : outcomes) {
        expect_outcome(o, 4, "", TRANSLATION_MEMORY);
        if (!test_support::slowed()) {
            EXPECT_LT(o.seconds, 1.0);
        }
    }
    // Below the bound, the same inputs are written whole.
    const std::string large(std::size_t{60} * 1000, 'b');
    expect_outcome(run({"P", large}), 0, large + "\n", BANNER);
    expect_outcome(run({"V"}, {"BIG=" + large}), 0, large + "\n", BANNER);
}

TEST_F(Program, HostileNames)
{
    const std::string long_name(4000, 'n');
    Outcome o = run({long_name});
    expect_outcome(o, 3, "", BANNER + unable_to_open(std::string(4000, 'N')));
    if (!test_support::slowed()) {
        EXPECT_LT(o.seconds, 1.0);
    }
    expect_outcome(run({"\xe4\xf6\xfc-\xff"}), 3, "", BANNER + unable_to_open("\xe4\xf6\xfc-\xff"));
    write_file(work("\xe4\xf6\xfc.TPL"), "found\n");
    expect_outcome(run({"\xe4\xf6\xfc"}), 0, "found\n", BANNER);
}

// The same template rendered in this process, at the example time.
std::string render_in_process(const std::string& path, const std::vector<std::string>& environment)
{
    test_support::Capture out;
    test_support::Capture err;
    std::vector<std::string> texts = environment;
    std::vector<char*> envp = test_support::pointers(texts);
    std::string program = "/nowhere/brasken";
    std::string name = path;
    char* argv[] = {program.data(), name.data(), nullptr};
    const driver::Host host{out,
                            err,
                            envp.data(),
                            [] { return test_support::EXAMPLE_INSTANT; },
                            test_support::utc_time,
                            test_support::utc_zone_name,
                            [](const char*) -> char* { return nullptr; }};
    int status = driver::run(2, argv, host);
    return status == 0 ? out.bytes : "status " + std::to_string(status);
}

TEST_F(Program, RandomTemplatesRenderAsInProcess)
{
    REQUIRE_FAKETIME();
    std::mt19937 random(20261222);
    const std::string alphabet =
        "&&&&%%%" + std::string(test_support::DATE_MACRO_LETTERS) + "cxXUWZ19 \n\r\x1a\t\x80\xff";
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        const int size = static_cast<int>(random() % 3000);
        for (int k = 0; k < size; ++k)
            bytes += round % 2 == 0 ? static_cast<char>(random() % 256)
                                    : alphabet[random() % alphabet.size()];
        write_file(work("R.TPL"), bytes);
        const Outcome o = run_at_example_time({"R"}, {"A=%c&1"});
        ASSERT_FALSE(o.timed_out);
        ASSERT_EQ(o.status, 0) << "round " << round;
        EXPECT_EQ(o.err, BANNER);
        EXPECT_PRED_FORMAT2(test_support::same_text, o.out, render_in_process(work("R"), {"A=%c&1"}))
            << "round " << round;
    }
}

}  // namespace
