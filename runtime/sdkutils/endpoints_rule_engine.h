/*
 * Sets out three stages: JSON text is parsed into a ruleset, an engine is built from that ruleset
 * and a partitions config, and the engine is resolved against a request context to give an
 * endpoint. Rulesets and engines are shared by reference count, so each acquire needs its own
 * release.
 */
#pragma once

/* The JSON endpoint-rules engine: a tree of rules guarded by conditions, whose leaves are endpoints or
 * errors. */

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_partitions_config;
struct zuro_endpoints_request_context;
struct zuro_endpoints_resolved_endpoint;
struct zuro_endpoints_ruleset;
struct zuro_endpoints_rule_engine;

/* Needs the library initialised (function names are matched through its hash table). */
struct zuro_endpoints_ruleset* zuro_endpoints_ruleset_new_from_string(struct zuro_allocator* allocator,
                                                                      struct zuro_byte_cursor json);
struct zuro_endpoints_ruleset* zuro_endpoints_ruleset_acquire(struct zuro_endpoints_ruleset* ruleset);
/* Accepts NULL and returns NULL whatever happens to the count, so a caller can clear its pointer
   by assigning the result to it. */
struct zuro_endpoints_ruleset* zuro_endpoints_ruleset_release(struct zuro_endpoints_ruleset* ruleset);

struct zuro_endpoints_rule_engine* zuro_endpoints_rule_engine_new(struct zuro_allocator* allocator,
                                                                  struct zuro_endpoints_ruleset* ruleset,
                                                                  struct zuro_partitions_config* partitions);
struct zuro_endpoints_rule_engine* zuro_endpoints_rule_engine_acquire(struct zuro_endpoints_rule_engine* engine);
struct zuro_endpoints_rule_engine* zuro_endpoints_rule_engine_release(struct zuro_endpoints_rule_engine* engine);

/* A matched error rule also counts as success; the caller tells it from an endpoint by the type of
   `*out_resolved`. */
int zuro_endpoints_rule_engine_resolve(const struct zuro_endpoints_rule_engine* engine,
                                       const struct zuro_endpoints_request_context* context,
                                       struct zuro_endpoints_resolved_endpoint** out_resolved);

#ifdef __cplusplus
}
#endif
