#pragma once

/* The platform's partitions (groups of regions with their DNS suffixes and capabilities), parsed once and
 * shared by reference count between the endpoint engines of all clients. */

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_partitions_config;

/* Returns null with the last error set (ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED, or
 * ZURO_ERROR_SDKUTILS_PARTITIONS_UNSUPPORTED for a missing or non-string version). */
struct zuro_partitions_config* zuro_partitions_config_new_from_string(struct zuro_allocator* allocator,
                                                                      struct zuro_byte_cursor json);
struct zuro_partitions_config* zuro_partitions_config_acquire(struct zuro_partitions_config* partitions);
struct zuro_partitions_config* zuro_partitions_config_release(struct zuro_partitions_config* partitions);

/* The SDK's built-in partitions document (compact JSON, static storage). */
struct zuro_byte_cursor zuro_partitions_builtin_json(void);

#ifdef __cplusplus
}
#endif
