// The built program run as a child process: standard output, standard
// error and the exit status compared byte for byte.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/deep_program.h"
#include "support/expected_texts.h"
#include "support/program.h"

namespace {

using test_support::Invocation;
using test_support::Outcome;
using test_support::Program;
using test_support::StandardOutput;
using test_support::read_file;
using test_support::write_file;
using test_support::expect_outcome;

namespace expected = test_support::expected;
using expected::unable_to_open;

const std::string BANNER(expected::BANNER);

TEST_F(Program, NoArgumentShowsUsage)
{
    expect_outcome(run({}), 1, "", BANNER + std::string(expected::USAGE_TEXT));
}

// The release as project() in CMakeLists.txt names it, read there rather
// than taken from the build, so that a slip between the two shows.
std::string release_in_project()
{
    const std::string lists = read_file(BRASKEN_SOURCE_DIR "/CMakeLists.txt");
    const std::size_t keyword = lists.find(" VERSION ", lists.find("project("));
    if (keyword == std::string::npos)
        return "";
    const std::size_t start = lists.find_first_not_of(' ', keyword + 9);
    return lists.substr(start, lists.find_first_not_of("0123456789.", start) - start);
}

// The banner's version is the release of project() or a snapshot of it,
// RELEASE+gitN.ID with N at least 1 and ID 12 hex digits, the name every
// artifact of the build bears.
TEST_F(Program, BannerNamesTheVersionOfTheArtifacts)
{
    const std::string release = release_in_project();
    ASSERT_NE(release.find('.'), std::string::npos) << "no release with a minor number in project()";
    const std::string_view banner = expected::BANNER;
    const std::size_t at = banner.find(BRASKEN_VERSION ",");
    ASSERT_NE(at, std::string_view::npos);
    const std::string version = BRASKEN_VERSION;
    ASSERT_EQ(version.substr(0, release.size()), release);
    const std::string snapshot = version.substr(release.size());
    if (!snapshot.empty()) {
        const std::size_t dot = snapshot.find('.');
        ASSERT_EQ(snapshot.substr(0, 4), "+git") << version;
        ASSERT_NE(dot, std::string::npos) << version;
        const std::string count = snapshot.substr(4, dot - 4);
        const std::string id = snapshot.substr(dot + 1);
        EXPECT_TRUE(!count.empty() && count[0] != '0' &&
                    count.find_first_not_of("0123456789") == std::string::npos)
            << version;
        EXPECT_TRUE(id.size() == 12 && id.find_first_not_of("0123456789abcdef") == std::string::npos)
            << version;
    }
    // Every letter of the banner and of the words around the version is
    // compared.
    const std::string named = std::string(banner.substr(0, at)) + version +
        std::string(banner.substr(at + std::string_view(BRASKEN_VERSION).size()));
    expect_outcome(run({}), 1, "", named + std::string(expected::USAGE_TEXT));
}

TEST_F(Program, TheRoad)
{
    REQUIRE_FAKETIME();
    write_file(work("LOG.TPL"), "&a &d-&b-&Y &H:&M &1 &%COMSPEC\n");
    expect_outcome(run_at_example_time({"LOG", "Finished"}, {"COMSPEC=C:\\COMMAND.COM"}), 0,
                   "Tue 14-Sep-1993 09:05 Finished C:\\COMMAND.COM\n", BANNER);
}

struct Example {
    const char* name;
    std::vector<std::string> parameters;
    std::vector<std::string> environment;
    const char* output;  // at 09:05:07 on Tuesday, 14 September 1993
};

// The shipped examples, as the README shows them.
const Example EXAMPLES[] = {
    {"LOG", {"Finished"}, {"COMSPEC=C:\\COMMAND.COM"}, "Tue 14-Sep-1993 09:05 Finished C:\\COMMAND.COM\n"},
    {"BACKUP",
     {"home", "1234"},
     {},
     "1993-09-14 09:05:07 backup of home: 1234 files copied, 100% verified\n"},
    {"JOB", {"nightly", "started"}, {}, "[14/09/93 09:05 AM] job nightly started\n"},
    {"SESSION",
     {},
     {"USER=alice", "HOSTNAME=files01"},
     "Tuesday, 14 September 1993 at 09:05: alice logged on to files01\n"},
    {"WEEK", {"report sent"}, {}, "Week 37, day 257 of 1993: report sent\n"},
};

TEST_F(Program, ShippedExamples)
{
    REQUIRE_FAKETIME();
    for (const Example& e : EXAMPLES) {
        write_file(work(std::string(e.name) + ".TPL"),
                   read_file(std::string(BRASKEN_SOURCE_DIR "/examples/") + e.name + ".TPL"));
        std::vector<std::string> arguments = {e.name};
        arguments.insert(arguments.end(), e.parameters.begin(), e.parameters.end());
        SCOPED_TRACE(e.name);
        expect_outcome(run_at_example_time(arguments, e.environment), 0, e.output, BANNER);
    }
}

// A %c of the template goes to the formatter as it stands: in the year 5
// its year is filled with blanks to four characters.
TEST_F(Program, ClockTextOfTheTemplateInAnEarlyYear)
{
    REQUIRE_FAKETIME();
    write_file(work("C.TPL"), "%c\n");
    const Invocation i = invocation({"C"}, {"FAKETIME=@0005-09-14 09:05:07"});
    expect_outcome(test_support::run_child(test_support::with_clock_preload(i)), 0,
                   "Wed Sep 14 09:05:07    5\n", BANNER);
}

TEST_F(Program, ZoneNamesFollowTheTimeZoneSetting)
{
    REQUIRE_FAKETIME();
    write_file(work("Z.TPL"), "&H:&M %Z\n");
    Outcome o = run_at_example_time({"Z"}, {"TZ=EST5EDT"});
    expect_outcome(o, 0, "09:05 EDT\n", BANNER);
}

// %Z of a run with the real clock and nothing preloaded: the name comes
// from TZ as the system's conversion reads it, a zone in daylight time all
// year giving its daylight name.
TEST_F(Program, ZoneNameOfARealRunComesFromTheTimeZoneSetting)
{
    write_file(work("Z.TPL"), "[%Z]\n");
    const std::pair<const char*, const char*> rows[] = {
        {"TZ=ABC3", "[ABC]\n"},
        {"TZ=XST3XDT,J1/0,J365/25", "[XDT]\n"},
    };
    for (const auto& [setting, entry] : rows) {
        SCOPED_TRACE(setting);
        expect_outcome(run({"Z"}, {setting}), 0, entry, BANNER);
    }
}

TEST_F(Program, LookupInTheProgramsDirectory)
{
    write_file(bin("ONLY.TPL"), "from bin\n");
    expect_outcome(run({"ONLY"}), 0, "from bin\n", BANNER);
    // The current directory wins over the program's.
    write_file(work("ONLY.TPL"), "from work\n");
    expect_outcome(run({"only.TPL"}), 0, "from work\n", BANNER);
    expect_outcome(run({"ONLY"}), 0, "from work\n", BANNER);
}

TEST_F(Program, ProgramsDirectoryIsThatOfTheFileNotOfItsLink)
{
    write_file(bin("LOG.TPL"), "beside the file\n");
    ASSERT_EQ(mkdir((root_ + "/links").c_str(), 0755), 0);
    write_file(root_ + "/links/LOG.TPL", "beside the link\n");
    ASSERT_EQ(symlink(program().c_str(), (root_ + "/links/brasken").c_str()), 0);
    Invocation i = invocation({"LOG"});
    i.arguments[0] = root_ + "/links/brasken";
    expect_outcome(test_support::run_child(i), 0, "beside the file\n", BANNER);
}

struct LongPathCase {
    const char* why;
    std::size_t length;  // of the program file's full path
    bool in_work;        // a LOG.TPL in the current directory too
    bool wrapped_too;    // false where it needs the system's own account of the program file
    int status;
    const char* out;
};

TEST_F(Program, ProgramFileWithALongPath)
{
    // The program's path is read into a buffer of 256 characters, doubled
    // until it fits; past 4,095 characters the system cannot name the
    // program file at all, and only the name typed is tried. The template
    // beside the link that started it is never taken: that is not the
    // program's directory.
    const LongPathCase cases[] = {
        {"longer than the first buffer", 300, false, true, 0, "beside the program\n"},
        {"longer than four doublings", 3000, false, true, 0, "beside the program\n"},
        {"too long to be named: not beside the program", 5000, false, false, 3, ""},
        {"too long to be named: in the current directory", 5000, true, true, 0, "in work\n"},
    };
    ASSERT_EQ(mkdir((root_ + "/links").c_str(), 0755), 0);
    write_file(root_ + "/links/LOG.TPL", "beside the link\n");
    for (const LongPathCase& c : cases) {
        if (test_support::wrapped() && !c.wrapped_too) {
            // valgrind answers for /proc/self/exe itself, and where the
            // system cannot name the file it gives the name it was started by.
            std::printf("skipped under the wrapper: %s\n", c.why);
            continue;
        }
#ifdef BRASKEN_SANITIZED
        if (c.length > 4096) {
            // The sanitizers' runtime warns on standard error when the
            // system cannot name the program file.
            std::printf("skipped in a sanitized build: %s\n", c.why);
            continue;
        }
#endif
        SCOPED_TRACE(c.why);
        const test_support::DeepProgram deep(root_, c.length, "beside the program\n");
        if (c.in_work)
            write_file(work("LOG.TPL"), "in work\n");
        Invocation i = invocation({"LOG"});
        i.arguments[0] = deep.start();
        expect_outcome(test_support::run_child(i), c.status, c.out,
                       c.status == 0 ? BANNER : BANNER + unable_to_open("LOG"));
        unlink(work("LOG.TPL").c_str());
    }
}

TEST_F(Program, ClockIsReadAfterTheWholeTemplate)
{
    REQUIRE_FAKETIME();
    const std::string fifo = work("SLOW.TPL");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        ssize_t ignored = write(fd, "&H:&M:", 6);
        usleep(1500 * 1000);
        ignored = write(fd, "&S\n", 3);
        (void)ignored;
        _exit(0);
    }
    // The clock starts at 09:05:07 and runs: a reading taken before the
    // writer's pause would show 07.
    const Invocation i =
        test_support::with_clock_preload(invocation({"SLOW"}, {"FAKETIME=@1993-09-14 09:05:07"}));
    const Outcome o = test_support::run_child(i);
    waitpid(writer, nullptr, 0);
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.out.size(), 9u) << o.out;
    EXPECT_EQ(o.out.substr(0, 6), "09:05:");
    EXPECT_GT(o.out.substr(6, 2), "07");
    EXPECT_LT(o.out.substr(6, 2), "40");
}

TEST_F(Program, DotInTheProgramsDirectoryWithholdsTheExtensionUntilTheExactNameFails)
{
    write_file(root_ + "/tools.v2/LOG.TPL", "with extension\n");
    Invocation i = invocation({"LOG"});
    i.arguments[0] = dotted_program();
    expect_outcome(test_support::run_child(i), 0, "with extension\n", BANNER);
    write_file(root_ + "/tools.v2/LOG", "without\n");
    expect_outcome(test_support::run_child(i), 0, "without\n", BANNER);
}

struct LookupRow {
    const char* why;
    // In the row's own directory: "a/B" a file holding its own path and a
    // line end, "a/B#" one that only its owner may write and nobody may
    // read (the row then runs as a user without privileges), "a/B/" a
    // directory ("a/B/ MODE" with that mode, in octal), "a/B>target" a link.
    std::vector<std::string> entries;
    const char* name;              // typed in cur/
    const char* opened;            // path whose file gives the entry; null: none opens
    const char* program = "prog";  // directory the program is copied into
    // The accounts files of a root of the run's own are needed (a group
    // judged private): without one, the row is left out.
    bool needs_own_root = false;
};

using expected::in_capitals;

// The run of `row` in the tree `dir`, laid out as the row says, with the
// program file `image` in its program's directory.
Invocation lookup_run(const Program& p, const LookupRow& row, const std::string& dir,
                      const std::string& image)
{
    std::filesystem::create_directories(dir + row.program);
    std::filesystem::create_directories(dir + "cur");
    bool unreadable = false;
    for (const std::string& given : row.entries) {
        const std::size_t space = given.find(' ');
        const std::string entry = given.substr(0, space);
        const std::size_t link = entry.find('>');
        std::filesystem::create_directories(std::filesystem::path(dir + entry.substr(0, link)).parent_path());
        if (link != std::string::npos) {
            std::filesystem::create_symlink(entry.substr(link + 1), dir + entry.substr(0, link));
        } else if (entry.back() == '#') {
            const std::string name = entry.substr(0, entry.size() - 1);
            write_file(dir + name, name + "\n");
            EXPECT_EQ(chmod((dir + name).c_str(), 0200), 0);
            unreadable = true;
        } else if (entry.back() != '/') {
            write_file(dir + entry, entry + "\n");
        } else {
            std::filesystem::create_directories(dir + entry);
        }
        if (space != std::string::npos) {
            const auto mode = static_cast<mode_t>(std::stoul(given.substr(space + 1), nullptr, 8));
            EXPECT_EQ(chmod((dir + entry).c_str(), mode), 0) << given;
        }
    }
    const std::string copy = dir + row.program + "/brasken";
    write_file(copy, image);
    EXPECT_EQ(chmod(copy.c_str(), 0755), 0);
    // A home of the row's own, whose settings folder a row may fill. Where
    // the test may, the tree is the run's root too, so that the machine's
    // /etc/brasken, searched before another case here, is never read.
    if (geteuid() != 0) {
        Invocation i = p.invocation({row.name}, {"HOME=" + dir + "home"});
        i.arguments[0] = copy;
        i.directory = dir + "cur";
        return i;
    }
    Invocation i = test_support::in_own_root(p.invocation({row.name}, {"HOME=/home"}), dir);
    i.arguments[0] = "/" + std::string(row.program) + "/brasken";
    i.directory = "/cur";
    if (unreadable)
        i.user = test_support::UNPRIVILEGED_ID;
    return i;
}

TEST_F(Program, TemplatesFoundWhereTheExactNameFails)
{
    const LookupRow rows[] = {
        {"the exact name beside the program before any fallback",
         {"prog/LOG.TPL", "cur/log.tpl"},
         "LOG",
         "prog/LOG.TPL"},
        {"the name in another case", {"cur/LOG.TPL"}, "log", "cur/LOG.TPL"},
        {"the extension in another case", {"cur/job.tpl"}, "job", "cur/job.tpl"},
        {"a link is followed", {"t/JOB.TPL", "cur/Job.TPL>../t/JOB.TPL"}, "job", "t/JOB.TPL"},
        {"in another case beside the program", {"prog/LOG.TPL"}, "Log", "prog/LOG.TPL"},
        {"a fallback here before one beside the program",
         {"cur/Log.tpl", "prog/LOG.TPL"},
         "log",
         "cur/Log.tpl"},
        {"the exact name before another case", {"cur/log.TPL", "cur/LOG.TPL"}, "log", "cur/log.TPL"},
        {"the exact name before another case, in capitals",
         {"cur/log.TPL", "cur/LOG.TPL"},
         "LOG",
         "cur/LOG.TPL"},
        {"the first in byte order", {"cur/Log.TPL", "cur/LOG.TPL"}, "log", "cur/LOG.TPL"},
        {"a directory at the exact name: nothing around it here",
         {"cur/log.TPL/", "cur/LOG.TPL", "prog/Log.tpl"},
         "log",
         "prog/Log.tpl"},
        {"a directory at the added extension: nothing around it here",
         {"cur/sub.d/job.TPL/", "cur/sub.d/JOB.TPL", "prog/sub.d/JOB.TPL"},
         "sub.d/job",
         "prog/sub.d/JOB.TPL"},
        {"a directory in another case is passed over", {"cur/LOG.TPL/", "cur/log.tpl"}, "log", "cur/log.tpl"},
        {"directories do not fold", {"cur/SUB/LOG.TPL"}, "sub/log", nullptr},
        {"only the last name folds", {"cur/sub/LOG.TPL"}, "sub/log", "cur/sub/LOG.TPL"},
        {"a name with its own extension", {"cur/LOG.TXT"}, "log.txt", "cur/LOG.TXT"},
        {"the extension despite a dot in the directory", {"t/START.TPL"}, "../t/START", "t/START.TPL"},
        {"the name without extension first", {"t/START", "t/START.TPL"}, "../t/START", "t/START"},
        {"beside a program in a dotted directory, in another case",
         {"p.1/WEEK.TPL"},
         "week",
         "p.1/WEEK.TPL",
         "p.1"},
        {"under a dotted folder, another case before the extension in another case",
         {"cur/sub.d/Job", "cur/sub.d/JOB.TPL"},
         "sub.d/job",
         "cur/sub.d/Job"},
        // A candidate that exists but does not open keeps its place from
        // being searched around; each row has a template there that such a
        // search would open.
        {"a link loop at the exact name: nothing around it here",
         {"cur/LOG.TPL>LOG.TPL", "cur/log.tpl"},
         "LOG",
         nullptr},
        {"no read permission at the exact name: nothing around it here",
         {"cur/LOG.TPL#", "cur/log.tpl"},
         "LOG",
         nullptr},
        {"a directory at the exact name beside the program: nothing around it there",
         {"prog/LOG.TPL/", "prog/log.tpl"},
         "LOG",
         nullptr},
        {"a link loop at the exact name beside the program: nothing around it there",
         {"prog/LOG.TPL>LOG.TPL", "prog/log.tpl"},
         "LOG",
         nullptr},
        {"no read permission at the exact name beside the program: nothing around it there",
         {"prog/LOG.TPL#", "prog/log.tpl"},
         "LOG",
         nullptr},
    };
    // The rows without read permission run as another user where this test
    // is root, whom no permission stops: the tree must let that user in.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    const std::string image = read_file(program());
    int index = 0;
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.why);
        const Invocation i = lookup_run(*this, row, root_ + "/rows/" + std::to_string(index++) + "/", image);
        if (row.opened != nullptr)
            expect_outcome(test_support::run_child(i), 0, std::string(row.opened) + "\n", BANNER);
        else
            expect_outcome(test_support::run_child(i), 3, "", BANNER + unable_to_open(in_capitals(row.name)));
    }
}

// A name in the root folder in another case: the folder searched is "/"
// itself; and a program in the root folder finds a template beside it, in
// any case. The run has a root of its own, so that the template can lie in
// its root folder.
TEST_F(Program, TemplateInTheRootFolderIsFoundInAnotherCase)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a root of its own for the run needs root's privilege";
    if (test_support::emulated())
        GTEST_SKIP() << "the emulator lists the libraries' folder of the program's machine for \"/\"";
    const std::string own = root_ + "/own_root";
    Invocation i = test_support::in_own_root(invocation({"/log"}), own);
    std::filesystem::create_directories(own + "/prog");
    std::filesystem::create_directories(own + "/work");
    write_file(own + "/prog/brasken", read_file(program()));
    ASSERT_EQ(chmod((own + "/prog/brasken").c_str(), 0755), 0);
    write_file(own + "/LOG.TPL", "in the root folder\n");
    i.arguments[0] = "/prog/brasken";
    i.directory = "/work";
    const Outcome o = test_support::run_child(i);
    if (o.status == test_support::NO_NAMESPACE)
        GTEST_SKIP() << "no mount namespace of the run's own can be made here";
    expect_outcome(o, 0, "in the root folder\n", BANNER);
    i.arguments[1] = "/week";
    expect_outcome(test_support::run_child(i), 3, "", BANNER + unable_to_open("/WEEK"));
    // A program in the root folder finds a template beside it, in "/", by
    // its exact name before any other case of it there.
    write_file(own + "/brasken", read_file(program()));
    ASSERT_EQ(chmod((own + "/brasken").c_str(), 0755), 0);
    write_file(own + "/log.TPL", "beside the program\n");
    i.arguments = {"/brasken", "log"};
    expect_outcome(test_support::run_child(i), 0, "beside the program\n", BANNER);
    // And another case of it there, where no exact name is: the first in
    // byte order.
    i.arguments = {"/brasken", "Log"};
    expect_outcome(test_support::run_child(i), 0, "in the root folder\n", BANNER);
}

TEST_F(Program, ByteOrderMarkAtTheStartIsDropped)
{
    struct Case {
        const char* why;
        const char* bytes;
        const char* out;
    };
    const Case cases[] = {
        {"at the start", "\xef\xbb\xbfx&1", "xp"},
        {"after the first byte", "x\xef\xbb\xbf", "x\xef\xbb\xbf"},
        {"alone", "\xef\xbb\xbf", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(work("MARK.TPL"), c.bytes);
        expect_outcome(run({"MARK", "p"}), 0, c.out, BANNER);
    }
}

// A template saved as UTF-16 (Notepad's "Unicode") is refused with a way
// forward, never logged as its first bytes; one that only starts with the
// same two bytes is read as before.
TEST_F(Program, TemplateSavedAsUtf16IsRefused)
{
    using namespace std::string_literals;
    struct Case {
        const char* why;
        std::string bytes;
        const char* out;  // null: refused
    };
    const Case cases[] = {
        {"FF FE and UTF-16 text",
         "\xff\xfe"
         "C\0:\0 \0&\0"
         "1\0\r\0\n\0"s,
         nullptr},
        {"FE FF and UTF-16 text",
         "\xfe\xff\0C\0:\0 \0&\0"
         "1\0\r\0\n"s,
         nullptr},
        {"FF FE 00 00 and UTF-32 text",
         "\xff\xfe\0\0"
         "C\0\0\0\n\0\0\0"s,
         nullptr},
        {"FF FE alone", "\xff\xfe", nullptr},
        {"a euro sign first, a NUL later", "\xff\xfe\xac\x20 \0\n\0"s, nullptr},
        {"the input ends at a Ctrl-Z after the mark",
         "\xff\xfe\x1a"
         "more\0"s,
         nullptr},
        {"FE FF and text without a NUL", "\xfe\xff Ausgabe &1", "\xfe\xff Ausgabe p"},
        {"a lone FF, then text", "\xffx &1\n", "\xffx p\n"},
        {"FF FE in the middle", "ab\xff\xfe &1\n", "ab\xff\xfe p\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(work("WIDE.TPL"), c.bytes);
        if (c.out != nullptr)
            expect_outcome(run({"wide", "p"}), 0, c.out, BANNER);
        else
            expect_outcome(run({"wide", "p"}), 3, "", BANNER + expected::saved_as_utf16("WIDE"));
    }
}

TEST_F(Program, NameWithADotGetsNoExtension)
{
    write_file(work("LOG.TXT"), "txt\n");
    write_file(work("END."), "dot\n");
    expect_outcome(run({"LOG.TXT"}), 0, "txt\n", BANNER);
    expect_outcome(run({"END."}), 0, "dot\n", BANNER);
    mkdir(work("sub").c_str(), 0755);
    write_file(work("UP"), "up\n");
    expect_outcome(run({"sub/../UP"}), 0, "up\n", BANNER);
}

TEST_F(Program, UnableToOpen)
{
    expect_outcome(run({"log"}), 3, "", BANNER + unable_to_open("LOG"));
    expect_outcome(run({"/?"}), 3, "", BANNER + unable_to_open("/?"));
    expect_outcome(run({"caf\xe9-x"}), 3, "", BANNER + unable_to_open("CAF\xe9-X"));
    // Only a to z change: their neighbours in the code table stay.
    expect_outcome(run({"`a~{|}z"}), 3, "", BANNER + unable_to_open("`A~{|}Z"));
    // Escape sequences typed in a name never reach the terminal.
    expect_outcome(run({"\x1b]0;OWNED\a\x1b[2Jx"}), 3, "", BANNER + unable_to_open("?]0;OWNED??[2JX"));
}

TEST_F(Program, DirectoryIsSkippedAndFifoIsRead)
{
    mkdir(work("DIR.TPL").c_str(), 0755);
    write_file(bin("DIR.TPL"), "bin\n");
    expect_outcome(run({"DIR"}), 0, "bin\n", BANNER);

    ASSERT_EQ(mkfifo(work("PIPE.TPL").c_str(), 0644), 0);
    const std::string fifo = work("PIPE.TPL");
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        const char text[] = "through a pipe &&\n";
        ssize_t ignored = write(fd, text, sizeof text - 1);
        (void)ignored;
        _exit(0);
    }
    Outcome o = run({"PIPE"});
    waitpid(writer, nullptr, 0);
    expect_outcome(o, 0, "through a pipe &\n", BANNER);
}

// With standard input closed, the template here opens as descriptor 0;
// the run reads it all the same.
TEST_F(Program, TemplateOpenedWhereStandardInputWasIsRead)
{
    write_file(work("LOG.TPL"), "read\n");
    Invocation i = invocation({"LOG"});
    i.input_closed = true;
    expect_outcome(test_support::run_child(i), 0, "read\n", BANNER);
}

TEST_F(Program, EmptyTemplateAndNoFinalLineEnd)
{
    write_file(work("EMPTY.TPL"), "");
    expect_outcome(run({"EMPTY"}), 0, "", BANNER);
    write_file(work("OPEN.TPL"), "no line end");
    expect_outcome(run({"OPEN"}), 0, "no line end", BANNER);
}

// Environment names tell case apart here: &%PATH does not find `path`.
TEST_F(Program, VariableOfAnotherCaseIsNotFound)
{
    write_file(work("P.TPL"), "&%PATH");
    Invocation i = invocation({"P"});
    i.environment = {"path=/x"};
    expect_outcome(test_support::run_child(i), 0, "", BANNER);
}

TEST_F(Program, NineAndElevenParameters)
{
    write_file(work("P.TPL"), "&1|&2|&3|&4|&5|&6|&7|&8|&9|&10\n");
    expect_outcome(run({"P", "a", "b", "c", "d", "e", "f", "g", "h", "i"}), 0, "a|b|c|d|e|f|g|h|i|a0\n",
                   BANNER);
    expect_outcome(run({"P", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}), 0,
                   "a|b|c|d|e|f|g|h|i|a0\n", BANNER);
    expect_outcome(run({"P", "a b", "50%%"}), 0, "a b|50%||||||||a b0\n", BANNER);
}

TEST_F(Program, LongRenderingIsWrittenWhole)
{
    REQUIRE_FAKETIME();
    std::string conversions;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        conversions += "%c";
        expected += "Tue Sep 14 09:05:07 1993";
    }
    write_file(work("LONG.TPL"), "&%LONG\n");
    expect_outcome(run_at_example_time({"LONG"}, {"LONG=" + conversions}), 0, expected + "\n", BANNER);
}

TEST_F(Program, OutputFaultsGiveStatusFive)
{
    write_file(work("LOG.TPL"), "entry\n");
    Invocation full = invocation({"LOG"});
    full.output = StandardOutput::file;
    full.output_file = "/dev/full";
    expect_outcome(test_support::run_child(full), 5, "", BANNER + std::string(expected::WRITE_ERROR_MESSAGE));

    Invocation closed = invocation({"LOG"});
    closed.output = StandardOutput::closed;
    expect_outcome(test_support::run_child(closed), 5, "",
                   BANNER + std::string(expected::WRITE_ERROR_MESSAGE));
    EXPECT_EQ(read_file(work("LOG.TPL")), "entry\n") << "the template is never written";
}

TEST_F(Program, OutputToAFileIsAppended)
{
    write_file(work("LOG.TPL"), "entry\n");
    write_file(work("out.log"), "before\n");
    Invocation i = invocation({"LOG"});
    i.output = StandardOutput::file;
    i.output_file = work("out.log");
    expect_outcome(test_support::run_child(i), 0, "", BANNER);
    expect_outcome(test_support::run_child(i), 0, "", BANNER);
    EXPECT_EQ(read_file(work("out.log")), "before\nentry\nentry\n");
}

Outcome run_refusing(Invocation i, const char* function, unsigned long nth)
{
    return test_support::run_child(test_support::refusing_allocations(std::move(i), function, nth, false));
}

TEST_F(Program, MemoryExhaustedWhileTranslating)
{
    REQUIRE_OWN_PRELOAD();
    write_file(work("LOG.TPL"), "a template longer than fifteen characters\n");
    expect_outcome(run_refusing(invocation({"LOG"}), "realloc", 1), 4, "",
                   BANNER + std::string(expected::TRANSLATION_MEMORY_MESSAGE));
}

TEST_F(Program, MemoryExhaustedForTheOutput)
{
    REQUIRE_OWN_PRELOAD();
    write_file(work("LOG.TPL"), "short\n");
    expect_outcome(run_refusing(invocation({"LOG"}), "calloc", 1), 4, "",
                   BANNER + std::string(expected::OUTPUT_MEMORY_MESSAGE));
}

// Every allocation of a run refused in turn, alone and from there on: the
// run opens the template the rule picks or none, never another. Each row
// has a template that a search going on past a refusal would open.
TEST_F(Program, RefusedStorageNeverOpensAnotherTemplate)
{
    REQUIRE_OWN_PRELOAD();
    const LookupRow rows[] = {
        {"another case here, yet another beside the program",
         {"cur/Log.tpl", "prog/lOG.TPL"},
         "log",
         "cur/Log.tpl"},
        {"several names match: the first in byte order",
         {"cur/LOG.TPL", "cur/Log.tpl", "cur/lOg.tpl", "prog/log.Tpl"},
         "log",
         "cur/LOG.TPL"},
        {"the extension under a dotted folder, in another case, yet another beside the program",
         {"cur/sub.d/JOB.TPL", "cur/sub.d/Job.tpl", "prog/sub.d/JOB.tpl"},
         "sub.d/job",
         "cur/sub.d/JOB.TPL"},
        {"the extension under a dotted folder beside the program before another case here",
         {"cur/sub.d/JOB.TPL", "cur/sub.d/Job.tpl", "prog/sub.d/job.TPL"},
         "sub.d/job",
         "prog/sub.d/job.TPL"},
        {"a settings folder its owner's private group may write",
         {"home/.config/brasken/LOG.TPL", "home/.config/brasken/ 0775", "etc/brasken/LOG.TPL"},
         "LOG",
         "home/.config/brasken/LOG.TPL",
         "prog",
         true},
        {"the user's settings folder, and /etc/brasken too",
         {"home/.config/brasken/LOG.TPL", "etc/brasken/LOG.TPL"},
         "LOG",
         "home/.config/brasken/LOG.TPL"},
        {"beside the program, and in the user's settings folder too",
         {"prog/LOG.TPL", "home/.config/brasken/LOG.TPL"},
         "LOG",
         "prog/LOG.TPL"},
        {"the extension under a dotted folder, exact",
         {"cur/sub.d/job.TPL", "cur/sub.d/Job.tpl", "prog/sub.d/job.TPL"},
         "sub.d/job",
         "cur/sub.d/job.TPL"},
    };
    const std::string image = read_file(program());
    int index = 0;
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.why);
        if (row.needs_own_root && geteuid() != 0) {
            std::printf("left out, as a root of the run's own needs root's privilege: %s\n", row.why);
            continue;
        }
        const Invocation i = lookup_run(*this, row, root_ + "/rows/" + std::to_string(index++) + "/", image);
        Invocation counting = test_support::refusing_allocations(i, "any", 0, false);
        // The count is written where the run sees the test's work/.
        const std::string count = i.root.empty() ? work("count") : i.root + "/count";
        counting.environment.push_back("FAILALLOC_REPORT=" + (i.root.empty() ? count : "/count"));
        expect_outcome(test_support::run_child(counting), 0, std::string(row.opened) + "\n", BANNER);
        const unsigned long total = std::stoul(read_file(count));
        int not_found = 0;
        for (bool persist : {false, true}) {
            for (unsigned long n = 1; n <= total; ++n) {
                const Outcome o =
                    test_support::run_child(test_support::refusing_allocations(i, "any", n, persist));
                SCOPED_TRACE("refusing call " + std::to_string(n) + (persist ? " on" : ""));
                if (o.status == 0) {
                    expect_outcome(o, 0, std::string(row.opened) + "\n", BANNER);
                } else if (o.status == 3) {
                    expect_outcome(o, 3, "", BANNER + unable_to_open(in_capitals(row.name)));
                    ++not_found;
                } else {
                    EXPECT_EQ(o.status, 4);
                    EXPECT_EQ(o.out, "");
                }
            }
        }
        EXPECT_GT(not_found, 0) << "refusals reach the search";
    }
}

}  // namespace
