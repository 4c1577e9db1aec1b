#pragma once

// Process-wide state of zuro-checksums shared by its sources.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

// The allocator the library was started with, or the default allocator before start-up.
struct zuro_allocator* zuro_checksums_state_allocator(void);

// Picks the CRC implementations for this processor (each only while still unset).
void zuro_checksums_select_crc_implementations(void);

#ifdef __cplusplus
}
#endif
