#pragma once

#include <sys/stat.h>

#include <string>

// Whether another user of the machine could change a file or folder the driver trusts: the driver's log
// folder, its cache folder, the data-source file it reads. The model is OpenSSH's StrictModes: what
// belongs to this user or to root and no one else may write can be trusted.

// A file mode as the ls and chmod commands write it, e.g. "0666".
std::string ModeText(mode_t mode);

// Why another user could change what `status` describes ("" when no one could): it belongs to a user
// other than this one and root, or group or others may write it. A folder with the sticky bit (as /tmp)
// lets others add entries but not replace this user's, so it passes.
std::string WhyOthersMayChange(const struct stat& status);

// Why a folder may not hold this user's files ("" when it may), from lstat() of the folder itself: a
// symbolic link (someone may have planted it), something other than a folder, or what
// WhyOthersMayChange names.
std::string DistrustOfFolder(const struct stat& status);
