#include "runtime/common/secure_zero.h"

#include <string.h>

void zuro_secure_zero(void* pBuf, size_t bufsize) {
    if (pBuf == NULL || bufsize == 0) {
        return;
    }
    memset(pBuf, 0, bufsize);
    // Makes the stores observable so that they survive dead-store elimination.
    __asm__ __volatile__("" : : "r"(pBuf) : "memory");
}
