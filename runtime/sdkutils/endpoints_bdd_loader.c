/* Loading a compiled rules blob: one forward pass that keeps views into the blob instead of copying it.
 * Every count and index the blob carries is checked against the engine's fixed limits, since a blob that
 * overflowed them would write past the expression pool or send the walk round in circles. */

#include <stdint.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/endpoints_bdd_engine.h"
#include "runtime/sdkutils/partitions.h"
#include "runtime/sdkutils/private/endpoints_bdd_engine_impl.h"
#include "runtime/sdkutils/sdkutils.h"

/* BLOB_MAGIC must equal the first four bytes of the blob, read as a little-endian number.
   CONDITION_TAG is the byte that has to open each condition record; it is not one of the value
   tags below. */
enum {
    BLOB_MAGIC = 0x45504452,
    CONDITION_TAG = 0x10,
};

/* Leading byte of each serialized expression, which tells s_read_expr which payload follows. The
   numbers are part of the blob format, so changing one breaks blobs already written. */
enum blob_expr_tag {
    TAG_EMPTY_STRING = 0,
    TAG_STRING = 1,
    TAG_BOOLEAN = 2,
    TAG_NUMBER = 3,
    TAG_REFERENCE = 4,
    TAG_FUNCTION = 5,
    TAG_ARRAY = 6,
    TAG_OBJECT = 7,
};

/* The read position shared by all the s_read_ functions. Each read moves cursor forward, so the
   order of the calls is the layout of the blob, and a field that is skipped or read twice shifts
   everything after it. */
struct blob_reader {
    struct zuro_endpoints_bdd_engine* engine;
    struct zuro_byte_cursor cursor;
};

/* Raises the error and returns the failure code in one step. Success is zero in this convention,
   which is why callers can chain reads with || and stop at the first one that fails. */
static int s_invalid(void) {
    return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
}

static int s_read_u8(struct blob_reader* reader, uint8_t* out) {
    return zuro_byte_cursor_read_u8(&reader->cursor, out) ? ZURO_OP_SUCCESS : s_invalid();
}

static int s_read_u16(struct blob_reader* reader, uint16_t* out) {
    return zuro_byte_cursor_read_le16(&reader->cursor, out) ? ZURO_OP_SUCCESS : s_invalid();
}

static int s_read_u32(struct blob_reader* reader, uint32_t* out) {
    return zuro_byte_cursor_read_le32(&reader->cursor, out) ? ZURO_OP_SUCCESS : s_invalid();
}

static int s_read_i32(struct blob_reader* reader, int32_t* out) {
    return zuro_byte_cursor_read_i32_le(&reader->cursor, out) ? ZURO_OP_SUCCESS : s_invalid();
}

/* Offset and length into the string table; the selected bytes must lie inside it. */
static int s_read_string_ref(struct blob_reader* reader, struct zuro_byte_cursor* out) {
    /* Both fields are 16 bits wide, so a string can start no further than 65535 bytes into the
       table and be no longer than that. */
    uint16_t offset = 0;
    uint16_t length = 0;
    if (s_read_u16(reader, &offset) || s_read_u16(reader, &length)) return ZURO_OP_ERR;
    const struct zuro_byte_cursor* table = &reader->engine->string_table;
    /* The sum is taken as size_t so that it cannot wrap. Offset 10 with length 5 needs a table of
       at least 15 bytes; the end may touch the end of the table but not pass it. */
    if ((size_t)offset + length > table->len) return s_invalid();
    *out = zuro_byte_cursor_from_array(table->ptr + offset, length);
    return ZURO_OP_SUCCESS;
}

/* Hands out the next free index in the expression pool. Slots are never given back; a failed load
   drops the whole pool. The pool is allocated once at full size and does not move, so pointers and
   indexes to earlier slots stay valid while nested expressions are read. */
static int s_take_slot(struct zuro_endpoints_bdd_engine* engine, uint16_t* out_slot) {
    if (engine->expr_count >= ZURO_BDD_MAX_EXPRS) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Too many expressions in bytecode. Limit is %d.",
                        ZURO_BDD_MAX_EXPRS);
        return s_invalid();
    }
    *out_slot = engine->expr_count++;
    /* The pool comes from a plain acquire and holds arbitrary bytes. Clearing the slot here lets
       readers set only the fields they need: the empty string case, for one, sets just the type
       and relies on a zero length. */
    memset(&engine->exprs[*out_slot], 0, sizeof(engine->exprs[*out_slot]));
    return ZURO_OP_SUCCESS;
}

/* Looks a variable name up and returns its register, or 0 when the name is unknown. That works
   because registers are numbered from 1; the number itself is stored in the table's value pointer,
   with no allocation behind it. */
uint16_t zuro_bdd_engine_find_register(const struct zuro_endpoints_bdd_engine* engine, struct zuro_byte_cursor name) {
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&engine->registers, &name, &element);
    return element != NULL ? (uint16_t)(uintptr_t)element->value : 0;
}

static int s_read_expr(struct blob_reader* reader, uint16_t slot, int depth);

/* Reads the function id, the argument count and then each argument into the slot the caller took.
   Conditions call it directly, while s_read_expr calls it after a function tag, so the tag is
   already consumed in both cases. */
static int s_read_function_call(struct blob_reader* reader, uint16_t slot, int depth) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    uint8_t fn = 0;
    uint16_t argc = 0;
    if (s_read_u8(reader, &fn) || s_read_u16(reader, &argc)) return ZURO_OP_ERR;
    /* The count is tested while it is still 16 bits wide. It also bounds the writes to argv below,
       and the later narrowing to uint8_t depends on ZURO_ENDPOINTS_MAX_FN_ARGS staying at or below
       255. */
    if (fn >= ZURO_ENDPOINTS_FN_COUNT || argc > ZURO_ENDPOINTS_MAX_FN_ARGS) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Unsupported function call in bytecode: id %u, %u args.",
                        (unsigned)fn, (unsigned)argc);
        return s_invalid();
    }
    engine->exprs[slot].type = ZURO_ENDPOINTS_EXPR_FUNCTION;
    engine->exprs[slot].e.function.fn = fn;
    engine->exprs[slot].e.function.argc = (uint8_t)argc;
    for (uint16_t i = 0; i < argc; ++i) {
        uint16_t arg_slot = 0;
        /* The slot is taken before the argument is read, so nested expressions land behind it and
           arguments need not be adjacent. For f(g(x), y) with f in slot 5, g gets 6, x gets 7 and
           y gets 8, which leaves argv of f as 6 and 8. */
        if (s_take_slot(engine, &arg_slot)) return ZURO_OP_ERR;
        engine->exprs[slot].e.function.argv[i] = arg_slot;
        if (s_read_expr(reader, arg_slot, depth + 1)) return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

/* Reads one tagged expression into a slot already taken by the caller, recursing for function
   arguments, array elements and object members. On failure the slot may be half filled, which is
   harmless only because each caller passes the error up until the load is dropped. */
static int s_read_expr(struct blob_reader* reader, uint16_t slot, int depth) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    /* Bounds the recursion, and with it the C stack a blob can use. The outermost expression has
       depth 0, so depths from 0 up to and including the limit are accepted. */
    if (depth > ZURO_ENDPOINTS_MAX_EXPR_DEPTH) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Expressions in bytecode nest deeper than %d.",
                        ZURO_ENDPOINTS_MAX_EXPR_DEPTH);
        return s_invalid();
    }
    uint8_t tag = 0;
    if (s_read_u8(reader, &tag)) return ZURO_OP_ERR;

    struct zuro_endpoints_expr* expr = &engine->exprs[slot];
    switch (tag) {
        case TAG_EMPTY_STRING: expr->type = ZURO_ENDPOINTS_EXPR_STRING; return ZURO_OP_SUCCESS;
        case TAG_STRING: {
            if (s_read_string_ref(reader, &expr->e.string)) return ZURO_OP_ERR;
            bool is_template = expr->e.string.len > 0 && memchr(expr->e.string.ptr, '{', expr->e.string.len);
            expr->type = is_template ? ZURO_ENDPOINTS_EXPR_TEMPLATE : ZURO_ENDPOINTS_EXPR_STRING;
            return ZURO_OP_SUCCESS;
        }
        case TAG_BOOLEAN: {
            uint8_t value = 0;
            if (s_read_u8(reader, &value)) return ZURO_OP_ERR;
            expr->type = ZURO_ENDPOINTS_EXPR_BOOLEAN;
            expr->e.boolean = value != 0;
            return ZURO_OP_SUCCESS;
        }
        case TAG_NUMBER: {
            int32_t value = 0;
            if (s_read_i32(reader, &value)) return ZURO_OP_ERR;
            expr->type = ZURO_ENDPOINTS_EXPR_NUMBER;
            expr->e.number = value;
            return ZURO_OP_SUCCESS;
        }
        case TAG_REFERENCE: {
            struct zuro_byte_cursor name;
            if (s_read_string_ref(reader, &name)) return ZURO_OP_ERR;
            /* The name has to be registered before it is used. Parameters are read first and a
               condition registers its name after its own arguments, so a reference can reach
               parameters and earlier assignments; results, read last, can reach them all. */
            uint16_t reg = zuro_bdd_engine_find_register(engine, name);
            if (reg == 0) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE,
                                "Reference to unknown variable in bytecode. Bytecode is malformed.");
                return s_invalid();
            }
            expr->type = ZURO_ENDPOINTS_EXPR_REFERENCE;
            expr->e.reference.name = name;
            expr->e.reference.reg = reg;
            return ZURO_OP_SUCCESS;
        }
        case TAG_FUNCTION: return s_read_function_call(reader, slot, depth);
        case TAG_ARRAY: {
            uint16_t count = 0;
            if (s_read_u16(reader, &count)) return ZURO_OP_ERR;
            if (count > ZURO_ENDPOINTS_MAX_ARRAY_ELEMENTS) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Array in bytecode has %u elements, limit is %d.",
                                (unsigned)count, ZURO_ENDPOINTS_MAX_ARRAY_ELEMENTS);
                return s_invalid();
            }
            expr->type = ZURO_ENDPOINTS_EXPR_ARRAY;
            /* The check above bounds the writes to items, and the cast keeps the value only while
               ZURO_ENDPOINTS_MAX_ARRAY_ELEMENTS fits in 8 bits. */
            expr->e.array.count = (uint8_t)count;
            for (uint16_t i = 0; i < count; ++i) {
                uint16_t element_slot = 0;
                if (s_take_slot(engine, &element_slot)) return ZURO_OP_ERR;
                engine->exprs[slot].e.array.items[i] = element_slot;
                if (s_read_expr(reader, element_slot, depth + 1)) return ZURO_OP_ERR;
            }
            return ZURO_OP_SUCCESS;
        }
        case TAG_OBJECT: {
            uint16_t count = 0;
            /* This count has no limit of its own. Each member takes a pool slot, so s_take_slot
               stops an oversized object, and the member slots are not recorded in the object's
               expression. */
            if (s_read_u16(reader, &count)) return ZURO_OP_ERR;
            expr->type = ZURO_ENDPOINTS_EXPR_OBJECT;
            /* Members are read for their checks only: object expressions cannot be evaluated. */
            for (uint16_t i = 0; i < count; ++i) {
                struct zuro_byte_cursor key;
                uint16_t value_slot = 0;
                if (s_read_string_ref(reader, &key) || s_take_slot(engine, &value_slot) ||
                    s_read_expr(reader, value_slot, depth + 1)) {
                    return ZURO_OP_ERR;
                }
            }
            return ZURO_OP_SUCCESS;
        }
        default:
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Unknown value tag: %d", (int)tag);
            return s_invalid();
    }
}

/* Takes a slot and reads a top-level expression into it. The || binds tighter than the conditional
   operator, so a failure in either call gives ZURO_OP_ERR, and nothing is read when the pool is
   full. */
static int s_read_new_expr(struct blob_reader* reader, uint16_t* out_slot) {
    return s_take_slot(reader->engine, out_slot) || s_read_expr(reader, *out_slot, 0) ? ZURO_OP_ERR : ZURO_OP_SUCCESS;
}

/* Fills one zeroed parameter record. The blob order is type, name, default flag, default value if
   flagged, required flag, built-in flag and built-in name if flagged; fields that are absent keep
   their zero value. */
static int s_read_parameter(struct blob_reader* reader, struct zuro_bdd_parameter* parameter, uint16_t reg) {
    uint8_t type = 0;
    uint8_t has_default = 0;
    uint8_t required = 0;
    uint8_t has_built_in = 0;
    if (s_read_u8(reader, &type)) return ZURO_OP_ERR;
    /* The raw byte is checked before it is cast to the enum. The range test holds only while the
       parameter types are consecutive values with STRING first and STRING_ARRAY last. */
    if (type < ZURO_BDD_PARAMETER_STRING || type > ZURO_BDD_PARAMETER_STRING_ARRAY) return s_invalid();
    parameter->type = (enum zuro_bdd_parameter_type)type;
    parameter->reg = reg;
    if (s_read_string_ref(reader, &parameter->name) || s_read_u8(reader, &has_default)) return ZURO_OP_ERR;
    if (has_default) {
        parameter->has_default = true;
        if (type == ZURO_BDD_PARAMETER_BOOLEAN) {
            uint8_t value = 0;
            if (s_read_u8(reader, &value)) return ZURO_OP_ERR;
            parameter->default_value.type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
            parameter->default_value.v.boolean = value != 0;
        } else {
            if (s_read_string_ref(reader, &parameter->default_value.v.string.text)) return ZURO_OP_ERR;
            parameter->default_value.type = ZURO_ENDPOINTS_VALUE_STRING;
            /* The text points into the string table, so the value is marked as borrowed rather
               than owned. */
            parameter->default_value.is_borrowed = true;
        }
    }
    if (s_read_u8(reader, &required) || s_read_u8(reader, &has_built_in)) return ZURO_OP_ERR;
    parameter->is_required = required != 0;
    if (has_built_in && s_read_string_ref(reader, &parameter->built_in)) return ZURO_OP_ERR;
    return ZURO_OP_SUCCESS;
}

static int s_read_parameters(struct blob_reader* reader) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    uint16_t count = 0;
    if (s_read_u16(reader, &count)) return ZURO_OP_ERR;
    if (count == 0) return s_invalid();
    /* Allocated once for the final count, because the register map is given the address of each
       record's name as its key. Growing or moving this array later would leave those keys
       dangling. */
    engine->parameters =
        (struct zuro_bdd_parameter*)zuro_mem_calloc(engine->allocator, count, sizeof(struct zuro_bdd_parameter));
    engine->parameter_count = count;
    for (uint16_t i = 0; i < count; ++i) {
        struct zuro_bdd_parameter* parameter = &engine->parameters[i];
        /* Parameter i gets register i + 1, which keeps 0 free to mean "not found". Three
           parameters take registers 1, 2 and 3, and the first new name assigned by a condition
           gets 4. */
        if (s_read_parameter(reader, parameter, (uint16_t)(i + 1))) return ZURO_OP_ERR;
        if (zuro_hash_table_put(&engine->registers, &parameter->name, (void*)(uintptr_t)parameter->reg, NULL)) {
            return ZURO_OP_ERR;
        }
    }
    /* A repeated name still holds its own register, so new names count on from the last parameter. */
    engine->register_count = count;
    return ZURO_OP_SUCCESS;
}

/* Reads one condition: its tag, a function call and an optional variable that receives the call's
   result. An assigned name that is already known, a parameter's included, reuses that register
   instead of getting a new one. */
static int s_read_condition(struct blob_reader* reader, struct zuro_bdd_condition* condition) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    uint8_t tag = 0;
    if (s_read_u8(reader, &tag)) return ZURO_OP_ERR;
    if (tag != CONDITION_TAG) return s_invalid();
    /* The function call follows the condition tag at once, with no TAG_FUNCTION byte between them,
       so this goes past s_read_expr. The call counts as depth 0 and its arguments as depth 1. */
    if (s_take_slot(engine, &condition->fn_expr) || s_read_function_call(reader, condition->fn_expr, 0)) {
        return ZURO_OP_ERR;
    }

    uint8_t has_assignment = 0;
    if (s_read_u8(reader, &has_assignment)) return ZURO_OP_ERR;
    if (!has_assignment) return ZURO_OP_SUCCESS;
    if (s_read_string_ref(reader, &condition->assign)) return ZURO_OP_ERR;

    condition->reg = zuro_bdd_engine_find_register(engine, condition->assign);
    if (condition->reg == 0) {
        /* Numbers past the register limit fail the load once all conditions are read, before any use. */
        engine->register_count++;
        /* Capping matters because a plain cast would turn 65536 into 0, the number that means "no
           register". */
        condition->reg = engine->register_count <= UINT16_MAX ? (uint16_t)engine->register_count : UINT16_MAX;
        if (zuro_hash_table_put(&engine->registers, &condition->assign, (void*)(uintptr_t)condition->reg, NULL)) {
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

static int s_read_conditions(struct blob_reader* reader) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    uint16_t count = 0;
    if (s_read_u16(reader, &count)) return ZURO_OP_ERR;
    if (count == 0) return s_invalid();
    /* As with the parameters, the array keeps its place after this, since the register map uses
       the address of each new assign field as a key. */
    engine->conditions =
        (struct zuro_bdd_condition*)zuro_mem_calloc(engine->allocator, count, sizeof(struct zuro_bdd_condition));
    engine->condition_count = count;
    for (uint16_t i = 0; i < count; ++i) {
        if (s_read_condition(reader, &engine->conditions[i])) return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

static void s_result_clean_up(struct zuro_bdd_result* result) {
    zuro_hash_table_clean_up(&result->headers);
}

/* Cleans each result in place through a pointer to its element, then frees the list's own storage.
   The headers have to go first, as they are reachable only through the elements. */
static void s_results_clean_up(struct zuro_array_list* results) {
    size_t count = zuro_array_list_length(results);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_bdd_result* result = NULL;
        zuro_array_list_get_at_ptr(results, (void**)&result, i);
        s_result_clean_up(result);
    }
    zuro_array_list_clean_up(results);
}

/* Reads the header names, each with a list of expression slots, into the result's table. On
   failure the table is left partly filled, and s_read_results cleans it up with the rest of the
   result. */
static int s_read_headers(struct blob_reader* reader, struct zuro_bdd_result* result) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    uint16_t count = 0;
    if (s_read_u16(reader, &count)) return ZURO_OP_ERR;
    if (zuro_endpoints_rule_headers_init(&result->headers, engine->allocator, count)) return ZURO_OP_ERR;
    for (uint16_t i = 0; i < count; ++i) {
        struct zuro_byte_cursor name;
        uint16_t value_count = 0;
        if (s_read_string_ref(reader, &name) || s_read_u16(reader, &value_count)) return ZURO_OP_ERR;
        struct zuro_array_list* values = zuro_endpoints_u16_list_new(engine->allocator, value_count);
        for (uint16_t j = 0; j < value_count; ++j) {
            uint16_t slot = 0;
            if (s_read_new_expr(reader, &slot)) {
                /* The list has not been handed to the headers table yet, so no other clean up
                   would reach it. */
                zuro_endpoints_u16_list_destroy(values);
                return ZURO_OP_ERR;
            }
            zuro_array_list_push_back(values, &slot);
        }
        /* The name is copied into a new string here, unlike most names in the engine, which stay
           views into the string table. */
        if (zuro_endpoints_rule_headers_put(&result->headers, zuro_string_new_from_cursor(engine->allocator, &name),
                                            values)) {
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

/* An error result carries just its message expression. An endpoint result carries an expression, a
   properties string that is kept as unparsed text, and its headers. The expression index goes into
   result->expr in both cases. */
static int s_read_result(struct blob_reader* reader, struct zuro_bdd_result* result) {
    uint8_t type = 0;
    if (s_read_u8(reader, &type)) return ZURO_OP_ERR;
    if (type == ZURO_BDD_RESULT_ERROR) {
        result->type = ZURO_BDD_RESULT_ERROR;
        return s_read_new_expr(reader, &result->expr);
    }
    if (type != ZURO_BDD_RESULT_ENDPOINT) return s_invalid();
    result->type = ZURO_BDD_RESULT_ENDPOINT;
    if (s_read_new_expr(reader, &result->expr) || s_read_string_ref(reader, &result->properties)) return ZURO_OP_ERR;
    return s_read_headers(reader, result);
}

static int s_read_results(struct blob_reader* reader) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    uint16_t count = 0;
    if (s_read_u16(reader, &count)) return ZURO_OP_ERR;
    /* One more than the blob's count, to make room for the built-in result that is added first. */
    zuro_array_list_init_dynamic(&engine->results, engine->allocator, (size_t)count + 1,
                                 sizeof(struct zuro_bdd_result));

    uint16_t no_match = 0;
    /* Index 0 of the results is always this "No matching rule" error, so the first result in the
       blob is stored at index 1. It also uses up one slot of the expression pool. Its text is a
       string literal, not a view into the blob. */
    if (s_take_slot(engine, &no_match)) return ZURO_OP_ERR;
    engine->exprs[no_match].type = ZURO_ENDPOINTS_EXPR_STRING;
    engine->exprs[no_match].e.string = zuro_byte_cursor_from_c_str("No matching rule");
    struct zuro_bdd_result no_match_result = {0};
    no_match_result.type = ZURO_BDD_RESULT_ERROR;
    no_match_result.expr = no_match;
    zuro_array_list_push_back(&engine->results, &no_match_result);

    for (uint16_t i = 0; i < count; ++i) {
        struct zuro_bdd_result result;
        memset(&result, 0, sizeof(result));
        if (s_read_result(reader, &result)) {
            /* A result that failed has not joined the list, so s_engine_destroy would not find its
               headers. After a successful push the list's copy owns them, and the local must not
               be cleaned up. */
            s_result_clean_up(&result);
            return ZURO_OP_ERR;
        }
        zuro_array_list_push_back(&engine->results, &result);
    }
    return ZURO_OP_SUCCESS;
}

/* References that name nodes must form an acyclic graph: the walk evaluates one condition per node and
 * would never end on a cycle. References out of range are left to the walk, which reports them. */
static bool s_node_target(const struct zuro_endpoints_bdd_engine* engine, int32_t reference, uint32_t* out_index) {
    /* The sign is dropped, so 3 and -3 name the same node. Widening to 64 bits before negating
       keeps INT32_MIN from overflowing. */
    int64_t magnitude = reference < 0 ? -(int64_t)reference : reference;
    /* Node references are one above the array index: -5 has magnitude 5 and names index 4, which
       exists only if there are at least 5 nodes. Magnitudes 0 and 1 and those from
       ZURO_BDD_RESULT_BASE up do not name a node to follow. */
    if (magnitude < 2 || magnitude >= ZURO_BDD_RESULT_BASE || magnitude - 1 >= engine->node_count) return false;
    *out_index = (uint32_t)(magnitude - 1);
    return true;
}

/* Depth-first search from the root, with its stack on the heap instead of in recursive calls. Only
   nodes reachable from the root are checked, so a cycle elsewhere does not fail the load. The node
   count must not be 0, which s_read_nodes ensures. */
static int s_check_acyclic(struct zuro_endpoints_bdd_engine* engine) {
    /* The root names the first node, a terminal or a result; 0 names none of them. */
    if (engine->root == 0) return s_invalid();
    uint32_t start = 0;
    if (!s_node_target(engine, engine->root, &start)) return ZURO_OP_SUCCESS;

    enum { UNSEEN = 0, ON_PATH = 1, DONE = 2 };
    uint32_t count = engine->node_count;
    uint8_t* state = (uint8_t*)zuro_mem_calloc(engine->allocator, count, 1);
    /* Each entry is a node and how many of its two edges have been followed. */
    uint32_t* stack = (uint32_t*)zuro_mem_acquire(engine->allocator, (size_t)count * sizeof(uint32_t));
    uint8_t* edges_done = (uint8_t*)zuro_mem_calloc(engine->allocator, count, 1);
    size_t depth = 0;
    int result = ZURO_OP_SUCCESS;

    stack[depth++] = start;
    state[start] = ON_PATH;
    while (depth > 0 && result == ZURO_OP_SUCCESS) {
        uint32_t node = stack[depth - 1];
        /* Both edges have been followed without meeting a cycle, so the node leaves the path. As
           DONE it may be reached again without being searched twice. */
        if (edges_done[node] == 2) {
            state[node] = DONE;
            --depth;
            continue;
        }
        const struct zuro_bdd_node* triple = &engine->nodes[node];
        /* The post-increment picks high on the first visit and low on the second, and records the
           edge as followed before the search goes deeper. */
        int32_t reference = edges_done[node]++ == 0 ? triple->high : triple->low;
        uint32_t next = 0;
        if (!s_node_target(engine, reference, &next) || state[next] == DONE) continue;
        /* Reaching a node that is still on the current path closes a cycle. If index 1 has
           reference 2 as its high edge, it points at itself and is rejected here. Two nodes
           sharing a child are fine, since the second arrival finds the child DONE. */
        if (state[next] == ON_PATH) {
            result = s_invalid();
        } else {
            state[next] = ON_PATH;
            stack[depth++] = next;
        }
    }

    zuro_mem_release(engine->allocator, edges_done);
    zuro_mem_release(engine->allocator, stack);
    zuro_mem_release(engine->allocator, state);
    return result;
}

/* Reads the root reference, the node count, the byte size and the padding, then the node triples.
   The size field has 16 bits, so at 12 bytes per node a blob can hold at most 5461 nodes. */
static int s_read_nodes(struct blob_reader* reader) {
    struct zuro_endpoints_bdd_engine* engine = reader->engine;
    uint16_t node_bytes = 0;
    uint8_t padding = 0;
    if (s_read_i32(reader, &engine->root) || s_read_u32(reader, &engine->node_count) ||
        s_read_u16(reader, &node_bytes) || s_read_u8(reader, &padding)) {
        return ZURO_OP_ERR;
    }
    if (zuro_byte_cursor_advance(&reader->cursor, padding).len != padding) return s_invalid();
    if (node_bytes > reader->cursor.len) return s_invalid();
    struct zuro_byte_cursor data = zuro_byte_cursor_advance(&reader->cursor, node_bytes);
    /* The product is computed in 64 bits, because in 32 bits a count of 357913942 would wrap to 8
       bytes and could pass with a tiny table. Equality also means the reads in the copy loop below
       cannot run out of data. */
    if (engine->node_count == 0 || (uint64_t)engine->node_count * 12 != node_bytes) return s_invalid();

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* On a little-endian machine with 4-byte alignment the triples are used straight from the
       blob. This depends on struct zuro_bdd_node being exactly three 32-bit integers in the blob's
       order: condition, high, low. Otherwise they are decoded into an owned copy. */
    if ((uintptr_t)data.ptr % 4 == 0) {
        engine->nodes = (const struct zuro_bdd_node*)(const void*)data.ptr;
        return s_check_acyclic(engine);
    }
#endif
    engine->owned_nodes =
        (struct zuro_bdd_node*)zuro_mem_calloc(engine->allocator, engine->node_count, sizeof(struct zuro_bdd_node));
    for (uint32_t i = 0; i < engine->node_count; ++i) {
        struct zuro_bdd_node* node = &engine->owned_nodes[i];
        zuro_byte_cursor_read_i32_le(&data, &node->condition);
        zuro_byte_cursor_read_i32_le(&data, &node->high);
        zuro_byte_cursor_read_i32_le(&data, &node->low);
    }
    engine->nodes = engine->owned_nodes;
    return s_check_acyclic(engine);
}

/* Runs when the last reference is released, and directly from s_fail_load, so it has to cope with
   an engine filled only up to the step that failed. Members not reached yet are still zero from
   the calloc. */
static void s_engine_destroy(void* data) {
    struct zuro_endpoints_bdd_engine* engine = (struct zuro_endpoints_bdd_engine*)data;
    zuro_partitions_config_release(engine->partitions);
    zuro_mem_release(engine->allocator, engine->parameters);
    zuro_mem_release(engine->allocator, engine->conditions);
    zuro_hash_table_clean_up(&engine->registers);
    s_results_clean_up(&engine->results);
    /* Frees owned_nodes and not nodes, because nodes may point into the blob, which the engine
       does not own. */
    zuro_mem_release(engine->allocator, engine->owned_nodes);
    zuro_mem_release(engine->allocator, engine->exprs);
    /* The engine goes last, since the calls above still read its allocator. */
    zuro_mem_release(engine->allocator, engine);
}

/* Fails the load with `error` after logging `line` (when there is one). */
static struct zuro_endpoints_bdd_engine* s_fail_load(struct zuro_endpoints_bdd_engine* engine, int error,
                                                     const char* line) {
    if (line != NULL) ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "%s", line);
    s_engine_destroy(engine);
    zuro_raise_error(error);
    return NULL;
}

/* Builds an engine with one reference for the caller, or returns NULL with an error raised. The
   section order is fixed by dependencies: the string table serves all later string reads, and
   variables are registered before the expressions that name them. The string table and possibly
   the nodes point into the blob, so the caller must keep its bytes alive and unchanged as long as
   the engine. */
struct zuro_endpoints_bdd_engine* zuro_endpoints_bdd_engine_new_from_blob(struct zuro_allocator* allocator,
                                                                          struct zuro_byte_cursor blob,
                                                                          struct zuro_partitions_config* partitions) {
    struct zuro_endpoints_bdd_engine* engine =
        (struct zuro_endpoints_bdd_engine*)zuro_mem_calloc(allocator, 1, sizeof(struct zuro_endpoints_bdd_engine));
    engine->allocator = allocator;
    zuro_ref_count_init(&engine->ref_count, engine, s_engine_destroy);
    engine->partitions = zuro_partitions_config_acquire(partitions);
    engine->exprs = (struct zuro_endpoints_expr*)zuro_mem_acquire(
        allocator, (size_t)ZURO_BDD_MAX_EXPRS * sizeof(struct zuro_endpoints_expr));

    struct blob_reader reader = {engine, blob};
    uint32_t magic = 0;
    if (s_read_u32(&reader, &magic) || magic != BLOB_MAGIC) {
        return s_fail_load(engine, ZURO_ERROR_INVALID_ARGUMENT, "Failed to validate magic number");
    }
    /* No destroy callbacks are passed: the keys are addresses inside the parameter and condition
       arrays and the values are plain numbers, so the table owns neither. */
    if (zuro_hash_table_init(&engine->registers, allocator, ZURO_BDD_MAX_REGS, zuro_hash_byte_cursor_ptr,
                             zuro_hash_callback_byte_cursor_eq, NULL, NULL)) {
        /* The error is saved first because logging and tear-down run before it is raised again. */
        int error = zuro_last_error();
        return s_fail_load(engine, error, "Failed to create reg map");
    }

    uint32_t string_table_len = 0;
    if (s_read_u32(&reader, &string_table_len) || string_table_len > reader.cursor.len) {
        return s_fail_load(engine, ZURO_ERROR_INVALID_ARGUMENT, "Failed to load string table");
    }
    engine->string_table = zuro_byte_cursor_advance(&reader.cursor, string_table_len);

    if (s_read_string_ref(&reader, &engine->version)) return s_fail_load(engine, ZURO_ERROR_INVALID_ARGUMENT, NULL);
    if (s_read_parameters(&reader)) {
        return s_fail_load(engine, ZURO_ERROR_INVALID_ARGUMENT, "Failed to load parameters");
    }
    if (s_read_conditions(&reader)) {
        return s_fail_load(engine, ZURO_ERROR_INVALID_ARGUMENT, "Failed to load conditions");
    }
    /* register_count is the highest number handed out and also counts repeated parameter names, so
       it can exceed the number of unique names in the map. This has to pass before the engine is
       returned, as conditions may hold registers above the limit until then. */
    if (zuro_hash_table_get_entry_count(&engine->registers) > ZURO_BDD_MAX_REGS ||
        engine->register_count > ZURO_BDD_MAX_REGS) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_PARSING,
                        "Too many unique variables in ruleset. Increase ZURO_BDD_MAX_REGS.");
        return s_fail_load(engine, ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_RULESET, NULL);
    }
    if (s_read_results(&reader)) {
        return s_fail_load(engine, ZURO_ERROR_INVALID_ARGUMENT, "Failed to load results");
    }
    if (s_read_nodes(&reader)) return s_fail_load(engine, ZURO_ERROR_INVALID_ARGUMENT, "Failed to load nodes");

    ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE,
                    "BDD engine loaded: %d params, %d conditions, %d results, %d nodes", (int)engine->parameter_count,
                    (int)engine->condition_count, (int)zuro_array_list_length(&engine->results),
                    (int)engine->node_count);
    return engine;
}

/* Adds a reference and returns the same pointer, so it can be used inside an assignment. NULL is
   passed through. */
struct zuro_endpoints_bdd_engine* zuro_endpoints_bdd_engine_acquire(struct zuro_endpoints_bdd_engine* engine) {
    if (engine != NULL) zuro_ref_count_acquire(&engine->ref_count);
    return engine;
}

/* Drops one reference; the last one runs s_engine_destroy. It always returns NULL, so a caller can
   clear its pointer in the same statement. */
struct zuro_endpoints_bdd_engine* zuro_endpoints_bdd_engine_release(struct zuro_endpoints_bdd_engine* engine) {
    if (engine != NULL) zuro_ref_count_release(&engine->ref_count);
    return NULL;
}
