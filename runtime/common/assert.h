#pragma once

// Fatal assertions of the runtime: a broken precondition is a programming error and ends the process.

#ifdef __cplusplus
extern "C" {
#endif

// Writes the location and the failed condition, then the call stack, to standard error and aborts.
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void zuro_fatal_assert(const char* cond_str, const char* file, int line);

#ifdef __cplusplus
}
#endif

#define ZURO_FATAL_ASSERT(cond)                           \
    do {                                                  \
        if (!(cond)) {                                    \
            zuro_fatal_assert(#cond, __FILE__, __LINE__); \
        }                                                 \
    } while (0)

#define ZURO_PRECONDITION(cond) ZURO_FATAL_ASSERT(cond)
