/* Resolving with a JSON ruleset: rules are tried in order; a rule whose conditions all hold either ends the
 * resolution (endpoint or error) or, for a tree, continues with its sub-rules and never comes back. */

#include "runtime/sdkutils/endpoints_rule_engine.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/ref_count.h"
#include "runtime/sdkutils/partitions.h"
#include "runtime/sdkutils/private/endpoints_ruleset_impl.h"
#include "runtime/sdkutils/sdkutils.h"

#define RESOLVE_LOG(...) ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, __VA_ARGS__)

/* The engine holds a reference to both the ruleset and the partitions, so they live at least as
   long as it does. Resolving only reads it; whatever changes during a resolve lives in a separate
   scope. */
struct zuro_endpoints_rule_engine {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    struct zuro_endpoints_ruleset* ruleset;
    struct zuro_partitions_config* partitions;
};

/* Runs when the last reference goes. The engine's own memory is released last because its fields
   are still read before that. */
static void s_engine_destroy(void* data) {
    struct zuro_endpoints_rule_engine* engine = (struct zuro_endpoints_rule_engine*)data;
    zuro_endpoints_ruleset_release(engine->ruleset);
    zuro_partitions_config_release(engine->partitions);
    zuro_mem_release(engine->allocator, engine);
}

/* Takes references of its own, so the caller keeps its references to ruleset and partitions and
   must still release them. The returned engine is given back with
   zuro_endpoints_rule_engine_release. */
struct zuro_endpoints_rule_engine* zuro_endpoints_rule_engine_new(struct zuro_allocator* allocator,
                                                                  struct zuro_endpoints_ruleset* ruleset,
                                                                  struct zuro_partitions_config* partitions) {
    struct zuro_endpoints_rule_engine* engine =
        (struct zuro_endpoints_rule_engine*)zuro_mem_calloc(allocator, 1, sizeof(struct zuro_endpoints_rule_engine));
    engine->allocator = allocator;
    engine->ruleset = zuro_endpoints_ruleset_acquire(ruleset);
    engine->partitions = zuro_partitions_config_acquire(partitions);
    zuro_ref_count_init(&engine->ref_count, engine, s_engine_destroy);
    return engine;
}

struct zuro_endpoints_rule_engine* zuro_endpoints_rule_engine_acquire(struct zuro_endpoints_rule_engine* engine) {
    if (engine != NULL) zuro_ref_count_acquire(&engine->ref_count);
    return engine;
}

/* Accepts NULL and returns NULL every time, so a caller can release and clear its pointer in one
   assignment. */
struct zuro_endpoints_rule_engine* zuro_endpoints_rule_engine_release(struct zuro_endpoints_rule_engine* engine) {
    if (engine != NULL) zuro_ref_count_release(&engine->ref_count);
    return NULL;
}

/* The resolution scope: variable name to value. */

struct scope_entry {
    /* Kept in the entry because s_entry_destroy receives nothing but the entry pointer. */
    struct zuro_allocator* allocator;
    /* Also serves as the table key, so key and value live and die together. Only the cursor is
       stored: its bytes belong to the request context or the ruleset and must outlive the scope. */
    struct zuro_byte_cursor name;
    struct zuro_endpoints_value value;
};

/* Built for one resolve and thrown away after it. Values holds everything visible at the moment;
   added lists the part that must go again if the current rule does not hold. */
struct scope {
    struct zuro_allocator* allocator;
    struct zuro_hash_table values;
    /* Names the rule under evaluation added (struct zuro_byte_cursor). */
    struct zuro_array_list added;
};

static void s_entry_destroy(void* data) {
    struct scope_entry* entry = (struct scope_entry*)data;
    zuro_endpoints_value_clean_up(&entry->value);
    zuro_mem_release(entry->allocator, entry);
}

/* Takes ownership of `value` (also on failure). */
static int s_scope_add(struct scope* scope, struct zuro_byte_cursor name, struct zuro_endpoints_value* value) {
    struct scope_entry* entry = (struct scope_entry*)zuro_mem_calloc(scope->allocator, 1, sizeof(struct scope_entry));
    entry->allocator = scope->allocator;
    entry->name = name;
    /* A plain struct copy that moves the value into the entry. The caller must not clean up its
       own copy afterwards. */
    entry->value = *value;
    /* The key points into the entry itself, so a failed put can drop key, value and entry with one
       call. */
    if (zuro_hash_table_put(&scope->values, &entry->name, entry, NULL)) {
        s_entry_destroy(entry);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

/* Gives the evaluator its view of the scope; NULL means that the name is unset. The pointer leads
   into the table entry and is good only until that entry is removed. */
static const struct zuro_endpoints_value* s_lookup(void* user_data, struct zuro_byte_cursor name, uint16_t reg) {
    (void)reg;
    const struct scope* scope = (const struct scope*)user_data;
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&scope->values, &name, &element);
    return element != NULL ? &((const struct scope_entry*)element->value)->value : NULL;
}

/* Called for each value of the request context. The deep copy gives the scope values of its own,
   so tearing the scope down leaves the context as it was. */
static int s_copy_context_entry(struct zuro_byte_cursor name, const struct zuro_endpoints_value* value,
                                void* user_data) {
    struct scope* scope = (struct scope*)user_data;
    struct zuro_endpoints_value copy;
    if (zuro_endpoints_value_deep_copy(scope->allocator, value, &copy)) {
        RESOLVE_LOG("Failed to deep copy value.");
        return ZURO_OP_ERR;
    }
    if (s_scope_add(scope, name, &copy)) {
        RESOLVE_LOG("Failed to add deep copy to scope.");
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

/* Fills the scope with the request's values first and the defaults second, so a default is used
   only where the request gave nothing. A failure can leave the scope half built; the caller cleans
   up in either case. */
static int s_init_scope(struct scope* scope, const struct zuro_endpoints_ruleset* ruleset,
                        const struct zuro_endpoints_request_context* context) {
    /* No key destructor is given, since the key is part of the entry that s_entry_destroy frees. */
    if (zuro_hash_table_init(&scope->values, scope->allocator, 10, zuro_hash_byte_cursor_ptr,
                             zuro_hash_callback_byte_cursor_eq, NULL, s_entry_destroy)) {
        RESOLVE_LOG("Failed to init request context values.");
        return ZURO_OP_ERR;
    }
    if (zuro_endpoints_request_context_for_each(context, s_copy_context_entry, scope)) return ZURO_OP_ERR;
    if (zuro_array_list_init_dynamic(&scope->added, scope->allocator, 10, sizeof(struct zuro_byte_cursor))) {
        RESOLVE_LOG("Failed to init added keys.");
        return ZURO_OP_ERR;
    }

    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&ruleset->parameters); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        const struct zuro_ruleset_parameter* parameter = (const struct zuro_ruleset_parameter*)iter.element.value;
        /* A parameter that is not required and was not supplied stays out of the scope, with no
           error. */
        if (!parameter->is_required || s_lookup(scope, parameter->name, 0) != NULL) continue;
        if (!parameter->has_default) {
            RESOLVE_LOG("No value or default for required parameter.");
            return ZURO_OP_ERR;
        }
        /* The default stays with the ruleset, which the engine keeps alive during the resolve, so
           no deep copy is made. */
        struct zuro_endpoints_value borrowed = zuro_endpoints_value_borrow(&parameter->default_value);
        if (s_scope_add(scope, parameter->name, &borrowed)) {
            RESOLVE_LOG("Failed to add value to top level scope.");
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

/* Undoes the assignments of a rule that did not hold. The names are cursors copied into the list,
   so removing an entry does not disturb the key used to find it. */
static void s_forget_added(struct scope* scope) {
    size_t count = zuro_array_list_length(&scope->added);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_byte_cursor name;
        zuro_array_list_get_at(&scope->added, &name, i);
        zuro_hash_table_remove(&scope->values, &name, NULL, NULL);
    }
    zuro_array_list_clear(&scope->added);
}

/* False and failed are kept apart because they lead to different ends: a false condition moves on
   to the next rule, a failed one stops the whole resolve. */
enum condition_outcome { CONDITIONS_HOLD, CONDITION_FALSE, CONDITION_FAILED };

/* Evaluates in order and stops at the first condition that is not truthy. Assignments take effect
   at once, so a later condition can use a name that an earlier one set. A rule without conditions
   holds. */
static enum condition_outcome s_eval_conditions(struct scope* scope, const struct zuro_ruleset_rule* rule,
                                                const struct zuro_endpoints_eval_context* context) {
    size_t count = zuro_array_list_length(&rule->conditions);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_ruleset_condition* condition = NULL;
        zuro_array_list_get_at_ptr(&rule->conditions, (void**)&condition, i);
        struct zuro_endpoints_value value;
        if (zuro_endpoints_eval_expr(scope->allocator, condition->expr, context, &value)) {
            RESOLVE_LOG("Failed to resolve expr.");
            RESOLVE_LOG("Failed to resolve condition.");
            return CONDITION_FAILED;
        }
        if (!zuro_endpoints_value_is_truthy(&value)) {
            zuro_endpoints_value_clean_up(&value);
            return CONDITION_FALSE;
        }
        /* Without a name the value was needed only for the test above, so it is dropped here. */
        if (condition->assign.len == 0) {
            zuro_endpoints_value_clean_up(&value);
            continue;
        }
        /* Covers names from the request, the defaults, enclosing trees and earlier conditions of
           this rule. If the request supplies "Region", a condition that assigns "Region" fails the
           resolve instead of replacing the value. */
        if (s_lookup(scope, condition->assign, 0) != NULL) {
            RESOLVE_LOG("Assigned variable shadows existing one.");
            zuro_endpoints_value_clean_up(&value);
            return CONDITION_FAILED;
        }
        /* No clean-up on failure, unlike the branch above: s_scope_add has already taken the
           value. */
        if (s_scope_add(scope, condition->assign, &value)) {
            RESOLVE_LOG("Failed to set assigned variable.");
            return CONDITION_FAILED;
        }
        /* Recorded only after the scope has accepted the name, so s_forget_added removes nothing
           that this rule did not put there. */
        if (zuro_array_list_push_back(&scope->added, &condition->assign)) {
            RESOLVE_LOG("Failed to update key at given scope.");
            return CONDITION_FAILED;
        }
    }
    return CONDITIONS_HOLD;
}

/* Walks without recursion: entering a tree replaces the current list and restarts the index. Take
   rules R1, T and R2, where R1 is false and the tree T holds: T's sub-rules are tried, and if none
   holds the walk ends as exhausted without looking at R2. */
static int s_walk_rules(struct scope* scope, const struct zuro_endpoints_ruleset* ruleset,
                        const struct zuro_endpoints_eval_context* context,
                        struct zuro_endpoints_resolved_endpoint** out_resolved) {
    const struct zuro_array_list* rules = &ruleset->rules;
    size_t next = 0;
    for (;;) {
        /* Tested before each fetch, so a tree with no sub-rules also ends here. */
        if (next >= zuro_array_list_length(rules)) {
            RESOLVE_LOG("All rules have been exhausted.");
            return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED);
        }
        const struct zuro_ruleset_rule* rule = NULL;
        zuro_array_list_get_at_ptr(rules, (void**)&rule, next++);

        enum condition_outcome outcome = s_eval_conditions(scope, rule, context);
        if (outcome == CONDITION_FAILED) {
            RESOLVE_LOG("Failed to resolve conditions.");
            /* Replaces whatever error the evaluation raised, so callers see a single code and the
               detail is in the log. */
            return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
        }
        if (outcome == CONDITION_FALSE) {
            /* Earlier conditions of this rule may have assigned names before a later one was
               false. If they stayed, the next rule could not assign the same name without tripping
               the shadowing check. */
            s_forget_added(scope);
            continue;
        }

        switch (rule->type) {
            case ZURO_RULESET_RULE_TREE:
                /* The tree's names stay visible to its sub-rules. */
                zuro_array_list_clear(&scope->added);
                rules = &rule->rules;
                next = 0;
                break;
            case ZURO_RULESET_RULE_ERROR:
                /* An error result carries only its message expression, so properties and headers
                   are passed as empty. */
                return zuro_endpoints_build_resolved_endpoint(scope->allocator, context, ZURO_ENDPOINTS_RESOLVED_ERROR,
                                                              rule->expr, (struct zuro_byte_cursor){0}, NULL,
                                                              out_resolved);
            case ZURO_RULESET_RULE_ENDPOINT:
                /* The header table is passed only if it was set up; a null p_impl marks a rule
                   without headers, and the builder gets NULL instead of an unusable table. */
                return zuro_endpoints_build_resolved_endpoint(
                    scope->allocator, context, ZURO_ENDPOINTS_RESOLVED_ENDPOINT, rule->expr,
                    zuro_byte_cursor_from_buf(&rule->properties), rule->headers.p_impl != NULL ? &rule->headers : NULL,
                    out_resolved);
        }
    }
}

/* Every call builds and drops a scope of its own, so nothing carries over from one resolve to the
   next. The error code tells the stages apart: an empty ruleset, a failed set-up of the scope, or
   a failure while walking the rules. */
int zuro_endpoints_rule_engine_resolve(const struct zuro_endpoints_rule_engine* engine,
                                       const struct zuro_endpoints_request_context* context,
                                       struct zuro_endpoints_resolved_endpoint** out_resolved) {
    const struct zuro_endpoints_ruleset* ruleset = engine->ruleset;
    if (zuro_array_list_length(&ruleset->rules) == 0) {
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_EMPTY_RULESET);
    }

    struct scope scope;
    /* Both clean-ups at the end run even when s_init_scope stops early, for example before added
       is set up, so they must find zeroed fields and not stack garbage. */
    memset(&scope, 0, sizeof(scope));
    scope.allocator = engine->allocator;
    int result = ZURO_OP_ERR;
    if (s_init_scope(&scope, ruleset, context)) {
        /* Replaces the more specific error, such as that of a missing required parameter, whose
           reason remains in the log. */
        zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_INIT_FAILED);
    } else {
        /* Joins the evaluator to this resolve: expressions come from the ruleset's array, and
           names go through s_lookup with the scope as its user data. The scope is passed by
           address, so names assigned during the walk are visible at once. */
        struct zuro_endpoints_eval_context eval_context = {
            (const struct zuro_endpoints_expr*)ruleset->exprs.data,
            zuro_array_list_length(&ruleset->exprs),
            engine->partitions,
            s_lookup,
            &scope,
        };
        result = s_walk_rules(&scope, ruleset, &eval_context, out_resolved);
    }
    /* Success and failure both pass through here, which is why the walk can return without
       removing the names it added. */
    zuro_hash_table_clean_up(&scope.values);
    zuro_array_list_clean_up(&scope.added);
    return result;
}
