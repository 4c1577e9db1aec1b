#include "src/lib/odbc_handles/environment.h"

#include "src/lib/driver.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/sql_exception.h"

#include <sqlext.h>

#include <cstring>

namespace {

void StoreUInteger(SQLPOINTER value, SQLINTEGER* string_length, SQLUINTEGER number) {
    if (value != nullptr) std::memcpy(value, &number, sizeof number);
    if (string_length != nullptr) *string_length = sizeof number;
}

SQLUINTEGER AsUInteger(SQLPOINTER value) {
    return static_cast<SQLUINTEGER>(reinterpret_cast<uintptr_t>(value));
}

}  // namespace

Environment::Environment(Driver& driver)
    : driver_(driver), odbc_version_(SQL_OV_ODBC3), connection_pooling_(SQL_CP_OFF), pool_match_(SQL_CP_STRICT_MATCH) {
    LOG_INFO("Environment::Environment", "Creating new ODBC Environment handle");
    driver_.RegisterHandle(*this);
}

Environment::~Environment() {
    const SQLHANDLE handle = GetHandle();
    // The log lines are guarded so that a failing logger can never skip the unregistering and leave the
    // registry pointing at a destroyed object.
    LOG_NOTHROW(Logger::DEBUG, "Environment::~Environment", "Destroying ODBC Environment with handle ID: ", handle,
                " - performing cleanup");
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        driver_.UnregisterHandle(*this);
        LOG_NOTHROW(Logger::INFO, "Environment::~Environment",
                    "Environment handle successfully unregistered and destroyed");
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, "Environment::~Environment",
                    "Exception occurred during environment destruction: ", error.what(), " - Handle ID: ", handle);
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, "Environment::~Environment",
                    "Unknown exception occurred during environment destruction - Handle ID: ", handle);
    }
}

void Environment::DeallocateSelf() {
    Driver& driver = driver_;
    driver.deallocateEnvironment(GetHandle());
    LOG_INFO("Environment::DeallocateSelf", "Environment handle deallocation completed successfully");
}

Connection* Environment::allocateConnection() {
    auto connection = std::make_unique<Connection>(*this, odbc_version_.load() == SQL_OV_ODBC2 ? 2 : 3);
    Connection* result = connection.get();
    std::lock_guard<std::mutex> lock(connections_mutex_);
    connections_.emplace(result->GetHandle(), std::move(connection));
    return result;
}

void Environment::deallocateConnection(SQLHANDLE handle) {
    std::unique_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> lock(connections_mutex_);
        const auto found = connections_.find(handle);
        if (found == connections_.end()) return;
        connection = std::move(found->second);
        connections_.erase(found);
    }
}

int32_t Environment::GetOdbcVersion() const noexcept {
    return odbc_version_.load() == SQL_OV_ODBC2 ? 2 : 3;
}

SQLRETURN Environment::GetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                        SQLINTEGER* string_length) {
    switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            StoreUInteger(value, string_length, static_cast<SQLUINTEGER>(odbc_version_.load()));
            return SQL_SUCCESS;
        case SQL_ATTR_CONNECTION_POOLING:
            StoreUInteger(value, string_length, connection_pooling_.load());
            return SQL_SUCCESS;
        case SQL_ATTR_CP_MATCH: StoreUInteger(value, string_length, pool_match_.load()); return SQL_SUCCESS;
        case SQL_ATTR_OUTPUT_NTS: StoreUInteger(value, string_length, SQL_TRUE); return SQL_SUCCESS;
        default: ThrowSqlException("Invalid attribute/option identifier", "HY092");
    }
}

SQLRETURN Environment::SetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length) {
    const SQLUINTEGER number = AsUInteger(value);
    switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            if (number != SQL_OV_ODBC2 && number != SQL_OV_ODBC3 && number != SQL_OV_ODBC3_80) {
                ThrowSqlException("Invalid attribute value", "HY024");
            }
            odbc_version_.store(static_cast<SQLINTEGER>(number));
            return SQL_SUCCESS;
        case SQL_ATTR_CONNECTION_POOLING:
            if (number != SQL_CP_OFF && number != SQL_CP_ONE_PER_DRIVER && number != SQL_CP_ONE_PER_HENV) {
                ThrowSqlException("Invalid attribute value", "HY024");
            }
            connection_pooling_.store(number);
            return SQL_SUCCESS;
        case SQL_ATTR_CP_MATCH:
            if (number != SQL_CP_STRICT_MATCH && number != SQL_CP_RELAXED_MATCH) {
                ThrowSqlException("Invalid attribute value", "HY024");
            }
            pool_match_.store(number);
            return SQL_SUCCESS;
        case SQL_ATTR_OUTPUT_NTS:
            // Output strings are always terminated.
            if (number != SQL_TRUE) ThrowSqlException("Optional feature not implemented", "HYC00");
            return SQL_SUCCESS;
        default: ThrowSqlException("Invalid attribute/option identifier", "HY092");
    }
}
