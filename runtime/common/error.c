/*
 * Records the last error of each thread and turns error codes into text through tables registered
 * per package. A failing function stores its code with zuro_raise_error and returns that call's
 * result, and its caller then fetches the code. The upper bits of a code select a package's slot
 * and the lower bits a row in its list, so rows must stand in code order. The slots are shared by
 * all threads, unlike the last error.
 */
#include "runtime/common/error.h"

#include <errno.h>
#include <stdbool.h>
#include <stdio.h>

#include "runtime/common/assert.h"

/* Keeps its value until the next raise or reset, so it says something about a call only when that
   call has failed. */
static _Thread_local int tl_last_error = 0;

static const struct zuro_error_info_list* s_error_slots[ZURO_PACKAGE_SLOTS];

int zuro_raise_error(int err) {
    tl_last_error = err;
    return ZURO_OP_ERR;
}

int zuro_last_error(void) {
    return tl_last_error;
}

int zuro_last_error_or_unknown(void) {
    return tl_last_error ? tl_last_error : ZURO_ERROR_UNKNOWN;
}

/* A nonzero err wins. Zero falls back to the thread's last error and, if there is none, to
   ZURO_ERROR_UNKNOWN. */
int zuro_error_or_last_error(int err) {
    return err ? err : zuro_last_error_or_unknown();
}

int zuro_error_code_or_last(int err) {
    return zuro_error_or_last_error(err);
}

void zuro_reset_error(void) {
    tl_last_error = 0;
}

static const struct zuro_error_info* s_find_error_info(int err) {
    /* Must come before the shift, since a negative or too large code would index outside the
       slots. */
    if (err < 0 || err >= (int)(ZURO_PACKAGE_SLOTS * ZURO_ERROR_ENUM_STRIDE)) {
        return NULL;
    }
    const struct zuro_error_info_list* list = s_error_slots[err >> ZURO_ERROR_ENUM_STRIDE_BITS];
    /* The mask keeps the offset within the package. With a stride of 1024, for instance, code 2051
       would be row 3 of slot 2. */
    size_t index = (size_t)err & (ZURO_ERROR_ENUM_STRIDE - 1);
    if (!list || index >= list->count) {
        return NULL;
    }
    return &list->error_list[index];
}

const char* zuro_error_str(int err) {
    const struct zuro_error_info* info = s_find_error_info(err);
    return info ? info->error_str : "Unknown Error Code";
}

const char* zuro_error_name(int err) {
    const struct zuro_error_info* info = s_find_error_info(err);
    return info ? info->literal_name : "Unknown Error Code";
}

const char* zuro_error_debug_str(int err) {
    const struct zuro_error_info* info = s_find_error_info(err);
    return info ? info->formatted_name : "Unknown Error Code";
}

/* Judges by the first row alone, so a list must begin with its package's first code. Returns -1 if
   that code lies outside the slots. */
static int s_slot_of(const struct zuro_error_info_list* error_info) {
    int first = error_info->error_list[0].error_code;
    if (first < 0 || first >= (int)(ZURO_PACKAGE_SLOTS * ZURO_ERROR_ENUM_STRIDE)) {
        return -1;
    }
    return first >> ZURO_ERROR_ENUM_STRIDE_BITS;
}

void zuro_register_error_info(const struct zuro_error_info_list* error_info) {
    ZURO_FATAL_ASSERT(error_info);
    ZURO_FATAL_ASSERT(error_info->error_list);
    ZURO_FATAL_ASSERT(error_info->count);
    int slot = s_slot_of(error_info);
    if (slot < 0) {
        fprintf(stderr, "Bad error slot index %d\n",
                error_info->error_list[0].error_code >> ZURO_ERROR_ENUM_STRIDE_BITS);
        ZURO_FATAL_ASSERT(false);
    }
    /* Stores the pointer, not the rows, so the list must stay alive while registered. A second
       list for the same slot replaces the first. */
    s_error_slots[slot] = error_info;
}

void zuro_unregister_error_info(const struct zuro_error_info_list* error_info) {
    ZURO_FATAL_ASSERT(error_info);
    ZURO_FATAL_ASSERT(error_info->error_list);
    ZURO_FATAL_ASSERT(error_info->count);
    int slot = s_slot_of(error_info);
    if (slot < 0) {
        fprintf(stderr, "Bad error slot index %d\n",
                error_info->error_list[0].error_code >> ZURO_ERROR_ENUM_STRIDE_BITS);
        ZURO_FATAL_ASSERT(0);
    }
    /* From here on the package's codes read as "Unknown Error Code". */
    s_error_slots[slot] = NULL;
}

int zuro_translate_and_raise_io_error(int error_no) {
    return zuro_translate_and_raise_io_error_or(error_no, ZURO_ERROR_SYS_CALL_FAILURE);
}

int zuro_translate_and_raise_io_error_or(int error_no, int fallback_zuro_error_code) {
    switch (error_no) {
        case EINVAL:
            /* A caller's specific fallback takes precedence for EINVAL; only the generic one
               becomes ZURO_ERROR_INVALID_ARGUMENT. The other cases listed ignore the fallback. */
            return zuro_raise_error(fallback_zuro_error_code == ZURO_ERROR_SYS_CALL_FAILURE
                                        ? ZURO_ERROR_INVALID_ARGUMENT
                                        : fallback_zuro_error_code);
        case EPERM:
        case EACCES: return zuro_raise_error(ZURO_ERROR_NO_PERMISSION);
        case ENOENT:
        case ENOTDIR:
        case EISDIR:
        case ENAMETOOLONG: return zuro_raise_error(ZURO_ERROR_FILE_INVALID_PATH);
        case ENOMEM: return zuro_raise_error(ZURO_ERROR_OOM);
        case ENFILE:
        case EMFILE: return zuro_raise_error(ZURO_ERROR_MAX_FDS_EXCEEDED);
        case ENOSPC: return zuro_raise_error(ZURO_ERROR_NO_SPACE);
        case ENOTEMPTY: return zuro_raise_error(ZURO_ERROR_DIRECTORY_NOT_EMPTY);
        default: return zuro_raise_error(fallback_zuro_error_code);
    }
}

#define ZURO_COMMON_ERROR_ROW(name, text) ZURO_DEFINE_ERROR_INFO(name, text, "zuro-c-common"),
/* Rows follow the order of ZURO_COMMON_ERROR_LIST, which must match the order of the codes because
   lookup goes by position. */
static const struct zuro_error_info s_common_errors[] = {ZURO_COMMON_ERROR_LIST(ZURO_COMMON_ERROR_ROW)};
#undef ZURO_COMMON_ERROR_ROW

static const struct zuro_error_info_list s_common_error_list = {
    .error_list = s_common_errors,
    .count = (uint16_t)(sizeof(s_common_errors) / sizeof(s_common_errors[0])),
};

/* The list has static storage, so it can stay registered for the life of the program. */
const struct zuro_error_info_list* zuro_common_error_info_list(void) {
    return &s_common_error_list;
}
