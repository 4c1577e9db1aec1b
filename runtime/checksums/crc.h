#pragma once

#include <stddef.h>
#include <stdint.h>

// The CRCs of zuro-checksums: CRC-32 (the zlib and gzip checksum), CRC-32C (Castagnoli) and CRC-64/NVME.
// Each streams: pass 0 to start and the previous result to continue, so feeding data in pieces gives the
// same value as feeding it at once. The fastest implementation the processor allows is chosen on first
// use (or at library start-up); every implementation gives the same results.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

void zuro_checksums_library_init(struct zuro_allocator* allocator);
void zuro_checksums_library_clean_up(void);

uint32_t zuro_checksums_crc32_ex(const uint8_t* input, size_t length, uint32_t previous_crc32);
uint32_t zuro_checksums_crc32c_ex(const uint8_t* input, size_t length, uint32_t previous_crc32c);
uint64_t zuro_checksums_crc64nvme_ex(const uint8_t* input, size_t length, uint64_t previous_crc64);

// The CRC of A followed by B, from CRC(A), CRC(B) and the length of B, without the data.
uint32_t zuro_checksums_crc32_combine(uint32_t crc1, uint32_t crc2, uint64_t len2);
uint32_t zuro_checksums_crc32c_combine(uint32_t crc1, uint32_t crc2, uint64_t len2);
uint64_t zuro_checksums_crc64nvme_combine(uint64_t crc1, uint64_t crc2, uint64_t len2);

#ifdef __cplusplus
}
#endif
