// Runs a program as a child process with a controlled environment, working
// directory and standard output, and collects what it wrote and its status.
// Every child starts under the words of BRASKEN_TEST_WRAPPER (a checker
// such as valgrind) and of BRASKEN_TEST_EMULATOR (an emulator such as
// qemu-aarch64, for a program built for another machine), when set, and
// each time limit is multiplied by BRASKEN_TEST_TIME_SCALE, which the test
// target sets where its children run that much slower.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// What a child's standard output, or standard error, is connected to.
enum class StandardOutput {
    pipe,      // collected into Outcome::out (or Outcome::err)
    closed,    // the child starts with the descriptor closed
    file,      // appended to the file named (written from its start unless appending)
    terminal,  // a pseudo-terminal in raw mode, collected into Outcome::out (output only)
    broken,    // a pipe whose reading end is already closed
    handed,    // a copy of the test's own descriptor, sharing its offset (output only)
};

// A hard file-size limit of RLIM_INFINITY, as a shell whose hard limit is
// unlimited leaves it under `ulimit -S -f`.
inline constexpr long long UNLIMITED = -2;

struct Invocation {
    std::vector<std::string> arguments;  // argument 0 is the program to run
    std::vector<std::string> environment;
    std::string directory = ".";
    StandardOutput output = StandardOutput::pipe;
    std::string output_file;
    bool output_appends = true;  // O_APPEND, as `>>`; else written from offset 0
    int output_descriptor = -1;  // the descriptor handed over as standard output
    StandardOutput error = StandardOutput::pipe;
    std::string error_file;
    // A pipe of output or error made non-blocking for the child, already
    // holding `prefill` bytes (collected first), and read only once
    // `drain_delay_seconds` have passed since the start.
    bool output_nonblocking = false;
    std::size_t output_prefill = 0;
    bool error_nonblocking = false;
    std::size_t error_prefill = 0;
    double drain_delay_seconds = 0;
    long long file_size_limit = -1;       // soft RLIMIT_FSIZE in bytes set in the child; -1 leaves it
    long long file_size_hard_limit = -1;  // its hard limit; -1 takes the soft one, UNLIMITED none
    bool ignore_sigpipe = false;          // the child starts with SIGPIPE ignored, as some parents leave it
    bool input_closed = false;            // standard input closed, not /dev/null
    // The soft RLIMIT_NOFILE set in the child, which then holds no
    // descriptor below it but 0, 1 and 2, whatever it inherited; -1 leaves
    // both.
    long descriptor_limit = -1;
    // Libraries preloaded into the program (built for the program's
    // machine), and into whatever process reads the clock for it: the
    // program itself, or the emulator it runs under.
    std::string program_preload;
    std::string clock_preload;
    double timeout_seconds = 20;  // before BRASKEN_TEST_TIME_SCALE
    // For a child of root: each folder `first` bound at the path `second`,
    // in a mount namespace of the child's own that ends with it; then
    // `root` as its root directory, in which `directory` and argument 0 are
    // found; then this user id, and the group id `group` (the user id
    // where it is -1), with no supplementary groups. A child that cannot
    // have them ends at once with NO_NAMESPACE or NOT_PERMITTED, before the
    // program starts.
    std::vector<std::pair<std::string, std::string>> binds;
    std::string root;
    long user = -1;
    long group = -1;
};

inline constexpr int NO_NAMESPACE = 124;
inline constexpr int NOT_PERMITTED = 125;

// A user and group id that no account of the system has, for a child that
// must not have root's privileges.
inline constexpr long UNPRIVILEGED_ID = 54321;

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, if any
    bool timed_out = false;
    double seconds = 0;
};

Outcome run_child(const Invocation& invocation);

// The full path of the system's tool `name`, from its own folders
// (/usr/sbin, /sbin, /usr/bin, /bin); empty where none holds it.
std::string system_tool(const std::string& name);

// Starts every child first, from this one thread, then calls `started`
// (when given) and waits for them all: runs that overlap without a thread
// of the test forking. Their standard output and error must be files or
// closed; only statuses are collected.
std::vector<Outcome> run_children_at_once(const std::vector<Invocation>& invocations,
                                          double timeout_seconds = 60,
                                          const std::function<void()>& started = {});

}  // namespace test_support
