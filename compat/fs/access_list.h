#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A file's POSIX access list (acl(5)): the entries beyond its mode that let named users and groups in. With
// one, the group bits of the mode are the list's mask, the most any named entry or the owning group is
// granted, and the owning group's own permission is an entry of the list.
namespace compat::fs {

// Who the list lets write, besides the owner and everyone: each entry's permission under the mask.
struct AccessList {
    std::vector<uid_t> writingUsers;
    std::vector<gid_t> writingGroups;
    bool owningGroupWrites = false;
};

struct AccessListRead {
    // Nothing when the file has no list beyond its mode (or its filesystem keeps none).
    std::optional<AccessList> list;
    // Why the list could not be read ("" when it could, or when there is none).
    std::string error;
};

// The access list of the file or folder open at `fd` (a descriptor of any kind, O_PATH included).
AccessListRead ReadAccessList(int fd);

}  // namespace compat::fs
