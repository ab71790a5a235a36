// The ownership rule and the readings it rests on: the access ACL's
// extended attribute and the passwd and group files' lines.
#include "platform/ownership.h"

namespace platform {

namespace {

// The permission bits the rule reads, as every POSIX system numbers them.
constexpr std::uint32_t OTHERS_WRITE = 0002;
constexpr std::uint32_t ROOT = 0;

// The access ACL's extended attribute: a 4-byte version, then entries of a
// 2-byte tag, a 2-byte permission set and a 4-byte id, little-endian.
constexpr std::uint32_t ACL_VERSION = 2;
constexpr std::size_t ACL_HEADER_SIZE = 4;
constexpr std::size_t ACL_ENTRY_SIZE = 8;
constexpr unsigned ACL_NAMED_USER = 0x02;
constexpr unsigned ACL_OWNING_GROUP = 0x04;
constexpr unsigned ACL_NAMED_GROUP = 0x08;
constexpr unsigned ACL_MASK = 0x10;
constexpr unsigned ACL_WRITE = 0x02;

std::uint32_t little_endian(const unsigned char* bytes, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return value;
}

// The first `size` characters of `text`, all where it has fewer: what
// substr gives, without the exception the program is built without.
std::string_view head(std::string_view text, std::size_t size)
{
    return {text.data(), size < text.size() ? size : text.size()};
}

// Whether two texts are the same, byte for byte: by hand, where the
// standard library's comparison would be one more function imported at
// every start.
bool same(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The field `index` (from 0) of a colon-separated line.
std::string_view field(std::string_view line, int index)
{
    for (; index > 0; --index) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return {};
        line.remove_prefix(colon + 1);
    }
    return head(line, line.find(':'));
}

// A decimal id, or false where the text is none.
bool parse_id(std::string_view text, std::uint32_t& id)
{
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

// Calls `visit` with each line of `text` that names an entry: comments
// and lines of a directory service ("+", "-") are none. Stops when it
// returns false.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = head(text, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-')
            continue;
        if (!visit(line))
            return;
    }
}

}  // namespace

AclWrites acl_writes(const unsigned char* bytes, std::size_t length, std::uint32_t user)
{
    AclWrites refused;
    refused.others = true;
    if (length < ACL_HEADER_SIZE || (length - ACL_HEADER_SIZE) % ACL_ENTRY_SIZE != 0 ||
        little_endian(bytes, 4) != ACL_VERSION)
        return refused;
    AclWrites writes;
    bool mask_writes = true;  // an ACL without a mask has no named entries
    for (std::size_t at = ACL_HEADER_SIZE; at < length; at += ACL_ENTRY_SIZE) {
        const std::uint32_t tag = little_endian(bytes + at, 2);
        const bool write = (little_endian(bytes + at + 2, 2) & ACL_WRITE) != 0;
        const std::uint32_t id = little_endian(bytes + at + 4, 4);
        if (tag == ACL_MASK)
            mask_writes = write;
        else if (tag == ACL_OWNING_GROUP)
            writes.owning_group = writes.owning_group || write;
        else if ((tag == ACL_NAMED_USER && id != user) || tag == ACL_NAMED_GROUP)
            writes.others = writes.others || write;
    }
    // The mask bounds every entry but the owner's and the others'.
    if (!mask_writes)
        return {};
    return writes;
}

bool owned_by_user_or_root(const EffectiveIds& ids, std::uint32_t owner)
{
    return owner == ids.user || owner == ROOT;
}

bool changeable_by_others(const EffectiveIds& ids, const Standing& standing)
{
    if (!owned_by_user_or_root(ids, standing.owner))
        return true;
    if (standing.sticky_passage)
        return false;
    if ((standing.mode & OTHERS_WRITE) != 0 || standing.writes.others)
        return true;
    return standing.writes.owning_group && !standing.group_private;
}

bool group_is_private(std::string_view passwd, std::string_view groups, std::uint32_t user,
                      std::uint32_t group)
{
    // The user's own line, the first whole one: its name and primary group.
    std::string_view name;
    bool primary = false;
    for_each_line(passwd, [&](std::string_view line) {
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        if (!parse_id(field(line, 2), uid) || !parse_id(field(line, 3), gid) || uid != user)
            return true;
        name = field(line, 0);
        primary = gid == group;
        return false;
    });
    if (!primary || name.empty())
        return false;
    // Nobody else has it as primary group, under any name.
    bool shared = false;
    for_each_line(passwd, [&](std::string_view line) {
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        shared = parse_id(field(line, 2), uid) && parse_id(field(line, 3), gid) && gid == group &&
            uid != user;
        return !shared;
    });
    if (shared)
        return false;
    // Its group lines have the user's name and no member but the user.
    bool listed = false;
    bool private_one = true;
    for_each_line(groups, [&](std::string_view line) {
        std::uint32_t gid = 0;
        if (!parse_id(field(line, 2), gid) || gid != group)
            return true;
        listed = true;
        private_one = same(field(line, 0), name);
        for (std::string_view members = field(line, 3); private_one && !members.empty();) {
            const std::size_t comma = members.find(',');
            private_one = same(head(members, comma), name);
            members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
        }
        return private_one;
    });
    return listed && private_one;
}

}  // namespace platform
