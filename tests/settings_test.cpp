// The built program's last place to look for a template: the settings
// folders of the user and of the system, after every other place, for a
// bare name only, and only those that nobody else can change.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/program.h"

namespace {

using test_support::expect_outcome;
using test_support::Invocation;
using test_support::Program;
using test_support::read_file;
using test_support::write_file;

namespace expected = test_support::expected;

const std::string BANNER(expected::BANNER);

// A user and a group of neither the run nor root, for folders and files
// that others own.
constexpr long OTHER_ID = test_support::UNPRIVILEGED_ID + 1;

struct SettingsRow {
    const char* why;
    // In the row's own tree, "PATH [MODE [OWNER[:GROUP]]]": a file holding
    // its own path and a line end, or a folder where PATH ends with "/";
    // MODE in octal (0644 for a file, 0755 for a folder where none is
    // given); OWNER and GROUP "user" (the run's, where it runs as a user
    // without privileges), "other" or "root" (where none is given). The
    // tree is the run's root where it has one of its own: etc/brasken is
    // then the system's settings folder.
    std::vector<std::string> entries;
    // The run's environment besides TZ and PATH, "{root}" standing for the
    // tree as the run sees it.
    std::vector<std::string> environment;
    const char* name;  // typed in cur/
    // The entry whose file the run writes; null where it ends with status 3.
    const char* opened;
    // Where it ends with status 3, the path that others can change, with
    // "{root}"; null for "Unable to open" alone.
    const char* changeable = nullptr;
    bool as_user = false;       // run as a user without privileges
    bool input_closed = false;  // started with standard input closed
};

std::string with_root(std::string text, const std::string& root)
{
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;)
        text.replace(at, 6, root);
    return text;
}

// The ids an OWNER or GROUP word stands for.
long id_of(const std::string& word)
{
    if (word == "user")
        return test_support::UNPRIVILEGED_ID;
    return word == "other" ? OTHER_ID : 0;
}

// Lays out `row` in `tree`, the program file `image` in prog/, every mode
// and owner set as the row says.
void lay_out(const SettingsRow& row, const std::string& tree, const std::string& image)
{
    for (const char* folder : {"cur", "prog"})
        std::filesystem::create_directories(tree + folder);
    write_file(tree + "prog/brasken", image);
    ASSERT_EQ(chmod((tree + "prog/brasken").c_str(), 0755), 0);
    for (const std::string& entry : row.entries) {
        char path[256] = "";
        char owner[32] = "";
        unsigned mode = 0;
        const int words = std::sscanf(entry.c_str(), "%255s %o %31s", path, &mode, owner);
        const std::string name(path);
        const bool folder = name.back() == '/';
        const std::string at = tree + name;
        if (folder) {
            std::filesystem::create_directories(at);
        } else {
            std::filesystem::create_directories(std::filesystem::path(at).parent_path());
            write_file(at, name + "\n");
        }
        ASSERT_EQ(chmod(at.c_str(), words >= 2 ? mode : folder ? 0755 : 0644), 0) << entry;
        const std::string owners = words >= 3 ? owner : "root";
        const std::size_t colon = owners.find(':');
        const long user = id_of(owners.substr(0, colon));
        const long group =
            id_of(colon == std::string::npos ? owners.substr(0, colon) : owners.substr(colon + 1));
        ASSERT_EQ(chown(at.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(group)), 0) << entry;
    }
}

// The rows, each in a tree of its own that is the run's root, so that the
// system's settings folder is the row's etc/brasken.
TEST_F(Program, SettingsFoldersAnswerABareNameNothingElseHolds)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a root of its own for each run, with its own /etc/brasken, needs root's privilege";
    const std::string home = "HOME={root}/home";
    const std::string user_folder = "home/.config/brasken/";
    const std::string user_template = user_folder + "LOGBOOK.TPL";
    const SettingsRow rows[] = {
        {"XDG_CONFIG_HOME's folder before HOME's",
         {"xdg/brasken/LOGBOOK.TPL", user_template},
         {"XDG_CONFIG_HOME={root}/xdg", home},
         "LOGBOOK",
         "xdg/brasken/LOGBOOK.TPL"},
        {"HOME's .config where XDG_CONFIG_HOME is unset",
         {user_template},
         {home},
         "LOGBOOK",
         user_template.c_str()},
        {"HOME's .config where XDG_CONFIG_HOME is empty",
         {user_template},
         {"XDG_CONFIG_HOME=", home},
         "LOGBOOK",
         user_template.c_str()},
        {"HOME's .config where XDG_CONFIG_HOME is relative",
         {"cur/xdg/brasken/LOGBOOK.TPL", user_template},
         {"XDG_CONFIG_HOME=xdg", home},
         "LOGBOOK",
         user_template.c_str()},
        {"XDG_CONFIG_HOME's folder missing: HOME's is not searched",
         {user_template},
         {"XDG_CONFIG_HOME={root}/xdg", home},
         "LOGBOOK",
         nullptr},
        {"XDG_CONFIG_HOME's folder without the template: /etc/brasken after it",
         {"xdg/brasken/OTHER.TPL", "etc/brasken/LOGBOOK.TPL"},
         {"XDG_CONFIG_HOME={root}/xdg", home},
         "LOGBOOK",
         "etc/brasken/LOGBOOK.TPL"},
        {"HOME unset: no user's folder", {user_template}, {}, "LOGBOOK", nullptr},
        {"HOME relative: no user's folder",
         {"cur/home/.config/brasken/LOGBOOK.TPL"},
         {"HOME=home"},
         "LOGBOOK",
         nullptr},
        {"/etc/brasken last", {"etc/brasken/LOGBOOK.TPL"}, {home}, "LOGBOOK", "etc/brasken/LOGBOOK.TPL"},
        {"the user's folder before /etc/brasken",
         {user_template, "etc/brasken/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         user_template.c_str()},
        {"standard input closed, so that the folder may be looked at through descriptor 0",
         {user_template},
         {home},
         "LOGBOOK",
         user_template.c_str(),
         nullptr,
         false,
         true},
        {"the current folder still first",
         {"cur/LOGBOOK.TPL", user_template},
         {home},
         "LOGBOOK",
         "cur/LOGBOOK.TPL"},
        {"beside the program before the settings folders",
         {"prog/LOGBOOK.TPL", user_template},
         {home},
         "LOGBOOK",
         "prog/LOGBOOK.TPL"},
        {"another case in a settings folder",
         {user_folder + "JOB.TPL"},
         {home},
         "job",
         "home/.config/brasken/JOB.TPL"},
        {"an extension of its own taken as it stands",
         {user_folder + "LOGBOOK.TXT", user_folder + "LOGBOOK.TXT.TPL"},
         {home},
         "LOGBOOK.TXT",
         "home/.config/brasken/LOGBOOK.TXT"},
        {"a name with a folder is not searched there",
         {user_folder + "sub/LOGBOOK.TPL"},
         {home},
         "sub/LOGBOOK",
         nullptr},
        {"./ is a folder too", {user_template}, {home}, "./LOGBOOK", nullptr},
        {"a folder named LOGBOOK.TPL here keeps the settings folders from being searched",
         {"cur/LOGBOOK.TPL/", user_template},
         {home},
         "LOGBOOK",
         nullptr},
        {"a folder named LOGBOOK.TPL in the user's folder ends the search before /etc/brasken",
         {user_template + "/", "etc/brasken/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         nullptr},
        // Whose the folders and templates are, the run as root.
        {"a folder of another user",
         {user_folder + " 0755 other", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken"},
        {"a folder writable by another group",
         {user_folder + " 0775 root:other", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken"},
        {"a template writable by others",
         {user_template + " 0666"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken/LOGBOOK.TPL"},
        {"a template of another user, found in another case",
         {user_folder + "Logbook.tpl 0644 other"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken/Logbook.tpl"},
        {"a folder others can change ends the search before /etc/brasken",
         {user_folder + " 0777", "etc/brasken/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken"},
        // The same, the run as a user without privileges, whose own
        // private group may write.
        {"the user's own folder and template, writable by the user's group",
         {user_folder + " 0775 user", user_template + " 0664 user"},
         {home},
         "LOGBOOK",
         user_template.c_str(),
         nullptr,
         true},
        {"a root-owned /etc/brasken, for a user",
         {"etc/brasken/ 0755", "etc/brasken/LOGBOOK.TPL 0644"},
         {home},
         "LOGBOOK",
         "etc/brasken/LOGBOOK.TPL",
         nullptr,
         true},
        {"a user's folder owned by another user",
         {user_folder + " 0755 other", user_template + " 0644 user"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken",
         true},
        {"a user's folder writable by another group",
         {user_folder + " 0775 user:other", user_template + " 0644 user"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken",
         true},
        {"a user's template writable by others",
         {user_folder + " 0755 user", user_template + " 0666 user"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken/LOGBOOK.TPL",
         true},
    };
    // The trees must let the user without privileges in.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    const std::string image = read_file(program());
    int index = 0;
    for (const SettingsRow& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string tree = root_ + "/settings/" + std::to_string(index++) + "/";
        lay_out(row, tree, image);
        std::vector<std::string> environment;
        for (const std::string& setting : row.environment)
            environment.push_back(with_root(setting, ""));
        Invocation i = test_support::in_own_root(invocation({row.name}, environment), tree);
        i.arguments[0] = "/prog/brasken";
        i.directory = "/cur";
        if (row.as_user)
            i.user = test_support::UNPRIVILEGED_ID;
        i.input_closed = row.input_closed;
        const test_support::Outcome o = test_support::run_child(i);
        if (o.status == test_support::NO_NAMESPACE)
            GTEST_SKIP() << "no mount namespace of the run's own can be made here";
        const std::string capitals = expected::in_capitals(row.name);
        if (row.opened != nullptr)
            expect_outcome(o, 0, std::string(row.opened) + "\n", BANNER);
        else if (row.changeable != nullptr)
            expect_outcome(o, 3, "",
                           BANNER + expected::changeable_by_others(capitals, with_root(row.changeable, "")));
        else
            expect_outcome(o, 3, "", BANNER + expected::unable_to_open(capitals));
    }
}

}  // namespace
