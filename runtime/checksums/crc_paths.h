#pragma once

#include <stddef.h>
#include <stdint.h>

// The CRC implementations behind the dispatch of the checksum entry points. Each streams: it takes the
// previous checksum in its final form (0 to start), inverts it, runs the bytes and inverts the result.
// Lengths are 32-bit signed; the entry points cut longer input into pieces. The instruction paths may
// only be called on processors with the features named.

#ifdef __cplusplus
extern "C" {
#endif

// Slicing-by-16 table paths (any processor).
uint32_t zuro_crc32_sw(const uint8_t* input, int length, uint32_t previous);
uint32_t zuro_crc32c_sw(const uint8_t* input, int length, uint32_t previous);
// Slicing-by-8 table path (any processor).
uint64_t zuro_crc64nvme_sw(const uint8_t* input, int length, uint64_t previous);

// Carry-less-multiply folding (PCLMULQDQ, SSE4.1) for CRC-32.
uint32_t zuro_crc32_clmul(const uint8_t* input, int length, uint32_t previous);
// 512-bit folding (AVX-512F, VPCLMULQDQ, PCLMULQDQ) for CRC-32.
uint32_t zuro_crc32_avx512(const uint8_t* input, int length, uint32_t previous);

// The SSE4.2 crc32 instruction; with `use_avx512` (AVX-512F, VPCLMULQDQ, PCLMULQDQ) inputs of
// 256 bytes or more are folded with 512-bit registers first.
uint32_t zuro_crc32c_hw(const uint8_t* input, int length, uint32_t previous, int use_avx512);

// Carry-less-multiply folding (PCLMULQDQ, SSE4.1) for CRC-64/NVME.
uint64_t zuro_crc64nvme_clmul(const uint8_t* input, int length, uint64_t previous);
// 512-bit folding (AVX-512F, VPCLMULQDQ, PCLMULQDQ) for CRC-64/NVME.
uint64_t zuro_crc64nvme_avx512(const uint8_t* input, int length, uint64_t previous);

// The CRC of A followed by B from CRC(A), CRC(B) and the length of B.
uint32_t zuro_crc32_combine_sw(uint32_t crc1, uint32_t crc2, uint64_t len2);
uint32_t zuro_crc32c_combine_sw(uint32_t crc1, uint32_t crc2, uint64_t len2);
uint64_t zuro_crc64nvme_combine_sw(uint64_t crc1, uint64_t crc2, uint64_t len2);

// Register-level helpers shared by the folding paths: run bytes through a register without inversion.
uint32_t zuro_crc32_table_run(const uint32_t (*table)[256], const uint8_t* input, size_t length, uint32_t crc);
uint64_t zuro_crc64_table_run(const uint64_t (*table)[256], const uint8_t* input, size_t length, uint64_t crc);

#ifdef __cplusplus
}
#endif
