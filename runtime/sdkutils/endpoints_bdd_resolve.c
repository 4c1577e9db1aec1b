/* Resolving with a loaded compiled-rules engine: fill the registers from the request and the defaults, walk
 * the decision diagram from its root to a result, then build the endpoint or error of that result. */

#include <string.h>

#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/sdkutils/endpoints_bdd_engine.h"
#include "runtime/sdkutils/private/endpoints_bdd_engine_impl.h"
#include "runtime/sdkutils/sdkutils.h"

/* Holds the values of one resolve call in a scope on the stack, so the engine itself is only read.
   Request values and defaults enter the registers as borrowed values, and conditions met on the
   walk add their own results. Expressions read the registers back through the lookup callback,
   both during the walk and while the chosen result is built. The scope must therefore be zeroed
   before it is filled, and cleaned up only after the build, on success and failure alike. */
struct bdd_register {
    struct zuro_byte_cursor name;
    /* Kind 0 (any) while unset. */
    struct zuro_endpoints_value value;
};

struct bdd_scope {
    const struct zuro_endpoints_bdd_engine* engine;
    struct bdd_register registers[ZURO_BDD_MAX_REGS];
    /* Values replaced by a later assignment to the same name: another value may still borrow from them, so
     * they live until the scope ends. Created on first use. */
    struct zuro_array_list retired;
};

/* Registers are numbered from 1, so register 3 sits in slot 2 and 0 means "no register". An unset
   register reads as NULL, just like a number out of range. */
static const struct zuro_endpoints_value* s_register_value(const struct bdd_scope* scope, uint16_t reg) {
    if (reg == 0 || reg > ZURO_BDD_MAX_REGS) return NULL;
    const struct zuro_endpoints_value* value = &scope->registers[reg - 1].value;
    return value->type != ZURO_ENDPOINTS_VALUE_ANY ? value : NULL;
}

/* Callback behind references and template names. Callers that know only a name pass register 0, as
   template placeholders do, and the engine then searches by name; a name without a register gives
   NULL. */
static const struct zuro_endpoints_value* s_lookup(void* user_data, struct zuro_byte_cursor name, uint16_t reg) {
    const struct bdd_scope* scope = (const struct bdd_scope*)user_data;
    if (reg == 0) reg = zuro_bdd_engine_find_register(scope->engine, name);
    return s_register_value(scope, reg);
}

static int s_load_context_entry(struct zuro_byte_cursor name, const struct zuro_endpoints_value* value,
                                void* user_data) {
    struct bdd_scope* scope = (struct bdd_scope*)user_data;
    uint16_t reg = zuro_bdd_engine_find_register(scope->engine, name);
    /* A request value whose name has no register is skipped, not refused. The stored value
       borrows, so the request context must outlive the scope. */
    if (reg != 0) {
        scope->registers[reg - 1].name = name;
        scope->registers[reg - 1].value = zuro_endpoints_value_borrow(value);
    }
    return ZURO_OP_SUCCESS;
}

static int s_fill_registers(struct bdd_scope* scope, const struct zuro_endpoints_request_context* context) {
    zuro_endpoints_request_context_for_each(context, s_load_context_entry, scope);
    const struct zuro_endpoints_bdd_engine* engine = scope->engine;
    for (uint16_t i = 0; i < engine->parameter_count; ++i) {
        const struct zuro_bdd_parameter* parameter = &engine->parameters[i];
        struct bdd_register* reg = &scope->registers[parameter->reg - 1];
        /* Defaults are applied only to required parameters that the request left unset. An
           optional one stays unset even when it has a default, and lookups then return NULL for
           it. */
        if (!parameter->is_required || reg->value.type != ZURO_ENDPOINTS_VALUE_ANY) continue;
        if (!parameter->has_default) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "No value or default for required parameter.");
            return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_INIT_FAILED);
        }
        reg->name = parameter->name;
        reg->value = zuro_endpoints_value_borrow(&parameter->default_value);
    }
    return ZURO_OP_SUCCESS;
}

/* Takes over whatever the value owns, so the caller must not clean it up afterwards. The
   condition's register must not be 0, since it is used as an index after subtracting 1. */
static void s_assign(struct bdd_scope* scope, const struct zuro_bdd_condition* condition,
                     struct zuro_endpoints_value* value) {
    struct bdd_register* reg = &scope->registers[condition->reg - 1];
    /* A borrowed value owns nothing and can simply be overwritten; an owned one is retired,
       because a reference evaluated earlier may still point into it. */
    if (reg->value.type != ZURO_ENDPOINTS_VALUE_ANY && !reg->value.is_borrowed) {
        if (scope->retired.item_size == 0) {
            zuro_array_list_init_dynamic(&scope->retired, scope->engine->allocator, 4,
                                         sizeof(struct zuro_endpoints_value));
        }
        zuro_array_list_push_back(&scope->retired, &reg->value);
    }
    reg->name = condition->assign;
    reg->value = *value;
}

static void s_scope_clean_up(struct bdd_scope* scope) {
    for (size_t i = 0; i < ZURO_BDD_MAX_REGS; ++i) zuro_endpoints_value_clean_up(&scope->registers[i].value);
    /* If nothing was retired the list is still all zero, and its length of 0 skips the loop. */
    size_t count = zuro_array_list_length(&scope->retired);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_endpoints_value* value = NULL;
        zuro_array_list_get_at_ptr(&scope->retired, (void**)&value, i);
        zuro_endpoints_value_clean_up(value);
    }
    zuro_array_list_clean_up(&scope->retired);
}

/* References 1 and -1 end the walk without a result. Both would map to node index 0, so the walk
   never evaluates that node. */
static bool s_is_terminal(int32_t reference) {
    return reference == 1 || reference == -1;
}

static int s_resolve_failed(void) {
    return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
}

/* Walks from the root to a result reference. */
static int s_walk(struct bdd_scope* scope, const struct zuro_endpoints_eval_context* context, int32_t* out_result) {
    const struct zuro_endpoints_bdd_engine* engine = scope->engine;
    int32_t reference = engine->root;
    if (s_is_terminal(reference)) return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED);

    /* The loader refuses cycles; the step bound keeps the walk finite whatever the node data says. */
    for (uint32_t steps = 0; reference < ZURO_BDD_RESULT_BASE; ++steps) {
        /* A positive reference r names node r - 1, and -r names the same node with its outcome
           inverted. Widening before the negation keeps the smallest int32_t from overflowing. */
        bool inverted = reference < 0;
        int64_t index = (inverted ? -(int64_t)reference : reference) - 1;
        /* Reference 0 names no node: its index would fall before the node array. */
        if (index < 0 || index >= engine->node_count || steps >= engine->node_count) {
            zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
            return s_resolve_failed();
        }
        const struct zuro_bdd_node* node = &engine->nodes[index];
        if (node->condition < 0 || node->condition >= engine->condition_count) {
            zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
            return s_resolve_failed();
        }
        const struct zuro_bdd_condition* condition = &engine->conditions[node->condition];

        struct zuro_endpoints_value value;
        if (zuro_endpoints_eval_expr(engine->allocator, condition->fn_expr, context, &value)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve expr.");
            return s_resolve_failed();
        }
        /* Truth has to be read first: below, the value is either handed to a register or released. */
        bool truth = zuro_endpoints_value_is_truthy(&value);
        if (condition->reg != 0) {
            s_assign(scope, condition, &value);
        } else {
            zuro_endpoints_value_clean_up(&value);
        }

        /* Inversion swaps the branches. For reference -5 the node index is 4; a true condition
           gives true != true, which is false, so the walk goes to the low branch. */
        reference = truth != inverted ? node->high : node->low;
        if (s_is_terminal(reference)) return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED);
    }
    *out_result = reference - ZURO_BDD_RESULT_BASE;
    return ZURO_OP_SUCCESS;
}

int zuro_endpoints_bdd_engine_resolve(const struct zuro_endpoints_bdd_engine* engine,
                                      const struct zuro_endpoints_request_context* context,
                                      struct zuro_endpoints_resolved_endpoint** out_resolved) {
    struct bdd_scope scope;
    /* Zeroing marks each register as unset (kind 0) and gives the retired list an item size of 0,
       which s_assign takes to mean "not created yet". */
    memset(&scope, 0, sizeof(scope));
    scope.engine = engine;

    struct zuro_endpoints_eval_context eval_context = {
        engine->exprs, engine->expr_count, engine->partitions, s_lookup, &scope,
    };

    int result = ZURO_OP_ERR;
    int32_t result_index = 0;
    /* Registers must be filled before the walk, as its conditions read them; a failed fill skips
       the walk. */
    if (s_fill_registers(&scope, context) || s_walk(&scope, &eval_context, &result_index)) goto done;

    /* The walk succeeds only with a reference at or above the result base, so the index is not
       negative and the cast keeps its value. */
    if ((size_t)result_index >= zuro_array_list_length(&engine->results)) {
        s_resolve_failed();
        goto done;
    }
    const struct zuro_bdd_result* chosen = NULL;
    zuro_array_list_get_at_ptr(&engine->results, (void**)&chosen, (size_t)result_index);
    bool is_error = chosen->type == ZURO_BDD_RESULT_ERROR;
    result = zuro_endpoints_build_resolved_endpoint(
        engine->allocator, &eval_context, is_error ? ZURO_ENDPOINTS_RESOLVED_ERROR : ZURO_ENDPOINTS_RESOLVED_ENDPOINT,
        chosen->expr, chosen->properties, is_error ? NULL : &chosen->headers, out_resolved);

done:
    s_scope_clean_up(&scope);
    return result;
}
