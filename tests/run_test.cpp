// Whole runs in-process: a fixed clock, a made-up environment and captured
// standard streams, compared byte for byte with statuses.
#include "driver/run.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/statuses.h"
#include "driver/texts.h"
#include "platform/platform.h"
#include "platform/line_ends.h"
#include "support/capture.h"
#include "support/example_date.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/fixed_zone.h"
#include "support/pointers.h"

namespace {

namespace expected = test_support::expected;
using test_support::Capture;

int clock_reads = 0;

std::time_t example_clock()
{
    ++clock_reads;
    return test_support::EXAMPLE_INSTANT;
}

// The example instant less 200 days: in February, standard time in the
// northern zones.
std::time_t winter_clock()
{
    constexpr std::time_t DAY = 86400;
    return test_support::EXAMPLE_INSTANT - 200 * DAY;
}

// A reading far past any year a broken-down time can hold.
std::time_t clock_past_every_year()
{
    return std::numeric_limits<std::time_t>::max();
}

char* no_program_path(const char*)
{
    return nullptr;
}

class Runs : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_reads = 0;
        dir_ = test_support::make_temp_directory("brasken_run_");
    }
    void TearDown() override { test_support::remove_tree(dir_); }

    void put(const std::string& name, const std::string& bytes) { test_support::write_file(at(name), bytes); }

    std::string at(const std::string& name) const { return test_support::join(dir_, name); }

    // ZQX.TPL in the user's settings folder below the test's folder, both
    // readable by all and written by the owner alone; gives the setting
    // that names it.
    std::string lay_settings_template() const
    {
#ifdef _WIN32
        std::string variable = "APPDATA=" + dir_;
        const std::string folder = at("Brasken");
#else
        std::string variable = "HOME=" + dir_;
        const std::string folder = at(".config/brasken");
#endif
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
        test_support::write_file(test_support::join(folder, "ZQX.TPL"), "from the settings folder\n");
        fs::permissions(test_support::join(folder, "ZQX.TPL"),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
        return variable;
    }

    int run(std::vector<std::string> arguments, std::vector<std::string> environment = {})
    {
        arguments.insert(arguments.begin(), "/nowhere/brasken");
        std::vector<char*> argv = test_support::pointers(arguments);
        std::vector<char*> envp = test_support::pointers(environment);
        const driver::Host host{out_,       err_,          envp.data(),     clock_,        local_time_,
                                zone_name_, program_path_, crlf_line_ends_, crlf_allocate_};
        return driver::run(static_cast<int>(arguments.size()), argv.data(), host);
    }

    std::string banner_and(std::string_view rest)
    {
        return std::string(expected::BANNER) + std::string(rest);
    }

    std::string dir_;
    bool crlf_line_ends_ = false;
    driver::ProgramPathFunction program_path_ = no_program_path;
    platform::AllocateFunction crlf_allocate_ = platform::allocate_from_malloc;
    std::time_t (*clock_)() = example_clock;
    bool (*local_time_)(std::time_t, std::tm&) = test_support::utc_time;
    const char* (*zone_name_)(bool) = test_support::utc_zone_name;
    Capture out_;
    Capture err_;
};

TEST_F(Runs, NoTemplateNameShowsUsage)
{
    EXPECT_EQ(run({}), driver::EXIT_USAGE);
    EXPECT_EQ(err_.bytes, banner_and(expected::USAGE_TEXT));
    EXPECT_EQ(out_.writes, 0);
    constexpr std::string_view name_and_release = "\nThe Brasken Generator " BRASKEN_VERSION ",";
    EXPECT_EQ(driver::BANNER.substr(0, name_and_release.size()), name_and_release);
    EXPECT_EQ(driver::BANNER.back(), '\n');
    EXPECT_EQ(driver::BANNER.find('\n', 1), driver::BANNER.size() - 1) << "one line";
}

TEST_F(Runs, MissingTemplateIsNamedInCapitals)
{
    EXPECT_EQ(run({"log/\xe9t\xc3\xa9-Zz?"}), driver::EXIT_NO_TEMPLATE);
    EXPECT_EQ(err_.bytes, banner_and(expected::unable_to_open("LOG/\xe9T\xc3\xa9-ZZ?")));
    EXPECT_EQ(out_.writes, 0);
}

#ifdef __linux__
// A template that opens but cannot be read gives no entry: the kernel
// refuses the first read of a process's memory at address 0.
TEST_F(Runs, UnreadableTemplateWritesNoEntry)
{
    EXPECT_EQ(run({"/proc/self/./mem"}), driver::EXIT_NO_TEMPLATE);
    EXPECT_EQ(err_.bytes, banner_and(expected::unable_to_read("/PROC/SELF/./MEM")));
    EXPECT_EQ(out_.writes, 0);
}

// The template's phase comes before the clock's: a run that fails both
// says what the template did.
TEST_F(Runs, ReadErrorIsReportedBeforeAClockWithoutALocalDate)
{
    clock_ = clock_past_every_year;
    EXPECT_EQ(run({"/proc/self/./mem"}), driver::EXIT_NO_TEMPLATE);
    EXPECT_EQ(err_.bytes, banner_and(expected::unable_to_read("/PROC/SELF/./MEM")));
    EXPECT_EQ(out_.writes, 0);
}
#endif

// Where the program's own path cannot be had, its place is left out as one
// without the template, and the user's settings folder still answers.
TEST_F(Runs, SettingsFolderAnswersWithoutAProgramPath)
{
    const std::string variable = lay_settings_template();
    EXPECT_EQ(run({"ZQX"}, {variable}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "from the settings folder\n");
    EXPECT_EQ(err_.bytes, banner_and(""));
}

TEST_F(Runs, ControlBytesInAMessageShowAsQuestionMarks)
{
    struct Case {
        const char* name;
        const char* shown;
    };
    // Bytes below 32, DEL and the C1 controls as UTF-8 writes them (C2 80
    // to C2 9F, CSI among them) are shown as one "?" each; a C2 before any
    // other byte, letters of UTF-8 or a code page and a lone 9B stay.
    constexpr Case cases[] = {
        {"\x1b]0;owned\x07\x1b[2Jx", "?]0;OWNED??[2JX"},
        {"tab\there\x7f", "TAB?HERE?"},
        {"\x01\x1f \x20", "??  "},
        {"\xc2\x9b"
         "31m\xc2\x80\xc2\x9f",
         "?31M??"},
        {"\xc2\xa0\xc2\x7f\xc2", "\xc2\xa0\xc2?\xc2"},
        {"\xc5\x81\xf3"
         "d\xba \x9b",
         "\xc5\x81\xf3"
         "D\xba \x9b"},
    };
    for (const Case& c : cases) {
        err_.bytes.clear();
        EXPECT_EQ(run({c.name}), driver::EXIT_NO_TEMPLATE) << c.shown;
        EXPECT_EQ(err_.bytes, banner_and(expected::unable_to_open(c.shown))) << c.shown;
    }
}

// A program whose folder is not there (removed while it runs) leaves that
// place out as one without the name: the settings folders still answer.
TEST_F(Runs, SettingsFolderAnswersWhereTheProgramsFolderIsGone)
{
    const std::string variable = lay_settings_template();
    program_path_ = [](const char*) {
        const char gone[] = "/brasken-folder-that-is-not-there/brasken";
        return static_cast<char*>(std::memcpy(std::malloc(sizeof gone), gone, sizeof gone));
    };
    EXPECT_EQ(run({"ZQX"}, {variable}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "from the settings folder\n");
}

TEST_F(Runs, MissingLongNameIsNamedWhole)
{
    const std::string name(3000, 'q');
    EXPECT_EQ(run({name}), driver::EXIT_NO_TEMPLATE);
    EXPECT_EQ(err_.bytes, banner_and(expected::unable_to_open(std::string(3000, 'Q'))));
}

TEST_F(Runs, TheRoad)
{
    put("LOG.TPL", "&a &d-&b-&Y &H:&M &1 &%COMSPEC\r\n");
    EXPECT_EQ(run({at("LOG"), "Finished"}, {"PATH=/bin", "COMSPEC=C:\\COMMAND.COM"}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "Tue 14-Sep-1993 09:05 Finished C:\\COMMAND.COM\n");
    EXPECT_EQ(out_.writes, 1);
    EXPECT_EQ(err_.bytes, banner_and(""));
}

TEST_F(Runs, EnvironmentNamesAreComparedAsTheSystemDoes)
{
    put("E.TPL", "[&%lower ]");
    EXPECT_EQ(run({at("E")}, {"lower=x"}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, platform::ENVIRONMENT_NAMES_IGNORE_CASE ? "[x ]" : "[ ]");
}

TEST_F(Runs, OneInstantForEveryMacro)
{
    put("T.TPL", "&S &S %S %X");
    EXPECT_EQ(run({at("T")}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "07 07 07 09:05:07");
    EXPECT_EQ(clock_reads, 1);
}

// The zone name of %Z is the one the host names for the kind of time its
// conversion gave: daylight in September, standard in February.
TEST_F(Runs, ZoneNamesAreTheHostsForTheTimeOfTheInstant)
{
    put("Z.TPL", "[%Z]");
    local_time_ = test_support::summer_daylight_time;
    zone_name_ = test_support::summer_daylight_zone_name;
    clock_ = winter_clock;
    ASSERT_EQ(run({at("Z")}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "[AAA]");
    out_.bytes.clear();
    clock_ = example_clock;
    ASSERT_EQ(run({at("Z")}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "[BBB]");
}

TEST_F(Runs, EmptyTemplateWritesNothing)
{
    put("EMPTY.TPL", "");
    EXPECT_EQ(run({at("EMPTY")}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "");
    EXPECT_EQ(err_.bytes, banner_and(""));
}

TEST_F(Runs, LongRenderingIsWrittenWhole)
{
    // 2,000 characters of format text render as 24,000.
    std::string conversions;
    for (int i = 0; i < 1000; ++i)
        conversions += "%c";
    put("LONG.TPL", "&%X\n");
    EXPECT_EQ(run({at("LONG")}, {"X=" + conversions}), driver::EXIT_OK);
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "Tue Sep 14 09:05:07 1993";
    EXPECT_EQ(out_.bytes, expected + "\n");
    EXPECT_EQ(out_.writes, 1);
}

TEST_F(Runs, RenderingsAroundTheFirstBuffersRoomAreWhole)
{
    // The first rendering has room for twice the format text's length L and
    // 79 more characters. %c adds 22 characters, so these texts render to
    // 2L + 78, 2L + 79 (that room exactly) and 2L + 80 characters.
    const std::string four =
        "Tue Sep 14 09:05:07 1993Tue Sep 14 09:05:07 1993"
        "Tue Sep 14 09:05:07 1993Tue Sep 14 09:05:07 1993";
    struct Fit {
        const char* format;
        std::string expected;
        std::size_t beyond_twice;  // characters beyond twice the format text
    };
    const Fit cases[] = {
        {"%c%c%c%cxx", four + "xx", 78}, {"%c%c%c%cx", four + "x", 79}, {"%c%c%c%c", four, 80}};
    for (const Fit& c : cases) {
        ASSERT_EQ(c.expected.size(), 2 * std::string(c.format).size() + c.beyond_twice);
        put("FIT.TPL", c.format);
        out_.bytes.clear();
        ASSERT_EQ(run({at("FIT")}), driver::EXIT_OK);
        EXPECT_EQ(out_.bytes, c.expected) << c.format;
    }
}

TEST_F(Runs, CrlfLineEndsGoOutWholeInOneWrite)
{
    // A CR brought in by a parameter stays, and its LF still gets one; the
    // 1,000 rendered lines show that a long entry is converted whole.
    crlf_line_ends_ = true;
    put("CRLF.TPL", "&1\n&2\n\n");
    std::string many;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        many += "%c\n";
        expected += "Tue Sep 14 09:05:07 1993\r\n";
    }
    EXPECT_EQ(run({at("CRLF"), "one\r\nx", many}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "one\r\r\nx\r\n" + expected + "\r\n\r\n");
    EXPECT_EQ(out_.writes, 1);
    EXPECT_EQ(err_.bytes, banner_and("")) << "standard error is converted where it is written";
}

void* refuse_storage(std::size_t)
{
    return nullptr;
}

// The entry's CR LF copy refused is memory run out for the output, before
// anything is written: not a failed write.
TEST_F(Runs, RefusedCrlfCopyIsAnOutputMemoryError)
{
    crlf_line_ends_ = true;
    crlf_allocate_ = refuse_storage;
    put("LOG.TPL", "entry\n");
    EXPECT_EQ(run({at("LOG")}), driver::EXIT_NO_MEMORY);
    EXPECT_EQ(out_.writes, 0);
    EXPECT_EQ(err_.bytes, banner_and(expected::OUTPUT_MEMORY_MESSAGE));
}

TEST_F(Runs, WriteFailureIsReported)
{
    put("LOG.TPL", "entry\n");
    out_.accept_writes = false;
    EXPECT_EQ(run({at("LOG")}), driver::EXIT_WRITE_ERROR);
    EXPECT_EQ(err_.bytes, banner_and(expected::WRITE_ERROR_MESSAGE));
}

TEST_F(Runs, CloseFailureIsReported)
{
    put("LOG.TPL", "entry\n");
    out_.accept_close = false;
    EXPECT_EQ(run({at("LOG")}), driver::EXIT_WRITE_ERROR);
    EXPECT_EQ(err_.bytes, banner_and(expected::WRITE_ERROR_MESSAGE));
}

TEST_F(Runs, ParametersBeyondTheNinthAreIgnored)
{
    put("P.TPL", "&1 &9 &10");
    EXPECT_EQ(run({at("P"), "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "a i a0");
}

#ifndef _WIN32
// The last second a broken-down time holds, 31 December of the year
// 2147485547 at 23:59:59 UTC: the year in full. (The Windows C runtime
// converts no instant past the year 3000.)
std::time_t clock_at_the_last_year()
{
    return 67768036191676799;
}

TEST_F(Runs, LastYearAClockReadingHoldsIsWrittenInFull)
{
    put("LOG.TPL", "&Y &H:&M:&S\n");
    clock_ = clock_at_the_last_year;
    EXPECT_EQ(run({at("LOG")}), driver::EXIT_OK);
    EXPECT_EQ(out_.bytes, "2147485547 23:59:59\n");
}
#endif

TEST_F(Runs, ClockWithoutALocalDateWritesNoEntry)
{
    put("LOG.TPL", "&Y &b &d\n");
    clock_ = clock_past_every_year;
    EXPECT_EQ(run({at("LOG")}), driver::EXIT_NO_CLOCK);
    EXPECT_EQ(out_.writes, 0);
    EXPECT_EQ(err_.bytes, banner_and(expected::CLOCK_MESSAGE));
}

}  // namespace
