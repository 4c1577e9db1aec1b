/*
 * Computes the CRCs with lookup tables and joins finished CRCs arithmetically. The table runs work
 * on the bare register without inversion, so the folding paths can use them for residues and
 * tails, while the streaming functions add the inversions around them. Combining treats the CRCs
 * as polynomials: it raises x^8 to the length of the second part by repeated squaring and
 * multiplies the first CRC by the result.
 */
#include "runtime/checksums/crc_paths.h"
#include "runtime/checksums/crc_tables.h"

#include <string.h>

// Little-endian word loads (the host is x86-64); memcpy keeps unaligned access well defined.
static inline uint32_t load_le32(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof(value));
    return value;
}

static inline uint64_t load_le64(const uint8_t* p) {
    uint64_t value;
    memcpy(&value, p, sizeof(value));
    return value;
}

uint32_t zuro_crc32_table_run(const uint32_t (*t)[256], const uint8_t* p, size_t len, uint32_t crc) {
    // The guard keeps the lead-in, at most 3 bytes, from running past the end of short input.
    if (len >= 4) {
        // A short byte-wise lead-in makes the word loads below aligned.
        while (((uintptr_t)p & 3) != 0) {
            crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
            --len;
        }
        while (len >= 16) {
            const uint32_t w = load_le32(p) ^ crc;
            // Table t[k] holds the effect of a byte that k more bytes follow, so the first of 16
            // bytes uses t[15] and the last t[0]. The old register is used up within the first
            // four bytes, which is why it is XORed into w only.
            crc = t[15][w & 0xFF] ^ t[14][(w >> 8) & 0xFF] ^ t[13][(w >> 16) & 0xFF] ^ t[12][w >> 24] ^ t[11][p[4]] ^
                  t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^
                  t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
            p += 16;
            len -= 16;
        }
        // Fewer than 16 bytes remain here, so one step of 8 is enough.
        if (len >= 8) {
            const uint32_t w = load_le32(p) ^ crc;
            crc = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][w >> 24] ^ t[3][p[4]] ^
                  t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
            p += 8;
            len -= 8;
        }
        while (len >= 4) {
            const uint32_t w = load_le32(p) ^ crc;
            crc = t[3][w & 0xFF] ^ t[2][(w >> 8) & 0xFF] ^ t[1][(w >> 16) & 0xFF] ^ t[0][w >> 24];
            p += 4;
            len -= 4;
        }
    }
    while (len-- > 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    }
    return crc;
}

uint64_t zuro_crc64_table_run(const uint64_t (*t)[256], const uint8_t* p, size_t len, uint64_t crc) {
    while (len > 0 && ((uintptr_t)p & 7) != 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
        --len;
    }
    while (len >= 8) {
        // The 64-bit register covers all eight bytes of the word, so every lookup index comes from
        // w.
        const uint64_t w = load_le64(p) ^ crc;
        crc = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^
              t[3][(w >> 32) & 0xFF] ^ t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
        p += 8;
        len -= 8;
    }
    while (len-- > 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    }
    return crc;
}

uint32_t zuro_crc32_sw(const uint8_t* input, int length, uint32_t previous) {
    if (input == NULL || length <= 0) return previous;
    return ~zuro_crc32_table_run(zuro_crc32_table, input, (size_t)length, ~previous);
}

uint32_t zuro_crc32c_sw(const uint8_t* input, int length, uint32_t previous) {
    if (input == NULL || length <= 0) return previous;
    return ~zuro_crc32_table_run(zuro_crc32c_table, input, (size_t)length, ~previous);
}

uint64_t zuro_crc64nvme_sw(const uint8_t* input, int length, uint64_t previous) {
    if (input == NULL || length <= 0) return previous;
    return ~zuro_crc64_table_run(zuro_crc64nvme_table, input, (size_t)length, ~previous);
}

// Polynomial product modulo the CRC polynomial, both operands and the result in the register's
// bit-reflected form (the most significant bit of the width is x^0).
static uint64_t multiply_reflected(uint64_t a, uint64_t b, uint64_t reflected_poly, unsigned width) {
    const uint64_t x0 = (uint64_t)1 << (width - 1);
    uint64_t product = 0;
    for (unsigned i = 0; i < width && a != 0; ++i) {
        if (a & x0) product ^= b;
        // The mask drops the bit shifted out above the width, which a 32-bit operand would
        // otherwise keep in the 64-bit variable.
        a = (a << 1) & (x0 | (x0 - 1));
        // Multiplies b by x. In reflected form that is a right shift, and a bit falling off the
        // low end is reduced by XORing in the polynomial.
        b = (b & 1) ? (b >> 1) ^ reflected_poly : b >> 1;
    }
    return product;
}

// crc1 advanced through len2 zero bytes (crc1 times x^(8 len2)), by squaring, then XOR crc2: the same as
// running the zeros through the register, without the cost of doing so byte by byte.
static uint64_t combine(uint64_t crc1, uint64_t crc2, uint64_t len2, uint64_t reflected_poly, unsigned width) {
    // An empty second part leaves crc1 as the answer, and crc2 is not looked at.
    if (len2 == 0) return crc1;
    uint64_t power = (uint64_t)1 << (width - 1 - 8); /* x^8 */
    uint64_t shift = (uint64_t)1 << (width - 1);     /* x^0 */
    // Walks the bits of len2 while power runs through x^8, x^16, x^32 and so on. For len2 = 5,
    // bits 0 and 2 are set, so shift becomes x^8 times x^32, which is x^40, or five bytes.
    for (; len2 != 0; len2 >>= 1) {
        if (len2 & 1) shift = multiply_reflected(shift, power, reflected_poly, width);
        power = multiply_reflected(power, power, reflected_poly, width);
    }
    // The inversions need no handling: the second part's register would start at ~crc1 instead of
    // all ones, and the difference between those two is crc1 itself.
    return multiply_reflected(crc1, shift, reflected_poly, width) ^ crc2;
}

uint32_t zuro_crc32_combine_sw(uint32_t crc1, uint32_t crc2, uint64_t len2) {
    // Entry 128 of the first table is the reflected polynomial: 0x80 shifts down to 1 in seven
    // steps, and the eighth leaves just the polynomial.
    return (uint32_t)combine(crc1, crc2, len2, zuro_crc32_table[0][128], 32);
}

uint32_t zuro_crc32c_combine_sw(uint32_t crc1, uint32_t crc2, uint64_t len2) {
    return (uint32_t)combine(crc1, crc2, len2, zuro_crc32c_table[0][128], 32);
}

uint64_t zuro_crc64nvme_combine_sw(uint64_t crc1, uint64_t crc2, uint64_t len2) {
    return combine(crc1, crc2, len2, zuro_crc64nvme_table[0][128], 64);
}
