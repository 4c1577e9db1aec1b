#pragma once

#include "src/lib/odbc_handles/odbc_handle.h"

class Connection;
struct GetDescFieldRequest;
struct GetDescRecordRequest;
struct SetDescFieldRequest;
struct SetDescRecordRequest;

// An ODBC descriptor: one of the four a statement makes for itself, or one the application allocates.
class Descriptor : public OdbcHandle {
public:
    enum class Kind { kApplicationRow, kApplicationParameter, kImplementationRow, kImplementationParameter, kExplicit };

    Descriptor(Connection& connection, Kind kind);
    ~Descriptor() override;

    void DeallocateSelf() override;

    void PopulateIfNeeded();
    SQLRETURN GetDescField(GetDescFieldRequest& request);
    SQLRETURN GetDescRecord(GetDescRecordRequest& request);
    SQLRETURN SetDescField(const SetDescFieldRequest& request);
    SQLRETURN SetDescRecord(const SetDescRecordRequest& request);
    static SQLRETURN CopyDescriptor(Descriptor& source, Descriptor& target);

    Kind GetKind() const noexcept { return kind_; }
    SQLSMALLINT GetCount() const noexcept { return count_; }
    void SetCount(SQLSMALLINT count) noexcept { count_ = count; }

private:
    bool IsImplementation() const noexcept {
        return kind_ == Kind::kImplementationRow || kind_ == Kind::kImplementationParameter;
    }

    Connection& connection_;
    const Kind kind_;
    SQLSMALLINT count_ = 0;
};
