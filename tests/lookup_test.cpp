// Building the template's candidate paths, comparing names in any case,
// making paths absolute, and opening the first candidate that opens.
#include "driver/lookup.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/full_path.h"
#include "support/files.h"

namespace {

// Checks how a template name turns into paths to try, and which of those paths is opened. The
// string functions run first on tables of inputs and expected results, for both separators and
// without touching the disk. The fixture then creates real directories, moves the process into one
// of them and passes the other to open_template as the program's directory. A test there writes
// its files, looks a name up and compares the text read back, so the text shows which candidate
// won.
std::string candidate(const std::string& program_path, char separator, const std::string& name)
{
    std::size_t size = driver::directory_length(program_path.c_str(), separator);
    return driver::make_candidate(program_path.c_str(), size, name.c_str()).get();
}

// An empty program path must give `first`, the name tried by itself; the real program path must
// give `second`, the name behind the program's directory.
struct CandidateCase {
    const char* program;
    char separator;
    const char* name;
    const char* first;
    const char* second;
};

TEST(Lookup, Candidates)
{
    constexpr CandidateCase cases[] = {
        {"C:\\UTIL\\BRASKEN.EXE", '\\', "LOG", "LOG.TPL", "C:\\UTIL\\LOG.TPL"},
        {"C:\\UTIL.V2\\BRASKEN.EXE", '\\', "LOG", "LOG.TPL", "C:\\UTIL.V2\\LOG"},
        {"C:\\UTIL\\BRASKEN.EXE", '\\', "..\\LOG", "..\\LOG", "C:\\UTIL\\..\\LOG"},
        {"C:\\UTIL\\BRASKEN.EXE", '\\', "LOG.TXT", "LOG.TXT", "C:\\UTIL\\LOG.TXT"},
        {"C:\\UTIL\\BRASKEN.EXE", '\\', "LOG.", "LOG.", "C:\\UTIL\\LOG."},
        {"/usr/local/bin/brasken", '/', "log", "log.TPL", "/usr/local/bin/log.TPL"},
        {"/opt/brasken-1.0/brasken", '/', "log", "log.TPL", "/opt/brasken-1.0/log"},
        {"/usr/bin/brasken", '/', "../log", "../log", "/usr/bin/../log"},
        {"/usr/bin/brasken", '/', "/?", "/?.TPL", "/usr/bin//?.TPL"},
        {"/brasken", '/', "t", "t.TPL", "/t.TPL"},
    };
    for (const CandidateCase& c : cases) {
        EXPECT_EQ(candidate("", c.separator, c.name), c.first) << c.name;
        EXPECT_EQ(candidate(c.program, c.separator, c.name), c.second) << c.program;
    }
    // With no separator there is no directory part, so nothing is put in front of the name.
    EXPECT_EQ(driver::directory_length("brasken", '/'), 0u);
    // A name this long would show a fixed-size buffer by a cut or missing ending.
    const std::string long_name(5000, 'n');
    EXPECT_EQ(candidate("/bin/brasken", '/', long_name), "/bin/" + long_name + ".TPL");
}

TEST(Lookup, NamesMatchWithOnlyTheLettersInAnyCase)
{
    // Every pair of one-byte names: only A to Z and a to z meet their other
    // case; `_`, `@`, `[`, DEL and the bytes 128 to 255 match only themselves.
    auto letter = [](int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Zero is left out because it would end the string and make the name empty.
    for (int x = 1; x < 256; ++x) {
        for (int y = 1; y < 256; ++y) {
            const char a[] = {static_cast<char>(x), '\0'};
            const char b[] = {static_cast<char>(y), '\0'};
            // Cases of a letter differ in one bit: A is 0x41 and a is 0x61. The letter tests are
            // needed because @ (0x40) and ` (0x60) differ by that bit too.
            const bool expected = x == y || (letter(x) && letter(y) && (x ^ y) == 0x20);
            ASSERT_EQ(driver::same_name_ignoring_case(a, b), expected) << x << " " << y;
        }
    }
    EXPECT_TRUE(driver::same_name_ignoring_case("Log.Tpl", "lOG.tPL"));
    EXPECT_TRUE(driver::same_name_ignoring_case("", ""));
    // A name that is only the start of the other must not match, whichever of the two comes first.
    EXPECT_FALSE(driver::same_name_ignoring_case("LOG", "LOG.TPL"));
    EXPECT_FALSE(driver::same_name_ignoring_case("LOG.TPL", "LOG"));
    EXPECT_FALSE(driver::same_name_ignoring_case("caf\xc9", "caf\xe9"));
}

struct FullPathCase {
    const char* current;
    const char* path;
    char separator;
    const char* expected;
};

TEST(FullPath, ResolvesDotsAgainstTheCurrentDirectory)
{
    // A .. at the root stays there: from /home/user, two of the three in ../../../brasken reach /
    // and the third changes nothing.
    constexpr FullPathCase cases[] = {
        {"/home/user", "bin/brasken", '/', "/home/user/bin/brasken"},
        {"/home/user", "./bin/./brasken", '/', "/home/user/bin/brasken"},
        {"/home/user", "../tools/brasken", '/', "/home/tools/brasken"},
        {"/home/user", "../../../brasken", '/', "/brasken"},
        {"/home/user", "/opt/x/../brasken", '/', "/opt/brasken"},
        {"/", "brasken", '/', "/brasken"},
        {"/a//b/", "c", '/', "/a/b/c"},
        {"\\UTIL", "..\\TOOLS\\BRASKEN.EXE", '\\', "\\TOOLS\\BRASKEN.EXE"},
    };
    for (const FullPathCase& c : cases) {
        char* resolved = platform::resolve_full_path(c.current, c.path, c.separator);
        ASSERT_NE(resolved, nullptr) << c.path;
        EXPECT_STREQ(resolved, c.expected) << c.path;
        // The result is the caller's to release, with free rather than delete.
        std::free(resolved);
    }
    // An empty path, or a current directory that does not start at the root, yields null instead
    // of a guess.
    EXPECT_EQ(platform::resolve_full_path("/home", "", '/'), nullptr);
    EXPECT_EQ(platform::resolve_full_path("relative", "x", '/'), nullptr);
}

// A directory of its own, with no dot in its path, as the current one,
// and a program directory beside it.
class LookupFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A dot in this root would stop .TPL from being added to names behind the program
        // directory, and ONLY would no longer find ONLY.TPL.
        root_ = test_support::make_temp_directory("brasken_lookup_");
        std::filesystem::create_directory(path("here"));
        std::filesystem::create_directory(path("prog"));
        // No file is made under this name; the tests need just its directory part.
        program_ = path("prog", "brasken");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path("here"));
    }
    void TearDown() override
    {
        // The working directory belongs to the whole process, so it is put back before the tree
        // that contains it is removed.
        std::filesystem::current_path(previous_);
        test_support::remove_tree(root_);
    }

    std::string path(const std::string& directory, const std::string& name = "") const
    {
        const std::string d = test_support::join(root_, directory);
        return name.empty() ? d : test_support::join(d, name);
    }

    // What the template opened under `name` holds, or "(none)".
    std::string open_and_read(const std::string& name)
    {
        driver::TemplateFile file;
        const driver::LookupResult found =
            driver::open_template(file, name.c_str(), program_.c_str(), program_path, no_environment);
        if (found.outcome != driver::Lookup::opened)
            return "(none)";
        std::string text;
        // The end marker is compared before the value is narrowed to char, where it could look
        // like an ordinary byte.
        for (translate::Character c; (c = file.stream().get()) != translate::END_OF_INPUT;)
            text += static_cast<char>(c);
        return text;
    }

    // Stands in for the platform's search for the program: it hands back a malloc copy of its
    // argument, so the test's own path decides the second candidate.
    static char* program_path(const char* argument_zero)
    {
        char* copy = static_cast<char*>(std::malloc(std::strlen(argument_zero) + 1));
        return std::strcpy(copy, argument_zero);
    }

    // A list holding just its terminating null, so the lookup gets no variables from the test's
    // real environment.
    static constexpr char* const no_environment[] = {nullptr};

    std::string root_;
    std::string program_;
    std::filesystem::path previous_;
};

TEST_F(LookupFiles, FirstCandidateWinsThenProgramDirectory)
{
    test_support::write_file(path("here", "LOG.TPL"), "here");
    test_support::write_file(path("prog", "LOG.TPL"), "prog");
    test_support::write_file(path("prog", "ONLY.TPL"), "only");
    EXPECT_EQ(open_and_read("LOG"), "here");
    // The absolute name passes over the LOG.TPL in the current directory, which won on the line
    // before.
    EXPECT_EQ(open_and_read(path("prog", "LOG")), "prog");
    EXPECT_EQ(open_and_read("ONLY"), "only");
    EXPECT_EQ(open_and_read("../here/LOG.TPL"), "here");
    EXPECT_EQ(open_and_read("MISSING"), "(none)");
}

TEST_F(LookupFiles, DirectoriesDoNotOpenAndTheLookupGoesOn)
{
    // The directory bears the exact name of the first candidate, so reading "prog" proves that the
    // lookup moved on to the second.
    std::filesystem::create_directory(path("here", "DIR.TPL"));
    test_support::write_file(path("prog", "DIR.TPL"), "prog");
    EXPECT_EQ(open_and_read("DIR"), "prog");
    EXPECT_EQ(open_and_read(path("here")), "(none)");
}

TEST_F(LookupFiles, NoProgramPathMeansNoSecondCandidate)
{
    test_support::write_file(path("prog", "LOG.TPL"), "prog");
    driver::TemplateFile file;
    // Called directly because open_and_read always supplies a program path. LOG.TPL does exist in
    // the program directory, so finding it would mean that a second candidate was tried.
    const driver::LookupResult found = driver::open_template(
        file, "LOG", "", [](const char*) -> char* { return nullptr; }, no_environment);
    EXPECT_EQ(found.outcome, driver::Lookup::not_found);
    EXPECT_EQ(found.path, nullptr);
}

}  // namespace
