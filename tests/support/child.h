// Runs a program as a child process with a controlled environment, working
// directory and standard output, and collects what it wrote and its status.
#pragma once

#include <string>
#include <vector>

namespace test_support {

enum class StandardOutput {
    pipe,     // collected into Outcome::out
    closed,   // the child starts with descriptor 1 closed
    file,     // appended to Invocation::output_file
    terminal, // a pseudo-terminal in raw mode, collected into Outcome::out
    broken,   // a pipe whose reading end is already closed
};

struct Invocation {
    std::vector<std::string> arguments;  // argument 0 is the program to run
    std::vector<std::string> environment;
    std::string directory = ".";
    StandardOutput output = StandardOutput::pipe;
    std::string output_file;
    double timeout_seconds = 20;
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;   // exit status, or -1 when ended by a signal
    int signal = 0;    // the signal that ended it, if any
    bool timed_out = false;
    double seconds = 0;
};

Outcome run_child(const Invocation& invocation);

}  // namespace test_support
