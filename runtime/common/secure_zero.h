#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Overwrites the range with zeros in a way the compiler may not drop; null or empty ranges are ignored.
void zuro_secure_zero(void* pBuf, size_t bufsize);

#ifdef __cplusplus
}
#endif
