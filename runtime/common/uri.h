#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"

// A URI split into cursors over its own copy of the text; nothing is decoded or normalised. There is no
// fragment handling: a "#" stays part of the path or the query string.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_array_list;

struct zuro_uri {
    size_t self_size;
    struct zuro_allocator* allocator;
    struct zuro_byte_buf uri_str;
    struct zuro_byte_cursor scheme;
    struct zuro_byte_cursor authority;
    struct zuro_byte_cursor userinfo;
    struct zuro_byte_cursor user;
    struct zuro_byte_cursor password;
    struct zuro_byte_cursor host_name;
    // 0 when absent.
    uint32_t port;
    struct zuro_byte_cursor path;
    struct zuro_byte_cursor query_string;
    struct zuro_byte_cursor path_and_query;
};

struct zuro_uri_param {
    struct zuro_byte_cursor key;
    struct zuro_byte_cursor value;
};

struct zuro_uri_builder_options {
    struct zuro_byte_cursor scheme;
    struct zuro_byte_cursor path;
    struct zuro_byte_cursor host_name;
    uint32_t port;
    // Of struct zuro_uri_param; not together with a query string.
    struct zuro_array_list* query_params;
    struct zuro_byte_cursor query_string;
};

int zuro_uri_init_parse(struct zuro_uri* uri, struct zuro_allocator* allocator, const struct zuro_byte_cursor* uri_str);
int zuro_uri_init_from_builder_options(struct zuro_uri* uri, struct zuro_allocator* allocator,
                                       struct zuro_uri_builder_options* options);
void zuro_uri_clean_up(struct zuro_uri* uri);
void zuro_uri_clean_up_secure(struct zuro_uri* uri);

const struct zuro_byte_cursor* zuro_uri_scheme(const struct zuro_uri* uri);
const struct zuro_byte_cursor* zuro_uri_authority(const struct zuro_uri* uri);
const struct zuro_byte_cursor* zuro_uri_path(const struct zuro_uri* uri);
const struct zuro_byte_cursor* zuro_uri_query_string(const struct zuro_uri* uri);
const struct zuro_byte_cursor* zuro_uri_host_name(const struct zuro_uri* uri);
uint32_t zuro_uri_port(const struct zuro_uri* uri);
const struct zuro_byte_cursor* zuro_uri_path_and_query(const struct zuro_uri* uri);

// Iterates the "&"-separated parameters, skipping empty pieces; start with a zeroed param.
bool zuro_query_string_next_param(struct zuro_byte_cursor query_string, struct zuro_uri_param* param);
int zuro_query_string_params(struct zuro_byte_cursor query_string, struct zuro_array_list* out_params);
bool zuro_uri_query_string_next_param(const struct zuro_uri* uri, struct zuro_uri_param* param);
int zuro_uri_query_string_params(const struct zuro_uri* uri, struct zuro_array_list* out_params);
// The names other layers use for the two URI forms above.
#define zuro_uri_query_next_param zuro_uri_query_string_next_param
#define zuro_uri_query_params zuro_uri_query_string_params

// Percent-encoding keeps letters, digits and "-._~" (the path form also "/"), with upper-case digits.
int zuro_byte_buf_append_encoding_uri_param(struct zuro_byte_buf* buffer, const struct zuro_byte_cursor* cursor);
int zuro_byte_buf_append_encoding_uri_path(struct zuro_byte_buf* buffer, const struct zuro_byte_cursor* cursor);
// "%" and two hexadecimal digits become one byte; "+" stays "+".
int zuro_byte_buf_append_decoding_uri(struct zuro_byte_buf* buffer, const struct zuro_byte_cursor* cursor);

#ifdef __cplusplus
}
#endif
