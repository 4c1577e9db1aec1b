#pragma once

#include "src/lib/attribute_value.h"

#include <mutex>
#include <unordered_map>

// The attribute values of one handle, under a mutex of their own so that reading one never waits for an
// operation that holds the handle's lock.
class InternalAttributes {
public:
    void Set(SQLINTEGER attribute, AttributeValue value);
    bool Contains(SQLINTEGER attribute) const;
    // The value, or HY092 "Invalid attribute/option identifier" when the attribute is absent.
    AttributeValue Get(SQLINTEGER attribute) const;

    std::mutex& Mutex() const { return mutex_; }
    // For callers that hold Mutex().
    const AttributeValue* FindNoLock(SQLINTEGER attribute) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<SQLINTEGER, AttributeValue> values_;
};

// Reads an attribute as the given alternative, under the store's lock: HY092 when absent, HY000 "Couldn't
// extract the attribute with requested type." when held as another alternative.
template <typename T>
T GetInternalAttribute(const InternalAttributes& attributes, SQLINTEGER attribute);

[[noreturn]] void ThrowAttributeTypeMismatch();
[[noreturn]] void ThrowUnknownAttribute();

template <typename T>
T GetInternalAttribute(const InternalAttributes& attributes, SQLINTEGER attribute) {
    std::lock_guard<std::mutex> lock(attributes.Mutex());
    const AttributeValue* value = attributes.FindNoLock(attribute);
    if (value == nullptr) ThrowUnknownAttribute();
    const T* typed = std::get_if<T>(value);
    if (typed == nullptr) ThrowAttributeTypeMismatch();
    return *typed;
}
