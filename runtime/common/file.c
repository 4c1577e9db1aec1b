/*
 * Opens files and answers size and position requests on them, turning C library failures into
 * runtime error codes. Both open functions end in zuro_fopen_safe, which checks its arguments,
 * picks a way to open by mode and reports failures in one place. The caller owns the returned
 * stream.
 */
#include "runtime/common/file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compat/fs/open_regular.h"

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"

FILE* zuro_fopen_safe(const struct zuro_string* file_path, const struct zuro_string* mode) {
    if (!file_path || file_path->len == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed to open file. path is empty");
        zuro_raise_error(ZURO_ERROR_FILE_INVALID_PATH);
        return NULL;
    }
    if (!mode || mode->len == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed to open file. mode is empty");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    FILE* file = NULL;
    // Modes such as "r" and "rb" take this branch; "r+", "w" and "a" go to fopen, because they may
    // write.
    if (zuro_string_c_str(mode)[0] == 'r' && !strchr(zuro_string_c_str(mode), '+')) {
        // A file only read is opened without waiting on it: a FIFO or device named there is refused.
        struct stat status;
        const int fd = compat_fs_open_regular(zuro_string_c_str(file_path), &status);
        // This result is not an errno failure, so it gets its own code and returns before the
        // translation below.
        if (fd == COMPAT_FS_NOT_REGULAR) {
            ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed to open file. path:'%s' is not a regular file",
                            zuro_string_c_str(file_path));
            zuro_raise_error(ZURO_ERROR_FILE_INVALID_PATH);
            return NULL;
        }
        file = fd >= 0 ? fdopen(fd, zuro_string_c_str(mode)) : NULL;
        // Once fdopen succeeds the stream owns the descriptor; if it fails, the descriptor is
        // still ours and would leak.
        if (fd >= 0 && !file) close(fd);
    } else {
        file = fopen(zuro_string_c_str(file_path), zuro_string_c_str(mode));
    }
    if (!file) {
        // Copied first because the translation and logging calls may change errno.
        int errno_value = errno;
        zuro_translate_and_raise_io_error_or(errno_value, ZURO_ERROR_FILE_OPEN_FAILURE);
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO,
                        "static: Failed to open file. path:'%s' mode:'%s' errno:%d zuro-error:%d(%s)",
                        zuro_string_c_str(file_path), zuro_string_c_str(mode), errno_value, zuro_last_error(),
                        zuro_error_name(zuro_last_error()));
    }
    return file;
}

// A null argument stays null and is reported by zuro_fopen_safe as an empty path or mode. The
// temporary strings are needed only during the call.
FILE* zuro_fopen(const char* file_path, const char* mode) {
    struct zuro_allocator* allocator = zuro_default_allocator();
    struct zuro_string* path_str = file_path ? zuro_string_new_from_c_str(allocator, file_path) : NULL;
    struct zuro_string* mode_str = mode ? zuro_string_new_from_c_str(allocator, mode) : NULL;
    FILE* file = zuro_fopen_safe(path_str, mode_str);
    zuro_string_destroy(path_str);
    zuro_string_destroy(mode_str);
    return file;
}

// The size comes from the descriptor, so the stream position does not move, and written data still
// in the stream's buffer is not counted. On failure *length is left unwritten.
int zuro_file_get_length(FILE* file, int64_t* length) {
    if (!file) {
        return zuro_raise_error(ZURO_ERROR_INVALID_FILE_HANDLE);
    }
    int fd = fileno(file);
    if (fd == -1) {
        return zuro_raise_error(ZURO_ERROR_INVALID_FILE_HANDLE);
    }
    struct stat file_stats;
    if (fstat(fd, &file_stats) != 0 || file_stats.st_size < 0) {
        return zuro_raise_error(ZURO_ERROR_SYS_CALL_FAILURE);
    }
    *length = (int64_t)file_stats.st_size;
    return ZURO_OP_SUCCESS;
}

// Takes a 64-bit offset and uses fseeko, since the long of fseek can be 32 bits wide. Errors
// without a translation are raised as ZURO_ERROR_STREAM_UNSEEKABLE.
int zuro_fseek(FILE* file, int64_t offset, int whence) {
    if (fseeko(file, (off_t)offset, whence) != 0) {
        return zuro_translate_and_raise_io_error_or(errno, ZURO_ERROR_STREAM_UNSEEKABLE);
    }
    return ZURO_OP_SUCCESS;
}
