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

#include <gtest/gtest.h>

#include "driver/run.h"
#include "driver/texts.h"
#include "support/example_date.h"
#include "support/pointers.h"
#include "support/program.h"

namespace {

using test_support::expect_outcome;
using test_support::Invocation;
using test_support::Outcome;
using test_support::Program;
using test_support::read_file;
using test_support::StandardOutput;
using test_support::write_file;

const std::string BANNER(driver::BANNER);
const std::string TRANSLATION_MEMORY = BANNER + std::string(driver::TRANSLATION_MEMORY_MESSAGE);
const std::string OUTPUT_MEMORY = BANNER + std::string(driver::OUTPUT_MEMORY_MESSAGE);
const std::string WRITE_ERROR = BANNER + std::string(driver::WRITE_ERROR_MESSAGE);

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
                EXPECT_EQ(o.out, expected) << where;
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
    const std::set<std::string> seen =
        sweep(*this, i, before.out, BANNER + "        Unable to open LOG, aborting...\n\n");
    EXPECT_EQ(test_support::run_child(i).out, before.out) << "the day changed during the sweep";
    EXPECT_TRUE(seen.count(TRANSLATION_MEMORY)) << "the sweep reaches the translation";
    EXPECT_TRUE(seen.count(OUTPUT_MEMORY)) << "the sweep reaches the output buffer";
}

TEST_F(Program, EveryRefusedAllocationEndsCleanlyInTheProgramsDirectory)
{
    REQUIRE_OWN_PRELOAD();
    write_file(bin("LOG.TPL"), SWEEP_TEMPLATE);
    const Invocation i = invocation({"LOG", "Finished"}, {"COMSPEC=/bin/sh"});
    const Outcome before = test_support::run_child(i);
    const std::set<std::string> seen =
        sweep(*this, i, before.out, BANNER + "        Unable to open LOG, aborting...\n\n");
    EXPECT_TRUE(seen.count(BANNER + "        Unable to open LOG, aborting...\n\n"))
        << "the sweep reaches the lookup";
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
            EXPECT_EQ(read_file(work("out.log")), c.log);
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
    };
    constexpr std::size_t LIMIT = 1024;
    const Case cases[] = {
        {"cut entry", 0, true, 3000, 5},
        {"exactly the limit", 0, true, LIMIT, 0},
        {"one past the limit", 0, true, LIMIT + 1, 5},
        {"appended to the end", 1000, true, 24, 0},
        {"one past, appended", 1000, true, 25, 5},
        {"written at offset 0", 1000, false, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before(c.log_before, 'o');
        const std::string entry = std::string(c.entry - 1, 'n') + "\n";
        write_file(work("BIG.TPL"), entry);
        write_file(work("out.log"), before);
        Invocation i = invocation({"BIG"});
        i.output = StandardOutput::file;
        i.output_file = work("out.log");
        i.output_appends = c.appends;
        i.file_size_limit = static_cast<long long>(LIMIT);
        const Outcome o = test_support::run_child(i);
        if (c.status != 0) {
            expect_outcome(o, c.status, "", WRITE_ERROR);
            EXPECT_EQ(read_file(work("out.log")), before);
        } else if (c.appends) {
            expect_outcome(o, 0, "", BANNER);
            EXPECT_EQ(read_file(work("out.log")), before + entry);
        } else {
            expect_outcome(o, 0, "", BANNER);
            EXPECT_EQ(read_file(work("out.log")), entry + before.substr(entry.size()));
        }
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
    expect_outcome(o, 3, "",
                   BANNER + "        Unable to open " + std::string(4000, 'N') + ", aborting...\n\n");
    if (!test_support::slowed()) {
        EXPECT_LT(o.seconds, 1.0);
    }
    expect_outcome(run({"\xe4\xf6\xfc-\xff"}), 3, "",
                   BANNER + "        Unable to open \xe4\xf6\xfc-\xff, aborting...\n\n");
    write_file(work("\xe4\xf6\xfc.TPL"), "found\n");
    expect_outcome(run({"\xe4\xf6\xfc"}), 0, "found\n", BANNER);
}

// The same template rendered in this process, at the example time.
std::string render_in_process(const std::string& path, const std::vector<std::string>& environment)
{
    struct Capture final : driver::OutputChannel {
        bool write(const char* text, std::size_t length) override
        {
            bytes.append(text, length);
            return true;
        }
        bool close() override { return true; }
        std::string bytes;
    } out, err;
    std::vector<std::string> texts = environment;
    std::vector<char*> envp = test_support::pointers(texts);
    std::string program = "/nowhere/brasken";
    std::string name = path;
    char* argv[] = {program.data(), name.data(), nullptr};
    const driver::Host host{out, err, envp.data(), [] { return test_support::EXAMPLE_INSTANT; },
                            [](const char*) -> char* { return nullptr; }};
    test_support::set_time_zone("UTC0");
    int status = driver::run(2, argv, host);
    return status == 0 ? out.bytes : "status " + std::to_string(status);
}

TEST_F(Program, RandomTemplatesRenderAsInProcess)
{
    REQUIRE_FAKETIME();
    std::mt19937 random(20261222);
    const std::string alphabet = "&&&&%%%aAbBdHIjmMpSyYcxXUWZ19 \n\r\x1a\t\x80\xff";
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
        EXPECT_EQ(o.out, render_in_process(work("R"), {"A=%c&1"})) << "round " << round;
    }
}

}  // namespace
