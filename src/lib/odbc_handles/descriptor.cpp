#include "src/lib/odbc_handles/descriptor.h"

#include "src/lib/attribute_value.h"
#include "src/lib/driver.h"
#include "src/lib/driver_constants.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/sql_exception.h"

#include <sqlext.h>

Descriptor::Descriptor(Connection& connection, Kind kind) : connection_(connection), kind_(kind) {
    Driver::Instance().RegisterHandle(*this);
}

Descriptor::~Descriptor() {
    Driver::Instance().UnregisterHandle(*this);
}

void Descriptor::DeallocateSelf() {
    if (kind_ != Kind::kExplicit) {
        ThrowSqlException("Invalid use of an automatically allocated descriptor handle", "HY017");
    }
    connection_.deallocateDescriptor(GetHandle());
}

void Descriptor::PopulateIfNeeded() {}

SQLRETURN Descriptor::GetDescField(GetDescFieldRequest& request) {
    switch (request.field_identifier) {
        case SQL_DESC_COUNT: request.value = count_; return SQL_SUCCESS;
        case SQL_DESC_ALLOC_TYPE:
            request.value =
                static_cast<SQLSMALLINT>(kind_ == Kind::kExplicit ? SQL_DESC_ALLOC_USER : SQL_DESC_ALLOC_AUTO);
            return SQL_SUCCESS;
        default: ThrowSqlException("Optional feature not implemented", "HYC00");
    }
}

SQLRETURN Descriptor::GetDescRecord(GetDescRecordRequest& request) {
    if (request.record_number > count_) return SQL_NO_DATA;
    ThrowSqlException("Optional feature not implemented", "HYC00");
}

SQLRETURN Descriptor::SetDescField(const SetDescFieldRequest& request) {
    const SQLSMALLINT field = request.field_identifier;
    const bool refused = UnsettableHeaderFields.count(field) != 0 ||
                         (!IsImplementation() && ImplementationOnlyRecordFields.count(field) != 0);
    if (refused || kind_ == Kind::kImplementationRow) {
        LOG_TRACE("Descriptor::SetDescField", "Unsupported field:", field);
        if (kind_ == Kind::kImplementationRow) {
            ThrowSqlException("Cannot modify an implementation row descriptor", "HY016");
        }
        ThrowSqlException("Invalid descriptor field identifier", "HY091");
    }
    ThrowSqlException("Optional feature not implemented", "HYC00");
}

SQLRETURN Descriptor::SetDescRecord(const SetDescRecordRequest& request) {
    if (kind_ == Kind::kImplementationRow) ThrowSqlException("Cannot modify an implementation row descriptor", "HY016");
    ThrowSqlException("Optional feature not implemented", "HYC00");
}

SQLRETURN Descriptor::CopyDescriptor(Descriptor& source, Descriptor& target) {
    if (target.kind_ == Kind::kImplementationRow) {
        ThrowSqlException("Cannot modify an implementation row descriptor", "HY016");
    }
    ThrowSqlException("Optional feature not implemented", "HYC00");
}
