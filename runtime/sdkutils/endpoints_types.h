#pragma once

/* What a client hands to an endpoint engine (the rule-parameter values of one request) and what it gets
 * back (an endpoint, or the error text a rule raised). Both are reference-counted. */

#include <stdbool.h>
#include <stddef.h>

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_hash_table;
struct zuro_endpoints_request_context;
struct zuro_endpoints_resolved_endpoint;

enum zuro_endpoints_resolved_endpoint_type {
    ZURO_ENDPOINTS_RESOLVED_ENDPOINT,
    ZURO_ENDPOINTS_RESOLVED_ERROR,
};

struct zuro_endpoints_request_context* zuro_endpoints_request_context_new(struct zuro_allocator* allocator);
struct zuro_endpoints_request_context* zuro_endpoints_request_context_acquire(
    struct zuro_endpoints_request_context* context);
struct zuro_endpoints_request_context* zuro_endpoints_request_context_release(
    struct zuro_endpoints_request_context* context);

/* Each add copies the name and the value; adding a name again replaces its value. */
int zuro_endpoints_request_context_add_string(struct zuro_allocator* allocator,
                                              struct zuro_endpoints_request_context* context,
                                              struct zuro_byte_cursor name, struct zuro_byte_cursor value);
int zuro_endpoints_request_context_add_boolean(struct zuro_allocator* allocator,
                                               struct zuro_endpoints_request_context* context,
                                               struct zuro_byte_cursor name, bool value);
int zuro_endpoints_request_context_add_string_array(struct zuro_allocator* allocator,
                                                    struct zuro_endpoints_request_context* context,
                                                    struct zuro_byte_cursor name, const struct zuro_byte_cursor* values,
                                                    size_t count);

struct zuro_endpoints_resolved_endpoint* zuro_endpoints_resolved_endpoint_acquire(
    struct zuro_endpoints_resolved_endpoint* endpoint);
struct zuro_endpoints_resolved_endpoint* zuro_endpoints_resolved_endpoint_release(
    struct zuro_endpoints_resolved_endpoint* endpoint);

enum zuro_endpoints_resolved_endpoint_type zuro_endpoints_resolved_endpoint_get_type(
    const struct zuro_endpoints_resolved_endpoint* endpoint);

/* The views and the table stay owned by the endpoint. Asking an error for its URL, properties or headers,
 * or an endpoint for its error, fails with ZURO_ERROR_INVALID_ARGUMENT. */
int zuro_endpoints_resolved_endpoint_get_url(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                             struct zuro_byte_cursor* out_url);
int zuro_endpoints_resolved_endpoint_get_properties(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                                    struct zuro_byte_cursor* out_properties);
/* The table maps a header name (struct zuro_string *) to a struct zuro_array_list of struct zuro_string *. */
int zuro_endpoints_resolved_endpoint_get_headers(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                                 const struct zuro_hash_table** out_headers);
int zuro_endpoints_resolved_endpoint_get_error(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                               struct zuro_byte_cursor* out_error);

#ifdef __cplusplus
}
#endif
