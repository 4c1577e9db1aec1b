#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_string;

struct zuro_run_command_options {
    // Run by the system shell.
    const char* command;
};

struct zuro_run_command_result {
    int ret_code;
    // Whitespace-trimmed standard output; null when empty.
    struct zuro_string* std_out;
    // Never filled: the standard error stream is not captured.
    struct zuro_string* std_err;
};

int zuro_get_pid(void);
int zuro_run_command_result_init(struct zuro_allocator* allocator, struct zuro_run_command_result* result);
void zuro_run_command_result_cleanup(struct zuro_run_command_result* result);
// The name other layers use for zuro_run_command_result_cleanup.
#define zuro_run_command_result_clean_up zuro_run_command_result_cleanup
// Runs the command through the shell and collects its standard output and exit code. A command that
// cannot be started fails with the last error set.
int zuro_run_command(struct zuro_allocator* allocator, const struct zuro_run_command_options* options,
                     struct zuro_run_command_result* result);

#ifdef __cplusplus
}
#endif
