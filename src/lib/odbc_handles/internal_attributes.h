#pragma once

#include "src/lib/core/attribute_value.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// The attribute values of one handle, under a mutex of their own so that reading one never waits for an
// operation that holds the handle's lock. The alternative a writer picks is the width the application
// later receives, so readers name the alternative they expect.
class InternalAttributes {
public:
    // Creates the entry when absent; a different alternative replaces the held one.
    void SetInternalAttribute(SQLINTEGER attribute, AttributeValue value);
    void Set(SQLINTEGER attribute, AttributeValue value) { SetInternalAttribute(attribute, std::move(value)); }
    bool Contains(SQLINTEGER attribute) const;
    // Every entry becomes a copy of the source's (SQLCopyDesc). Both mutexes are taken together, so two
    // copies in opposite directions cannot deadlock.
    void ReplaceWith(const InternalAttributes& source);

    // A copy of the value with its alternative, or HY092 "Invalid attribute/option identifier".
    AttributeValue GetAttributeVariant(SQLINTEGER attribute) const;

    // The mutex is not recursive: a caller holding it reads through FindNoLock and the NoLock reads only.
    std::mutex& Mutex() const { return mutex_; }
    const AttributeValue* FindNoLock(SQLINTEGER attribute) const;

    // Every later write raises `counter`: the write counter of a whole made of several stores (a
    // descriptor's header and records), which outlives this store. What a reader built from the whole holds
    // while the counter stays the same.
    void CountWritesIn(std::atomic<uint64_t>& counter) noexcept { write_counter_ = &counter; }

private:
    void CountWrite() noexcept {
        if (write_counter_ != nullptr) write_counter_->fetch_add(1, std::memory_order_release);
    }

    std::atomic<uint64_t>* write_counter_ = nullptr;
    mutable std::mutex mutex_;
    std::unordered_map<SQLINTEGER, AttributeValue> values_;
};

[[noreturn]] void ThrowAttributeTypeMismatch();
[[noreturn]] void ThrowUnknownAttribute();

// For callers that hold the store's mutex: HY092 when absent, HY000 "Couldn't extract the attribute with
// requested type." when held as another alternative.
template <typename T>
T GetInternalAttributeNoLock(const InternalAttributes& attributes, SQLINTEGER attribute) {
    const AttributeValue* value = attributes.FindNoLock(attribute);
    if (value == nullptr) ThrowUnknownAttribute();
    const T* typed = std::get_if<T>(value);
    if (typed == nullptr) ThrowAttributeTypeMismatch();
    return *typed;
}

// The same read under the store's lock.
template <typename T>
T GetInternalAttribute(const InternalAttributes& attributes, SQLINTEGER attribute) {
    std::lock_guard<std::mutex> lock(attributes.Mutex());
    return GetInternalAttributeNoLock<T>(attributes, attribute);
}
