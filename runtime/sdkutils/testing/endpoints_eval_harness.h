#pragma once

#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/partitions.h"
#include "runtime/sdkutils/private/endpoints_eval.h"
#include "runtime/sdkutils/testing/endpoints_test_support.h"

namespace sdkutils_testing {

// Builds an expression list by hand and evaluates it over named variables, as an engine would.
class EvalHarness {
public:
    EvalHarness() {
        partitions_ = zuro_partitions_config_new_from_string(zuro_default_allocator(), zuro_partitions_builtin_json());
    }
    ~EvalHarness() {
        for (auto& [name, value] : variables_) zuro_endpoints_value_clean_up(&value);
        zuro_partitions_config_release(partitions_);
    }
    EvalHarness(const EvalHarness&) = delete;
    EvalHarness& operator=(const EvalHarness&) = delete;

    uint16_t Str(const std::string& text) {
        zuro_endpoints_expr expr{};
        expr.type = text.find('{') != std::string::npos ? ZURO_ENDPOINTS_EXPR_TEMPLATE : ZURO_ENDPOINTS_EXPR_STRING;
        expr.e.string = Keep(text);
        return Add(expr);
    }
    uint16_t Num(double number) {
        zuro_endpoints_expr expr{};
        expr.type = ZURO_ENDPOINTS_EXPR_NUMBER;
        expr.e.number = number;
        return Add(expr);
    }
    uint16_t Bool(bool value) {
        zuro_endpoints_expr expr{};
        expr.type = ZURO_ENDPOINTS_EXPR_BOOLEAN;
        expr.e.boolean = value;
        return Add(expr);
    }
    uint16_t Ref(const std::string& name) {
        zuro_endpoints_expr expr{};
        expr.type = ZURO_ENDPOINTS_EXPR_REFERENCE;
        expr.e.reference.name = Keep(name);
        return Add(expr);
    }
    uint16_t Fn(int fn, std::initializer_list<uint16_t> args) {
        zuro_endpoints_expr expr{};
        expr.type = ZURO_ENDPOINTS_EXPR_FUNCTION;
        expr.e.function.fn = static_cast<uint8_t>(fn);
        for (uint16_t arg : args) expr.e.function.argv[expr.e.function.argc++] = arg;
        return Add(expr);
    }
    uint16_t Arr(std::initializer_list<uint16_t> items) {
        zuro_endpoints_expr expr{};
        expr.type = ZURO_ENDPOINTS_EXPR_ARRAY;
        for (uint16_t item : items) expr.e.array.items[expr.e.array.count++] = item;
        return Add(expr);
    }

    void SetString(const std::string& name, const std::string& text) {
        zuro_endpoints_value value{};
        zuro_byte_cursor cursor = Cursor(text);
        zuro_endpoints_value_set_owned_string(&value, zuro_string_new_from_cursor(zuro_default_allocator(), &cursor));
        Set(name, value);
    }
    void SetObject(const std::string& name, const std::string& json) {
        zuro_endpoints_value value{};
        zuro_byte_cursor cursor = Cursor(json);
        zuro_endpoints_value_set_owned_object(&value, zuro_string_new_from_cursor(zuro_default_allocator(), &cursor));
        Set(name, value);
    }
    void SetBool(const std::string& name, bool flag) {
        zuro_endpoints_value value{};
        value.type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
        value.v.boolean = flag;
        Set(name, value);
    }
    void SetStrings(const std::string& name, const std::vector<std::string>& texts) {
        zuro_endpoints_value value{};
        value.type = ZURO_ENDPOINTS_VALUE_ARRAY;
        zuro_array_list_init_dynamic(&value.v.array, zuro_default_allocator(), texts.size(), sizeof(value));
        for (const auto& text : texts) {
            zuro_endpoints_value element{};
            zuro_byte_cursor cursor = Cursor(text);
            zuro_endpoints_value_set_owned_string(&element,
                                                  zuro_string_new_from_cursor(zuro_default_allocator(), &cursor));
            zuro_array_list_push_back(&value.v.array, &element);
        }
        Set(name, value);
    }

    zuro_endpoints_eval_context Context() { return {exprs_.data(), exprs_.size(), partitions_, Lookup, this}; }

    // Evaluates and describes the value: none, any, true/false, a number, "text", obj:{json} or [a,b].
    std::string Eval(uint16_t index, bool* ok = nullptr) {
        zuro_endpoints_eval_context context = Context();
        zuro_endpoints_value value;
        int result = zuro_endpoints_eval_expr(zuro_default_allocator(), index, &context, &value);
        if (ok != nullptr) *ok = result == 0;
        if (result != 0) return "<failed>";
        std::string described = Describe(value);
        zuro_endpoints_value_clean_up(&value);
        return described;
    }

    std::string Template(const std::string& text, bool json_mode, bool* ok = nullptr) {
        zuro_endpoints_eval_context context = Context();
        zuro_byte_buf out;
        int result = zuro_endpoints_resolve_template(zuro_default_allocator(), Keep(text), &out,
                                                     zuro_endpoints_resolve_template_name, &context, json_mode);
        if (ok != nullptr) *ok = result == 0;
        if (result != 0) return "<failed>";
        std::string resolved = Text(zuro_byte_cursor_from_buf(&out));
        zuro_byte_buf_clean_up(&out);
        return resolved;
    }

    static std::string Describe(const zuro_endpoints_value& value) {
        switch (value.type) {
            case ZURO_ENDPOINTS_VALUE_ANY: return "any";
            case ZURO_ENDPOINTS_VALUE_NONE: return "none";
            case ZURO_ENDPOINTS_VALUE_BOOLEAN: return value.v.boolean ? "true" : "false";
            case ZURO_ENDPOINTS_VALUE_NUMBER: return std::to_string(value.v.number);
            case ZURO_ENDPOINTS_VALUE_STRING: return "\"" + Text(value.v.string.text) + "\"";
            case ZURO_ENDPOINTS_VALUE_OBJECT: return "obj:" + Text(value.v.string.text);
            case ZURO_ENDPOINTS_VALUE_ARRAY: {
                std::string out = "[";
                for (size_t i = 0; i < zuro_array_list_length(&value.v.array); ++i) {
                    zuro_endpoints_value* element = nullptr;
                    zuro_array_list_get_at_ptr(&value.v.array, reinterpret_cast<void**>(&element), i);
                    out += (i ? "," : "") + Describe(*element);
                }
                return out + "]";
            }
        }
        return "?";
    }

private:
    zuro_byte_cursor Keep(const std::string& text) {
        texts_.push_back(text);
        return Cursor(texts_.back());
    }
    uint16_t Add(const zuro_endpoints_expr& expr) {
        exprs_.push_back(expr);
        return static_cast<uint16_t>(exprs_.size() - 1);
    }
    void Set(const std::string& name, zuro_endpoints_value value) {
        auto found = variables_.find(name);
        if (found != variables_.end()) zuro_endpoints_value_clean_up(&found->second);
        variables_[name] = value;
    }
    static const zuro_endpoints_value* Lookup(void* user_data, zuro_byte_cursor name, uint16_t) {
        auto* self = static_cast<EvalHarness*>(user_data);
        auto found = self->variables_.find(Text(name));
        return found == self->variables_.end() ? nullptr : &found->second;
    }

    zuro_partitions_config* partitions_ = nullptr;
    std::vector<zuro_endpoints_expr> exprs_;
    std::deque<std::string> texts_;
    std::map<std::string, zuro_endpoints_value> variables_;
};

}  // namespace sdkutils_testing
