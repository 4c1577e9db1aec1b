/*
 * Stores attribute values in a map guarded by one mutex, hands them out as copies, and turns
 * failed reads into logged SQL exceptions.
 */
#include "src/lib/odbc_handles/internal_attributes.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

void InternalAttributes::SetInternalAttribute(SQLINTEGER attribute, AttributeValue value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.insert_or_assign(attribute, std::move(value));
    CountWrite();
}

bool InternalAttributes::Contains(SQLINTEGER attribute) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.count(attribute) != 0;
}

void InternalAttributes::ReplaceWith(const InternalAttributes& source) {
    // Without this, a self-copy would lock the same mutex twice below.
    if (this == &source) return;
    // Takes both mutexes with deadlock avoidance, so two objects copying from each other at once
    // cannot deadlock.
    std::scoped_lock lock(mutex_, source.mutex_);
    values_ = source.values_;
    CountWrite();
}

AttributeValue InternalAttributes::GetAttributeVariant(SQLINTEGER attribute) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const AttributeValue* value = FindNoLock(attribute);
    if (value == nullptr) ThrowUnknownAttribute();
    return *value;
}

// The caller must hold mutex_ for as long as it uses the returned pointer, which points into the
// map; null means no entry.
const AttributeValue* InternalAttributes::FindNoLock(SQLINTEGER attribute) const {
    const auto found = values_.find(attribute);
    return found == values_.end() ? nullptr : &found->second;
}

void ThrowAttributeTypeMismatch() {
    LOG_NOTHROW(Logger::ERROR, "GetInternalAttribute", "Couldn't extract the attribute with requested type.");
    ThrowSqlException("Couldn't extract the attribute with requested type.", "HY000");
}

// GetAttributeVariant ends here for any identifier without a stored value, giving HY092.
void ThrowUnknownAttribute() {
    LOG_NOTHROW(Logger::ERROR, "GetInternalAttribute", "Invalid attribute/option identifier");
    ThrowSqlException("Invalid attribute/option identifier", "HY092");
}
