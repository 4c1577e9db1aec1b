/*
 * Loads a whole file into a growable buffer. The reported length only sizes the first allocation;
 * reading goes on until fread reaches end of file, so a file that changes size meanwhile still
 * ends where its data ends. Failures after the file is open share one exit, which closes it and
 * releases the partial data.
 */
#include <errno.h>
#include <stdio.h>

#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/file.h"
#include "runtime/common/logging.h"

/* Growth step clamped to 32..4096: a capacity of 10 grows by 32, 100 by 100, 10000 by 4096. */
static size_t s_growth_of(size_t capacity) {
    if (capacity < 32) return 32;
    if (capacity > 4096) return 4096;
    return capacity;
}

int zuro_byte_buf_init_from_file(struct zuro_byte_buf* out_buf, struct zuro_allocator* alloc, const char* filename) {
    *out_buf = (struct zuro_byte_buf){0};
    if (!filename || filename[0] == '\0') {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed to open file. path is empty");
        return zuro_raise_error(ZURO_ERROR_FILE_INVALID_PATH);
    }
    FILE* fp = zuro_fopen(filename, "rb");
    if (!fp) {
        return ZURO_OP_ERR;
    }
    int64_t length = 0;
    if (zuro_file_get_length(fp, &length)) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed to get file length. file:'%s' error:%s", filename,
                        zuro_error_name(zuro_last_error()));
        goto error;
    }
    /* SIZE_MAX itself is refused too, because length + 1 below would wrap to 0. */
    if ((uint64_t)length >= SIZE_MAX) {
        zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: File too large to read into memory. file:'%s' error:%s", filename,
                        zuro_error_name(zuro_last_error()));
        goto error;
    }
    zuro_byte_buf_init(out_buf, alloc, (size_t)length + 1);
    /* A full buffer grows before fread, so room is never 0 and a zero read can only mean end of
       file or failure. */
    for (;;) {
        if (out_buf->len == out_buf->capacity) {
            if (zuro_byte_buf_reserve_relative(out_buf, s_growth_of(out_buf->capacity))) {
                ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed to grow buffer for file:'%s'", filename);
                goto error;
            }
        }
        size_t room = out_buf->capacity - out_buf->len;
        size_t read = fread(out_buf->buffer + out_buf->len, 1, room, fp);
        out_buf->len += read;
        if (read == 0) {
            if (feof(fp)) {
                break;
            }
            /* errno is taken only when the stream reports an error; otherwise it could be left
               over from an earlier call. */
            int errno_value = ferror(fp) ? errno : 0;
            zuro_translate_and_raise_io_error_or(errno_value, ZURO_ERROR_FILE_READ_FAILURE);
            ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed reading file:'%s' errno:%d zuro-error:%s", filename,
                            errno_value, zuro_error_name(zuro_last_error()));
            goto error;
        }
    }
    if (out_buf->len == out_buf->capacity && zuro_byte_buf_reserve_relative(out_buf, 1)) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_IO, "static: Failed to grow buffer for file:'%s'", filename);
        goto error;
    }
    out_buf->buffer[out_buf->len] = 0;
    fclose(fp);
    return ZURO_OP_SUCCESS;

/* Reachable before the buffer has storage; the zeroing at the top of the function gives the
   clean-up a defined, empty struct. */
error:
    fclose(fp);
    zuro_byte_buf_clean_up_secure(out_buf);
    return ZURO_OP_ERR;
}
