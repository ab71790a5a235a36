// The ownership rule of the settings folders, case by case: who owns a
// file or folder and who else may write it; what an access ACL's extended
// attribute lets others write, its mask applied, and that an attribute
// that cannot be read counts as letting them; and when a group is the
// user's private one, as the passwd and group files tell it.
#include "platform/ownership.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::AclWrites;
using platform::EffectiveIds;
using platform::Standing;

constexpr std::uint32_t ROOT = 0;
constexpr std::uint32_t ALICE = 1000;  // the run's user, with a private group of the same id
constexpr std::uint32_t BOB = 1001;
constexpr EffectiveIds RUN{ALICE, ALICE};

// The access ACL's attribute, written here as the kernel lays it out: a
// version, then (tag, permissions, id) entries, all little-endian.
constexpr std::uint16_t USER_OBJ = 0x01;
constexpr std::uint16_t NAMED_USER = 0x02;
constexpr std::uint16_t GROUP_OBJ = 0x04;
constexpr std::uint16_t NAMED_GROUP = 0x08;
constexpr std::uint16_t MASK = 0x10;
constexpr std::uint16_t OTHER = 0x20;
constexpr std::uint16_t R = 4;
constexpr std::uint16_t RW = 6;
constexpr std::uint16_t RX = 5;
constexpr std::uint16_t RWX = 7;
constexpr std::uint32_t UNNAMED = 0xFFFFFFFF;  // the id of an entry that names no one

struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

std::vector<unsigned char> attribute(std::initializer_list<Entry> entries, std::uint32_t version = 2)
{
    std::vector<unsigned char> bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(version, 4);
    for (const Entry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

AclWrites writes_of(const std::vector<unsigned char>& bytes, std::uint32_t user = ALICE)
{
    return platform::acl_writes(bytes.data(), bytes.size(), user);
}

// An ACL of the owner, the owning group and the others only: what the
// mode bits alone say, the group's write as given.
std::vector<unsigned char> minimal(std::uint16_t group)
{
    return attribute({{USER_OBJ, RWX, UNNAMED}, {GROUP_OBJ, group, UNNAMED}, {OTHER, RX, UNNAMED}});
}

constexpr AclWrites NO_ONE{};
constexpr AclWrites GROUP{true, false};
constexpr AclWrites NAMED{false, true};
constexpr AclWrites GROUP_AND_NAMED{true, true};

struct StandingCase {
    const char* why;
    EffectiveIds ids;
    Standing standing;  // owner, group, mode, writes, group private, sticky passage
    bool changeable;
};

TEST(Ownership, OnlyTheUserOrRootOwnsAndNoOneElseWrites)
{
    const StandingCase cases[] = {
        {"the user's own file", RUN, {ALICE, ALICE, 0100644, NO_ONE, false, false}, false},
        {"root's folder", RUN, {ROOT, ROOT, 040755, NO_ONE, false, false}, false},
        {"another user's file that no one else may write",
         RUN,
         {BOB, ALICE, 0100644, NO_ONE, true, false},
         true},
        {"others may write the user's file", RUN, {ALICE, ALICE, 0100646, NO_ONE, false, false}, true},
        {"others may write root's folder", RUN, {ROOT, ROOT, 040757, NO_ONE, false, false}, true},
        {"the group may write, the user's private group",
         RUN,
         {ALICE, ALICE, 0100664, GROUP, true, false},
         false},
        {"the group may write, not a private group", RUN, {ALICE, 100, 0100664, GROUP, false, false}, true},
        {"root's folder its group may write", RUN, {ROOT, 50, 040775, GROUP, false, false}, true},
        {"a named entry of the ACL may write", RUN, {ALICE, ALICE, 0100664, NAMED, false, false}, true},
        {"a named entry may write, the group private",
         RUN,
         {ALICE, ALICE, 0100664, GROUP_AND_NAMED, true, false},
         true},
        // Judged from the ACL as the seam reads it: the mode's group bits
        // are its mask.
        {"the ACL's group entry may write, the group private",
         RUN,
         {ALICE, ALICE, 0100664, writes_of(minimal(RWX)), true, false},
         false},
        {"the ACL's group entry may write, not a private group",
         RUN,
         {ALICE, 100, 0100664, writes_of(minimal(RWX)), false, false},
         true},
        {"the ACL lets another user write, the group private",
         RUN,
         {ALICE, ALICE, 0100664,
          writes_of(attribute({{USER_OBJ, RWX, UNNAMED},
                               {NAMED_USER, RW, BOB},
                               {GROUP_OBJ, R, UNNAMED},
                               {MASK, RW, UNNAMED},
                               {OTHER, R, UNNAMED}})),
          true, false},
         true},
        // A sticky folder the path passes through (as /tmp): only who owns
        // it counts, since no one else can rename what the path takes.
        {"root's sticky passage everyone may write",
         RUN,
         {ROOT, ROOT, 041777, GROUP_AND_NAMED, false, true},
         false},
        {"the user's sticky passage everyone may write",
         RUN,
         {ALICE, 100, 041777, GROUP_AND_NAMED, false, true},
         false},
        {"another user's sticky passage", RUN, {BOB, BOB, 041755, NO_ONE, false, true}, true},
        {"a sticky settings folder itself others may write",
         RUN,
         {ALICE, ALICE, 041777, GROUP, true, false},
         true},
        // The ids judged are the ones passed, not the process's own.
        {"owned by 1000, run as 1000", {1000, 1000}, {1000, 1000, 0100644, NO_ONE, false, false}, false},
        {"owned by 1000, run as 1001", {1001, 1001}, {1000, 1000, 0100644, NO_ONE, false, false}, true},
    };
    for (const StandingCase& c : cases)
        EXPECT_EQ(platform::changeable_by_others(c.ids, c.standing), c.changeable) << c.why;
}

struct AclCase {
    const char* why;
    std::vector<unsigned char> bytes;
    std::uint32_t user;
    AclWrites expected;
};

TEST(Ownership, AclGrantsWriteThroughNamedEntriesUnderTheMask)
{
    const AclCase cases[] = {
        {"minimal, the group without write", minimal(RX), ALICE, NO_ONE},
        {"minimal, the group with write", minimal(RWX), ALICE, GROUP},
        {"another user named with write",
         attribute({{USER_OBJ, RWX, UNNAMED},
                    {NAMED_USER, RW, BOB},
                    {GROUP_OBJ, RX, UNNAMED},
                    {MASK, RWX, UNNAMED},
                    {OTHER, RX, UNNAMED}}),
         ALICE, NAMED},
        {"the run's own user named with write",
         attribute({{USER_OBJ, RWX, UNNAMED},
                    {NAMED_USER, RW, ALICE},
                    {GROUP_OBJ, RX, UNNAMED},
                    {MASK, RWX, UNNAMED},
                    {OTHER, RX, UNNAMED}}),
         ALICE, NO_ONE},
        // 70000 and 4464 have the same low 16 bits: the id is read whole.
        {"a named user differing from the run's above 16 bits",
         attribute({{USER_OBJ, RWX, UNNAMED},
                    {NAMED_USER, RW, 70000},
                    {GROUP_OBJ, RX, UNNAMED},
                    {MASK, RWX, UNNAMED},
                    {OTHER, RX, UNNAMED}}),
         4464, NAMED},
        {"a named group with write, even the user's own",
         attribute({{USER_OBJ, RWX, UNNAMED},
                    {GROUP_OBJ, RX, UNNAMED},
                    {NAMED_GROUP, RW, ALICE},
                    {MASK, RWX, UNNAMED},
                    {OTHER, RX, UNNAMED}}),
         ALICE, NAMED},
        {"named entries without write",
         attribute({{USER_OBJ, RWX, UNNAMED},
                    {NAMED_USER, R, BOB},
                    {GROUP_OBJ, RX, UNNAMED},
                    {NAMED_GROUP, RX, 50},
                    {MASK, RWX, UNNAMED},
                    {OTHER, RX, UNNAMED}}),
         ALICE, NO_ONE},
        {"a mask without write over named writers",
         attribute({{USER_OBJ, RWX, UNNAMED},
                    {NAMED_USER, RW, BOB},
                    {GROUP_OBJ, RX, UNNAMED},
                    {NAMED_GROUP, RWX, 50},
                    {MASK, RX, UNNAMED},
                    {OTHER, RX, UNNAMED}}),
         ALICE, NO_ONE},
        {"a mask without write over the group entry's",
         attribute(
             {{USER_OBJ, RWX, UNNAMED}, {GROUP_OBJ, RWX, UNNAMED}, {MASK, R, UNNAMED}, {OTHER, R, UNNAMED}}),
         ALICE, NO_ONE},
    };
    for (const AclCase& c : cases) {
        const AclWrites writes = writes_of(c.bytes, c.user);
        EXPECT_EQ(writes.owning_group, c.expected.owning_group) << c.why;
        EXPECT_EQ(writes.others, c.expected.others) << c.why;
    }
}

TEST(Ownership, AclThatCannotBeReadCountsAsOthersWriting)
{
    // Each from an ACL that on its own would let no one else write.
    std::vector<unsigned char> short_by_one = minimal(RX);
    short_by_one.pop_back();
    std::vector<unsigned char> long_by_one = minimal(RX);
    long_by_one.push_back(0);
    const std::vector<unsigned char> cases[] = {
        {},
        {2, 0, 0},
        short_by_one,
        long_by_one,
        attribute({{USER_OBJ, RWX, UNNAMED}, {GROUP_OBJ, RX, UNNAMED}, {OTHER, RX, UNNAMED}}, 1),
        attribute({{USER_OBJ, RWX, UNNAMED}, {GROUP_OBJ, RX, UNNAMED}, {OTHER, RX, UNNAMED}}, 0x10002),
    };
    for (const std::vector<unsigned char>& bytes : cases)
        EXPECT_TRUE(writes_of(bytes).others) << testing::PrintToString(bytes);
}

const std::string PASSWD =
    "root:x:0:0:root:/root:/bin/sh\n"
    "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n"
    "bob:x:1001:1001::/home/bob:/bin/sh\n";
const std::string GROUPS =
    "root:x:0:\n"
    "users:x:100:alice,bob\n"
    "alice:x:1000:\n"
    "bob:x:1001:\n";

struct GroupCase {
    const char* why;
    std::string passwd;
    std::string groups;
    std::uint32_t user;
    std::uint32_t group;
    bool private_one;
};

TEST(Ownership, PrivateGroupIsTheUsersAlone)
{
    const GroupCase cases[] = {
        {"the user's private group", PASSWD, GROUPS, ALICE, ALICE, true},
        {"the user listed as its member", PASSWD, "alice:x:1000:alice\n", ALICE, ALICE, true},
        {"not the user's primary group", "alice:x:1000:100::/home/alice:/bin/sh\n", "alice:x:1000:\n", ALICE,
         ALICE, false},
        {"a group the user is only a member of", PASSWD, GROUPS, ALICE, 100, false},
        {"named otherwise than the user", PASSWD, "staff:x:1000:\n", ALICE, ALICE, false},
        {"named otherwise in its first letter only", PASSWD, "blice:x:1000:\n", ALICE, ALICE, false},
        {"the user listed twice", PASSWD, "alice:x:1000:alice,alice\n", ALICE, ALICE, true},
        {"a second line for its id, named otherwise", PASSWD, "alice:x:1000:\nstaff:x:1000:\n", ALICE, ALICE,
         false},
        {"a line for its id named otherwise, then the user's", PASSWD, "staff:x:1000:\nalice:x:1000:\n",
         ALICE, ALICE, false},
        {"another user's primary group too", "carol:x:1002:1000::/home/carol:/bin/sh\n" + PASSWD, GROUPS,
         ALICE, ALICE, false},
        {"another uid under the user's name with it as primary group",
         PASSWD + "alice:x:2000:1000::/home/alice2:/bin/sh\n", GROUPS, ALICE, ALICE, false},
        {"another member listed", PASSWD, "alice:x:1000:bob\n", ALICE, ALICE, false},
        {"another member listed after the user", PASSWD, "alice:x:1000:alice,bob\n", ALICE, ALICE, false},
        {"another member listed before the user", PASSWD, "alice:x:1000:bob,alice\n", ALICE, ALICE, false},
        {"not in the group file", PASSWD, "root:x:0:\nusers:x:100:alice,bob\n", ALICE, ALICE, false},
        {"a user the passwd file does not know", "root:x:0:0:root:/root:/bin/sh\n", GROUPS, ALICE, ALICE,
         false},
        {"comment lines", "# alice:x:1000:1001:once bob's group:/:\n# carol:x:1002:1000::/:\n" + PASSWD,
         "#alice:x:1000:bob\n" + GROUPS, ALICE, ALICE, true},
        {"'+' and '-' lines", "-alice:x:1000:1001::/:\n+carol:x:1002:1000::/:\n+\n" + PASSWD,
         "+alice:x:1000:bob\n-alice:x:1000:bob\n" + GROUPS + "+\n", ALICE, ALICE, true},
        // An id is matched whole, never as a prefix of a longer one.
        {"a uid that is a prefix of the user's", PASSWD, GROUPS, 100, ALICE, false},
        {"ids that the user's are a prefix of", PASSWD + "carol:x:10000:10000::/:\n",
         GROUPS + "carol:x:10000:bob\n", ALICE, ALICE, true},
        {"listed only under a longer id", PASSWD, "alice:x:10000:\n", ALICE, ALICE, false},
        // A line that cannot be read as an entry is passed over.
        {"the user's line before, too short", "alice:x:1000\n" + PASSWD, GROUPS, ALICE, ALICE, true},
        {"another user's line too short", PASSWD + "carol:x:1002\n", GROUPS, ALICE, ALICE, true},
        {"another user's line with a uid not a number", PASSWD + "carol:x:1o02:1000::/:\n", GROUPS, ALICE,
         ALICE, true},
        {"group lines too short, with an id not a number or past 32 bits", PASSWD,
         "alice:x\nstaff:x:1o00:bob\nstaff:x:4294968296:bob\n" + GROUPS, ALICE, ALICE, true},
    };
    for (const GroupCase& c : cases)
        EXPECT_EQ(platform::group_is_private(c.passwd, c.groups, c.user, c.group), c.private_one) << c.why;
}

}  // namespace
