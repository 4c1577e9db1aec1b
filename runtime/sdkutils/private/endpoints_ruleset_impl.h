#pragma once

/* The parsed form of a JSON ruleset, shared by the parser and the rule engine. */

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/ref_count.h"
#include "runtime/sdkutils/private/endpoints_eval.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_json_value;

enum zuro_ruleset_parameter_type {
    ZURO_RULESET_PARAMETER_STRING,
    ZURO_RULESET_PARAMETER_BOOLEAN,
    ZURO_RULESET_PARAMETER_STRING_ARRAY,
};

struct zuro_ruleset_parameter {
    struct zuro_allocator* allocator;
    struct zuro_byte_cursor name;
    enum zuro_ruleset_parameter_type type;
    struct zuro_byte_cursor documentation;
    struct zuro_byte_cursor built_in;
    bool is_required;
    bool has_default;
    /* Strings are views into the document; a string array owns its list, not its strings. */
    struct zuro_endpoints_value default_value;
    struct zuro_byte_cursor deprecated_message;
    struct zuro_byte_cursor deprecated_since;
};

struct zuro_ruleset_condition {
    uint16_t expr;
    /* Empty when the condition assigns nothing. */
    struct zuro_byte_cursor assign;
};

enum zuro_ruleset_rule_type {
    ZURO_RULESET_RULE_ENDPOINT,
    ZURO_RULESET_RULE_ERROR,
    ZURO_RULESET_RULE_TREE,
};

struct zuro_ruleset_rule {
    /* struct zuro_ruleset_condition */
    struct zuro_array_list conditions;
    struct zuro_byte_cursor documentation;
    enum zuro_ruleset_rule_type type;
    /* The URL of an endpoint, the message of an error. */
    uint16_t expr;
    struct zuro_byte_buf properties;
    struct zuro_hash_table headers;
    /* Tree rules: struct zuro_ruleset_rule */
    struct zuro_array_list rules;
};

struct zuro_endpoints_ruleset {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    struct zuro_json_value* document;
    struct zuro_byte_cursor version;
    struct zuro_byte_cursor service_id;
    /* Name (struct zuro_byte_cursor * inside the record) to struct zuro_ruleset_parameter *. */
    struct zuro_hash_table parameters;
    /* struct zuro_endpoints_expr, indexed by 16 bits. */
    struct zuro_array_list exprs;
    /* struct zuro_ruleset_rule */
    struct zuro_array_list rules;
};

#ifdef __cplusplus
}
#endif
