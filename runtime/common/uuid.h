#pragma once

#include <stdint.h>

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_uuid {
    uint8_t uuid_data[16];
};

// 36 characters and a NUL.
#define ZURO_UUID_STR_LEN 37

// 16 random bytes; no version or variant bits are set.
int zuro_uuid_init(struct zuro_uuid* uuid);
// Writes the 8-4-4-4-12 lower-case text and a NUL (not counted in len); needs 37 free bytes.
int zuro_uuid_to_str(const struct zuro_uuid* uuid, struct zuro_byte_buf* output);

#ifdef __cplusplus
}
#endif
