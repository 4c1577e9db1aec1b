// The values of a generated model written as JSON with their kinds, for the tests that read filled documents:
// each value becomes a one-member object naming its C++ kind and holding the value: {"int32": 5},
// {"timestamp": 1500}, {"enum": {"TableType": "TABLE"}}, {"shape": {...}}, {"list": [...]}, {"map": {...}}.
// A shape shows every member its class has, one not set as {"unset": true}, and names its class under "$of":
// so a member that no document sends is seen as well as one read with the wrong kind.
// The generated printers of each client (<client>/testing/<prefix>_model_printer.cpp) call these for the
// members they visit.
#pragma once

#include "sdk/core/utils/array.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/deep_copy_ptr.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/velarin_web_service_result.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zuro::Testing {

using Utils::Json::JsonValue;

// One operation of a client with the printer of its result, read from a reply.
template <class Payload>
struct ResultPrinter {
    const char* operation;
    const char* result;
    JsonValue (*print)(const VelarinWebServiceResult<Payload>& reply);
};

inline JsonValue Tagged(const char* kind, JsonValue&& value) {
    JsonValue out;
    out.WithObject(kind, std::move(value));
    return out;
}
inline JsonValue Tagged(const char* kind, const std::string& text) {
    JsonValue out;
    out.WithString(kind, text);
    return out;
}

inline JsonValue PrintValue(const std::string& value) { return Tagged("string", value); }
inline JsonValue PrintValue(int32_t value) {
    JsonValue out;
    out.WithInteger("int32", value);
    return out;
}
inline JsonValue PrintValue(int64_t value) {
    JsonValue out;
    out.WithInt64("int64", value);
    return out;
}
inline JsonValue PrintValue(double value) {
    JsonValue out;
    out.WithDouble("double", value);
    return out;
}
inline JsonValue PrintValue(bool value) {
    JsonValue out;
    out.WithBool("bool", value);
    return out;
}
// A time as the milliseconds it holds; one that did not parse says so.
inline JsonValue PrintValue(const Utils::DateTime& value) {
    JsonValue out;
    if (value.WasParseSuccessful()) {
        out.WithInt64("timestamp", value.Millis());
    } else {
        out.WithString("timestamp", "invalid");
    }
    return out;
}
inline JsonValue PrintValue(const Utils::ByteBuffer& value) {
    return Tagged("blob", Utils::HashingUtils::Base64Encode(value));
}
inline JsonValue PrintValue(const JsonValue& value) { return Tagged("document", JsonValue(value)); }

// An enumeration's value with the enumeration it was read as: {"enum": {type: name}} for one of the `listed`
// names the enumeration holds (numbered from 1), {"unlisted": {type: text}} for a text it does not list, kept
// as it came. A name the model misspells is read as unlisted, so a fixture sending the right name sees the
// fault; a member read with another enumeration's table shows that table's name even where both list the name.
inline bool Listed(int32_t value, int32_t listed) { return value >= 1 && value <= listed; }
inline JsonValue PrintEnumeration(int32_t value, int32_t listed, const std::string& name, const char* type) {
    JsonValue named;
    named.WithString(type, name);
    return Tagged(Listed(value, listed) ? "enum" : "unlisted", std::move(named));
}

// A member of a shape that no reply set.
inline JsonValue PrintUnset() {
    JsonValue out;
    out.WithBool("unset", true);
    return out;
}

// The printout of a shape of class `type` from its members.
inline JsonValue PrintShape(const char* type, JsonValue&& members) {
    members.WithString("$of", type);
    return Tagged("shape", std::move(members));
}

inline std::string KeyText(const std::string& key) { return key; }
// A map key that is an enumeration's value, with the table it was read by: "Table:NAME", or
// "Table:unlisted:TEXT" for a text the table does not list.
inline std::string EnumerationKey(int32_t value, int32_t listed, const std::string& name, const char* type) {
    return std::string(type) + (Listed(value, listed) ? ":" : ":unlisted:") + name;
}

template <class T>
JsonValue PrintValue(const std::vector<T>& values);
template <class K, class T>
JsonValue PrintValue(const std::map<K, T>& values);
template <class T>
JsonValue PrintValue(const std::shared_ptr<T>& value);
template <class T>
JsonValue PrintValue(const Utils::DeepCopyPtr<T>& value);

template <class T>
JsonValue PrintValue(const std::vector<T>& values) {
    Utils::Array<JsonValue> array(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) array[i] = PrintValue(values[i]);
    JsonValue out;
    out.WithArray("list", std::move(array));
    return out;
}
template <class K, class T>
JsonValue PrintValue(const std::map<K, T>& values) {
    JsonValue entries;
    for (const auto& [key, value] : values) entries.WithObject(KeyText(key), PrintValue(value));
    return Tagged("map", std::move(entries));
}
// A shape held through a pointer: printed when it is there, null when it is not.
template <class T>
JsonValue PrintValue(const std::shared_ptr<T>& value) {
    return value ? PrintValue(*value) : JsonValue("null");
}
template <class T>
JsonValue PrintValue(const Utils::DeepCopyPtr<T>& value) {
    return value ? PrintValue(*value) : JsonValue("null");
}

}  // namespace Zuro::Testing
