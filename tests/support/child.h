// Runs a program as a child process with a controlled environment, working
// directory and standard output, and collects what it wrote and its status.
// Every child starts under the words of BRASKEN_TEST_WRAPPER (a checker
// such as valgrind) and of BRASKEN_TEST_EMULATOR (an emulator such as
// qemu-aarch64, for a program built for another machine), when set.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// What a child's standard output, or standard error, is connected to.
enum class StandardOutput {
    pipe,      // collected into Outcome::out (or Outcome::err)
    closed,    // the child starts with the descriptor closed
    file,      // appended to the file named (written from its start unless appending)
    terminal,  // a pseudo-terminal in raw mode, collected into Outcome::out (output only)
    broken,    // a pipe whose reading end is already closed
};

struct Invocation {
    std::vector<std::string> arguments;  // argument 0 is the program to run
    std::vector<std::string> environment;
    std::string directory = ".";
    StandardOutput output = StandardOutput::pipe;
    std::string output_file;
    bool output_appends = true;  // O_APPEND, as `>>`; else written from offset 0
    StandardOutput error = StandardOutput::pipe;
    std::string error_file;
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes set in the child; -1 leaves it
    // Libraries preloaded into the program (built for the program's
    // machine), and into whatever process reads the clock for it: the
    // program itself, or the emulator it runs under.
    std::string program_preload;
    std::string clock_preload;
    double timeout_seconds = 20;
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, if any
    bool timed_out = false;
    double seconds = 0;
};

Outcome run_child(const Invocation& invocation);

// Starts every child first, from this one thread, then waits for them all:
// runs that overlap without a thread of the test forking. Their standard
// output and error must be files or closed; only statuses are collected.
std::vector<Outcome> run_children_at_once(const std::vector<Invocation>& invocations,
                                          double timeout_seconds = 60);

}  // namespace test_support
