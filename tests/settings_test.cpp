// The built program's last place to look for a template: the settings
// folders of the user and of the system, after every other place, for a
// bare name only, and only those that nobody else can change.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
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
    // In the row's own tree, "PATH [MODE [OWNER[:GROUP] [ACL]]]": a file
    // holding its own path and a line end, or a folder where PATH ends with
    // "/"; MODE in octal (0644 for a file, 0755 for a folder where none is
    // given); OWNER and GROUP "user" (the run's, where it runs as a user
    // without privileges), "other" or "root" (where none is given); ACL
    // "+u:WHO" or "+g:WHO", an access ACL that lets that user or group
    // write, or "+d:WHO", a default ACL that lets that user write what is
    // made in the folder. "PATH>TARGET [OWNER]" is a link. The tree is the
    // run's root: etc/brasken is then the system's settings folder, and
    // its etc/passwd and etc/group those of test_support::lay_accounts.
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
    // Lines added to the tree's etc/passwd and etc/group.
    const char* passwd_more = "";
    const char* group_more = "";
    bool unknown_user = false;  // the accounts files hold root alone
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

// The bytes of an access or default ACL that lets `who` (a user, or a
// group where `group`) write, besides what `mode` grants the owner, the
// group and others: a version, then entries of a tag, permissions and an
// id, little-endian, in the order of their tags.
std::string acl_letting_write(unsigned mode, bool group, long who)
{
    std::string bytes("\x02\x00\x00\x00", 4);
    auto entry = [&](unsigned tag, unsigned permissions, unsigned long id) {
        for (unsigned long value : {static_cast<unsigned long>(tag), static_cast<unsigned long>(permissions)})
            bytes.append({static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)});
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(id >> shift & 0xff));
    };
    constexpr unsigned long NO_ID = 0xffffffff;
    entry(0x01, mode >> 6 & 7, NO_ID);  // the owner
    if (!group)
        entry(0x02, 7, static_cast<unsigned long>(who));
    entry(0x04, mode >> 3 & 7, NO_ID);  // the owning group
    if (group)
        entry(0x08, 7, static_cast<unsigned long>(who));
    entry(0x10, 7, NO_ID);         // the mask
    entry(0x20, mode & 7, NO_ID);  // others
    return bytes;
}

// Lays out `row` in `tree`, the program file `image` in prog/, every mode,
// owner and ACL set as the row says.
void lay_out(const SettingsRow& row, const std::string& tree, const std::string& image)
{
    for (const char* folder : {"cur", "prog"})
        std::filesystem::create_directories(tree + folder);
    write_file(tree + "prog/brasken", image);
    ASSERT_EQ(chmod((tree + "prog/brasken").c_str(), 0755), 0);
    test_support::lay_accounts(tree);
    if (row.unknown_user) {
        write_file(tree + "etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
        write_file(tree + "etc/group", "root:x:0:\n");
    }
    write_file(tree + "etc/passwd", read_file(tree + "etc/passwd") + row.passwd_more);
    write_file(tree + "etc/group", read_file(tree + "etc/group") + row.group_more);
    for (const std::string& entry : row.entries) {
        char path[256] = "";
        char owner[32] = "";
        char acl[32] = "";
        const std::size_t arrow = entry.find('>');
        if (arrow != std::string::npos) {
            char target[256] = "";
            const int words = std::sscanf(entry.c_str() + arrow + 1, "%255s %31s", target, owner);
            const std::string at = tree + entry.substr(0, arrow);
            std::filesystem::create_directories(std::filesystem::path(at).parent_path());
            std::filesystem::create_symlink(target, at);
            const long user = words >= 2 ? id_of(owner) : 0;
            ASSERT_EQ(lchown(at.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << entry;
            continue;
        }
        unsigned mode = 0;
        const int words = std::sscanf(entry.c_str(), "%255s %o %31s %31s", path, &mode, owner, acl);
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
        if (words >= 4) {
            const std::string kind(acl, 3);
            const std::string bytes = acl_letting_write(mode, kind == "+g:", id_of(acl + 3));
            const char* attribute = kind == "+d:" ? "system.posix_acl_default" : "system.posix_acl_access";
            ASSERT_EQ(setxattr(at.c_str(), attribute, bytes.data(), bytes.size(), 0), 0) << entry;
        }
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
        {"the settings folder before another case here",
         {"cur/Logbook.tpl", user_template},
         {home},
         "LOGBOOK",
         user_template.c_str()},
        {"the settings folder before another case beside the program",
         {"prog/logbook.TPL", user_template},
         {home},
         "LOGBOOK",
         user_template.c_str()},
        {"another case here where no settings folder holds the name",
         {"cur/Logbook.tpl", user_folder + "OTHER.TPL"},
         {home},
         "LOGBOOK",
         "cur/Logbook.tpl"},
        {"a folder named LOGBOOK.TPL beside the program keeps the settings folders from being searched",
         {"prog/LOGBOOK.TPL/", user_template},
         {home},
         "LOGBOOK",
         nullptr},
        {"a file where the user's settings folder would be: /etc/brasken after it",
         {"home/.config/brasken", "etc/brasken/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         "etc/brasken/LOGBOOK.TPL"},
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
        {"a folder others can change ends a run that another case here would answer",
         {"cur/Logbook.tpl", user_folder + " 0777", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken"},
        {"a folder of the user's settings folder's way that others can change",
         {"home/.config/ 0777", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config"},
        {"the settings folder itself sticky and writable by others",
         {user_folder + " 01777", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken"},
        {"an ACL that lets another user write the template",
         {user_template + " 0644 root +u:other"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken/LOGBOOK.TPL"},
        {"an ACL that lets another user write the folder",
         {user_folder + " 0755 root +u:other", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken"},
        {"an ACL that lets another user write a folder above it",
         {"home/.config/ 0755 root +u:other", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config"},
        {"an ACL that lets another group write the template",
         {user_template + " 0644 root +g:other"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken/LOGBOOK.TPL"},
        {"a default ACL that lets another user write what is made below",
         {"home/.config/ 0755 root +d:other", user_template},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken"},
        {"a link's target in a folder others can write",
         {"shared/ 0777", "shared/LOGBOOK.TPL", user_folder + "LOGBOOK.TPL>/shared/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/shared"},
        {"a relative link's target in a folder others can write",
         {"home/shared/ 0777", "home/shared/LOGBOOK.TPL",
          user_folder + "LOGBOOK.TPL>../../shared/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/shared"},
        {"a settings folder that is a link, its template's link climbing from where it leads",
         {"real/cfg/", "real/open/ 0777", "real/open/LOGBOOK.TPL", "home/.config/brasken>/real/cfg",
          "real/cfg/LOGBOOK.TPL>../open/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/real/open"},
        {"a . on the way is passed",
         {user_template},
         {"HOME={root}/./home"},
         "LOGBOOK",
         user_template.c_str()},
        {"a folder of two letters on the way named as it is",
         {"hm/.config/ 0777", "hm/.config/brasken/LOGBOOK.TPL"},
         {"HOME={root}/hm"},
         "LOGBOOK",
         nullptr,
         "{root}/hm/.config"},
        {"a link into a folder that is not there is passed by, on to /etc/brasken",
         {user_folder + "LOGBOOK.TPL>/missing/LOGBOOK.TPL", "etc/brasken/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         "etc/brasken/LOGBOOK.TPL"},
        {"another user's link in the settings folder, which only the user and root can write",
         {"real/LOGBOOK.TPL", user_folder + "LOGBOOK.TPL>/real/LOGBOOK.TPL other"},
         {home},
         "LOGBOOK",
         "real/LOGBOOK.TPL"},
        {"another user's link in a sticky folder on the way",
         {"sticky/ 01777", "sticky/config>/home/.config other", user_template},
         {"XDG_CONFIG_HOME={root}/sticky/config"},
         "LOGBOOK",
         nullptr,
         "{root}/sticky/config"},
        {"root's link in a sticky folder on the way",
         {"sticky/ 01777", "sticky/config>/home/.config", user_template},
         {"XDG_CONFIG_HOME={root}/sticky/config"},
         "LOGBOOK",
         user_template.c_str()},
        {"control bytes in the path named shown as ?",
         {"h\x1b[2Jome/.config/brasken/ 0777", "h\x1b[2Jome/.config/brasken/LOGBOOK.TPL"},
         {"HOME={root}/h\x1b[2Jome"},
         "LOGBOOK",
         nullptr,
         "{root}/h?[2Jome/.config/brasken"},
        {"a file the kernel makes up, root's as it shows",
         {user_folder + "LOGBOOK.TPL>/proc/1/cmdline"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/proc/1/cmdline"},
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
        {"the user's template through a link into the user's own dotfiles",
         {"home/dotfiles/ 0755 user", "home/dotfiles/LOGBOOK.TPL 0644 user", user_folder + " 0755 user",
          user_template + ">../../dotfiles/LOGBOOK.TPL user"},
         {home},
         "LOGBOOK",
         "home/dotfiles/LOGBOOK.TPL",
         nullptr,
         true},
        {"the user's own link in a sticky folder on the way",
         {"sticky/ 01777", "sticky/config>/home/.config user", user_template + " 0644 user"},
         {"XDG_CONFIG_HOME={root}/sticky/config"},
         "LOGBOOK",
         user_template.c_str(),
         nullptr,
         true},
        {"the user's own folders below a sticky one, as below /tmp",
         {"sticky/ 01777", "sticky/home/ 0755 user", "sticky/home/.config/brasken/LOGBOOK.TPL 0644 user"},
         {"HOME={root}/sticky/home"},
         "LOGBOOK",
         "sticky/home/.config/brasken/LOGBOOK.TPL",
         nullptr,
         true},
        {"an ACL entry of the user's own",
         {user_folder + " 0755 user", user_template + " 0644 user +u:user"},
         {home},
         "LOGBOOK",
         user_template.c_str(),
         nullptr,
         true},
        {"a group the user shares as primary group with another user",
         {user_folder + " 0775 user", user_template + " 0644 user"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken",
         true,
         false,
         "shared:x:54323:54321::/:/bin/sh\n"},
        {"a group that lists another member",
         {user_folder + " 0775 user", user_template + " 0644 user"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken",
         true,
         false,
         "",
         "brasken-test:x:54321:other\n"},
        {"a group the accounts files do not know, as one of a directory service",
         {user_folder + " 0775 user", user_template + " 0644 user"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken",
         true,
         false,
         "",
         "",
         true},
        {"a template the user may not read ends the search before /etc/brasken",
         {user_template + " 0600", "etc/brasken/LOGBOOK.TPL"},
         {home},
         "LOGBOOK",
         nullptr,
         nullptr,
         true},
        {"a user's template writable by others",
         {user_folder + " 0755 user", user_template + " 0666 user"},
         {home},
         "LOGBOOK",
         nullptr,
         "{root}/home/.config/brasken/LOGBOOK.TPL",
         true},
    };
    // Links as many as a path may follow, and one more.
    std::vector<SettingsRow> chains;
    for (int links : {40, 41}) {
        SettingsRow row{links == 40 ? "a chain of 40 links" : "a chain of 41 links, taken for a loop",
                        {"real/LOGBOOK.TPL", user_folder},
                        {home},
                        "LOGBOOK",
                        links == 40 ? "real/LOGBOOK.TPL" : nullptr};
        // The template is the first link, each in chain/ leads to the next.
        for (int link = 2; link <= links; ++link)
            row.entries.push_back("chain/" + std::to_string(link) + ">" +
                                  (link == links ? "/real/LOGBOOK.TPL" : std::to_string(link + 1)));
        row.entries.push_back(user_template + ">/chain/2");
        chains.push_back(row);
    }
    // The trees must let the user without privileges in.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    const std::string image = read_file(program());
    int index = 0;
    std::vector<SettingsRow> all(std::begin(rows), std::end(rows));
    all.insert(all.end(), chains.begin(), chains.end());
    for (const SettingsRow& row : all) {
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
