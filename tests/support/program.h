// What the tests that run the built program share: a tree of its own for
// each test with copies of the program, files in and out, a stopped clock,
// refused allocations, and one check of a whole outcome.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/files.h"

namespace test_support {

inline const std::string FAKETIME_LIBRARY = BRASKEN_FAKETIME_LIBRARY;
inline constexpr const char* EXAMPLE_TIME = "1993-09-14 09:05:07";

// True when the children run under a wrapper such as valgrind.
bool wrapped();

// True when the children run under an emulator.
bool emulated();

// True when the children run under a wrapper or an emulator, too slow for
// checks of how long a run takes.
bool slowed();

// True where hundreds of runs at once start too slowly to meet as the test
// means them to: under a wrapper or an emulator, or built with sanitizers.
bool crowd_too_slow();

// Held by the tests that time a run or start hundreds at once, for their
// whole length: a lock on a file beside the program, so that two such
// tests of one build, started side by side by ctest, take turns rather
// than slow each other past their bounds.
class MachineToItself {
public:
    MachineToItself();
    ~MachineToItself();
    MachineToItself(const MachineToItself&) = delete;
    MachineToItself& operator=(const MachineToItself&) = delete;

private:
    int descriptor_;
};

// strace's full path where it can trace the program here; else empty, and
// `why` says why not: the children run under a wrapper or an emulator,
// which it would trace in the program's place, it is not installed, or the
// system does not let it trace.
std::string strace_for_program(std::string& why);

// `i` run under `strace` with `options`; a sanitized program's leak check,
// which traces the process itself and so cannot run under a tracer, is
// left out.
Invocation under_strace(Invocation i, const std::string& strace, const std::vector<std::string>& options);

// `i` with libfaketime preloaded where the clock is read, and the settings
// that a sanitized program needs behind a preload; FAKETIME is the caller's.
Invocation with_clock_preload(Invocation i);

// False where the allocation-refusing preload cannot work: under a wrapper,
// in a sanitized build, whose allocator it would replace, or for a static
// program, which no preload reaches.
bool own_preload_usable();

// `i` with `library` preloaded into the program; a run in a root of its
// own reaches it at the same path, its folder bound there.
Invocation preloading(Invocation i, const std::string& library);

// `i` with the allocation-refusing preload: the `nth` call of `function`
// ("malloc", "calloc", "realloc" or "any") is refused, and with `persist`
// every later one too.
Invocation refusing_allocations(Invocation i, const char* function, unsigned long nth, bool persist);

// `i` run with `root` as its root directory, in which its argument 0 and
// directory are then found: the system's folders of programs and libraries
// (/usr, /lib and the like, as links where the system's are links), /proc
// and /dev bound into it in a mount namespace of the child's own, and a
// /tmp made, so that the program, a wrapper and an emulator all run there.
// Its /etc holds accounts files of its own (see lay_accounts) unless the
// tree has them already. Only a test run as root can start it.
Invocation in_own_root(Invocation i, const std::string& root);

// The account name of UNPRIVILEGED_ID, whose private group has its id and name.
inline constexpr const char* UNPRIVILEGED_NAME = "brasken-test";

// Lays in `root`/etc the passwd, group and nsswitch.conf files (the files
// alone, no directory service) of root, UNPRIVILEGED_ID with its private
// group, and UNPRIVILEGED_ID + 1 ("other") with its own.
void lay_accounts(const std::string& root);

// A tree of its own for each test, with no dot in its path: the program in
// bin/, a second copy in tools.v2/, and work/ as the current directory.
class Program : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    std::string program() const { return root_ + "/bin/brasken"; }
    std::string dotted_program() const { return root_ + "/tools.v2/brasken"; }
    std::string work(const std::string& name = "") const { return root_ + "/work/" + name; }
    std::string bin(const std::string& name) const { return root_ + "/bin/" + name; }

    // The program with these arguments, in work/, with the environment
    // given and TZ=UTC0 and a PATH unless it sets them.
    Invocation invocation(std::vector<std::string> arguments,
                          std::vector<std::string> environment = {}) const;

    Outcome run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) const;

    // The same with the clock stopped at the example time.
    Outcome run_at_example_time(std::vector<std::string> arguments,
                                std::vector<std::string> environment = {}) const;

    std::string root_;
};

void expect_outcome(const Outcome& o, int status, const std::string& out, const std::string& err);

}  // namespace test_support

#define REQUIRE_FAKETIME()                                                                                   \
    if (test_support::FAKETIME_LIBRARY.empty())                                                              \
    GTEST_SKIP() << "libfaketime is not installed"

#define REQUIRE_FAILIO()                                                                                     \
    if (!test_support::own_preload_usable())                                                                 \
    GTEST_SKIP() << "the tests' own preload cannot reach the program here"

#define REQUIRE_OWN_PRELOAD()                                                                                \
    if (!test_support::own_preload_usable())                                                                 \
    GTEST_SKIP() << "the allocation preload cannot run here"
