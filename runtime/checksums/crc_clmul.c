/*
 * Computes the CRCs with processor instructions. The CRC-32 and CRC-64 paths invert the previous
 * value, fold the largest multiple of 16 bytes into a 16-byte residue, turn that residue into a
 * register value with the tables, and run the remaining tail through the tables too. Input below a
 * path's minimum skips the folding, and the 512-bit paths pass short input to the 128-bit ones.
 * CRC-32C instead relies on the SSE4.2 crc32 instruction and folds only long input, when its
 * caller allows it.
 */
#include "runtime/checksums/crc_paths.h"
#include "runtime/checksums/crc_tables.h"

#include <immintrin.h>
#include <string.h>

// Carry-less-multiply folding for the reflected CRCs. The input is folded 128 (or 512) bits at a time
// into a residue of 16 bytes that is congruent to everything folded so far; the residue is then run
// through the register like ordinary data (from a zero register), which gives the CRC without a Barrett
// reduction step. The constants come from scripts/gen_crc_tables.py.

#define ZURO_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
// The target attribute is set per function, so the rest of the program needs no such compiler
// flags; in return, a caller must have checked the processor's features before entering.
#define ZURO_TARGET_AVX512 __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))
#define ZURO_TARGET_SSE42 __attribute__((target("sse4.2")))

enum { LANE = 16, LANES_BY_4 = 64, ZMM = 64, ZMMS_BY_4 = 256 };

static inline ZURO_TARGET_CLMUL __m128i constants_128(const uint64_t pair[2]) {
    // The intrinsic takes the high half first, so pair[0] lands in the low half, where the fold
    // multiplies it with the low half of x.
    return _mm_set_epi64x((long long)pair[1], (long long)pair[0]);
}

// x(L * x^64 + H) moved forward by the constants' distance.
static inline ZURO_TARGET_CLMUL __m128i fold_128(__m128i x, __m128i k) {
    // Selector 0x00 multiplies the two low halves and 0x11 the two high halves. The low half holds
    // the earlier bytes and has 64 bits farther to travel, hence a constant for each half.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

static inline ZURO_TARGET_CLMUL __m128i load_128(const uint8_t* p) {
    return _mm_loadu_si128((const __m128i*)p);
}

// Folds `length` bytes (at least 64, a multiple of 16) with the inverted register XORed into the first
// bits; writes the residue.
static ZURO_TARGET_CLMUL void fold_by_128(const uint8_t* p, size_t length, uint64_t reg,
                                          const struct zuro_crc_fold_constants* k, uint8_t residue[LANE]) {
    // Only the low 8 bytes are touched. A 32-bit register arrives zero-extended, so for CRC-32 it
    // changes just the first 4 bytes of input.
    __m128i x0 = _mm_xor_si128(load_128(p), _mm_set_epi64x(0, (long long)reg));
    __m128i x1 = load_128(p + 16);
    __m128i x2 = load_128(p + 32);
    __m128i x3 = load_128(p + 48);
    p += LANES_BY_4;
    length -= LANES_BY_4;

    const __m128i k512 = constants_128(k->fold_512);
    // Each accumulator jumps 64 bytes, landing on the block that takes its place, and the four do
    // not depend on each other, so their multiplies can overlap. For 160 bytes, 64 are loaded up
    // front, this loop takes 64 and the 16-byte loop below takes the last 32.
    while (length >= LANES_BY_4) {
        x0 = _mm_xor_si128(fold_128(x0, k512), load_128(p));
        x1 = _mm_xor_si128(fold_128(x1, k512), load_128(p + 16));
        x2 = _mm_xor_si128(fold_128(x2, k512), load_128(p + 32));
        x3 = _mm_xor_si128(fold_128(x3, k512), load_128(p + 48));
        p += LANES_BY_4;
        length -= LANES_BY_4;
    }

    const __m128i k128 = constants_128(k->fold_128);
    // x0 holds the earliest data, so the merge must run from x0 to x3: each step moves the sum 16
    // bytes forward onto the next accumulator.
    __m128i x = _mm_xor_si128(fold_128(x0, k128), x1);
    x = _mm_xor_si128(fold_128(x, k128), x2);
    x = _mm_xor_si128(fold_128(x, k128), x3);
    for (; length >= LANE; p += LANE, length -= LANE) {
        x = _mm_xor_si128(fold_128(x, k128), load_128(p));
    }
    _mm_storeu_si128((__m128i*)residue, x);
}

static inline ZURO_TARGET_AVX512 __m512i constants_512(const uint64_t pair[2]) {
    // All four lanes get the same pair, because the whole register moves by one distance at a
    // time.
    return _mm512_broadcast_i32x4(_mm_set_epi64x((long long)pair[1], (long long)pair[0]));
}

static inline ZURO_TARGET_AVX512 __m512i fold_512(__m512i z, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(z, k, 0x00), _mm512_clmulepi64_epi128(z, k, 0x11));
}

static inline ZURO_TARGET_AVX512 __m512i load_512(const uint8_t* p) {
    return _mm512_loadu_si512((const void*)p);
}

// The arithmetic of fold_128, with the constants loaded inside because each lane of the final
// merge travels a different distance.
static inline ZURO_TARGET_AVX512 __m128i fold_lane(__m128i x, const uint64_t pair[2]) {
    const __m128i k = _mm_set_epi64x((long long)pair[1], (long long)pair[0]);
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// As fold_by_128 with four 512-bit accumulators over 256-byte blocks; `length` is at least 256 and a
// multiple of 16.
static ZURO_TARGET_AVX512 void fold_by_512(const uint8_t* p, size_t length, uint64_t reg,
                                           const struct zuro_crc_fold_constants* k, uint8_t residue[LANE]) {
    // The zero-extending cast clears the upper three lanes, so the register value enters the first
    // 8 bytes and nothing else.
    __m512i z0 = _mm512_xor_si512(load_512(p), _mm512_zextsi128_si512(_mm_set_epi64x(0, (long long)reg)));
    __m512i z1 = load_512(p + 64);
    __m512i z2 = load_512(p + 128);
    __m512i z3 = load_512(p + 192);
    p += ZMMS_BY_4;
    length -= ZMMS_BY_4;

    const __m512i k2048 = constants_512(k->fold_2048);
    while (length >= ZMMS_BY_4) {
        z0 = _mm512_xor_si512(fold_512(z0, k2048), load_512(p));
        z1 = _mm512_xor_si512(fold_512(z1, k2048), load_512(p + 64));
        z2 = _mm512_xor_si512(fold_512(z2, k2048), load_512(p + 128));
        z3 = _mm512_xor_si512(fold_512(z3, k2048), load_512(p + 192));
        p += ZMMS_BY_4;
        length -= ZMMS_BY_4;
    }

    const __m512i k512 = constants_512(k->fold_512);
    // The same earliest-first merge as in fold_by_128, with steps of 64 bytes, the width of one
    // accumulator.
    __m512i z = _mm512_xor_si512(fold_512(z0, k512), z1);
    z = _mm512_xor_si512(fold_512(z, k512), z2);
    z = _mm512_xor_si512(fold_512(z, k512), z3);
    for (; length >= ZMM; p += ZMM, length -= ZMM) {
        z = _mm512_xor_si512(fold_512(z, k512), load_512(p));
    }

    // The four lanes, earliest first, each moved to the end of the last one.
    __m128i x = _mm512_extracti32x4_epi32(z, 3);
    // Lane 3 is already in place. Lane 0 lies 48 bytes before it and so needs the 384-bit
    // constants, lane 1 lies 32 bytes before and lane 2 lies 16.
    x = _mm_xor_si128(x, fold_lane(_mm512_extracti32x4_epi32(z, 0), k->fold_384));
    x = _mm_xor_si128(x, fold_lane(_mm512_extracti32x4_epi32(z, 1), k->fold_256));
    x = _mm_xor_si128(x, fold_lane(_mm512_extracti32x4_epi32(z, 2), k->fold_128));
    const __m128i k128 = _mm_set_epi64x((long long)k->fold_128[1], (long long)k->fold_128[0]);
    for (; length >= LANE; p += LANE, length -= LANE) {
        x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k128, 0x00), _mm_clmulepi64_si128(x, k128, 0x11)),
                          _mm_loadu_si128((const __m128i*)p));
    }
    _mm_storeu_si128((__m128i*)residue, x);
}

// The shape shared by both folders, so one driver serves either. The minimum passed with a folder
// must not be below what it loads up front: 64 bytes for fold_by_128 and 256 for fold_by_512.
typedef void (*fold_fn)(const uint8_t*, size_t, uint64_t, const struct zuro_crc_fold_constants*, uint8_t*);

static uint32_t fold_crc32(fold_fn fold, size_t minimum, const uint32_t (*table)[256],
                           const struct zuro_crc_fold_constants* k, const uint8_t* input, int length,
                           uint32_t previous) {
    // Empty or null input leaves the checksum as it was, which also keeps a negative length from
    // becoming a huge size_t.
    if (input == NULL || length <= 0) return previous;
    uint32_t reg = ~previous;
    size_t len = (size_t)length;
    if (len >= minimum) {
        // Rounds down to whole lanes: of 100 bytes, 96 are folded and 4 are left for the tables.
        const size_t folded = len & ~(size_t)(LANE - 1);
        uint8_t residue[LANE];
        fold(input, folded, reg, k, residue);
        // The register starts at zero because the previous value already entered the data inside
        // the fold; passing it again would count it twice.
        reg = zuro_crc32_table_run(table, residue, LANE, 0);
        input += folded;
        len -= folded;
    }
    // With no tail left the table run returns the register unchanged, so only the final inversion
    // happens.
    return ~zuro_crc32_table_run(table, input, len, reg);
}

static uint64_t fold_crc64(fold_fn fold, size_t minimum, const uint8_t* input, int length, uint64_t previous) {
    if (input == NULL || length <= 0) return previous;
    uint64_t reg = ~previous;
    size_t len = (size_t)length;
    if (len >= minimum) {
        const size_t folded = len & ~(size_t)(LANE - 1);
        uint8_t residue[LANE];
        fold(input, folded, reg, &zuro_crc64nvme_fold_constants, residue);
        reg = zuro_crc64_table_run(zuro_crc64nvme_table, residue, LANE, 0);
        input += folded;
        len -= folded;
    }
    return ~zuro_crc64_table_run(zuro_crc64nvme_table, input, len, reg);
}

uint32_t zuro_crc32_clmul(const uint8_t* input, int length, uint32_t previous) {
    return fold_crc32(fold_by_128, LANES_BY_4, zuro_crc32_table, &zuro_crc32_fold_constants, input, length, previous);
}

uint32_t zuro_crc32_avx512(const uint8_t* input, int length, uint32_t previous) {
    // A negative length also takes this branch and comes back as the previous value.
    if (length < ZMMS_BY_4) return zuro_crc32_clmul(input, length, previous);
    return fold_crc32(fold_by_512, ZMMS_BY_4, zuro_crc32_table, &zuro_crc32_fold_constants, input, length, previous);
}

uint64_t zuro_crc64nvme_clmul(const uint8_t* input, int length, uint64_t previous) {
    return fold_crc64(fold_by_128, LANES_BY_4, input, length, previous);
}

uint64_t zuro_crc64nvme_avx512(const uint8_t* input, int length, uint64_t previous) {
    // Below 512 bytes the set-up of the wide registers does not pay for itself.
    if (length < 512) return zuro_crc64nvme_clmul(input, length, previous);
    return fold_crc64(fold_by_512, ZMMS_BY_4, input, length, previous);
}

uint32_t ZURO_TARGET_SSE42 zuro_crc32c_hw(const uint8_t* input, int length, uint32_t previous, int use_avx512) {
    if (input == NULL || length <= 0) return previous;
    uint32_t crc = ~previous;
    size_t len = (size_t)length;
    if (len >= 8) {
        // Having at least 8 bytes guarantees that this lead-in, at most 7 steps, cannot run past
        // the input.
        while (((uintptr_t)input & 7) != 0) {
            crc = _mm_crc32_u8(crc, *input++);
            --len;
        }
        if (use_avx512 && len >= ZMMS_BY_4) {
            // Rounds to 64 bytes rather than 16, so the lane loop in fold_by_512 has nothing to
            // do. With 300 bytes, 256 are folded and the other 44 go through as five words and
            // four single bytes.
            const size_t folded = len & ~(size_t)(ZMM - 1);
            uint8_t residue[LANE];
            uint64_t low;
            uint64_t high;
            fold_by_512(input, folded, crc, &zuro_crc32c_fold_constants, residue);
            memcpy(&low, residue, 8);
            memcpy(&high, residue + 8, 8);
            // The instruction neither inverts its input nor its output, so feeding both residue
            // halves from zero, the low one first, gives the register after all folded bytes.
            crc = (uint32_t)_mm_crc32_u64(_mm_crc32_u64(0, low), high);
            input += folded;
            len -= folded;
        }
        for (; len >= 8; input += 8, len -= 8) {
            uint64_t word;
            memcpy(&word, input, 8);
            crc = (uint32_t)_mm_crc32_u64(crc, word);
        }
    }
    while (len-- > 0) {
        crc = _mm_crc32_u8(crc, *input++);
    }
    return ~crc;
}
