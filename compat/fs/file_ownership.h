#pragma once

#include <sys/stat.h>

#include <string>

// Whether another user of the machine could change a file or folder trusted with what it holds: the
// driver's log and cache folders, the data-source file, and every file a sign-in reads (the shared config
// and credentials files, token caches, web-identity tokens). The model is OpenSSH's StrictModes: what
// belongs to this user or to root and no one else may write can be trusted, and so can a path only when
// every folder on its way from the root can. "No one else" counts people, not mode bits: a group that holds
// no user but this one (the group of their own that many systems give each user, with a umask of 002) is
// this user's, and its write bit lets no one else in.
namespace compat::fs {

// A file mode as the ls and chmod commands write it, e.g. "0666".
std::string ModeText(mode_t mode);

// Why another user could change what `status` describes ("" when no one could): it belongs to a user
// other than this one and root, others may write it, or a group another user is in may. A folder with the sticky bit
// (as /tmp) lets others add entries but not rename or remove those of this user or root, so it passes; that is safe
// only because every entry trusted in it must itself be this user's or root's (an entry of another owner in
// a sticky folder may be swapped by that owner).
std::string WhyOthersMayChange(const struct stat& status);

// Why a folder may not hold this user's files ("" when it may), from lstat() of the folder itself: a
// symbolic link (someone may have planted it), something other than a folder, or what
// WhyOthersMayChange names.
std::string DistrustOfFolder(const struct stat& status);

// Why another user could change what a path leads to ("" when no one could), walking it as the system
// resolves it: from the root (a relative path from the current folder), every folder passed through, every
// symbolic link followed (it must be this user's or root's, in a folder that passes) and the entry it ends
// at must pass WhyOthersMayChange. So a link to a file in a folder others may write, or a private folder
// inside one others may write, is named. A folder on the way is named as "its folder <path>: ", a link as
// "its link <path>: "; the end entry's own reason stands alone. A path that leads nowhere (a missing entry,
// one that cannot be read) gives "": there is nothing there to read or to trust.
std::string WhyOthersMayChangePath(const std::string& path);

}  // namespace compat::fs
