#pragma once

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/odbc_handles/odbc_handle.h"
#include "src/lib/odbc_handles/statement_context.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class Environment;
class Statement;
class Descriptor;
struct ConnectRequest;
struct InfoRequest;

// An ODBC connection: its settings and attributes, and the statements and descriptors allocated on it.
class Connection : public OdbcHandle, public IStatementContext {
public:
    Connection(Environment& environment, int32_t odbc_version);
    ~Connection() override;

    void DeallocateSelf() override;

    Statement* allocateStatement();
    // An explicit descriptor; only while connected.
    std::shared_ptr<Descriptor> allocateDescriptor();
    // A descriptor kept in this connection's map without the connected check: a statement's implicit ones.
    std::shared_ptr<Descriptor> AllocateDescriptorInternal() override;
    // Both only warn when the value is not theirs, and take no lock but their map's.
    void deallocateStatement(SQLHANDLE handle) override;
    void deallocateDescriptor(SQLHANDLE handle);

    SQLRETURN EstablishConnection(ConnectRequest& request);
    void DeallocateResources();

    SQLRETURN GetAttribute(AttributeRequest& request);
    SQLRETURN SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length, bool wide);
    SQLRETURN GetInfo(InfoRequest& request);
    void GetNativeSql(std::string& output, const std::string& input);

    InternalAttributes& GetConnectionAttributes() override { return attributes_; }
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> GetCredentialsProvider() override;
    ConnectionSettings& GetSettings() noexcept { return settings_; }
    // The application's ODBC version as the environment held it when this connection was made.
    int32_t GetOdbcVersion() const { return settings_.GetOdbcVersion(); }
    bool IsConnected() const;

private:
    void SetDefaultConnectionAttributes();
    void ThrowIfNotConnected() const;
    void DeallocateResourcesInternal();

    ConnectionSettings settings_;
    InternalAttributes attributes_;
    Environment& environment_;
    bool connected_ = false;
    mutable std::mutex mutex_;
    std::mutex descriptors_mutex_;
    std::unordered_map<SQLHANDLE, std::shared_ptr<Descriptor>> descriptors_;
    std::mutex statements_mutex_;
    std::unordered_map<SQLHANDLE, std::unique_ptr<Statement>> statements_;
    std::chrono::steady_clock::time_point creation_time_;
    // A leaf lock: statements read the provider while holding their own lock, which must never wait for
    // the connection mutex.
    mutable std::mutex credentials_mutex_;
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider_;
};

// The application's attribute text as UTF-8: a wide text's byte length is halved into UTF-16 units, a narrow
// one is copied; SQL_NTS reads to the terminator.
std::string AttributeTextToUtf8(SQLPOINTER text, SQLINTEGER length, bool wide);
