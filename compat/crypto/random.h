#pragma once

#include <stddef.h>

// The platform's preferred cryptographic random generator (the stand-in for the system generator the
// runtime was written against). Callable from C.
#ifdef __cplusplus
extern "C" {
#endif

// Fills `length` bytes; returns 0 on success, -1 when the generator fails.
int compat_crypto_random_fill(void* buffer, size_t length);

#ifdef __cplusplus
}
#endif
