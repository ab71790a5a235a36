// Starting a child with fork and exec and reading both of its output pipes
// together, so that neither can fill up and stall it.
#include "support/child.h"
#include "support/pointers.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// Words of the variable `name` (such as "valgrind --error-exitcode=99"),
// put before the program so that every child runs under them.
std::vector<std::string> words_of(const char* name)
{
    std::vector<std::string> words;
    const char* text = std::getenv(name);
    std::string word;
    for (; text != nullptr && *text != '\0'; ++text) {
        if (*text == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += *text;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Replaces the output pipe by a pseudo-terminal: `ends[0]` the side the
// test reads, `ends[1]` the child's. Raw mode keeps line feeds as they are.
bool open_terminal(int ends[2])
{
    close(ends[0]);
    close(ends[1]);
    int reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0)
        return false;
    int child_side = open(ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (child_side < 0)
        return false;
    termios mode;
    tcgetattr(child_side, &mode);
    cfmakeraw(&mode);
    tcsetattr(child_side, TCSANOW, &mode);
    ends[0] = reader;
    ends[1] = child_side;
    return true;
}

// In the child: connects `target` (1 or 2) as `how` asks, `pipe_end` being
// the child's end of its pipe, or the descriptor handed over. False when a
// file does not open.
bool connect(int target, StandardOutput how, int pipe_end, const std::string& file, bool appends)
{
    switch (how) {
    case StandardOutput::pipe:
    case StandardOutput::terminal:
    case StandardOutput::broken:
    case StandardOutput::handed: dup2(pipe_end, target); return true;
    case StandardOutput::closed: close(target); return true;
    case StandardOutput::file: {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | (appends ? O_APPEND : 0), 0644);
        if (fd < 0)
            return false;
        dup2(fd, target);
        if (fd != target)
            close(fd);
        return true;
    }
    }
    return false;
}

// Forks and starts the child of `invocation`, its standard output and error
// connected as it asks (`out_end` and `err_end` being the child's ends of
// pipes where it asks for them); -1 when the fork fails.
pid_t launch(const Invocation& invocation, int out_end, int err_end)
{
    std::vector<std::string> arguments = words_of("BRASKEN_TEST_WRAPPER");
    std::vector<std::string> environment = invocation.environment;
    const std::vector<std::string> emulator = words_of("BRASKEN_TEST_EMULATOR");
    if (emulator.empty()) {
        std::string preloads = invocation.program_preload;
        if (!invocation.clock_preload.empty())
            preloads += (preloads.empty() ? "" : ":") + invocation.clock_preload;
        if (!preloads.empty())
            environment.push_back("LD_PRELOAD=" + preloads);
    } else {
        // The emulator reads the clock for the program, so the clock's
        // preload is the emulator's and kept from the program; the program's
        // own goes to the program alone, as the emulator's loader could not
        // load a library of the program's machine.
        arguments.insert(arguments.end(), emulator.begin(), emulator.end());
        if (!invocation.clock_preload.empty()) {
            environment.push_back("LD_PRELOAD=" + invocation.clock_preload);
            arguments.insert(arguments.end(), {"-U", "LD_PRELOAD"});
        }
        if (!invocation.program_preload.empty())
            arguments.insert(arguments.end(), {"-E", "LD_PRELOAD=" + invocation.program_preload});
    }
    arguments.insert(arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, invocation.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (!invocation.binds.empty()) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                _exit(NO_NAMESPACE);
            for (const auto& [folder, at] : invocation.binds)
                if (mount(folder.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                    _exit(NO_NAMESPACE);
        }
        if (!invocation.root.empty() && chroot(invocation.root.c_str()) != 0)
            _exit(NOT_PERMITTED);
        if (chdir(invocation.directory.c_str()) != 0)
            _exit(126);
        if (invocation.input_closed) {
            close(0);
        } else {
            const int in = open("/dev/null", O_RDONLY);
            if (in > 0) {
                dup2(in, 0);
                close(in);
            }
        }
        const int handed_end = invocation.output == StandardOutput::handed ? invocation.output_descriptor
                                                                           : out_end;
        if (!connect(2, invocation.error, err_end, invocation.error_file, true) ||
            !connect(1, invocation.output, handed_end, invocation.output_file, invocation.output_appends))
            _exit(126);
        if (invocation.file_size_limit >= 0) {
            const long long hard = invocation.file_size_hard_limit >= 0 ? invocation.file_size_hard_limit
                                                                        : invocation.file_size_limit;
            const rlimit limit{static_cast<rlim_t>(invocation.file_size_limit),
                               invocation.file_size_hard_limit == UNLIMITED ? RLIM_INFINITY
                                                                            : static_cast<rlim_t>(hard)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        if (invocation.descriptor_limit >= 0) {
            for (int fd = 3; fd < invocation.descriptor_limit; ++fd)
                close(fd);
            rlimit limit;
            if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(126);
            limit.rlim_cur = static_cast<rlim_t>(invocation.descriptor_limit);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(126);
        }
        if (invocation.user >= 0) {
            const auto id = static_cast<uid_t>(invocation.user);
            const auto group = static_cast<gid_t>(invocation.group >= 0 ? invocation.group : invocation.user);
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(id) != 0)
                _exit(NOT_PERMITTED);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// The exit status or the signal that ended a child, from waitpid's report.
void record_end(int status, Outcome& outcome)
{
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
}

// Makes the writing end of a pipe non-blocking, as a parent may hand it
// over, and puts `prefill` bytes in it first.
bool prepare_pipe(int writer, bool nonblocking, std::size_t prefill)
{
    if (nonblocking && fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) | O_NONBLOCK) != 0)
        return false;
    const std::string bytes(prefill, 'p');
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t count = write(writer, bytes.data() + at, bytes.size() - at);
        if (count <= 0)
            return false;
        at += static_cast<std::size_t>(count);
    }
    return true;
}

// `seconds` scaled by BRASKEN_TEST_TIME_SCALE: the time a child may take.
double child_time_limit(double seconds)
{
    const char* scale = std::getenv("BRASKEN_TEST_TIME_SCALE");
    const double factor = scale != nullptr ? std::strtod(scale, nullptr) : 1;
    return seconds * (factor >= 1 ? factor : 1);
}

}  // namespace

std::string system_tool(const std::string& name)
{
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (access((folder + name).c_str(), X_OK) == 0)
            return folder + name;
    return "";
}

Outcome run_child(const Invocation& invocation)
{
    Outcome outcome;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return outcome;
    if (invocation.output == StandardOutput::terminal && !open_terminal(out_pipe))
        return outcome;
    if (!prepare_pipe(out_pipe[1], invocation.output_nonblocking, invocation.output_prefill) ||
        !prepare_pipe(err_pipe[1], invocation.error_nonblocking, invocation.error_prefill))
        return outcome;
    // Only a pipe is read. A broken one loses its reader before the child
    // starts, so that the child's first write already finds none.
    int open_pipes = 0;
    for (auto [how, reader] :
         {std::pair{invocation.output, &out_pipe[0]}, std::pair{invocation.error, &err_pipe[0]}}) {
        if (how == StandardOutput::pipe || how == StandardOutput::terminal) {
            ++open_pipes;
        } else {
            close(*reader);
            *reader = -1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = launch(invocation, out_pipe[1], err_pipe[1]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    const auto deadline = start + std::chrono::duration<double>(child_time_limit(invocation.timeout_seconds));
    const auto drain_from = start + std::chrono::duration<double>(invocation.drain_delay_seconds);
    while (std::chrono::steady_clock::now() < drain_from)
        usleep(10 * 1000);
    while (open_pipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[65536];
            ssize_t count = read(fds[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(count));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record_end(status, outcome);
    return outcome;
}

std::vector<Outcome> run_children_at_once(const std::vector<Invocation>& invocations, double timeout_seconds,
                                          const std::function<void()>& started)
{
    std::vector<Outcome> outcomes(invocations.size());
    std::vector<pid_t> pids;
    pids.reserve(invocations.size());
    for (const Invocation& invocation : invocations)
        pids.push_back(launch(invocation, -1, -1));
    if (started)
        started();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(child_time_limit(timeout_seconds));
    for (std::size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        while (pids[i] > 0 && waitpid(pids[i], &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                outcomes[i].timed_out = true;
                kill(pids[i], SIGKILL);
                waitpid(pids[i], &status, 0);
                break;
            }
            usleep(10 * 1000);
        }
        record_end(status, outcomes[i]);
    }
    return outcomes;
}

}  // namespace test_support
