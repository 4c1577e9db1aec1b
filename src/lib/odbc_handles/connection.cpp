#include "src/lib/odbc_handles/connection.h"

#include "src/lib/attribute_value.h"
#include "src/lib/connect_request.h"
#include "src/lib/connection_settings/attribute_rejections.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/connection_string.h"
#include "src/lib/driver.h"
#include "src/lib/driver_constants.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/environment.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/sql_exception.h"

#include <sqlext.h>

Connection::Connection(Environment& environment, int32_t odbc_version)
    : environment_(environment), odbc_version_(odbc_version), settings_(std::make_unique<ConnectionSettings>()) {
    settings_->SetOdbcVersion(odbc_version);
    attributes_.Set(SQL_ATTR_ACCESS_MODE, SQLUINTEGER{SQL_MODE_READ_ONLY});
    attributes_.Set(SQL_ATTR_AUTOCOMMIT, SQLUINTEGER{SQL_AUTOCOMMIT_ON});
    attributes_.Set(SQL_ATTR_LOGIN_TIMEOUT, SQLUINTEGER{0});
    attributes_.Set(SQL_ATTR_CONNECTION_TIMEOUT, SQLUINTEGER{0});
    attributes_.Set(SQL_ATTR_TXN_ISOLATION, SQLUINTEGER{SQL_TXN_SERIALIZABLE});
    attributes_.Set(SQL_ATTR_METADATA_ID, SQLUINTEGER{SQL_FALSE});
    Driver::Instance().RegisterHandle(*this);
}

Connection::~Connection() {
    Driver::Instance().UnregisterHandle(*this);
}

void Connection::DeallocateSelf() {
    environment_.deallocateConnection(GetHandle());
}

Statement* Connection::allocateStatement() {
    auto statement = std::make_unique<Statement>(*this, settings_->GetQueryTimeout(), DefaultCursorName);
    Statement* result = statement.get();
    std::lock_guard<std::mutex> lock(children_mutex_);
    statements_.emplace(result->GetHandle(), std::move(statement));
    return result;
}

std::shared_ptr<Descriptor> Connection::allocateDescriptor() {
    if (!IsConnected()) ThrowSqlException("Connection not open", "08003");
    auto descriptor = std::make_shared<Descriptor>(*this, Descriptor::Kind::kExplicit);
    std::lock_guard<std::mutex> lock(children_mutex_);
    descriptors_.emplace(descriptor->GetHandle(), descriptor);
    return descriptor;
}

void Connection::deallocateStatement(SQLHANDLE handle) {
    std::unique_ptr<Statement> statement;
    std::lock_guard<std::mutex> lock(children_mutex_);
    const auto found = statements_.find(handle);
    if (found == statements_.end()) return;
    statement = std::move(found->second);
    statements_.erase(found);
}

void Connection::deallocateDescriptor(SQLHANDLE handle) {
    std::shared_ptr<Descriptor> descriptor;
    std::lock_guard<std::mutex> lock(children_mutex_);
    const auto found = descriptors_.find(handle);
    if (found == descriptors_.end()) return;
    descriptor = std::move(found->second);
    descriptors_.erase(found);
}

bool Connection::IsConnected() const noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

SQLRETURN Connection::EstablishConnection(ConnectRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connected_) ThrowSqlException("Connection name in use", "08002");
    LOG_INFO("Connection::EstablishConnection", "Processing connection establishment request");
    // A string that does not parse leaves the connection's own settings untouched.
    const std::unique_ptr<ConnectionSettings> requested = BuildConnectionSettingsFromString(request.connection_string);
    settings_->Merge(*requested);
    settings_->UpgradeParameters();
    settings_->GetQueryTimeout();
    ThrowSqlException("Unable to connect: the Lumara service clients are not available in this build of the driver",
                      "08001");
}

void Connection::DeallocateResources() {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
}

SQLRETURN Connection::GetAttribute(AttributeRequest& request) {
    if (request.attribute == SQL_ATTR_CONNECTION_DEAD) {
        request.value = static_cast<SQLUINTEGER>(IsConnected() ? SQL_CD_FALSE : SQL_CD_TRUE);
        return SQL_SUCCESS;
    }
    request.value = attributes_.Get(request.attribute);
    return SQL_SUCCESS;
}

SQLRETURN Connection::SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length, bool wide) {
    const auto number = static_cast<SQLUINTEGER>(reinterpret_cast<uintptr_t>(value));
    switch (attribute) {
        case SQL_ATTR_ACCESS_MODE:
        case SQL_ATTR_AUTOCOMMIT:
        case SQL_ATTR_LOGIN_TIMEOUT:
        case SQL_ATTR_CONNECTION_TIMEOUT:
        case SQL_ATTR_METADATA_ID: attributes_.Set(attribute, number); return SQL_SUCCESS;
        case SQL_ATTR_ASYNC_ENABLE:
        case SQL_ATTR_TRACE:
        case SQL_ATTR_TRACEFILE:
        case SQL_ATTR_TRANSLATE_LIB:
        case SQL_ATTR_TRANSLATE_OPTION:
        case SQL_ATTR_TXN_ISOLATION:
        case SQL_ATTR_ODBC_CURSORS:
        case SQL_ATTR_QUIET_MODE:
        case SQL_ATTR_PACKET_SIZE:
        case SQL_ATTR_CURRENT_CATALOG:
        case SQL_ATTR_ANSI_APP: RejectNotImplemented(attribute);
        default: RejectAttributeId(attribute);
    }
}

SQLRETURN Connection::GetInfo(InfoRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (request.info_type) {
        case SQL_DRIVER_ODBC_VER: request.value = kOdbcVersionShort; return SQL_SUCCESS;
        case SQL_DBMS_NAME: request.value = kDbmsName; return SQL_SUCCESS;
        default: ThrowSqlException("Optional feature not implemented", "HYC00");
    }
}

void Connection::GetNativeSql(std::string& output, const std::string& input) {
    // The escape-sequence translation is the engine dialect's, which an open connection knows.
    if (!IsConnected()) ThrowSqlException("Connection not open", "08003");
    ThrowSqlException("Optional feature not implemented", "HYC00");
}
