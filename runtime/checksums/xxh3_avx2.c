// The xxHash library's XXH3 compiled for AVX2; only called on processors that have it.
// g++ compiles the rest of the file for AVX2 and defines the feature's macro, from which the library picks
// its AVX2 loop and includes the intrinsics; clang has no such pragma, so it is given the target of every
// function, the intrinsics and the loop by name.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#include <immintrin.h>
#define XXH_VECTOR XXH_AVX2
#else
#pragma GCC target("avx2")
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "runtime/checksums/xxh3_paths.h"

int zuro_xxh3_update_avx2(void* state, const void* input, size_t length) {
    return XXH3_64bits_update((XXH3_state_t*)state, input, length) == XXH_OK ? 0 : -1;
}

uint64_t zuro_xxh3_64_avx2(const void* input, size_t length, uint64_t seed) {
    return XXH3_64bits_withSeed(input, length, seed);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
