#pragma once

/* How the zuro.partition function places a region in a partition. */

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_partitions_config;

/* The outputs (printed JSON) of the region's partition, merged with the region's own overrides: the named
 * region first, then the first partition whose region pattern matches, then the partition "zuro". Returns
 * ZURO_OP_ERR (logged) only when the chosen partition is missing from the configuration. The text stays
 * owned by the configuration. */
int zuro_partitions_resolve_region(const struct zuro_partitions_config* partitions, struct zuro_byte_cursor region,
                                   struct zuro_byte_cursor* out_outputs);

#ifdef __cplusplus
}
#endif
