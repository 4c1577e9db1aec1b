#pragma once

#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/odbc_handles/odbc_handle.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class ConnectionSettings;
class Environment;
class Statement;
class Descriptor;
struct ConnectRequest;
struct InfoRequest;

// An ODBC connection: its settings, attributes, statements and explicit descriptors. Connecting parses and
// merges the settings; opening the service side of a connection arrives with the service clients.
class Connection : public OdbcHandle {
public:
    Connection(Environment& environment, int32_t odbc_version);
    ~Connection() override;

    void DeallocateSelf() override;

    Statement* allocateStatement();
    std::shared_ptr<Descriptor> allocateDescriptor();
    void deallocateStatement(SQLHANDLE handle);
    void deallocateDescriptor(SQLHANDLE handle);

    SQLRETURN EstablishConnection(ConnectRequest& request);
    void DeallocateResources();

    SQLRETURN GetAttribute(AttributeRequest& request);
    SQLRETURN SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length, bool wide);
    SQLRETURN GetInfo(InfoRequest& request);
    void GetNativeSql(std::string& output, const std::string& input);

    int32_t GetOdbcVersion() const noexcept { return odbc_version_; }
    bool IsConnected() const noexcept;
    ConnectionSettings& GetSettings() noexcept { return *settings_; }

private:
    Environment& environment_;
    const int32_t odbc_version_;
    mutable std::mutex mutex_;
    bool connected_ = false;
    const std::unique_ptr<ConnectionSettings> settings_;
    InternalAttributes attributes_;
    std::mutex children_mutex_;
    std::unordered_map<SQLHANDLE, std::unique_ptr<Statement>> statements_;
    std::unordered_map<SQLHANDLE, std::shared_ptr<Descriptor>> descriptors_;
};
