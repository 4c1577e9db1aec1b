#pragma once

#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/odbc_handles/connect_dependencies.h"
#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/odbc_handles/odbc_handle.h"
#include "src/lib/query/statement_context.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class ClosingHandles;
class Environment;
class ICatalogService;
class IQueryService;
class IResultService;
class Statement;
class Descriptor;
struct ConnectRequest;
struct InfoRequest;

// An ODBC connection: its settings and attributes, and the statements and descriptors allocated on it;
// once connected, its credentials, service clients and the services its statements use.
class Connection : public OdbcHandle, public IStatementContext {
public:
    Connection(Environment& environment, int32_t odbc_version,
               ConnectDependencies dependencies = CurrentConnectDependencies());
    ~Connection() override;

    // Takes its statements and descriptors with it.
    void DeallocateSelf() override;

    Statement* allocateStatement();
    // An explicit descriptor; only while connected.
    std::shared_ptr<Descriptor> allocateDescriptor();
    // A descriptor kept in this connection's map, without the connected check.
    std::shared_ptr<Descriptor> AllocateDescriptorInternal() override;
    // Both only warn when the value is not theirs, and take no lock but their map's.
    void deallocateStatement(SQLHANDLE handle) override;
    void deallocateDescriptor(SQLHANDLE handle);
    // A statement's implicit descriptors belong to the statement, but count among the connection's
    // descriptors: their arrival and departure are logged with the count, as the map's own are.
    void CountImplicitDescriptorIn();
    void CountImplicitDescriptorOut();

    // SQLConnect, SQLDriverConnect and SQLBrowseConnect: SQL_SUCCESS or SQL_SUCCESS_WITH_INFO once
    // connected; the prompt's SQL_NEED_DATA, SQL_NO_DATA or SQL_ERROR (without a record) unchanged; every
    // failure is thrown.
    SQLRETURN EstablishConnection(ConnectRequest& request);
    // SQLDisconnect: releases statements, descriptors, settings, services and clients; also when never
    // connected. HY010, with nothing released, while a call runs on one of its statements or descriptors; the
    // caller makes sure no other call runs on the connection itself.
    void DeallocateResources();
    // Replaces what a connect reaches outside the driver; refused with 08002 while connected.
    void SetConnectDependencies(ConnectDependencies dependencies);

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
    // A call on this connection or one of its statements failed with 08S01: the link to the service is
    // gone, and SQL_ATTR_CONNECTION_DEAD says so until the next connect. Takes no lock: a statement's call
    // notes it while holding its own.
    void NoteLinkLost() noexcept { link_lost_.store(true, std::memory_order_relaxed); }

    // The connection's services, for the statements allocated on it; null while not connected.
    IQueryService* GetQueryService() noexcept { return query_service_.get(); }
    IResultService* GetResultService() noexcept { return result_service_.get(); }
    ICatalogService* GetCatalogService() noexcept { return catalog_service_.get(); }
    MetadataServiceBundle* GetMetadataServiceBundle() noexcept { return metadata_bundle_.get(); }

private:
    // The DEBUG lines of a descriptor's arrival and departure, with the count of the connection's descriptors;
    // the caller holds the descriptor-map mutex.
    void LogDescriptorArrivalNoLock() const;
    void LogDescriptorDepartureNoLock() const noexcept;

    void SetDefaultConnectionAttributes();
    void ThrowIfNotConnected() const;
    void DeallocateResourcesInternal();
    // For a free or a disconnect: closes the gates of the statements (with their implicit descriptors) and
    // explicit descriptors (HY010 when a call is inside one). Called under the connection's mutex.
    void CloseOwnedHandles(ClosingHandles& closing);
    // unknown_keys_note: the text that names the keys of the connection string and of its data source that
    // the driver does not read; empty when there are none.
    SQLRETURN DoPromptDialogBox(ConnectRequest& request, const std::string& unknown_keys_note);
    // Fails with the validation message when a required key is missing and the connect cannot prompt; the
    // note follows it, since an unknown key is often the missing key misspelt.
    void RefuseMissingRequiredParameter(const std::string& unknown_keys_note);
    void MakeConnection();
    void ResolveEngine();

    // The SDK runs from before the first client is built until after the last one is gone.
    ZuroSdkInitializer sdk_reference_;
    ConnectionSettings settings_;
    // The values of settings_'s secret keys, masked in every log line and message while they are held.
    std::vector<Zuro::Utils::Secrets::LiveSecret> live_secrets_;
    InternalAttributes attributes_;
    Environment& environment_;
    ConnectDependencies dependencies_;
    // The credentials guard is a leaf lock: statements read the provider while holding their own lock,
    // which must never wait for the connection mutex. The members from the provider on are declared in the
    // order a connect builds them, so that they are destroyed in the reverse order.
    mutable std::mutex credentials_mutex_;
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider_;
    std::unique_ptr<ILumaraApiClient> query_client_;
    std::unique_ptr<ILedraApiClient> catalog_client_;
    std::unique_ptr<IQueryService> query_service_;
    std::unique_ptr<IResultService> result_service_;
    std::unique_ptr<ICatalogService> catalog_service_;
    std::unique_ptr<MetadataServiceBundle> metadata_bundle_;
    bool connected_ = false;
    std::atomic<bool> link_lost_{false};
    mutable std::mutex mutex_;
    std::mutex descriptors_mutex_;
    std::unordered_map<SQLHANDLE, std::shared_ptr<Descriptor>> descriptors_;
    // The statements' implicit descriptors alive, under the descriptor-map mutex.
    std::size_t implicit_descriptors_ = 0;
    std::mutex statements_mutex_;
    std::unordered_map<SQLHANDLE, std::unique_ptr<Statement>> statements_;
    std::chrono::steady_clock::time_point creation_time_;
};

// The application's attribute text as UTF-8: a wide text's byte length is halved into UTF-16 units, a narrow
// one is copied; SQL_NTS reads to the terminator.
std::string AttributeTextToUtf8(SQLPOINTER text, SQLINTEGER length, bool wide);

// Clears the resolved engine, then resolves it from a non-empty EngineVersion setting; HY000 for a name of
// no engine.
void ApplyEngineVersionSetting(ConnectionSettings& settings);
