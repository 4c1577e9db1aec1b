/*
 * Reports the failed condition, then the call stack without an exception line, and ends the
 * process through abort.
 */
#include "runtime/common/assert.h"

#include <stdio.h>
#include <stdlib.h>

#include "runtime/common/backtrace.h"

void zuro_fatal_assert(const char* cond_str, const char* file, int line) {
    fprintf(stderr, "Fatal error condition occurred in %s:%d: %s\nExiting Application\n", file, line, cond_str);
    zuro_backtrace_print(stderr, NULL);
    abort();
}
