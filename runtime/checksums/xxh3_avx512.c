// The xxHash library's XXH3 compiled for AVX-512; only called on processors that have it.
#pragma GCC target("avx512f")

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "runtime/checksums/xxh3_paths.h"

int zuro_xxh3_update_avx512(void* state, const void* input, size_t length) {
    return XXH3_64bits_update((XXH3_state_t*)state, input, length) == XXH_OK ? 0 : -1;
}

uint64_t zuro_xxh3_64_avx512(const void* input, size_t length, uint64_t seed) {
    return XXH3_64bits_withSeed(input, length, seed);
}
