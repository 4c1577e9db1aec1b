/*
 * Implements the environment handle, the root that owns the connections allocated on it. The
 * constructor registers the object with the handle registry and the destructor takes it out again,
 * while freeing through DeallocateSelf is refused as long as a connection exists. Attributes and
 * connections have separate mutexes, and no method here holds both at once. The ODBC version is
 * the attribute with consequences: it must be set before the other attributes, and each new
 * connection receives the value current at its allocation.
 */
#include "src/lib/odbc_handles/environment.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/handle_registry.h"

#include <sqlext.h>

#include <cstdint>
#include <cstring>

namespace {

// Also tells whether a version has been set at all, because the initial 0 is not among the known
// ones.
bool IsKnownOdbcVersion(int32_t version) {
    return version == SQL_OV_ODBC2 || version == SQL_OV_ODBC3 || version == SQL_OV_ODBC3_80;
}

}  // namespace

// Registration comes last, when the members are built. An exception before it leaves no entry
// behind.
Environment::Environment(HandleRegistry& registry) : registry_(registry) {
    LOG_INFO("Environment::Environment", "Creating new ODBC Environment handle");
    registry_.RegisterHandle(*this);
}

Environment::~Environment() {
    const SQLHANDLE handle = GetHandle();
    // The log lines are guarded so that a failing logger can never skip the unregistering and leave the
    // registry pointing at a destroyed object.
    LOG_NOTHROW(Logger::DEBUG, "Environment::~Environment", "Destroying ODBC Environment with handle ID: ", handle,
                " - performing cleanup");
    // An exception that left a destructor would end the process, so both handlers stop it here and
    // only log.
    try {
        // Waits for an attribute call that is still inside its lock before the handle disappears.
        // The connections map is destroyed only after this body, so connections still in it go
        // after the environment has left the registry.
        std::lock_guard<std::mutex> lock(attribute_mutex_);
        registry_.UnregisterHandle(*this);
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

// The check throws before the registry is touched, so a refused free changes nothing. The log line
// after the registry call uses no member and therefore does not depend on this object still
// existing.
void Environment::DeallocateSelf() {
    // The free's call has closed this environment, so no connection can be allocated on it from here on.
    ThrowIfConnectionsAllocated();
    registry_.deallocateEnvironment(GetHandle());
    LOG_NOTHROW(Logger::INFO, "Environment::DeallocateSelf", "Environment handle deallocation completed successfully");
}

void Environment::ThrowIfConnectionsAllocated() {
    // The lock covers only the check and is released on return and on throw, so it is not held
    // while the registry works.
    std::lock_guard<std::mutex> lock(connections_mutex_);
    if (connections_.empty()) return;
    ThrowSqlException(
        "Function sequence error: the environment still has allocated connections; disconnect and free them "
        "(SQLDisconnect, then SQLFreeHandle with SQL_HANDLE_DBC) before the environment.",
        "HY010");
}

// The map owns the connection and the caller gets a plain pointer, valid until
// deallocateConnection. Reading the version before connections_mutex_ is taken keeps the two locks
// apart.
Connection* Environment::allocateConnection() {
    LOG_INFO("Environment::allocateConnection", "Allocating new database connection from environment handle");
    // The connection registers itself with the driver, so it is built before the map's lock is taken.
    auto connection = std::make_unique<Connection>(*this, GetOdbcVersion());
    // Taken before the move below, which leaves the unique_ptr empty.
    Connection* result = connection.get();
    std::lock_guard<std::mutex> lock(connections_mutex_);
    connections_.emplace(result->GetHandle(), std::move(connection));
    LOG_INFO("Environment::allocateConnection", "Connection allocated successfully - Handle ID: ", result->GetHandle(),
             ", Total active connections: ", connections_.size());
    return result;
}

void Environment::deallocateConnection(SQLHANDLE handle) {
    LOG_INFO("Environment::deallocateConnection", "Deallocating database connection - handle ID: ", handle);
    std::lock_guard<std::mutex> lock(connections_mutex_);
    const auto found = connections_.find(handle);
    if (found == connections_.end()) {
        LOG_WARN("Environment::deallocateConnection", "Attempted to deallocate non-existent connection handle");
        return;
    }
    // Erasing destroys the connection while connections_mutex_ is held. The mutex is not
    // recursive, so nothing in that destruction may call back into a method that takes it.
    connections_.erase(found);
    LOG_NOTHROW(Logger::DEBUG, "Environment::deallocateConnection",
                "Connection successfully deallocated - Remaining active connections: ", connections_.size());
}

// Takes attribute_mutex_ itself, so code that already holds the lock has to read odbc_version_
// directly.
int32_t Environment::GetOdbcVersion() const {
    std::lock_guard<std::mutex> lock(attribute_mutex_);
    return odbc_version_;
}

// The attributes are 32-bit integers, so the buffer length is ignored and the answer is 4 bytes
// long. An unknown attribute throws before either output is written.
SQLRETURN Environment::GetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER /*buffer_length*/,
                                        SQLINTEGER* string_length) {
    LOG_TRACE("Environment::GetEnvAttributes", "Getting environment attribute - attribute:", attribute);
    int32_t answer = 0;
    {
        std::lock_guard<std::mutex> lock(attribute_mutex_);
        switch (attribute) {
            case SQL_ATTR_ODBC_VERSION: answer = odbc_version_; break;
            case SQL_ATTR_CONNECTION_POOLING: answer = connection_pooling_; break;
            case SQL_ATTR_CP_MATCH: answer = pool_match_; break;
            case SQL_ATTR_OUTPUT_NTS: answer = output_nts_; break;
            default:
                LOG_WARN("Environment::GetEnvAttributes",
                         "Unsupported environment attribute requested for retrieval: ", attribute,
                         " - Operation failed");
                ThrowSqlException("Invalid attribute/option identifier", "HY092");
        }
    }
    // Runs outside the lock on the local copy. Both outputs are optional, and memcpy puts no
    // alignment demand on the application's buffer.
    if (value != nullptr) std::memcpy(value, &answer, sizeof answer);
    if (string_length != nullptr) *string_length = sizeof answer;
    return SQL_SUCCESS;
}

SQLRETURN Environment::SetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER /*string_length*/) {
    // The number is carried in the pointer value itself, and its low 32 bits are taken: a pointer
    // value of 380 is version 380.
    const auto number = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
    LOG_TRACE("Environment::SetEnvAttributes", "Setting environment attribute - attribute:", attribute,
              ", value:", number);
    std::lock_guard<std::mutex> lock(attribute_mutex_);
    // The version comes first: it decides how every later answer is worded.
    if (attribute != SQL_ATTR_ODBC_VERSION && !IsKnownOdbcVersion(odbc_version_)) return SQL_ERROR;
    switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            // A refused version leaves the previous one in force. 0 is refused too, so a version
            // once set cannot be taken back.
            if (!IsKnownOdbcVersion(number)) return SQL_ERROR;
            odbc_version_ = number;
            return SQL_SUCCESS;
        // Pooling and match values are stored as given, without a range check.
        case SQL_ATTR_CONNECTION_POOLING: connection_pooling_ = number; return SQL_SUCCESS;
        case SQL_ATTR_CP_MATCH: pool_match_ = number; return SQL_SUCCESS;
        case SQL_ATTR_OUTPUT_NTS:
            // Switching off null-terminated output is refused; every other number is stored.
            if (number == 0) return SQL_ERROR;
            output_nts_ = number;
            return SQL_SUCCESS;
        default: return SQL_ERROR;
    }
}
