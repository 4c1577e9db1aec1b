#pragma once

#include <sys/stat.h>

// Opening a file named by the user without waiting on it: a FIFO's open would wait for a writer and a read of a
// device may never end, so such a path is refused before anything is read from it. regular_file.h builds its
// reading on this.

#ifdef __cplusplus
extern "C" {
#endif

enum { COMPAT_FS_NOT_REGULAR = -2 };

// A close-on-exec descriptor of the file at `path`, open for reading, with its status in *status; -1 with errno
// when it cannot be opened, COMPAT_FS_NOT_REGULAR when the path names anything but a regular file.
int compat_fs_open_regular(const char* path, struct stat* status);

#ifdef __cplusplus
}
#endif
