#pragma once

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Prints the current call stack to the stream. The exception information is the signal number of a crash,
// or null.
void zuro_backtrace_print(FILE* fp, void* call_site_data);
// Captures up to `size` return addresses of the current stack; returns how many were captured.
size_t zuro_backtrace(void** stack_frames, size_t size);
// One text per frame, in a single allocation of the default allocator (release it with zuro_mem_release).
char** zuro_backtrace_symbols(void* const* stack_frames, size_t stack_depth);

#ifdef __cplusplus
}
#endif
