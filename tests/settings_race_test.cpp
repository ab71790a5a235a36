// The settings folders against other users of the machine and what a run
// is given: another user who swaps a folder for a link while the program
// runs, a folder swapped between its check and the template's open, the
// effective ids of set-ID copies, the descriptors the lookup may hold, and
// a FIFO that nobody opens.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/program.h"

namespace {

using test_support::expect_outcome;
using test_support::Invocation;
using test_support::Outcome;
using test_support::Program;
using test_support::read_file;
using test_support::run_child;
using test_support::write_file;

namespace expected = test_support::expected;

const std::string BANNER(expected::BANNER);

#ifdef BRASKEN_SANITIZED
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

constexpr long ROOT = 0;
constexpr long USER = test_support::UNPRIVILEGED_ID;  // the run's user, named UNPRIVILEGED_NAME
constexpr long OTHER = USER + 1;                      // another user, "other", with a group of its own

// One entry of a tree: a folder, a file holding `content`, a link to
// `content`, a FIFO, a socket or a character device with no driver, with
// its mode (not for a link), owner and group (-1: the owner's id, each
// user's private group).
struct Entry {
    enum Kind { folder, file, link, fifo, socket, device } kind;
    std::string path;  // below the tree
    unsigned mode;
    long owner;
    long group = -1;
    std::string content;
};

Entry folder(std::string path, unsigned mode, long owner, long group = -1)
{
    return {Entry::folder, std::move(path), mode, owner, group, {}};
}

Entry file(std::string path, std::string text, unsigned mode, long owner, long group = -1)
{
    return {Entry::file, std::move(path), mode, owner, group, std::move(text)};
}

Entry symlink_entry(std::string path, std::string target, long owner)
{
    return {Entry::link, std::move(path), 0, owner, -1, std::move(target)};
}

Entry fifo(std::string path, unsigned mode, long owner)
{
    return {Entry::fifo, std::move(path), mode, owner, -1, {}};
}

Entry special(Entry::Kind kind, std::string path, unsigned mode, long owner)
{
    return {kind, std::move(path), mode, owner, -1, {}};
}

// A socket bound at `at` and let go: its file stays.
bool make_socket(const std::string& at)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || at.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// A device number that no driver answers, so that opening it fails.
constexpr unsigned NO_DRIVER_MAJOR = 240;

// Whether a child could not be started in a root and mount namespace of
// its own, as another user.
bool own_root_refused(const Outcome& o)
{
    return o.status == test_support::NO_NAMESPACE || o.status == test_support::NOT_PERMITTED;
}

// Each test's own tree, the run's root: the program in prog/, cur/ the
// current folder, the accounts of root, USER and OTHER in etc/, and the
// entries it lays.
class SettingsRace : public Program {
public:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "a root of its own for each run, with its own accounts, and runs as other users "
                            "need root's privilege";
        Program::SetUp();
        // The tree must let the users without privileges in.
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        for (const char* below : {"", "cur", "prog"})
            ASSERT_EQ(mkdir(tree(below).c_str(), 0755), 0) << below;
        ASSERT_NO_FATAL_FAILURE(copy("prog/brasken", BRASKEN_PROGRAM, ROOT, ROOT, 0755));
        rooted_ = test_support::in_own_root(Invocation(), tree());
    }

    // The real path of `below` in the tree.
    std::string tree(const std::string& below = "") const { return root_ + "/tree/" + below; }

    void lay(const std::vector<Entry>& entries) const
    {
        for (const Entry& entry : entries) {
            const std::string at = tree(entry.path);
            const auto group = static_cast<gid_t>(entry.group >= 0 ? entry.group : entry.owner);
            switch (entry.kind) {
            case Entry::folder: ASSERT_EQ(mkdir(at.c_str(), 0700), 0) << entry.path; break;
            case Entry::file: write_file(at, entry.content); break;
            case Entry::link: ASSERT_EQ(symlink(entry.content.c_str(), at.c_str()), 0) << entry.path; break;
            case Entry::fifo: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0) << entry.path; break;
            case Entry::socket: ASSERT_TRUE(make_socket(at)) << entry.path; break;
            case Entry::device:
                ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0600, makedev(NO_DRIVER_MAJOR, 7)), 0) << entry.path;
                break;
            }
            ASSERT_EQ(lchown(at.c_str(), static_cast<uid_t>(entry.owner), group), 0) << entry.path;
            // After the owner: a change of owner clears the set-ID bits.
            if (entry.kind != Entry::link) {
                ASSERT_EQ(chmod(at.c_str(), entry.mode), 0) << entry.path;
            }
        }
    }

    // A copy of the file `from` at `below`, with this owner, group and mode.
    void copy(const std::string& below, const std::string& from, long owner, long group, unsigned mode) const
    {
        write_file(tree(below), read_file(from));
        ASSERT_EQ(chown(tree(below).c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)), 0);
        // After the owner: a change of owner clears the set-ID bits.
        ASSERT_EQ(chmod(tree(below).c_str(), mode), 0);
    }

    // `arguments` run by `program` (a path in the tree) in cur/, as the
    // user `user` (with `group`, -1 for the user's own), in the tree as
    // its root.
    Invocation in_tree(std::vector<std::string> arguments, std::vector<std::string> environment, long user,
                       long group = -1, const std::string& program = "/prog/brasken") const
    {
        Invocation i = invocation(std::move(arguments), std::move(environment));
        i.binds = rooted_.binds;
        i.root = rooted_.root;
        i.arguments[0] = program;
        i.directory = "/cur";
        i.user = user;
        i.group = group;
        return i;
    }

    // Why a set-ID bit takes no effect for a child here (a nosuid mount, a
    // user namespace, a wrapper or an emulator that loads the program
    // itself), or empty where it does: the system's `id`, copied with this
    // owner, group and mode, run as `user` with `group`, must print `due`
    // for `option` (-u or -g: the effective user or group).
    std::string set_id_refused(const char* option, long owner, long group, unsigned mode, long user,
                               long run_group, long due) const
    {
        // A set-ID process cannot be traced, not even by itself, nor read
        // its own environment from /proc: the leak check ends the run.
        if (SANITIZED)
            return "a sanitized program's leak check fails in a set-ID process, and no setting reaches it "
                   "there";
        const std::string id = test_support::system_tool("id");
        if (id.empty())
            return "the system has no id tool to show whether set-ID bits take effect";
        copy("prog/id", id, owner, group, mode);
        if (::testing::Test::HasFatalFailure())
            return "the id tool could not be copied";
        const Outcome o = run_child(in_tree({option}, {}, user, run_group, "/prog/id"));
        if (own_root_refused(o))
            return "no mount namespace and root of the run's own, as another user, can be had here";
        if (o.status == 0 && o.out == std::to_string(due) + "\n")
            return "";
        const char* under = test_support::wrapped() ? " under the wrapper"
            : test_support::emulated()              ? " under the emulator"
                                                    : "";
        return std::string("set-ID bits have no effect on a child here") + under + ": a set-ID copy of id " +
            option + " printed \"" + o.out + "\" (status " + std::to_string(o.status) + "), not " +
            std::to_string(due) + "; it said \"" + o.err + "\"";
    }

private:
    Invocation rooted_;  // the binds and root of a run in the tree
};

#define SKIP_WITHOUT_OWN_ROOT(outcome)                                                                       \
    if (own_root_refused(outcome))                                                                           \
    GTEST_SKIP() << "no mount namespace and root of the run's own, as another user, can be had here"

// Another user's process that exchanges two entries of a folder, `name`
// and `other_name`, with renameat2(RENAME_EXCHANGE) as fast as it can,
// from when it is made until it is stopped or the test ends.
class Swapper {
public:
    struct Tally {
        std::atomic<unsigned long> swaps{0};
        std::atomic<int> error{0};  // errno of the call that failed, which ended it
    };

    Swapper(const std::string& folder, const char* name, const char* other_name, long user)
    {
        void* shared =
            mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return;
        tally_ = new (shared) Tally;
        const int at = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) {
            tally_->error = errno;
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0)
            tally_->error = errno;
        if (pid_ == 0) {
            // Ends with the test process, however that ends.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(1);
            const auto id = static_cast<uid_t>(user);
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 || setuid(id) != 0) {
                tally_->error = errno;
                _exit(1);
            }
            for (;;) {
                if (syscall(SYS_renameat2, at, name, at, other_name, RENAME_EXCHANGE) != 0) {
                    tally_->error = errno;
                    _exit(1);
                }
                tally_->swaps.fetch_add(1, std::memory_order_relaxed);
            }
        }
        close(at);
        // Under way before the first run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && tally_->swaps == 0 && tally_->error == 0 &&
               std::chrono::steady_clock::now() < deadline)
            usleep(100);
    }

    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    ~Swapper()
    {
        stop();
        if (tally_ != nullptr)
            munmap(tally_, sizeof(Tally));
    }

    bool running() const { return pid_ > 0 && tally_->swaps > 0 && tally_->error == 0; }

    // Stops and reaps it, if it runs; how many swaps it made, and why it
    // ended where it ended by itself.
    std::pair<unsigned long, int> stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (tally_ == nullptr)
            return {0, ENOMEM};
        return {tally_->swaps.load(), tally_->error.load()};
    }

private:
    pid_t pid_ = -1;
    Tally* tally_ = nullptr;
};

// `~/.config` can be written by another user, who swaps the user's own
// `~/.config/brasken` with a link of theirs to a folder of the user's
// private files, over and over, while the user runs the program: every
// run refuses, naming `~/.config`, whichever of the two it meets, and
// nothing of either folder is ever written out.
TEST_F(SettingsRace, AnotherUserSwappingTheFolderForALinkMeetsARefusalEveryRun)
{
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, USER),
        folder("home/.config", 0777, USER),
        folder("home/.config/brasken", 0755, USER),
        file("home/.config/brasken/LOG.TPL", "the user's template\n", 0644, USER),
        folder("home/private", 0700, USER),
        file("home/private/LOG.TPL", "the user's private text\n", 0600, USER),
        symlink_entry("home/.config/brasken.swap", "/home/private", OTHER),
    }));
    const Invocation i = in_tree({"LOG"}, {"HOME=/home"}, USER);
    const std::string refused = BANNER + expected::changeable_by_others("LOG", "/home/.config");
    const Outcome before = run_child(i);
    SKIP_WITHOUT_OWN_ROOT(before);
    expect_outcome(before, 3, "", refused);

    // The swapper keeps a processor busy: tests that time their runs wait.
    const test_support::MachineToItself alone;
    Swapper swapper(tree("home/.config"), "brasken", "brasken.swap", OTHER);
    ASSERT_TRUE(swapper.running()) << "the swapper did not start: " << std::strerror(swapper.stop().second);
    const int runs = test_support::slowed() ? 30 : 3000;
    // Each outcome seen (status, output, error) and how many runs ended so.
    std::map<std::tuple<int, std::string, std::string>, int> seen;
    for (int run = 0; run < runs; ++run) {
        const Outcome o = run_child(i);
        ++seen[{o.timed_out ? -2 : o.status, o.out, o.err}];
    }
    const auto [swaps, error] = swapper.stop();
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_GT(swaps, 0u);
    std::ostringstream outcomes;
    for (const auto& [outcome, count] : seen)
        outcomes << count << " of " << runs << " runs: status " << std::get<0>(outcome) << ", output \""
                 << std::get<1>(outcome) << "\", error \"" << std::get<2>(outcome) << "\"\n";
    EXPECT_EQ(seen.size(), 1u) << outcomes.str();
    const std::tuple<int, std::string, std::string> due{3, "", refused};
    EXPECT_EQ(seen[due], runs) << outcomes.str();
}

// The user's own settings folder swapped for another of the user's
// folders once it is held, before the template is opened: the template
// comes from the folder that was judged, not from the one that took its
// path.
TEST_F(SettingsRace, FolderSwappedAfterItsCheckStillGivesItsOwnTemplate)
{
    REQUIRE_FAILIO();
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, USER),
        folder("home/.config", 0755, USER),
        folder("home/.config/brasken", 0755, USER),
        file("home/.config/brasken/LOG.TPL", "the judged folder's template\n", 0644, USER),
        folder("home/.config/other", 0755, USER),
        file("home/.config/other/LOG.TPL", "the template swapped in\n", 0644, USER),
    }));
    Invocation i = in_tree(
        {"LOG"},
        {"HOME=/home", "FAILIO_SWAP_FROM=/home/.config/brasken", "FAILIO_SWAP_TO=/home/.config/other"}, USER);
    i = test_support::preloading(std::move(i), BRASKEN_FAILIO_LIBRARY);
    const Outcome o = run_child(i);
    SKIP_WITHOUT_OWN_ROOT(o);
    expect_outcome(o, 0, "the judged folder's template\n", BANNER);
    // The swap was made, within the run.
    EXPECT_EQ(read_file(tree("home/.config/brasken/LOG.TPL")), "the template swapped in\n");
    EXPECT_EQ(read_file(tree("home/.config/brasken.judged/LOG.TPL")), "the judged folder's template\n");
}

// The folders that the effective ids own: a set-user-ID copy of the
// program, owned by USER, finds USER's template for OTHER; a plain copy
// run by OTHER refuses USER's folder.
TEST_F(SettingsRace, SetUserIdCopyJudgesByTheEffectiveUser)
{
    const std::string why = set_id_refused("-u", USER, USER, 04755, OTHER, -1, USER);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, ROOT),
        folder("home/.config", 0755, ROOT),
        folder("home/.config/brasken", 0755, USER),
        file("home/.config/brasken/LOG.TPL", "the owner's template\n", 0644, USER),
    }));
    ASSERT_NO_FATAL_FAILURE(copy("prog/brasken-setuid", BRASKEN_PROGRAM, USER, USER, 04755));
    const std::vector<std::string> home = {"HOME=/home"};
    expect_outcome(run_child(in_tree({"LOG"}, home, OTHER, -1, "/prog/brasken-setuid")), 0,
                   "the owner's template\n", BANNER);
    expect_outcome(run_child(in_tree({"LOG"}, home, OTHER)), 3, "",
                   BANNER + expected::changeable_by_others("LOG", "/home/.config/brasken"));
}

// A folder that USER's private group may write: a set-group-ID copy of
// the program, of that group, makes it the effective group of a run by
// USER with OTHER's group, and the folder is used; through a plain copy
// the effective group is OTHER's and the folder is refused.
TEST_F(SettingsRace, SetGroupIdCopyJudgesByTheEffectiveGroup)
{
    const std::string why = set_id_refused("-g", ROOT, USER, 02755, USER, OTHER, USER);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, ROOT),
        folder("home/.config", 0755, ROOT),
        folder("home/.config/brasken", 0775, USER, USER),
        file("home/.config/brasken/LOG.TPL", "the private group's template\n", 0644, USER),
    }));
    ASSERT_NO_FATAL_FAILURE(copy("prog/brasken-setgid", BRASKEN_PROGRAM, ROOT, USER, 02755));
    const std::vector<std::string> home = {"HOME=/home"};
    expect_outcome(run_child(in_tree({"LOG"}, home, USER, OTHER, "/prog/brasken-setgid")), 0,
                   "the private group's template\n", BANNER);
    expect_outcome(run_child(in_tree({"LOG"}, home, USER, OTHER)), 3, "",
                   BANNER + expected::changeable_by_others("LOG", "/home/.config/brasken"));
}

// With exactly three descriptors free besides 0, 1 and 2, the walk still
// reaches a template through a settings folder that is a link, to a
// template that is a link, through a folder of the user's private group
// (whose ACL is read).
TEST_F(SettingsRace, ThreeFreeDescriptorsReachATemplateThroughLinks)
{
    if (test_support::emulated())
        GTEST_SKIP() << "the emulator holds descriptors of its own in the program's process";
    if (test_support::wrapped())
        GTEST_SKIP() << "the wrapper keeps descriptors of its own just below the limit (valgrind: some "
                        "ten of them) and lowers the program's limit by as many";
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, USER),
        folder("home/.config", 0755, USER),
        folder("home/dotfiles", 0775, USER),
        folder("home/dotfiles/brasken", 0755, USER),
        // Writable by the user's private group: judging it reads the
        // accounts files, one descriptor more while the template is held.
        file("home/dotfiles/LOG.TPL", "the dotfiles' template\n", 0664, USER),
        symlink_entry("home/dotfiles/brasken/LOG.TPL", "/home/dotfiles/LOG.TPL", USER),
        symlink_entry("home/.config/brasken", "/home/dotfiles/brasken", USER),
        folder("etc/brasken", 0755, ROOT),
        symlink_entry("etc/brasken/LOG.TPL", "/home/dotfiles/LOG.TPL", ROOT),
    }));
    Invocation i = in_tree({"LOG"}, {"HOME=/home"}, USER);
    i.descriptor_limit = 6;
    const Outcome o = run_child(i);
    SKIP_WITHOUT_OWN_ROOT(o);
    expect_outcome(o, 0, "the dotfiles' template\n", BANNER);
    // The same three with standard input closed, 0 among them: a folder
    // held as descriptor 0 is let go as any other.
    i.input_closed = true;
    i.descriptor_limit = 5;
    expect_outcome(run_child(i), 0, "the dotfiles' template\n", BANNER);
    // The accounts files first read for the template itself, the folder no
    // longer group-writable: its folder is let go before they are opened.
    ASSERT_EQ(chmod(tree("home/dotfiles").c_str(), 0755), 0);
    i = in_tree({"LOG"}, {"HOME=/home"}, USER);
    i.descriptor_limit = 6;
    expect_outcome(run_child(i), 0, "the dotfiles' template\n", BANNER);
    // A file where the user's folder would be is passed by without holding
    // a descriptor: /etc/brasken still has three to reach the template.
    i = in_tree({"LOG"}, {"XDG_CONFIG_HOME=/home/dotfiles/LOG.TPL"}, USER);
    i.descriptor_limit = 6;
    expect_outcome(run_child(i), 0, "the dotfiles' template\n", BANNER);
}

// With standard input closed, descriptor 0 is the lowest free one for
// each folder and the template the walk opens: a settings template is read
// as any other, at two depths of its folder, since the walk's folders take
// turns at the low descriptors.
TEST_F(SettingsRace, StandardInputClosedTemplateIsRead)
{
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, USER),
        folder("home/.config", 0755, USER),
        folder("home/.config/brasken", 0755, USER),
        file("home/.config/brasken/LOG.TPL", "the user's template\n", 0644, USER),
        folder("home/u", 0755, USER),
        folder("home/u/.config", 0755, USER),
        folder("home/u/.config/brasken", 0755, USER),
        file("home/u/.config/brasken/LOG.TPL", "the user's template\n", 0644, USER),
    }));
    for (const char* home : {"HOME=/home", "HOME=/home/u"}) {
        Invocation i = in_tree({"LOG"}, {home}, USER);
        i.input_closed = true;
        const Outcome o = run_child(i);
        SKIP_WITHOUT_OWN_ROOT(o);
        expect_outcome(o, 0, "the user's template\n", BANNER);
    }
}

// A FIFO in a settings folder, whose other end nobody opens: the run does
// not wait on it, and refuses it. A hang ends at the child's time limit.
TEST_F(SettingsRace, FifoAsTemplateIsRefusedWithoutWaiting)
{
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, USER),
        folder("home/.config", 0755, USER),
        folder("home/.config/brasken", 0755, USER),
        fifo("home/.config/brasken/LOG.TPL", 0644, USER),
        fifo("home/.config/brasken/Job.tpl", 0644, USER),
    }));
    const Outcome o = run_child(in_tree({"LOG"}, {"HOME=/home"}, USER));
    SKIP_WITHOUT_OWN_ROOT(o);
    expect_outcome(o, 3, "", BANNER + expected::not_regular("LOG", "/home/.config/brasken/LOG.TPL"));
    // Found in another case, it ends the run all the same, named as found.
    expect_outcome(run_child(in_tree({"job"}, {"HOME=/home"}, USER)), 3, "",
                   BANNER + expected::not_regular("JOB", "/home/.config/brasken/Job.tpl"));
}

// A socket and a device, which refuse to open at all, are no regular files
// either, as found or in another case: the run ends there, never passing
// on to another place's template.
TEST_F(SettingsRace, SocketAndDeviceAsTemplatesAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(lay({
        folder("home", 0755, USER),
        folder("home/.config", 0755, USER),
        folder("home/.config/brasken", 0755, USER),
        special(Entry::socket, "home/.config/brasken/SOCK.TPL", 0644, USER),
        special(Entry::device, "home/.config/brasken/Dev.tpl", 0644, ROOT),
        folder("etc/brasken", 0755, ROOT),
        file("etc/brasken/DEV.TPL", "nor this\n", 0644, ROOT),
        file("cur/Sock.tpl", "nor this\n", 0644, USER),
    }));
    const Outcome o = run_child(in_tree({"SOCK"}, {"HOME=/home"}, USER));
    SKIP_WITHOUT_OWN_ROOT(o);
    expect_outcome(o, 3, "", BANNER + expected::not_regular("SOCK", "/home/.config/brasken/SOCK.TPL"));
    expect_outcome(run_child(in_tree({"dev"}, {"HOME=/home"}, USER)), 3, "",
                   BANNER + expected::not_regular("DEV", "/home/.config/brasken/Dev.tpl"));
}

}  // namespace
