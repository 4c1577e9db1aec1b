#pragma once

/* The compiled endpoint-rules engine: a service client's rules blob ("RDPE") loaded once, then walked as a
 * binary decision diagram for every request. */

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_partitions_config;
struct zuro_endpoints_request_context;
struct zuro_endpoints_resolved_endpoint;
struct zuro_endpoints_bdd_engine;

/* The blob must stay valid and unchanged while the engine lives: the engine keeps views into it. Takes its
 * own reference on the partitions. Returns null with the last error set when the blob is malformed. */
struct zuro_endpoints_bdd_engine* zuro_endpoints_bdd_engine_new_from_blob(struct zuro_allocator* allocator,
                                                                          struct zuro_byte_cursor blob,
                                                                          struct zuro_partitions_config* partitions);
struct zuro_endpoints_bdd_engine* zuro_endpoints_bdd_engine_acquire(struct zuro_endpoints_bdd_engine* engine);
struct zuro_endpoints_bdd_engine* zuro_endpoints_bdd_engine_release(struct zuro_endpoints_bdd_engine* engine);

/* An error rule is a success whose endpoint has the error type. On failure nothing is stored. */
int zuro_endpoints_bdd_engine_resolve(const struct zuro_endpoints_bdd_engine* engine,
                                      const struct zuro_endpoints_request_context* context,
                                      struct zuro_endpoints_resolved_endpoint** out_resolved);

#ifdef __cplusplus
}
#endif
