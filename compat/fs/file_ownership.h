#pragma once

#include "compat/fs/descriptor.h"

#include <sys/stat.h>

#include <string>

// Whether another user of the machine could change a file or folder trusted with what it holds: the
// driver's log and cache folders, the data-source file, every file a sign-in reads (the shared config
// and credentials files, token caches, web-identity tokens) and the programs a sign-in runs. The model is
// OpenSSH's StrictModes: what belongs to this user or to root and no one else may write can be trusted, and
// so can a path only when every folder on its way from the root can. "No one else" counts people, not mode
// bits: a group that this user is in and no one else is (the group of their own that many systems give each
// user, with a umask of 002) is this user's, and its write bit lets no one else in; a group that the user
// and group databases show no one in is not, since a process may hold it all the same. An access list that
// lets another user or group write lets them in whatever the mode says.
namespace compat::fs {

// A file mode as the ls and chmod commands write it, e.g. "0666".
std::string ModeText(mode_t mode);

// Why another user could change the file or folder open at `fd` ("" when no one could): it belongs to a
// user other than this one and root, others may write it, a group that is not this user's alone may, or its
// access list lets a user other than this one and root, or such a group, write it. A folder with the sticky
// bit (as /tmp) lets others add entries but not rename or remove those of this user or root, so it passes;
// that is safe only because every entry trusted in it must itself be this user's or root's (an entry of
// another owner in a sticky folder may be swapped by that owner). `fd` may be opened with O_PATH, and with
// O_NOFOLLOW for a link itself.
std::string WhyOthersMayChange(int fd);

// Why a folder may not hold this user's files ("" when it may), from a descriptor of the folder itself
// (opened with O_NOFOLLOW): a symbolic link (someone may have planted it), something other than a folder,
// or what WhyOthersMayChange names.
std::string DistrustOfFolder(int fd);

// A path walked as the system resolves it, from the root (a relative path from the current folder): every
// folder passed through, every symbolic link followed (it must be this user's or root's, in a folder that
// passes) and the entry it ends at must pass WhyOthersMayChange. So a link to a file in a folder others may
// write, or a private folder inside one others may write, is named. A folder on the way is named as "its
// folder <path>: ", a link as "its link <path>: "; the end entry's own reason stands alone.
//
// Each entry is opened as itself, inside the folder already judged, and judged by that descriptor, so what
// is judged is what the path leads to at that moment, and the end entry is kept open: a caller starts or
// reads that very entry, or checks that the file it opened is the same one, with no name looked up again.
// An entry that is missing in a folder others may add entries to (a sticky folder as /tmp, where another
// user may rename an entry of theirs away and back while the path is walked), or that cannot be examined,
// is a reason too. A path that leads nowhere otherwise (a missing entry in a folder only this user or root
// may change, a file where a folder should be) gives no entry and no reason: there is nothing there to
// read or to trust, and no one else could put anything there.
struct JudgedPath {
    // The entry the path leads to, opened with O_PATH, when it leads to one and no one else could change it.
    Descriptor entry;
    // Why another user could change what the path leads to ("" when no one could).
    std::string why;
};
JudgedPath JudgePath(const std::string& path);

// JudgePath's reason alone.
std::string WhyOthersMayChangePath(const std::string& path);

}  // namespace compat::fs
