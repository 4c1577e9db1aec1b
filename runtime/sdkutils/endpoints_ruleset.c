/* Parsing a JSON endpoint ruleset into parameters, one flat expression list and a tree of rules. */

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/endpoints_rule_engine.h"
#include "runtime/sdkutils/private/endpoints_ruleset_impl.h"
#include "runtime/sdkutils/sdkutils.h"

/* Callers log on the way out as well as where the fault is found, so one bad node leaves a trail
   from the innermost cause to the outermost rule. */
#define PARSE_LOG(...) ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_PARSING, __VA_ARGS__)

/* 65536 entries, so the highest index is 65535, the largest value a uint16_t holds. */
enum { MAX_EXPRS = UINT16_MAX + 1 };

struct parser {
    struct zuro_endpoints_ruleset* ruleset;
};

/* Returns the error result, so a caller can raise and leave in one statement. Callers often raise
   this over an error from a JSON or list call, so that users of the ruleset see one parse code. */
static int s_parse_failed(void) {
    return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_PARSE_FAILED);
}

/* Optional string members: absent is fine, any other kind is not. */
static int s_optional_string(const struct zuro_json_value* object, const char* key, struct zuro_byte_cursor* out) {
    const struct zuro_json_value* member = zuro_json_value_get_from_object_c_str(object, key);
    /* `*out` is left untouched when the member is absent, so callers pass a field of a zeroed
       struct and read an empty cursor as "not given". */
    if (member == NULL) return ZURO_OP_SUCCESS;
    return zuro_json_value_get_string(member, out);
}

/* Appends a zeroed expression and gives its index; the list never outgrows 16-bit indices. */
static int s_new_expr(struct parser* parser, uint16_t* out_index) {
    struct zuro_array_list* exprs = &parser->ruleset->exprs;
    size_t count = zuro_array_list_length(exprs);
    /* Checked before the append: with 65535 entries one more is accepted and gets index 65535,
       while at 65536 the cast below would wrap to 0 and point at a different expression. */
    if (count >= MAX_EXPRS) {
        PARSE_LOG("Ruleset holds more than %d expressions.", MAX_EXPRS);
        return s_parse_failed();
    }
    struct zuro_endpoints_expr expr;
    memset(&expr, 0, sizeof(expr));
    zuro_array_list_push_back(exprs, &expr);
    *out_index = (uint16_t)count;
    return ZURO_OP_SUCCESS;
}

/* The pointer leads into the list's own storage, which may move when the list grows. Use it only
   until the next s_new_expr, and keep the index for anything that lasts longer. */
static struct zuro_endpoints_expr* s_expr_at(struct parser* parser, uint16_t index) {
    struct zuro_endpoints_expr* expr = NULL;
    zuro_array_list_get_at_ptr(&parser->ruleset->exprs, (void**)&expr, index);
    return expr;
}

/* Declared early because the parsers recurse: an argument or array element is itself an
   expression. `depth` is the nesting level of `node`, and `*out_index` is meaningful only on
   success. */
static int s_parse_expr(struct parser* parser, const struct zuro_json_value* node, int depth, uint16_t* out_index);

static int s_parse_string(struct parser* parser, const struct zuro_json_value* node, uint16_t* out_index) {
    struct zuro_byte_cursor text;
    /* The string is read first, so a node of the wrong kind does not use up an expression slot. */
    if (zuro_json_value_get_string(node, &text) || s_new_expr(parser, out_index)) return s_parse_failed();
    struct zuro_endpoints_expr* expr = s_expr_at(parser, *out_index);
    bool is_template = text.len > 0 && memchr(text.ptr, '{', text.len) != NULL;
    expr->type = is_template ? ZURO_ENDPOINTS_EXPR_TEMPLATE : ZURO_ENDPOINTS_EXPR_STRING;
    /* Stores the cursor and not a copy of the bytes, so the JSON document has to live as long as
       the expression. */
    expr->e.string = text;
    return ZURO_OP_SUCCESS;
}

/* `failure_line` is logged when the "ref" member is not a string. */
static int s_parse_reference(struct parser* parser, const struct zuro_json_value* ref, const char* failure_line,
                             uint16_t* out_index) {
    struct zuro_byte_cursor name;
    if (zuro_json_value_get_string(ref, &name)) {
        PARSE_LOG("%s", failure_line);
        return s_parse_failed();
    }
    if (s_new_expr(parser, out_index)) return ZURO_OP_ERR;
    struct zuro_endpoints_expr* expr = s_expr_at(parser, *out_index);
    expr->type = ZURO_ENDPOINTS_EXPR_REFERENCE;
    /* The name is not checked against the declared parameters here. It may equally be one that a
       condition introduces through "assign", such as P in {"ref": "P"}. */
    expr->e.reference.name = name;
    return ZURO_OP_SUCCESS;
}

/* Collects the indices of parsed elements for both function arguments and array literals. `items`
   is a fixed buffer on the caller's stack with room for `capacity` entries; `count` tells the
   caller how many were filled. */
struct list_context {
    struct parser* parser;
    int depth;
    uint16_t* items;
    size_t capacity;
    size_t count;
    const char* item_failure;
};

static int s_on_list_item(size_t index, const struct zuro_json_value* value, bool* out_should_continue,
                          void* user_data) {
    (void)index;
    (void)out_should_continue;
    struct list_context* list = (struct list_context*)user_data;
    /* Tested before the element is parsed or stored, so `items` can't be overrun: with a capacity
       of 5, the sixth element is refused while five are held. */
    if (list->count == list->capacity) {
        PARSE_LOG("Too many elements: at most %d are allowed.", (int)list->capacity);
        return s_parse_failed();
    }
    uint16_t item = 0;
    /* Elements sit one level below the function or array that holds them; this increment is what
       lets the depth limit stop the recursion. */
    if (s_parse_expr(list->parser, value, list->depth + 1, &item)) {
        PARSE_LOG("%s", list->item_failure);
        return s_parse_failed();
    }
    list->items[list->count++] = item;
    return ZURO_OP_SUCCESS;
}

/* Checks the name and argv first, then reserves the function's slot, parses the arguments, and
   fills the slot last. Conditions call this directly; nested calls arrive through s_parse_expr. */
static int s_parse_function(struct parser* parser, const struct zuro_json_value* node, int depth, uint16_t* out_index) {
    const struct zuro_json_value* fn = zuro_json_value_get_from_object_c_str(node, "fn");
    if (fn == NULL) {
        PARSE_LOG("Node is not a function.");
        return s_parse_failed();
    }
    struct zuro_byte_cursor name;
    if (zuro_json_value_get_string(fn, &name)) {
        PARSE_LOG("Failed to extract fn name.");
        return s_parse_failed();
    }
    int fn_id = zuro_endpoints_function_id_from_name(name);
    /* A negative id means an unknown name. Refusing it here makes a misspelt function fail when
       the ruleset is loaded, even if no request would ever reach its rule. */
    if (fn_id < 0) {
        PARSE_LOG("Could not map function name to function type: %.*s", (int)name.len, (const char*)name.ptr);
        return s_parse_failed();
    }
    const struct zuro_json_value* argv = zuro_json_value_get_from_object_c_str(node, "argv");
    if (!zuro_json_value_is_array(argv)) {
        PARSE_LOG("No argv or unexpected type.");
        return s_parse_failed();
    }

    /* Reserving the slot before the arguments gives a function a lower index than its arguments.
       Parsing isSet with one reference into an empty list puts the function at 0 and the reference
       at 1, with argv[0] = 1. */
    if (s_new_expr(parser, out_index)) return ZURO_OP_ERR;
    uint16_t args[ZURO_ENDPOINTS_MAX_FN_ARGS];
    struct list_context list = {parser, depth, args, ZURO_ENDPOINTS_MAX_FN_ARGS, 0, "Failed to parse argv."};
    if (zuro_json_const_iterate_array(argv, s_on_list_item, &list)) return s_parse_failed();

    /* Fetched only after the arguments are parsed, because their appends may have moved the list. */
    struct zuro_endpoints_expr* expr = s_expr_at(parser, *out_index);
    expr->type = ZURO_ENDPOINTS_EXPR_FUNCTION;
    expr->e.function.fn = (uint8_t)fn_id;
    expr->e.function.argc = (uint8_t)list.count;
    memcpy(expr->e.function.argv, args, list.count * sizeof(uint16_t));
    return ZURO_OP_SUCCESS;
}

/* Picks the parser by JSON kind. Strings, numbers and booleans are leaves, while arrays and
   function objects lead back into s_parse_expr for their elements. */
static int s_parse_expr_kind(struct parser* parser, const struct zuro_json_value* node, int depth,
                             uint16_t* out_index) {
    /* Bounds the recursion, and with it the stack that nested input can use. The limit itself is
       still accepted: depth 32 parses, 33 does not. */
    if (depth > ZURO_ENDPOINTS_MAX_EXPR_DEPTH) {
        PARSE_LOG("Expressions nest deeper than %d.", ZURO_ENDPOINTS_MAX_EXPR_DEPTH);
        return s_parse_failed();
    }
    if (zuro_json_value_is_string(node)) return s_parse_string(parser, node, out_index);
    if (zuro_json_value_is_number(node) || zuro_json_value_is_boolean(node)) {
        if (s_new_expr(parser, out_index)) return ZURO_OP_ERR;
        struct zuro_endpoints_expr* expr = s_expr_at(parser, *out_index);
        if (zuro_json_value_is_number(node)) {
            expr->type = ZURO_ENDPOINTS_EXPR_NUMBER;
            /* The result can be ignored because the kind of the node was tested just above; the
               same goes for the boolean. */
            zuro_json_value_get_number(node, &expr->e.number);
        } else {
            expr->type = ZURO_ENDPOINTS_EXPR_BOOLEAN;
            zuro_json_value_get_boolean(node, &expr->e.boolean);
        }
        return ZURO_OP_SUCCESS;
    }
    if (zuro_json_value_is_array(node)) {
        /* Follows the same order as a function: reserve the slot, gather element indices on the
           stack, then fetch the expression again and copy them in. */
        if (s_new_expr(parser, out_index)) return ZURO_OP_ERR;
        uint16_t items[ZURO_ENDPOINTS_MAX_ARRAY_ELEMENTS];
        struct list_context list = {
            parser, depth, items, ZURO_ENDPOINTS_MAX_ARRAY_ELEMENTS, 0, "Failed to parse array value type."};
        if (zuro_json_const_iterate_array(node, s_on_list_item, &list)) return s_parse_failed();
        struct zuro_endpoints_expr* expr = s_expr_at(parser, *out_index);
        expr->type = ZURO_ENDPOINTS_EXPR_ARRAY;
        expr->e.array.count = (uint8_t)list.count;
        memcpy(expr->e.array.items, items, list.count * sizeof(uint16_t));
        return ZURO_OP_SUCCESS;
    }
    if (zuro_json_value_is_object(node)) {
        /* "ref" is looked for first, so an object that has both "ref" and "fn" is a reference. An
           object with neither fails in s_parse_function for want of "fn". */
        const struct zuro_json_value* ref = zuro_json_value_get_from_object_c_str(node, "ref");
        if (ref != NULL) return s_parse_reference(parser, ref, "Failed to parse ref.", out_index);
        return s_parse_function(parser, node, depth, out_index);
    }
    /* A JSON null is the kind that ends up here, as it can't stand for an expression. */
    return s_parse_failed();
}

/* Wraps the kind parser so that each enclosing expression adds a line of its own to the log when
   something inside it fails. */
static int s_parse_expr(struct parser* parser, const struct zuro_json_value* node, int depth, uint16_t* out_index) {
    if (s_parse_expr_kind(parser, node, depth, out_index)) {
        PARSE_LOG("Failed to parse expr type");
        return s_parse_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* Parameters. */

static void s_parameter_destroy(void* data) {
    /* Serves as the value destructor of the parameter table, and is called directly for a
       parameter that never got into it. The allocator is kept in the parameter because the
       callback receives nothing but this pointer. A parameter without a default still has a zeroed
       value here. */
    struct zuro_ruleset_parameter* parameter = (struct zuro_ruleset_parameter*)data;
    zuro_endpoints_value_clean_up(&parameter->default_value);
    zuro_mem_release(parameter->allocator, parameter);
}

static int s_on_default_element(size_t index, const struct zuro_json_value* value, bool* out_should_continue,
                                void* user_data) {
    (void)index;
    (void)out_should_continue;
    struct zuro_endpoints_value element;
    memset(&element, 0, sizeof(element));
    if (zuro_json_value_get_string(value, &element.v.string.text)) {
        PARSE_LOG("Unexpected type for default parameter value. String array parameter must have string elements");
        return s_parse_failed();
    }
    /* The text stays in the JSON document; the borrowed flag records that this value doesn't own
       it. */
    element.type = ZURO_ENDPOINTS_VALUE_STRING;
    element.is_borrowed = true;
    return zuro_array_list_push_back((struct zuro_array_list*)user_data, &element);
}

/* Reads the default according to the declared type, so `parameter->type` must already be set. A
   `break` means the kind didn't match and leads to the shared failure below the switch. */
static int s_parse_default(struct zuro_ruleset_parameter* parameter, const struct zuro_json_value* node) {
    struct zuro_endpoints_value* value = &parameter->default_value;
    switch (parameter->type) {
        case ZURO_RULESET_PARAMETER_STRING:
            if (zuro_json_value_get_string(node, &value->v.string.text)) break;
            value->type = ZURO_ENDPOINTS_VALUE_STRING;
            value->is_borrowed = true;
            return ZURO_OP_SUCCESS;
        case ZURO_RULESET_PARAMETER_BOOLEAN:
            if (zuro_json_value_get_boolean(node, &value->v.boolean)) break;
            value->type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
            return ZURO_OP_SUCCESS;
        case ZURO_RULESET_PARAMETER_STRING_ARRAY:
            if (!zuro_json_value_is_array(node)) break;
            /* The type is set and the list initialised before any element is read, so a failure
               half way can be undone by s_parameter_destroy. For ["a", 1] the list already holds
               "a" when the number is refused. */
            value->type = ZURO_ENDPOINTS_VALUE_ARRAY;
            zuro_array_list_init_dynamic(&value->v.array, parameter->allocator, zuro_json_get_array_size(node),
                                         sizeof(struct zuro_endpoints_value));
            return zuro_json_const_iterate_array(node, s_on_default_element, &value->v.array) ? s_parse_failed()
                                                                                              : ZURO_OP_SUCCESS;
    }
    PARSE_LOG("Unexpected type for default parameter value.");
    return s_parse_failed();
}

/* Fills a zeroed parameter, so optional fields that are absent stay empty or false. "type" is read
   first because the meaning of "default" depends on it. */
static int s_parse_parameter_fields(struct zuro_ruleset_parameter* parameter, const struct zuro_json_value* node) {
    struct zuro_byte_cursor type;
    if (zuro_json_value_get_string(zuro_json_value_get_from_object_c_str(node, "type"), &type)) {
        PARSE_LOG("Failed to extract parameter type.");
        return s_parse_failed();
    }
    if (zuro_byte_cursor_eq_c_str(&type, "string")) {
        parameter->type = ZURO_RULESET_PARAMETER_STRING;
    } else if (zuro_byte_cursor_eq_c_str(&type, "boolean")) {
        parameter->type = ZURO_RULESET_PARAMETER_BOOLEAN;
    } else if (zuro_byte_cursor_eq_c_str(&type, "stringArray")) {
        parameter->type = ZURO_RULESET_PARAMETER_STRING_ARRAY;
    } else {
        PARSE_LOG("Unexpected type for parameter.");
        return s_parse_failed();
    }
    if (s_optional_string(node, "documentation", &parameter->documentation)) {
        PARSE_LOG("Failed to extract parameter documentation.");
        return s_parse_failed();
    }
    if (s_optional_string(node, "builtIn", &parameter->built_in)) {
        PARSE_LOG("Unexpected type for built-in parameter field.");
        return s_parse_failed();
    }
    const struct zuro_json_value* required = zuro_json_value_get_from_object_c_str(node, "required");
    if (required != NULL && zuro_json_value_get_boolean(required, &parameter->is_required)) {
        PARSE_LOG("Unexpected type for required parameter field.");
        return s_parse_failed();
    }
    const struct zuro_json_value* default_value = zuro_json_value_get_from_object_c_str(node, "default");
    if (default_value != NULL) {
        /* Presence is recorded apart from the value, since a default of false or "" would look
           much like no default at all. */
        parameter->has_default = true;
        /* Passes the failure on as it is, since s_parse_default has already logged and raised it. */
        if (s_parse_default(parameter, default_value)) return ZURO_OP_ERR;
    }
    const struct zuro_json_value* deprecated = zuro_json_value_get_from_object_c_str(node, "deprecated");
    if (deprecated != NULL) {
        if (s_optional_string(deprecated, "message", &parameter->deprecated_message)) {
            PARSE_LOG("Unexpected value for deprecated message.");
            return s_parse_failed();
        }
        if (s_optional_string(deprecated, "since", &parameter->deprecated_since)) {
            PARSE_LOG("Unexpected value for deprecated since.");
            return s_parse_failed();
        }
    }
    return ZURO_OP_SUCCESS;
}

static int s_on_parameter(const struct zuro_byte_cursor* key, const struct zuro_json_value* value,
                          bool* out_should_continue, void* user_data) {
    (void)out_should_continue;
    struct zuro_endpoints_ruleset* ruleset = (struct zuro_endpoints_ruleset*)user_data;
    struct zuro_ruleset_parameter* parameter =
        (struct zuro_ruleset_parameter*)zuro_mem_calloc(ruleset->allocator, 1, sizeof(struct zuro_ruleset_parameter));
    parameter->allocator = ruleset->allocator;
    /* Copies the cursor only; the bytes of the name stay in the document. */
    parameter->name = *key;
    if (s_parse_parameter_fields(parameter, value)) {
        /* The table doesn't own the parameter yet, so it has to be freed by hand here, and
           likewise when the put below fails. */
        s_parameter_destroy(parameter);
        return ZURO_OP_ERR;
    }
    /* The table's key is the address of the name inside the parameter itself. Key and value thus
       live and die together, and `name` must not change while the entry is in the table. */
    if (zuro_hash_table_put(&ruleset->parameters, &parameter->name, parameter, NULL)) {
        PARSE_LOG("Failed to add parameter.");
        s_parameter_destroy(parameter);
        return s_parse_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* Rules. */

static void s_rule_clean_up(struct zuro_ruleset_rule* rule);

/* Works on each rule in place and recurses through s_rule_clean_up into the sub-rules of trees,
   before the storage that holds the rules is given back. */
static void s_rules_clean_up(struct zuro_array_list* rules) {
    size_t count = zuro_array_list_length(rules);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_ruleset_rule* rule = NULL;
        zuro_array_list_get_at_ptr(rules, (void**)&rule, i);
        s_rule_clean_up(rule);
    }
    zuro_array_list_clean_up(rules);
}

/* Cleans every member without looking at the rule's kind, which also makes it fit for a
   half-parsed rule: members that were not reached or don't apply are still zeroed. Expressions are
   not touched, as the rule holds only their indices and the ruleset owns the list. */
static void s_rule_clean_up(struct zuro_ruleset_rule* rule) {
    zuro_array_list_clean_up(&rule->conditions);
    zuro_byte_buf_clean_up(&rule->properties);
    zuro_hash_table_clean_up(&rule->headers);
    s_rules_clean_up(&rule->rules);
}

/* Names the list that receives the parsed rules; each level of the tree has its own, while the
   parser and its expression list are shared. */
struct rule_list_context {
    struct parser* parser;
    struct zuro_array_list* rules;
};

static int s_parse_rule(struct parser* parser, const struct zuro_json_value* node, struct zuro_ruleset_rule* rule);

static int s_on_rule(size_t index, const struct zuro_json_value* value, bool* out_should_continue, void* user_data) {
    (void)index;
    (void)out_should_continue;
    struct rule_list_context* context = (struct rule_list_context*)user_data;
    struct zuro_ruleset_rule rule;
    /* Zeroing comes first because s_parse_rule may fail at any point and the clean-up below then
       runs over all members. */
    memset(&rule, 0, sizeof(rule));
    if (s_parse_rule(context->parser, value, &rule)) {
        s_rule_clean_up(&rule);
        return ZURO_OP_ERR;
    }
    /* Copies the struct, not the lists and buffers it points to. From here on the list owns them,
       so the local rule must not be cleaned up as well. */
    zuro_array_list_push_back(context->rules, &rule);
    return ZURO_OP_SUCCESS;
}

/* Parses the rules of a JSON array into `rules`, which it initialises. */
static int s_parse_rules(struct parser* parser, const struct zuro_json_value* array, struct zuro_array_list* rules) {
    /* Initialised before the iteration, so after a failure the list still holds the rules parsed
       so far and the owner's clean-up can free them. */
    zuro_array_list_init_dynamic(rules, parser->ruleset->allocator, zuro_json_get_array_size(array),
                                 sizeof(struct zuro_ruleset_rule));
    struct rule_list_context context = {parser, rules};
    if (zuro_json_const_iterate_array(array, s_on_rule, &context)) {
        PARSE_LOG("Failed to iterate through array.");
        return s_parse_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* Shared by the condition and header callbacks, both of which add to the rule being built. */
struct condition_context {
    struct parser* parser;
    struct zuro_ruleset_rule* rule;
};

static int s_on_condition(size_t index, const struct zuro_json_value* value, bool* out_should_continue,
                          void* user_data) {
    (void)index;
    (void)out_should_continue;
    struct condition_context* context = (struct condition_context*)user_data;
    struct zuro_ruleset_condition condition;
    memset(&condition, 0, sizeof(condition));
    /* Calls the function parser directly and so takes nothing but a function: a bare {"ref": "A"}
       or true is refused as a condition, though either is fine as an argument. Each condition
       starts again at depth 0. */
    if (!zuro_json_value_is_object(value) || s_parse_function(context->parser, value, 0, &condition.expr)) {
        PARSE_LOG("Failed to parse function.");
        return s_parse_failed();
    }
    if (s_optional_string(value, "assign", &condition.assign)) {
        PARSE_LOG("Unexpected value for assign.");
        return s_parse_failed();
    }
    return zuro_array_list_push_back(&context->rule->conditions, &condition);
}

struct header_context {
    struct parser* parser;
    struct zuro_array_list* values;
};

/* A header value can be any kind of expression, not just a string; what is gathered is its index
   in the ruleset's expression list. */
static int s_on_header_value(size_t index, const struct zuro_json_value* value, bool* out_should_continue,
                             void* user_data) {
    (void)index;
    (void)out_should_continue;
    struct header_context* context = (struct header_context*)user_data;
    uint16_t expr = 0;
    if (s_parse_expr(context->parser, value, 0, &expr)) {
        PARSE_LOG("Unexpected format for header element.");
        return s_parse_failed();
    }
    return zuro_array_list_push_back(context->values, &expr);
}

static int s_on_header(const struct zuro_byte_cursor* key, const struct zuro_json_value* value,
                       bool* out_should_continue, void* user_data) {
    (void)out_should_continue;
    struct condition_context* context = (struct condition_context*)user_data;
    struct zuro_allocator* allocator = context->parser->ruleset->allocator;
    if (!zuro_json_value_is_array(value)) {
        PARSE_LOG("Unexpected format for header value.");
        return s_parse_failed();
    }
    struct zuro_array_list* values = zuro_endpoints_u16_list_new(allocator, zuro_json_get_array_size(value));
    struct header_context header = {context->parser, values};
    if (zuro_json_const_iterate_array(value, s_on_header_value, &header)) {
        /* The list belongs to this function until it is handed over with the name below, so a
           failed element has to free it here. */
        zuro_endpoints_u16_list_destroy(values);
        return s_parse_failed();
    }
    /* The header name is copied into a string of its own, unlike a parameter name, which remains a
       cursor into the document. */
    return zuro_endpoints_rule_headers_put(&context->rule->headers, zuro_string_new_from_cursor(allocator, key),
                                           values);
}

/* A URL or error message: a string, a reference, or a function. Each rule kind names its own failures: the
 * reference line, and the function line (none for an error message, whose rule logs its own). */
struct result_expr_lines {
    const char* reference;
    const char* function;
};

/* Accepts fewer kinds than s_parse_expr: a number, boolean or array can't be a URL or a message. A
   number, for example, has no "ref" and is not an object, so it fails without a line here and the
   calling rule logs it. */
static int s_parse_result_expr(struct parser* parser, const struct zuro_json_value* node,
                               const struct result_expr_lines* lines, uint16_t* out_index) {
    if (zuro_json_value_is_string(node)) return s_parse_string(parser, node, out_index);
    const struct zuro_json_value* ref = zuro_json_value_get_from_object_c_str(node, "ref");
    if (ref != NULL) return s_parse_reference(parser, ref, lines->reference, out_index);
    if (!zuro_json_value_is_object(node)) return s_parse_failed();
    if (s_parse_function(parser, node, 0, out_index)) {
        /* Tested because NULL is a legal value for this line and must not reach "%s". */
        if (lines->function != NULL) PARSE_LOG("%s", lines->function);
        return s_parse_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* The URL lines differ from the wording used for references inside expressions, so the log shows
   which of the two failed. */
static const struct result_expr_lines s_url_lines = {"Failed to parse reference.", "Failed to parse function."};
static const struct result_expr_lines s_error_message_lines = {"Failed to parse ref.", NULL};

static int s_parse_endpoint(struct parser* parser, const struct zuro_json_value* node, struct zuro_ruleset_rule* rule) {
    struct zuro_allocator* allocator = parser->ruleset->allocator;
    if (!zuro_json_value_is_object(node)) return s_parse_failed();
    const struct zuro_json_value* url = zuro_json_value_get_from_object_c_str(node, "url");
    if (url == NULL) {
        /* A missing url becomes an expression of its own holding the empty string, and the rule
           resolves to an empty URL. Leaving `rule->expr` at 0 would instead point at whichever
           expression was parsed first. */
        if (s_new_expr(parser, &rule->expr)) return ZURO_OP_ERR;
        s_expr_at(parser, rule->expr)->type = ZURO_ENDPOINTS_EXPR_STRING;
    } else if (s_parse_result_expr(parser, url, &s_url_lines, &rule->expr)) {
        return s_parse_failed();
    }

    const struct zuro_json_value* properties = zuro_json_value_get_from_object_c_str(node, "properties");
    if (properties != NULL) {
        zuro_byte_buf_init(&rule->properties, allocator, 0);
        /* Properties are kept as JSON text rather than as expressions, so templates inside them,
           such as "{Region}", go through parsing unchanged. */
        if (zuro_byte_buf_append_json_string(properties, &rule->properties)) {
            PARSE_LOG("Failed to extract properties.");
            return s_parse_failed();
        }
    }

    const struct zuro_json_value* headers = zuro_json_value_get_from_object_c_str(node, "headers");
    if (headers != NULL) {
        struct condition_context context = {parser, rule};
        /* The table must exist before s_on_header puts anything into it, hence the order of the
           two operands. It is set up only if "headers" is present; otherwise it stays zeroed. */
        if (zuro_endpoints_rule_headers_init(&rule->headers, allocator, 20) ||
            zuro_json_const_iterate_object(headers, s_on_header, &context)) {
            PARSE_LOG("Failed to extract headers.");
            return s_parse_failed();
        }
    }
    return ZURO_OP_SUCCESS;
}

/* Runs before anything else in a rule, because the kind decides which further members are read. */
static int s_parse_rule_type(struct zuro_ruleset_rule* rule, const struct zuro_json_value* node) {
    struct zuro_byte_cursor type;
    if (zuro_json_value_get_string(zuro_json_value_get_from_object_c_str(node, "type"), &type)) {
        PARSE_LOG("Failed to extract rule type.");
        return s_parse_failed();
    }
    if (zuro_byte_cursor_eq_c_str(&type, "endpoint")) {
        rule->type = ZURO_RULESET_RULE_ENDPOINT;
    } else if (zuro_byte_cursor_eq_c_str(&type, "error")) {
        rule->type = ZURO_RULESET_RULE_ERROR;
    } else if (zuro_byte_cursor_eq_c_str(&type, "tree")) {
        rule->type = ZURO_RULESET_RULE_TREE;
    } else {
        PARSE_LOG("Unexpected rule type.");
        return s_parse_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* Fills a rule that the caller has zeroed. On failure it returns with the rule partly built and
   leaves the clean-up to s_on_rule. */
static int s_parse_rule(struct parser* parser, const struct zuro_json_value* node, struct zuro_ruleset_rule* rule) {
    struct zuro_allocator* allocator = parser->ruleset->allocator;
    if (s_parse_rule_type(rule, node)) return ZURO_OP_ERR;

    const struct zuro_json_value* conditions = zuro_json_value_get_from_object_c_str(node, "conditions");
    if (!zuro_json_value_is_array(conditions)) {
        PARSE_LOG("Conditions node missing.");
        return s_parse_failed();
    }
    /* An empty array is fine and makes the rule unconditional, whereas a missing one was refused
       above. The list keeps the order of the JSON array. */
    zuro_array_list_init_dynamic(&rule->conditions, allocator, zuro_json_get_array_size(conditions),
                                 sizeof(struct zuro_ruleset_condition));
    struct condition_context context = {parser, rule};
    if (zuro_json_const_iterate_array(conditions, s_on_condition, &context)) {
        PARSE_LOG("Failed to iterate through array.");
        PARSE_LOG("Failed to extract conditions.");
        return s_parse_failed();
    }

    switch (rule->type) {
        case ZURO_RULESET_RULE_ENDPOINT:
            if (s_parse_endpoint(parser, zuro_json_value_get_from_object_c_str(node, "endpoint"), rule)) {
                PARSE_LOG("Failed to extract endpoint rule data.");
                return s_parse_failed();
            }
            break;
        case ZURO_RULESET_RULE_ERROR: {
            const struct zuro_json_value* error = zuro_json_value_get_from_object_c_str(node, "error");
            /* Unlike a missing url, a missing error message is refused and not replaced by an
               empty string. */
            if (error == NULL || s_parse_result_expr(parser, error, &s_error_message_lines, &rule->expr)) {
                PARSE_LOG("Failed to parse error rule.");
                PARSE_LOG("Failed to extract error rule data.");
                return s_parse_failed();
            }
            break;
        }
        case ZURO_RULESET_RULE_TREE: {
            const struct zuro_json_value* rules = zuro_json_value_get_from_object_c_str(node, "rules");
            if (!zuro_json_value_is_array(rules)) {
                PARSE_LOG("Rules node is missing or unexpected type.");
                PARSE_LOG("Failed to extract tree rule data.");
                return s_parse_failed();
            }
            /* Closes the recursion: the sub-rules go into this rule's own list, and their
               expressions into the one list of the ruleset. */
            if (s_parse_rules(parser, rules, &rule->rules)) {
                PARSE_LOG("Failed to parse rules.");
                PARSE_LOG("Failed to extract tree rule data.");
                return s_parse_failed();
            }
            break;
        }
    }

    if (s_optional_string(node, "documentation", &rule->documentation)) {
        PARSE_LOG("Failed to extract parameter documentation.");
        return s_parse_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* The ruleset. */

static void s_ruleset_destroy(void* data) {
    /* Runs as the reference count's callback, and directly when parsing fails, so it has to cope
       with a ruleset filled only in part. */
    struct zuro_endpoints_ruleset* ruleset = (struct zuro_endpoints_ruleset*)data;
    zuro_hash_table_clean_up(&ruleset->parameters);
    s_rules_clean_up(&ruleset->rules);
    zuro_array_list_clean_up(&ruleset->exprs);
    /* Goes after the parameters, rules and expressions, because their cursors point into its text. */
    zuro_json_value_destroy(ruleset->document);
    zuro_mem_release(ruleset->allocator, ruleset);
}

static int s_parse_ruleset(struct zuro_endpoints_ruleset* ruleset, struct zuro_byte_cursor json) {
    struct parser parser = {ruleset};
    /* Stored in the ruleset straight away, so that s_ruleset_destroy frees it whichever later step
       fails. */
    ruleset->document = zuro_json_value_new_from_string(ruleset->allocator, json);
    if (ruleset->document == NULL) {
        PARSE_LOG("Failed to parse provided string as json.");
        return s_parse_failed();
    }
    const struct zuro_json_value* root = ruleset->document;
    /* Checks only that the version is a string and keeps it; its text is not compared with
       anything here. */
    if (zuro_json_value_get_string(zuro_json_value_get_from_object_c_str(root, "version"), &ruleset->version)) {
        PARSE_LOG("Failed to extract version.");
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_RULESET);
    }
    if (s_optional_string(root, "serviceId", &ruleset->service_id)) {
        PARSE_LOG("Failed to extract serviceId.");
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_RULESET);
    }

    const struct zuro_json_value* parameters = zuro_json_value_get_from_object_c_str(root, "parameters");
    if (!zuro_json_value_is_object(parameters)) {
        PARSE_LOG("Failed to extract parameters.");
        return s_parse_failed();
    }
    /* The callback gets the ruleset itself rather than the parser, as parameters add no
       expressions. */
    if (zuro_json_const_iterate_object(parameters, s_on_parameter, ruleset)) {
        PARSE_LOG("Failed to iterate through member fields.");
        PARSE_LOG("Failed to extract parameters.");
        return s_parse_failed();
    }

    const struct zuro_json_value* rules = zuro_json_value_get_from_object_c_str(root, "rules");
    if (!zuro_json_value_is_array(rules)) {
        PARSE_LOG("Unexpected type for rules node.");
        return s_parse_failed();
    }
    if (s_parse_rules(&parser, rules, &ruleset->rules)) {
        PARSE_LOG("Failed to extract rules.");
        return s_parse_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* Returns NULL on failure with the reason as the last error. Allocation comes first, then the
   containers, then parsing, so teardown always finds the containers set up. */
struct zuro_endpoints_ruleset* zuro_endpoints_ruleset_new_from_string(struct zuro_allocator* allocator,
                                                                      struct zuro_byte_cursor json) {
    struct zuro_endpoints_ruleset* ruleset =
        (struct zuro_endpoints_ruleset*)zuro_mem_calloc(allocator, 1, sizeof(struct zuro_endpoints_ruleset));
    ruleset->allocator = allocator;
    zuro_array_list_init_dynamic(&ruleset->exprs, allocator, 256, sizeof(struct zuro_endpoints_expr));
    /* There is no key destructor, because the keys lie inside the parameters that
       s_parameter_destroy frees. */
    zuro_hash_table_init(&ruleset->parameters, allocator, 20, zuro_hash_byte_cursor_ptr,
                         zuro_hash_callback_byte_cursor_eq, NULL, s_parameter_destroy);
    if (s_parse_ruleset(ruleset, json)) {
        /* The error is saved over the teardown, which could otherwise replace it, and raised again
           for the caller. */
        int error = zuro_last_error();
        s_ruleset_destroy(ruleset);
        zuro_raise_error(error);
        return NULL;
    }
    /* The count starts only once parsing has succeeded, which is why the failure path destroys the
       ruleset directly. The caller holds the first reference. */
    zuro_ref_count_init(&ruleset->ref_count, ruleset, s_ruleset_destroy);
    return ruleset;
}

struct zuro_endpoints_ruleset* zuro_endpoints_ruleset_acquire(struct zuro_endpoints_ruleset* ruleset) {
    /* NULL passes straight through, so an optional ruleset can be acquired without a test at the
       call site. */
    if (ruleset != NULL) zuro_ref_count_acquire(&ruleset->ref_count);
    return ruleset;
}

struct zuro_endpoints_ruleset* zuro_endpoints_ruleset_release(struct zuro_endpoints_ruleset* ruleset) {
    /* The last release runs s_ruleset_destroy, after which cursors taken from this ruleset must no
       longer be used. */
    if (ruleset != NULL) zuro_ref_count_release(&ruleset->ref_count);
    return NULL;
}
