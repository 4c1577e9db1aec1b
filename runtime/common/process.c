/*
 * Runs a shell command to its end and returns its trimmed standard output with its exit code. The
 * output is read from a pipe piece by piece into a growing buffer, closing the pipe yields the
 * exit status, and the trimmed text becomes the result's string. The caller initializes the result
 * before the run and cleans it up afterwards.
 */
#include "runtime/common/process.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/common/assert.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/secure_zero.h"
#include "runtime/common/string.h"

#define MAX_LINE 2048

int zuro_get_pid(void) {
    return (int)getpid();
}

int zuro_run_command_result_init(struct zuro_allocator* allocator, struct zuro_run_command_result* result) {
    if (!allocator || !result) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    memset(result, 0, sizeof(*result));
    return ZURO_OP_SUCCESS;
}

void zuro_run_command_result_cleanup(struct zuro_run_command_result* result) {
    zuro_string_destroy_secure(result->std_out);
    zuro_string_destroy_secure(result->std_err);
    result->std_out = NULL;
    result->std_err = NULL;
}

// Maps a wait status to one number: exit 3 gives 3, an end by SIGKILL (9) gives 137, and a status
// of neither kind gives -1.
static int s_exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // The shell's convention for a command ended by a signal.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

int zuro_run_command(struct zuro_allocator* allocator, const struct zuro_run_command_options* options,
                     struct zuro_run_command_result* result) {
    ZURO_FATAL_ASSERT(allocator);
    ZURO_FATAL_ASSERT(options);
    ZURO_FATAL_ASSERT(result);
    struct zuro_byte_buf output;
    zuro_byte_buf_init(&output, allocator, MAX_LINE);
    FILE* stream = popen(options->command, "r");
    if (!stream) {
        // A command that never ran must not look like one that ran and printed nothing.
        zuro_byte_buf_clean_up_secure(&output);
        return zuro_translate_and_raise_io_error_or(errno, ZURO_ERROR_SYS_CALL_FAILURE);
    }
    char line[MAX_LINE];
    // fgets takes at most 2047 characters, so a longer line comes in pieces that are joined again
    // in the buffer: 5000 characters arrive as 2047, 2047 and 906.
    while (fgets(line, sizeof(line), stream)) {
        struct zuro_byte_cursor piece = zuro_byte_cursor_from_c_str(line);
        if (zuro_byte_buf_append_dynamic_secure(&output, &piece)) {
            pclose(stream);
            zuro_byte_buf_clean_up_secure(&output);
            return ZURO_OP_ERR;
        }
    }
    int status = pclose(stream);
    if (status == -1) {
        zuro_byte_buf_clean_up_secure(&output);
        return zuro_translate_and_raise_io_error_or(errno, ZURO_ERROR_SYS_CALL_FAILURE);
    }
    // A nonzero exit code is not by itself a failure of this function; the caller has to look at
    // ret_code as well as the return value.
    result->ret_code = s_exit_code_of(status);
    struct zuro_byte_cursor collected = zuro_byte_cursor_from_buf(&output);
    struct zuro_byte_cursor trimmed = zuro_byte_cursor_trim_pred(&collected, zuro_isspace);
    int rc = ZURO_OP_SUCCESS;
    // With nothing left after trimming, std_out is not written, so its null comes from the earlier
    // init of the result.
    if (trimmed.len > 0) {
        result->std_out = zuro_string_new_from_cursor(allocator, &trimmed);
        if (!result->std_out) {
            rc = ZURO_OP_ERR;
        }
    }
    zuro_secure_zero(line, sizeof(line));
    zuro_byte_buf_clean_up_secure(&output);
    return rc;
}
