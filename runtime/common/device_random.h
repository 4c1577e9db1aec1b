/*
 * Declares functions that write a random integer through a pointer.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int zuro_device_random_u64(uint64_t* output);
int zuro_device_random_u32(uint32_t* output);
int zuro_device_random_u16(uint16_t* output);

#ifdef __cplusplus
}
#endif
