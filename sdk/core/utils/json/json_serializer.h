#pragma once

#include "sdk/core/utils/array.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace Zuro::Utils::Json {

struct cJSON_TOLMEX;
class JsonView;

// An owning JSON document. Parse failures never throw: WasParseSuccessful turns false and
// GetErrorMessage names the failing position. Builders add to the root object (creating it when absent),
// replacing a member of the same name in place, and return the value so that calls chain.
class JsonValue {
public:
    JsonValue();
    explicit JsonValue(const std::string& value);
    explicit JsonValue(std::istream& istream);
    JsonValue(const JsonValue& value);
    JsonValue(JsonValue&& value) noexcept;
    ~JsonValue();

    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonView& other);

    JsonValue& WithString(const char* key, const std::string& value);
    JsonValue& WithString(const std::string& key, const std::string& value);
    JsonValue& AsString(const std::string& value);
    JsonValue& WithBool(const char* key, bool value);
    JsonValue& WithBool(const std::string& key, bool value) { return WithBool(key.c_str(), value); }
    JsonValue& WithInteger(const char* key, int value);
    JsonValue& WithInteger(const std::string& key, int value) { return WithInteger(key.c_str(), value); }
    JsonValue& WithInt64(const char* key, long long value);
    JsonValue& WithInt64(const std::string& key, long long value);
    JsonValue& WithDouble(const char* key, double value);
    JsonValue& WithDouble(const std::string& key, double value) { return WithDouble(key.c_str(), value); }
    JsonValue& WithArray(const std::string& key, Array<JsonValue>&& array);
    JsonValue& WithArray(const std::string& key, const Array<std::string>& array);
    JsonValue& WithObject(const char* key, JsonValue&& value);
    JsonValue& WithObject(const std::string& key, JsonValue&& value) {
        return WithObject(key.c_str(), std::move(value));
    }
    JsonValue& WithObject(const std::string& key, const JsonValue& value);

    bool WasParseSuccessful() const { return m_wasParseSuccessful; }
    const std::string& GetErrorMessage() const { return m_errorMessage; }

    JsonView View() const;

private:
    friend class JsonView;
    explicit JsonValue(cJSON_TOLMEX* value);
    void Destroy();
    JsonValue& StoreMember(const char* key, cJSON_TOLMEX* node);

    cJSON_TOLMEX* m_value;
    bool m_wasParseSuccessful;
    std::string m_errorMessage;
};

// A non-owning, read-only cursor into a JsonValue's tree; valid while that part of the tree lives.
// Accessors that need a value (GetInteger, AsDouble and so on) answer zero or empty when it is absent.
class JsonView {
public:
    JsonView() : m_value(nullptr) {}
    JsonView(const JsonValue& value) : m_value(value.m_value) {}  // NOLINT: views convert implicitly

    std::string GetString(const std::string& key) const;
    std::string AsString() const;
    bool GetBool(const std::string& key) const;
    bool AsBool() const;
    int GetInteger(const std::string& key) const;
    int AsInteger() const;
    int64_t GetInt64(const std::string& key) const;
    int64_t AsInt64() const;
    double GetDouble(const std::string& key) const;
    double AsDouble() const;
    JsonView GetObject(const std::string& key) const;
    JsonView AsObject() const { return *this; }
    Array<JsonView> GetArray(const std::string& key) const;
    Array<JsonView> AsArray() const;
    std::map<std::string, JsonView> GetAllObjects() const;

    // Present with a value other than null.
    bool ValueExists(const std::string& key) const;
    // Like ValueExists, handing over the value found by the same look-up (the last member of that name);
    // `value` is left as it was when the answer is false.
    bool FindValue(const char* key, JsonView& value) const;
    // Present, null included.
    bool KeyExists(const std::string& key) const;

    bool IsObject() const;
    bool IsBool() const;
    bool IsString() const;
    bool IsIntegerType() const;
    bool IsFloatingPointType() const;
    bool IsListType() const;
    bool IsNull() const;

    std::string WriteCompact(bool treatAsObject = true) const;
    std::string WriteReadable(bool treatAsObject = true) const;

    JsonValue Materialize() const;

private:
    friend class JsonValue;
    explicit JsonView(cJSON_TOLMEX* value) : m_value(value) {}
    static Array<JsonView> ChildViews(cJSON_TOLMEX* node);

    cJSON_TOLMEX* m_value;
};

}  // namespace Zuro::Utils::Json
