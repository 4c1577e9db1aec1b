#pragma once

/* The loaded form of a compiled rules blob, shared by the loader and the resolver. */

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

enum {
    ZURO_BDD_MAX_REGS = 128,
    ZURO_BDD_MAX_EXPRS = 2048,
    /* Node references: 1 and -1 end the walk, references from this value on select results. */
    ZURO_BDD_RESULT_BASE = 100000000,
    ZURO_BDD_MAX_NODES = 65535 / 12,
};

enum zuro_bdd_parameter_type {
    ZURO_BDD_PARAMETER_STRING = 1,
    ZURO_BDD_PARAMETER_BOOLEAN = 2,
    ZURO_BDD_PARAMETER_STRING_ARRAY = 3,
};

struct zuro_bdd_parameter {
    struct zuro_byte_cursor name;
    enum zuro_bdd_parameter_type type;
    struct zuro_byte_cursor built_in;
    bool has_default;
    /* A borrowed string over the blob, or a boolean. */
    struct zuro_endpoints_value default_value;
    bool is_required;
    uint16_t reg;
};

struct zuro_bdd_condition {
    uint16_t fn_expr;
    struct zuro_byte_cursor assign;
    /* 0 when the condition assigns nothing. */
    uint16_t reg;
};

enum zuro_bdd_result_type {
    ZURO_BDD_RESULT_ENDPOINT = 0x20,
    ZURO_BDD_RESULT_ERROR = 0x21,
};

struct zuro_bdd_result {
    enum zuro_bdd_result_type type;
    /* The URL of an endpoint, the message of an error. */
    uint16_t expr;
    struct zuro_byte_cursor properties;
    /* Endpoints only: name to a list of uint16_t value expressions. */
    struct zuro_hash_table headers;
};

struct zuro_bdd_node {
    int32_t condition;
    int32_t high;
    int32_t low;
};

struct zuro_endpoints_bdd_engine {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    struct zuro_partitions_config* partitions;

    struct zuro_byte_cursor string_table;
    struct zuro_byte_cursor version;

    struct zuro_bdd_parameter* parameters;
    uint16_t parameter_count;
    struct zuro_bdd_condition* conditions;
    uint16_t condition_count;

    /* Name (a struct zuro_byte_cursor * into the parameters or conditions) to register number. */
    struct zuro_hash_table registers;
    uint32_t register_count;

    /* Room for ZURO_BDD_MAX_EXPRS, left uninitialised: each slot is cleared as it is taken, so only the pages
     * of the expressions a blob holds are ever written (a rule set uses a few hundred of the 2048 slots). */
    struct zuro_endpoints_expr* exprs;
    uint16_t expr_count;

    /* struct zuro_bdd_result; result 0 is the "No matching rule" error. */
    struct zuro_array_list results;

    int32_t root;
    uint32_t node_count;
    const struct zuro_bdd_node* nodes;
    /* Set when the node data could not be used in place. */
    struct zuro_bdd_node* owned_nodes;
};

/* The register a name was given at load time, or 0. */
uint16_t zuro_bdd_engine_find_register(const struct zuro_endpoints_bdd_engine* engine, struct zuro_byte_cursor name);

#ifdef __cplusplus
}
#endif
