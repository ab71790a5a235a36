// The built program's one entry to a log under contention and faults: the
// lock it waits for, what it takes back of a cut write and what it never
// does, and a template whose reads fail.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/program.h"
#include "support/same_text.h"

namespace {

using namespace std::chrono_literals;
using test_support::expect_outcome;
using test_support::Invocation;
using test_support::Outcome;
using test_support::Program;
using test_support::read_file;
using test_support::StandardOutput;
using test_support::write_file;

namespace expected = test_support::expected;

const std::string BANNER(expected::BANNER);
const std::string WRITE_ERROR = BANNER + std::string(expected::WRITE_ERROR_MESSAGE);
const std::string FIRST_LINE = "first line\n";
const std::string ENTRY = "entry x\n";

// `i` with its standard output on the file `log`, appending as `>>` does
// or written from offset 0.
Invocation writing_to(const std::string& log, Invocation i, bool appends = true)
{
    i.output = StandardOutput::file;
    i.output_file = log;
    i.output_appends = appends;
    return i;
}

// `i` with the input and output faults of the tests' preload, set by
// `settings` (see tests/support/failio.cpp).
Invocation with_faults(Invocation i, const std::vector<std::string>& settings)
{
    i.program_preload = BRASKEN_FAILIO_LIBRARY;
    i.environment.insert(i.environment.end(), settings.begin(), settings.end());
    return i;
}

// A whole-file write lock on a file, held by this test through an open
// file description of its own, so that closing some other descriptor of
// the file does not drop it; the program's lock conflicts with it.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC))
    {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLKW, &whole) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool held_ = false;
};

// Puts FIRST_LINE in `log` and returns the run that appends ENTRY to it.
Invocation appending_entry(const Program& p, const std::string& log)
{
    write_file(log, FIRST_LINE);
    write_file(p.work("LOG.TPL"), "entry &1\n");
    return writing_to(log, p.invocation({"LOG", "x"}));
}

struct HeldRun {
    Outcome outcome;
    bool ended_while_held;
    std::string log_while_held;
};

// Starts the run `i`, which appends to `log`, while this test holds the
// lock of `log`, releases the lock after `hold` and waits for the run's end.
HeldRun run_against_held_lock(const Invocation& i, const std::string& log, std::chrono::milliseconds hold)
{
    HeldLock lock(log);
    EXPECT_TRUE(lock.held()) << std::strerror(errno);
    std::future<Outcome> run = std::async(std::launch::async, [&i] { return test_support::run_child(i); });
    const bool ended = run.wait_for(hold) == std::future_status::ready;
    std::string during = read_file(log);
    lock.release();
    return {run.get(), ended, std::move(during)};
}

// The calls of a trace that strace wrote with -o, one a line, without the
// process number that -f puts first.
std::vector<std::string> traced_calls(const std::string& trace)
{
    std::vector<std::string> calls;
    for (std::size_t at = 0; at < trace.size();) {
        const std::size_t end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        const std::size_t after_process = line.find_first_not_of("0123456789 ");
        if (after_process != std::string::npos)
            calls.push_back(line.substr(after_process));
        at = end == std::string::npos ? trace.size() : end + 1;
    }
    return calls;
}

// The lock calls among `calls`. Every lock command has "LK" in its name
// (F_SETLK, F_SETLKW, F_GETLK, F_OFD_SETLK, F_UNLCK among the lock types);
// flock is a lock by itself.
std::vector<std::string> lock_calls(const std::vector<std::string>& calls)
{
    std::vector<std::string> locks;
    for (const std::string& call : calls)
        if (call.find("LK") != std::string::npos || call.rfind("flock(", 0) == 0)
            locks.push_back(call);
    return locks;
}

// The pauses, in milliseconds, that the traced calls ask for: poll with no
// descriptors, or ppoll where the system's poll is made of it.
std::vector<long> pauses_asked(const std::vector<std::string>& calls)
{
    std::vector<long> pauses;
    for (const std::string& call : calls) {
        if (call.rfind("poll(NULL, 0, ", 0) == 0) {
            pauses.push_back(std::stol(call.substr(std::strlen("poll(NULL, 0, "))));
        } else if (call.rfind("ppoll(NULL, 0, {tv_sec=", 0) == 0) {
            const std::size_t seconds = std::strlen("ppoll(NULL, 0, {tv_sec=");
            const std::size_t nanoseconds = call.find("tv_nsec=") + std::strlen("tv_nsec=");
            pauses.push_back(std::stol(call.substr(seconds)) * 1000 +
                             std::stol(call.substr(nanoseconds)) / 1000000);
        }
    }
    return pauses;
}

TEST_F(Program, RunWaitsWhileAnotherHoldsTheLock)
{
    const std::string log = work("held.log");
    const HeldRun held = run_against_held_lock(appending_entry(*this, log), log, 300ms);
    EXPECT_FALSE(held.ended_while_held) << "the run ended while the lock was held";
    EXPECT_PRED_FORMAT2(test_support::same_text, held.log_while_held, FIRST_LINE);
    expect_outcome(held.outcome, 0, "", BANNER);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), FIRST_LINE + ENTRY);
}

// A waiting run pauses 1 ms, then twice as long each time up to 50 ms and
// no longer, so that it writes within about 50 ms of the lock's release.
TEST_F(Program, WaitForTheLockPausesNoLongerThanFiftyMilliseconds)
{
    std::string why;
    const std::string strace = test_support::strace_for_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    const std::string log = work("held.log");
    const Invocation i = test_support::under_strace(appending_entry(*this, log), strace,
                                                    {"-e", "trace=poll,ppoll", "-o", work("trace")});
    const HeldRun held = run_against_held_lock(i, log, 500ms);
    expect_outcome(held.outcome, 0, "", BANNER);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), FIRST_LINE + ENTRY);
    const std::vector<long> pauses = pauses_asked(traced_calls(read_file(work("trace"))));
    ASSERT_GE(pauses.size(), 9u) << "a wait of 500 ms takes at least nine pauses";
    const std::vector<long> first(pauses.begin(), pauses.begin() + 7);
    EXPECT_EQ(first, (std::vector<long>{1, 2, 4, 8, 16, 32, 50}));
    for (std::size_t k = 7; k < pauses.size(); ++k)
        EXPECT_EQ(pauses[k], 50) << "pause " << k;
}

// Where the file system refuses the lock outright, the run does not wait
// for it: no pause, one lock call, and the entry written at once.
TEST_F(Program, LockRefusedOutrightIsNotWaitedFor)
{
    std::string why;
    const std::string strace = test_support::strace_for_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    for (const char* error : {"ENOLCK", "EINVAL", "EOPNOTSUPP"}) {
        SCOPED_TRACE(error);
        const std::string log = work("refused.log");
        // The lock is the program's first fcntl call.
        const Invocation i = test_support::under_strace(
            appending_entry(*this, log), strace,
            {"-e", "trace=fcntl,flock,poll,ppoll", "-e",
             std::string("inject=fcntl:error=") + error + ":when=1", "-o", work("trace")});
        expect_outcome(test_support::run_child(i), 0, "", BANNER);
        EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), FIRST_LINE + ENTRY);
        const std::vector<std::string> calls = traced_calls(read_file(work("trace")));
        const std::vector<std::string> locks = lock_calls(calls);
        ASSERT_EQ(locks.size(), 1u) << "one lock call, refused, and no other";
        EXPECT_NE(locks[0].find("F_SETLK"), std::string::npos) << locks[0];
        EXPECT_NE(locks[0].find(std::string("= -1 ") + error), std::string::npos) << locks[0];
        EXPECT_NE(locks[0].find("(INJECTED)"), std::string::npos) << locks[0];
        EXPECT_EQ(pauses_asked(calls), std::vector<long>{});
    }
}

// A lock some other program forgets stops a run for 10 seconds, not for good.
TEST_F(Program, LockHeldPastTheBoundIsPassedBy)
{
    if (test_support::slowed())
        GTEST_SKIP() << "a run under a wrapper or an emulator is too slow to time its wait";
    const test_support::MachineToItself alone;
    const std::string log = work("held.log");
    const HeldRun held = run_against_held_lock(appending_entry(*this, log), log, 12s);
    EXPECT_TRUE(held.ended_while_held) << "the run still waited after 12 s";
    EXPECT_GE(held.outcome.seconds, 9.0);
    EXPECT_LE(held.outcome.seconds, 12.0);
    expect_outcome(held.outcome, 0, "", BANNER);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), FIRST_LINE + ENTRY);
}

// One lock call, on the whole file, and no unlock: closing standard output
// at the end of the run releases it.
TEST_F(Program, UncontendedRunLocksOnceAndNeverUnlocks)
{
    std::string why;
    const std::string strace = test_support::strace_for_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    const std::string log = work("out.log");
    // The road's entry, and one of a single byte, which takes the lock too.
    for (const std::string& parameter : {std::string("x"), std::string()}) {
        SCOPED_TRACE("parameter [" + parameter + "]");
        write_file(log, FIRST_LINE);
        write_file(work("LOG.TPL"), parameter.empty() ? "1" : "entry &1\n");
        const Invocation i =
            test_support::under_strace(writing_to(log, invocation({"LOG", parameter})), strace,
                                       {"-f", "-e", "trace=fcntl,flock", "-o", work("trace")});
        expect_outcome(test_support::run_child(i), 0, "", BANNER);
        EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log),
                            FIRST_LINE + (parameter.empty() ? "1" : ENTRY));
        EXPECT_EQ(lock_calls(traced_calls(read_file(work("trace")))),
                  std::vector<std::string>{
                      "fcntl(1, F_SETLK, {l_type=F_WRLCK, l_whence=SEEK_SET, l_start=0, l_len=0}) = 0"});
    }
}

// A write that stops part-way is taken back only where the bytes that went
// in are surely this run's alone; every row ends with status 5 and says so.
TEST_F(Program, CutEntryIsTakenBackOnlyWhereItIsThisRunsAlone)
{
    REQUIRE_FAILIO();
    const std::string log = work("out.log");
    const std::string entry = std::string(999, 'e') + "\n";
    write_file(work("E.TPL"), entry);
    constexpr std::size_t KEPT = 400;  // bytes of the entry that go in
    const std::string part = entry.substr(0, KEPT);
    const std::string other = "another writer\n";
    const std::string shorter(100, 'o');  // a log that the part runs past
    struct Case {
        const char* name;
        std::string before;
        bool appends;
        std::vector<std::string> faults;  // besides the cut write
        std::string after;
        std::size_t kept = KEPT;
    };
    const Case cases[] = {
        {"uncontended: the part is taken back", FIRST_LINE, true, {}, FIRST_LINE},
        {"another writer's bytes in between: every byte stays",
         FIRST_LINE,
         true,
         {"FAILIO_OTHER_LOG=" + log, "FAILIO_OTHER_TEXT=" + other},
         FIRST_LINE + part + other},
        {"the lock refused: nothing is cut", FIRST_LINE, true, {"FAILIO_REFUSE_LOCK=1"}, FIRST_LINE + part},
        {"written from inside the log to past its end: nothing is cut", shorter, false, {}, part},
        {"one byte in, then the write fails: it is taken back", FIRST_LINE, true, {}, FIRST_LINE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(log, c.before);
        std::vector<std::string> faults = c.faults;
        faults.push_back("FAILIO_KEEP=" + std::to_string(c.kept));
        const Invocation i = with_faults(writing_to(log, invocation({"E"}), c.appends), faults);
        expect_outcome(test_support::run_child(i), 5, "", WRITE_ERROR);
        EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), c.after);
    }
}

// A take-back that the file refuses (ftruncate fails) leaves the part where
// it is, and a descriptor that does not append where the part ends, so that
// what its owner writes next follows the part rather than overwriting it.
TEST_F(Program, RefusedTakeBackLeavesTheDescriptorAfterThePart)
{
    REQUIRE_FAILIO();
    const std::string log = work("out.log");
    const std::string entry = std::string(999, 'e') + "\n";
    write_file(work("E.TPL"), entry);
    write_file(log, FIRST_LINE);
    constexpr std::size_t KEPT = 400;
    const int fd = open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(FIRST_LINE.size()));
    Invocation i =
        with_faults(invocation({"E"}), {"FAILIO_KEEP=" + std::to_string(KEPT), "FAILIO_REFUSE_TRUNCATE=1"});
    i.output = StandardOutput::handed;
    i.output_descriptor = fd;
    expect_outcome(test_support::run_child(i), 5, "", WRITE_ERROR);
    const std::string marker = "marker\n";
    EXPECT_EQ(write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    close(fd);
    EXPECT_PRED_FORMAT2(test_support::same_text, read_file(log), FIRST_LINE + entry.substr(0, KEPT) + marker);
}

// A read of the template that fails, at its start or part-way, leaves
// nothing on standard output and ends with status 3, never with a cut
// entry and status 0.
TEST_F(Program, TemplateThatCannotBeReadWritesNoEntry)
{
    // Longer than two reads of the template stream take.
    write_file(work("TWO.TPL"), std::string(8999, 't') + "\n");
    std::string wide = "\xff\xfe";
    for (int i = 0; i < 4500; ++i)
        wide.append("w", 2);
    write_file(work("WIDE.TPL"), wide);
    struct Case {
        const char* name;
        const char* template_name;
        const char* in_capitals;
        int failing_read;  // the read the preload fails; 0: no preload
    };
    const Case cases[] = {
        // Opened as named; a read at its offset 0, never mapped, fails.
        {"the first read fails", "/proc/self/./mem", "/PROC/SELF/./MEM", 0},
        {"the second read fails", "TWO", "TWO", 2},
        {"the third read fails", "TWO", "TWO", 3},
        // A UTF-16 template cut by a failed read is not known to be UTF-16.
        {"the second read of a UTF-16 template fails", "WIDE", "WIDE", 2},
    };
    bool rows_skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Invocation i = invocation({c.template_name, "a", "b"});
        if (c.failing_read != 0) {
            if (!test_support::own_preload_usable()) {
                rows_skipped = true;
                continue;
            }
            i = with_faults(std::move(i),
                            {"FAILIO_READ_PATH=" + work(std::string(c.template_name) + ".TPL"),
                             "FAILIO_READ_FAIL=" + std::to_string(c.failing_read)});
        }
        expect_outcome(test_support::run_child(i), 3, "", BANNER + expected::unable_to_read(c.in_capitals));
    }
    if (rows_skipped)
        GTEST_SKIP() << "the rows of a failing read part-way need the tests' own preload, which cannot reach "
                        "the program here";
}

}  // namespace
