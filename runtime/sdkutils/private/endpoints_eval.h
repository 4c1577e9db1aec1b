#pragma once

/* The vocabulary both endpoint engines share: values, expressions, their evaluation, templates and JSON
 * paths, and the standard functions. */

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/sdkutils/endpoints_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_hash_table;
struct zuro_json_value;
struct zuro_partitions_config;
struct zuro_string;

enum {
    ZURO_ENDPOINTS_MAX_FN_ARGS = 5,
    ZURO_ENDPOINTS_MAX_ARRAY_ELEMENTS = 8,
    ZURO_ENDPOINTS_FN_COUNT = 15,
    /* Rules nest a few calls deep; the bound keeps a hostile rules source from exhausting the stack of the
     * recursive reader and evaluator. */
    ZURO_ENDPOINTS_MAX_EXPR_DEPTH = 32,
};

enum zuro_endpoints_value_type {
    ZURO_ENDPOINTS_VALUE_ANY = 0,
    ZURO_ENDPOINTS_VALUE_NONE = 1,
    ZURO_ENDPOINTS_VALUE_STRING = 2,
    ZURO_ENDPOINTS_VALUE_BOOLEAN = 3,
    ZURO_ENDPOINTS_VALUE_OBJECT = 4,
    ZURO_ENDPOINTS_VALUE_NUMBER = 5,
    ZURO_ENDPOINTS_VALUE_ARRAY = 6,
};

/* A string or object value owns `owned` (which `text` views) unless the value is borrowed. */
struct zuro_endpoints_value {
    enum zuro_endpoints_value_type type;
    bool is_borrowed;
    union {
        struct {
            struct zuro_byte_cursor text;
            struct zuro_string* owned;
        } string;
        bool boolean;
        double number;
        /* Items are struct zuro_endpoints_value. */
        struct zuro_array_list array;
    } v;
};

enum zuro_endpoints_expr_type {
    ZURO_ENDPOINTS_EXPR_TEMPLATE = 0,
    ZURO_ENDPOINTS_EXPR_STRING = 1,
    ZURO_ENDPOINTS_EXPR_NUMBER = 2,
    ZURO_ENDPOINTS_EXPR_BOOLEAN = 3,
    ZURO_ENDPOINTS_EXPR_ARRAY = 4,
    ZURO_ENDPOINTS_EXPR_REFERENCE = 5,
    ZURO_ENDPOINTS_EXPR_FUNCTION = 6,
    ZURO_ENDPOINTS_EXPR_OBJECT = 7,
};

enum zuro_endpoints_fn {
    ZURO_ENDPOINTS_FN_IS_SET = 0,
    ZURO_ENDPOINTS_FN_NOT = 1,
    ZURO_ENDPOINTS_FN_GET_ATTR = 2,
    ZURO_ENDPOINTS_FN_SUBSTRING = 3,
    ZURO_ENDPOINTS_FN_STRING_EQUALS = 4,
    ZURO_ENDPOINTS_FN_BOOLEAN_EQUALS = 5,
    ZURO_ENDPOINTS_FN_COALESCE = 6,
    ZURO_ENDPOINTS_FN_SPLIT = 7,
    ZURO_ENDPOINTS_FN_ITE = 8,
    ZURO_ENDPOINTS_FN_URI_ENCODE = 9,
    ZURO_ENDPOINTS_FN_PARSE_URL = 10,
    ZURO_ENDPOINTS_FN_IS_VALID_HOST_LABEL = 11,
    ZURO_ENDPOINTS_FN_PARTITION = 12,
    ZURO_ENDPOINTS_FN_PARSE_QRID = 13,
    ZURO_ENDPOINTS_FN_IS_VIRTUAL_HOSTABLE_STROVA_BUCKET = 14,
};

/* Sub-expressions are 16-bit indices into the same expression list. */
struct zuro_endpoints_expr {
    enum zuro_endpoints_expr_type type;
    union {
        struct zuro_byte_cursor string;
        double number;
        bool boolean;
        struct {
            uint16_t items[ZURO_ENDPOINTS_MAX_ARRAY_ELEMENTS];
            uint8_t count;
        } array;
        struct {
            struct zuro_byte_cursor name;
            /* 0 when the engine looks names up in a scope rather than in registers. */
            uint16_t reg;
        } reference;
        struct {
            uint8_t fn;
            uint8_t argc;
            uint16_t argv[ZURO_ENDPOINTS_MAX_FN_ARGS];
        } function;
    } e;
};

/* Returns the variable's current value, or null when it is not set. */
typedef const struct zuro_endpoints_value*(zuro_endpoints_lookup_fn)(void* user_data, struct zuro_byte_cursor name,
                                                                     uint16_t reg);

struct zuro_endpoints_eval_context {
    const struct zuro_endpoints_expr* exprs;
    size_t expr_count;
    const struct zuro_partitions_config* partitions;
    zuro_endpoints_lookup_fn* lookup;
    void* lookup_user_data;
};

/* Values. */
void zuro_endpoints_value_clean_up(struct zuro_endpoints_value* value);
/* A copy that shares the original's storage and frees nothing; it must not outlive the original. */
struct zuro_endpoints_value zuro_endpoints_value_borrow(const struct zuro_endpoints_value* value);
int zuro_endpoints_value_deep_copy(struct zuro_allocator* allocator, const struct zuro_endpoints_value* from,
                                   struct zuro_endpoints_value* to);
bool zuro_endpoints_value_is_truthy(const struct zuro_endpoints_value* value);
void zuro_endpoints_value_set_owned_string(struct zuro_endpoints_value* value, struct zuro_string* string);
void zuro_endpoints_value_set_owned_object(struct zuro_endpoints_value* value, struct zuro_string* json);

/* Evaluation: failures set ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED and leave `out` zeroed. */
int zuro_endpoints_eval_expr(struct zuro_allocator* allocator, uint16_t index,
                             const struct zuro_endpoints_eval_context* context, struct zuro_endpoints_value* out);

/* Resolves a placeholder name ("Var" or "Var#path") to text. `out_owned` receives a string to free when the
 * text had to be built; otherwise it is null and the text is borrowed from the variable. */
typedef int(zuro_endpoints_name_resolver_fn)(struct zuro_allocator* allocator, struct zuro_byte_cursor name,
                                             void* user_data, struct zuro_byte_cursor* out_text,
                                             struct zuro_string** out_owned);

int zuro_endpoints_resolve_template(struct zuro_allocator* allocator, struct zuro_byte_cursor template_text,
                                    struct zuro_byte_buf* out, zuro_endpoints_name_resolver_fn* resolver,
                                    void* user_data, bool json_mode);

/* The standard name resolver; `user_data` is a const struct zuro_endpoints_eval_context *. */
int zuro_endpoints_resolve_template_name(struct zuro_allocator* allocator, struct zuro_byte_cursor name,
                                         void* user_data, struct zuro_byte_cursor* out_text,
                                         struct zuro_string** out_owned);

/* A rule's headers map a name (struct zuro_string *) to a heap struct zuro_array_list of uint16_t value
 * expressions; these helpers create and fill such a table. */
int zuro_endpoints_rule_headers_init(struct zuro_hash_table* headers, struct zuro_allocator* allocator, size_t count);
/* Takes ownership of `name` and `values` (also on failure); a repeated name replaces the earlier entry. */
int zuro_endpoints_rule_headers_put(struct zuro_hash_table* headers, struct zuro_string* name,
                                    struct zuro_array_list* values);

/* A heap list of uint16_t expression indices, as the rule header tables hold them. */
struct zuro_array_list* zuro_endpoints_u16_list_new(struct zuro_allocator* allocator, size_t count);
void zuro_endpoints_u16_list_destroy(struct zuro_array_list* list);

/* Resolves every value of the rule's headers into the table of a resolved endpoint, which it initialises
 * (a null rule table gives an empty one). */
int zuro_endpoints_resolve_headers(struct zuro_allocator* allocator, const struct zuro_endpoints_eval_context* context,
                                   const struct zuro_hash_table* rule_headers, struct zuro_hash_table* out_headers);

/* Follows "member.member[n]" through a JSON document; `out` is null when an index runs past an array. */
int zuro_endpoints_path_through_json(struct zuro_allocator* allocator, const struct zuro_json_value* root,
                                     struct zuro_byte_cursor path, const struct zuro_json_value** out);
int zuro_endpoints_value_from_json_node(struct zuro_allocator* allocator, const struct zuro_json_value* node,
                                        struct zuro_endpoints_value* out);
/* Selects "[n]" of an array value (negative n counts from the end; past the end gives none). */
int zuro_endpoints_path_through_array(struct zuro_allocator* allocator, const struct zuro_endpoints_value* array,
                                      struct zuro_byte_cursor path, struct zuro_endpoints_value* out);
/* Follows a JSON path through an object value's text. */
int zuro_endpoints_path_through_object(struct zuro_allocator* allocator, const struct zuro_endpoints_value* object,
                                       struct zuro_byte_cursor path, struct zuro_endpoints_value* out);
struct zuro_string* zuro_endpoints_json_to_string(struct zuro_allocator* allocator,
                                                  const struct zuro_json_value* value);

/* Standard functions. */
int zuro_endpoints_call_function(struct zuro_allocator* allocator, uint8_t fn, const uint16_t* argv, uint8_t argc,
                                 const struct zuro_endpoints_eval_context* context, struct zuro_endpoints_value* out);
/* The function id of a JSON ruleset's "fn" name, or -1 when it names none of them. */
int zuro_endpoints_function_id_from_name(struct zuro_byte_cursor name);
void zuro_endpoints_function_names_init(void);

/* Resolved endpoints, as the engines build them. */
struct zuro_endpoints_resolved_endpoint* zuro_endpoints_resolved_endpoint_new(
    struct zuro_allocator* allocator, enum zuro_endpoints_resolved_endpoint_type type);
/* Fills a new endpoint of `type` from the result's expressions; logs and fails with
 * ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED. `rule_headers` may be null for an error. */
int zuro_endpoints_build_resolved_endpoint(struct zuro_allocator* allocator,
                                           const struct zuro_endpoints_eval_context* context,
                                           enum zuro_endpoints_resolved_endpoint_type type, uint16_t expr_index,
                                           struct zuro_byte_cursor properties,
                                           const struct zuro_hash_table* rule_headers,
                                           struct zuro_endpoints_resolved_endpoint** out);

/* Request-context entries, for the engines that read them. Visits entries in table order. */
typedef int(zuro_endpoints_context_visit_fn)(struct zuro_byte_cursor name, const struct zuro_endpoints_value* value,
                                             void* user_data);
int zuro_endpoints_request_context_for_each(const struct zuro_endpoints_request_context* context,
                                            zuro_endpoints_context_visit_fn* visit, void* user_data);

#ifdef __cplusplus
}
#endif
