// The shared fixture and helpers of the tests that run the built program.
#include "support/program.h"
#include "support/same_text.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

namespace {

// A variable set to the empty string counts as unset, so a caller can switch a setting off by
// emptying it.
bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool wrapped()
{
    return set("BRASKEN_TEST_WRAPPER");
}

bool emulated()
{
    return set("BRASKEN_TEST_EMULATOR");
}

bool slowed()
{
    return wrapped() || emulated();
}

// In a sanitized build the answer is fixed when compiling; otherwise it depends on the environment
// through slowed().
bool crowd_too_slow()
{
#ifdef BRASKEN_SANITIZED
    return true;
#else
    return slowed();
#endif
}

// The lock file lies beside the built program, so test processes of one build wait for each other
// here. Close-on-exec matters: a flock lasts as long as any copy of the descriptor, and a child
// that kept one would prolong it. If the file cannot be opened, the object holds no lock and the
// test goes on.
MachineToItself::MachineToItself()
    : descriptor_(open((std::string(BRASKEN_PROGRAM) + ".timed-tests.lock").c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0644))
{
    if (descriptor_ >= 0)
        (void)flock(descriptor_, LOCK_EX);
}

// Closing the descriptor releases the lock; the file itself stays for the next holder.
MachineToItself::~MachineToItself()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

// Gives the path of a working strace, or an empty string with the reason in `why`, which is left
// untouched on success.
std::string strace_for_program(std::string& why)
{
    if (slowed()) {
        why = "strace would trace the wrapper or the emulator, not the program";
        return "";
    }
    std::string strace = system_tool("strace");
    if (strace.empty()) {
        why = "strace is not installed";
        return "";
    }
    // An installed strace may still be forbidden to trace, as in some containers, so it is tried
    // on a trivial program first.
    Invocation probe;
    probe.arguments = {strace, "-o", "/dev/null", "/bin/true"};
    const Outcome probed = run_child(probe);
    if (probed.status != 0) {
        why = "strace cannot trace here: " + probed.err;
        return "";
    }
    return strace;
}

Invocation under_strace(Invocation i, const std::string& strace, const std::vector<std::string>& options)
{
    i.arguments.insert(i.arguments.begin(), strace);
    // The options go between strace and the program: {prog, a} with {-f} becomes {strace, -f,
    // prog, a}. The position is taken from begin() afresh, since the insertion before may have
    // moved the elements.
    i.arguments.insert(i.arguments.begin() + 1, options.begin(), options.end());
    // The leak check of a sanitized program cannot work while the process is traced, and would
    // fail the run.
    i.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    return i;
}

// A statically linked program has no dynamic loader to take a preload.
bool own_preload_usable()
{
#if defined(BRASKEN_SANITIZED) || defined(BRASKEN_STATIC_PROGRAM)
    return false;
#else
    return !wrapped();
#endif
}

// Call this after in_own_root: the library's folder is bound into the root, under the same path,
// only when `i.root` is already set.
Invocation preloading(Invocation i, const std::string& library)
{
    i.program_preload = library;
    const std::string folder = std::filesystem::path(library).parent_path();
    if (!i.root.empty()) {
        std::filesystem::create_directories(i.root + folder);
        i.binds.emplace_back(folder, i.root + folder);
    }
    return i;
}

// With `nth` 3, the third counted call fails, and with `persist` every later one too; an `nth` of
// 0 refuses nothing.
Invocation refusing_allocations(Invocation i, const char* function, unsigned long nth, bool persist)
{
    i = preloading(std::move(i), BRASKEN_FAILALLOC_LIBRARY);
    i.environment.push_back(std::string("FAILALLOC_FUNC=") + function);
    i.environment.push_back("FAILALLOC_NTH=" + std::to_string(nth));
    if (persist)
        i.environment.push_back("FAILALLOC_PERSIST=1");
    return i;
}

// This names the library only; the time to show comes from a FAKETIME entry, as
// run_at_example_time adds.
Invocation with_clock_preload(Invocation i)
{
    i.clock_preload = FAKETIME_LIBRARY;
    // A sanitized program would otherwise refuse to start behind a preload.
    i.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return i;
}

void lay_accounts(const std::string& root)
{
    const std::string user = std::to_string(UNPRIVILEGED_ID);
    const std::string other = std::to_string(UNPRIVILEGED_ID + 1);
    std::filesystem::create_directories(root + "/etc");
    write_file(root + "/etc/passwd",
               "root:x:0:0:root:/root:/bin/sh\n" + std::string(UNPRIVILEGED_NAME) + ":x:" + user + ":" +
                   user + "::/home:/bin/sh\nother:x:" + other + ":" + other + "::/:/bin/sh\n");
    write_file(root + "/etc/group",
               "root:x:0:\n" + std::string(UNPRIVILEGED_NAME) + ":x:" + user + ":\nother:x:" + other + ":\n");
    // Lookups are confined to the two files above, so no other name service is asked.
    write_file(root + "/etc/nsswitch.conf", "passwd: files\ngroup: files\n");
}

Invocation in_own_root(Invocation i, const std::string& root)
{
    // Accounts a test has laid out beforehand are kept.
    if (!std::filesystem::exists(root + "/etc/passwd"))
        lay_accounts(root);
    std::filesystem::create_directories(root + "/tmp");
    // Set explicitly, because the mode of a newly created directory is cut by the umask.
    std::filesystem::permissions(root + "/tmp",
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    for (const char* folder :
         {"/usr", "/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin", "/proc", "/dev"}) {
        const std::filesystem::path system(folder);
        std::error_code error;
        // The link itself is examined, not its target: where /bin is a link to usr/bin, the root
        // gets the same link, which then leads into its own /usr.
        const auto status = std::filesystem::symlink_status(system, error);
        if (error || !std::filesystem::exists(status) || std::filesystem::exists(root + folder))
            continue;
        if (std::filesystem::is_symlink(status)) {
            std::filesystem::create_symlink(std::filesystem::read_symlink(system), root + folder);
        } else {
            std::filesystem::create_directories(root + folder);
            i.binds.emplace_back(folder, root + folder);
        }
    }
    i.root = root;
    return i;
}

void Program::SetUp()
{
    // A writable array, as mkdtemp puts the chosen name over the X's.
    char pattern[] = "/tmp/brasken_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* d : {"/bin", "/tools.v2", "/work"})
        ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
    const std::string image = read_file(BRASKEN_PROGRAM);
    ASSERT_FALSE(image.empty());
    for (const std::string& to : {program(), dotted_program()}) {
        write_file(to, image);  // a copy, not a link: the program finds its own file
        ASSERT_EQ(chmod(to.c_str(), 0755), 0);
    }
}

void Program::TearDown()
{
    remove_tree(root_);
}

Invocation Program::invocation(std::vector<std::string> arguments, std::vector<std::string> environment) const
{
    Invocation i;
    i.arguments = {program()};
    i.arguments.insert(i.arguments.end(), arguments.begin(), arguments.end());
    i.environment = std::move(environment);
    for (const char* fallback : {"TZ=UTC0", "PATH=/usr/bin:/bin"}) {
        // The name keeps its '=': for "TZ=UTC0" it is "TZ=", so an entry such as TZDIR=... does
        // not pass for TZ.
        const std::string_view name(fallback, std::string_view(fallback).find('=') + 1);
        bool given = false;
        for (const std::string& entry : i.environment)
            given = given || entry.compare(0, name.size(), name) == 0;
        if (!given)
            i.environment.push_back(fallback);
    }
    i.directory = work();
    return i;
}

Outcome Program::run(std::vector<std::string> arguments, std::vector<std::string> environment) const
{
    return run_child(invocation(std::move(arguments), std::move(environment)));
}

Outcome Program::run_at_example_time(std::vector<std::string> arguments,
                                     std::vector<std::string> environment) const
{
    environment.push_back(std::string("FAKETIME=") + EXAMPLE_TIME);
    return run_child(with_clock_preload(invocation(std::move(arguments), std::move(environment))));
}

void expect_outcome(const Outcome& o, int status, const std::string& out, const std::string& err)
{
    // Expectations rather than assertions, so one failed run shows status, output and error text
    // together.
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, status) << "signal " << o.signal;
    EXPECT_PRED_FORMAT2(same_text, o.out, out);
    EXPECT_PRED_FORMAT2(same_text, o.err, err);
}

}  // namespace test_support
