// The ownership rule of the settings folders, as pure functions of what the
// system reports: whether users other than the run's own and root can
// change a file or folder, what its access ACL lets others write, and
// whether a group is the user's private one. The system's calls that read
// these facts are the POSIX seam's; everything here is plain data, so
// that a table of cases can test it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The run's effective user and group.
struct EffectiveIds {
    std::uint32_t user;
    std::uint32_t group;
};

// Who besides the owner an access ACL lets write.
struct AclWrites {
    bool owning_group = false;  // the file's own group (its group entry)
    bool others = false;        // a named user other than the run's, or a named group
};

// What the ACL whose extended attribute is `bytes` lets write, the mask
// applied; an attribute that cannot be read as one counts as letting
// others write. `user` is the run's effective user, whose own named entry
// is no one else's.
AclWrites acl_writes(const unsigned char* bytes, std::size_t length, std::uint32_t user);

// Whether `owner` is the run's effective user or root, the owners the rule
// takes: of a file or folder it judges, and of a link in a sticky folder.
bool owned_by_user_or_root(const EffectiveIds& ids, std::uint32_t owner);

// What the rule judges of one file or folder.
struct Standing {
    std::uint32_t owner;
    std::uint32_t group;
    std::uint32_t mode;   // the permission bits, as st_mode holds them
    AclWrites writes;     // who besides the owner may write: the group
                          // bits or the ACL, as the system keeps them
    bool group_private;   // its group is the run's user's private group
    bool sticky_passage;  // a sticky folder the path only passes through
};

// Whether users other than the run's own and root can change the file or
// folder `standing` describes: it is owned by neither, or anyone else may
// write it (others, a named entry of its ACL, its group unless that is the
// user's private one). A sticky folder the path passes through (as /tmp)
// may be written by anyone, since only an entry's owner can rename it: only
// its owner counts.
bool changeable_by_others(const EffectiveIds& ids, const Standing& standing);

// Whether `group` is the private group of `user`, from the texts of the
// passwd and group files: it is the user's primary group, it has the
// user's name, no other user has it as primary group, and no member but
// the user is listed for it. A user neither file knows has none.
bool group_is_private(std::string_view passwd, std::string_view groups, std::uint32_t user,
                      std::uint32_t group);

}  // namespace platform
