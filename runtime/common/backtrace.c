#include "runtime/common/backtrace.h"

#include <execinfo.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "runtime/common/allocator.h"

#define MAX_FRAMES 1024

size_t zuro_backtrace(void** stack_frames, size_t size) {
    int captured = backtrace(stack_frames, (int)(size > MAX_FRAMES ? MAX_FRAMES : size));
    return captured > 0 ? (size_t)captured : 0;
}

char** zuro_backtrace_symbols(void* const* stack_frames, size_t stack_depth) {
    if (stack_depth == 0) {
        return NULL;
    }
    char** symbols = backtrace_symbols(stack_frames, (int)stack_depth);
    if (!symbols) {
        return NULL;
    }
    // Copied into one block of the default allocator so that callers release it the runtime's way.
    size_t total = stack_depth * sizeof(char*);
    for (size_t i = 0; i < stack_depth; ++i) {
        total += strlen(symbols[i]) + 1;
    }
    char** lines = zuro_mem_acquire(zuro_default_allocator(), total);
    char* text = (char*)(lines + stack_depth);
    for (size_t i = 0; i < stack_depth; ++i) {
        size_t len = strlen(symbols[i]) + 1;
        memcpy(text, symbols[i], len);
        lines[i] = text;
        text += len;
    }
    free(symbols);
    return lines;
}

void zuro_backtrace_print(FILE* fp, void* call_site_data) {
    if (call_site_data) {
        fprintf(fp, "** Exception 0x%x occurred **\n", *(unsigned int*)call_site_data);
    }
    void* frames[MAX_FRAMES];
    size_t depth = zuro_backtrace(frames, MAX_FRAMES);
    fflush(fp);
    // Writes straight to the descriptor: the process may be stopping because the heap is broken.
    backtrace_symbols_fd(frames, (int)depth, fileno(fp));
    fflush(fp);
}
