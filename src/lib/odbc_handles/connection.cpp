/*
 * Opens, serves and tears down one ODBC connection handle. EstablishConnection merges the
 * connection string into settings_, validates it, prompts for or refuses missing keys, then
 * MakeConnection builds clients, the services over them and the metadata bundle, and ResolveEngine
 * picks the engine and sets connected_. Statements and explicit descriptors live in maps owned
 * here and are destroyed before the services. mutex_ guards the connection's state and is taken
 * before the narrower statement, descriptor and credentials mutexes; the deallocate calls for a
 * single statement or descriptor take just the mutex of their map.
 */
#include "src/lib/odbc_handles/connection.h"

#include "src/lib/auth/caches/connection_cache_key.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/catalog/catalog_service.h"
#include "src/lib/catalog/driver_info_answers.h"
#include "src/lib/connection_settings/attribute_rejections.h"
#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/connection_string.h"
#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/connection_settings/dsn_reader.h"
#include "src/lib/connection_settings/endpoint_overrides.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/connection_settings/settings_validation.h"
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/driver_constants.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/engine/engine_router.h"
#include "src/lib/engine/result_transport.h"
#include "src/lib/odbc_handles/connect_request.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/environment.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/query_service.h"
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/trino_dialect.h"
#include "src/lib/service_clients/client_options.h"
#include "src/lib/transports/result_service.h"

#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// SQL_ATTR_ASYNC_DBC_EVENT, which the driver manager headers here do not define.
constexpr SQLINTEGER kAsyncDbcEvent = 119;
// These lists are what SetAttribute accepts as valid input. A listed value may still be one the
// driver does not honour; that case is answered separately, after the check against the list.
constexpr uint64_t kBooleanValues[] = {0, 1};
constexpr uint64_t kIsolationLevels[] = {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ,
                                         SQL_TXN_SERIALIZABLE};
constexpr uint64_t kCursorTypes[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC,
                                     SQL_CURSOR_STATIC};

// ODBC passes integer attributes inside the pointer argument itself, so the pointer's bits are the
// value. Nothing is dereferenced here, and a null pointer reads as 0.
uint64_t AsNumber(SQLPOINTER value) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
}

// For 32-bit attributes, whose upper half in a 64-bit pointer carries no meaning: 0x100000005
// becomes 5.
SQLUINTEGER Low32(SQLPOINTER value) {
    return static_cast<SQLUINTEGER>(AsNumber(value));
}

// SetAttribute asks this before its own switch, so a number listed here is rejected as not
// implemented even if a case for it is added there. Numbers in neither place end in the default
// case, which rejects the identifier itself.
bool IsUnimplementedConnectionOption(SQLINTEGER attribute) {
    switch (attribute) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 5:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case SQL_ATTR_TRACE:
        case SQL_ATTR_TRACEFILE:
        case SQL_ATTR_TRANSLATE_LIB:
        case SQL_ATTR_TRANSLATE_OPTION:
        case 114:
        case 116:
        case 117:
        case 118:
        case 120:
        case 121:
        case 1207:
        case 1208: return true;
        default: return false;
    }
}

// "; ", where the keys came from, " keys the driver does not read: " and the keys; empty without keys.
std::string UnknownKeysNote(const std::string& source, const std::vector<std::string>& keys) {
    // The leading "; " lets the result be appended directly to an error text or to another note.
    // With the keys Foo and Bar and the source "the connection string also gave" it returns "; the
    // connection string also gave keys the driver does not read: Foo, Bar".
    if (keys.empty()) return {};
    std::string note = "; " + source + " keys the driver does not read: ";
    for (std::size_t at = 0; at < keys.size(); ++at) {
        if (at != 0) note += ", ";
        note += keys[at];
    }
    return note;
}

// Any kind other than DuckDB gets the Trino dialect, so a newly added engine kind would silently
// be translated as Trino until it gets a branch here.
const lumara::query::syntax::SqlDialect& DialectOf(const EngineProfile& profile) {
    if (profile.kind == EngineKind::kDuckDb) return lumara::query::syntax::kDuckDbDialect;
    return lumara::query::syntax::kTrinoDialect;
}

}  // namespace

// The length counts bytes even for wide text, as ODBC defines it for attributes: 10 bytes are 5
// UTF-16 units, and an odd 7 bytes give 3 with the last byte dropped. SQL_NTS means the text runs
// to its terminator. A null pointer, a zero length or another negative length yields an empty
// string.
std::string AttributeTextToUtf8(SQLPOINTER text, SQLINTEGER length, bool wide) {
    if (text == nullptr) return {};
    if (wide) {
        const auto* units = static_cast<const char16_t*>(text);
        std::size_t count = 0;
        if (length == SQL_NTS) {
            while (units[count] != 0) ++count;
        } else if (length > 0) {
            count = static_cast<std::size_t>(length) / 2;
        }
        return Utf16TextToUtf8({units, count}, "The attribute value");
    }
    const auto* bytes = static_cast<const char*>(text);
    if (length == SQL_NTS) return std::string(bytes);
    return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

// Nothing is contacted here; the dependencies are merely stored for a later connect. The defaults
// come first so that the handle has attribute values by the time it is registered. creation_time_
// starts the duration that DeallocateResourcesInternal logs, which therefore counts from
// allocating the handle, not from connecting.
Connection::Connection(Environment& environment, int32_t odbc_version, ConnectDependencies dependencies)
    : environment_(environment), dependencies_(std::move(dependencies)) {
    SetDefaultConnectionAttributes();
    LOG_INFO("Connection::Connection", "Creating new ODBC Connection handle");
    HandleRegistry::Instance().RegisterHandle(*this);
    settings_.SetOdbcVersion(odbc_version);
    creation_time_ = std::chrono::steady_clock::now();
}

// Replacing the callables is refused while connected, because the clients and services in use came
// from the present ones.
void Connection::SetConnectDependencies(ConnectDependencies dependencies) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connected_) ThrowSqlException("Connection name in use", "08002");
    dependencies_ = std::move(dependencies);
}

// Unregistering comes before the release of resources, so the registry stops handing out the
// handle before its members go. Exceptions end in the catch blocks, since one leaving a destructor
// would terminate the process.
Connection::~Connection() {
    const SQLHANDLE handle = GetHandle();
    // The log lines are guarded so that a failing logger can never skip the unregistering and leave the
    // registry pointing at a destroyed object.
    LOG_NOTHROW(Logger::DEBUG, "Connection::~Connection", "Destroying ODBC Connection with handle ID: ", handle,
                " - performing cleanup");
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        HandleRegistry::Instance().UnregisterHandle(*this);
        DeallocateResourcesInternal();
        LOG_NOTHROW(Logger::INFO, "Connection::~Connection",
                    "Connection handle successfully unregistered and destroyed");
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, "Connection::~Connection",
                    "Exception occurred during connection destruction: ", error.what(), " - Handle ID: ", handle);
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, "Connection::~Connection",
                    "Unknown exception occurred during connection destruction - Handle ID: ", handle);
    }
}

// The C++ type of each value is part of the default: readers name the type they expect, as
// allocateStatement does when it reads SQL_ATTR_METADATA_ID as SQLUINTEGER. Keep the types here in
// step with the ones SetAttribute stores, such as SQLULEN for SQL_ATTR_ODBC_CURSORS.
void Connection::SetDefaultConnectionAttributes() {
    attributes_.SetInternalAttribute(SQL_ATTR_CURRENT_CATALOG, std::string());
    attributes_.SetInternalAttribute(SQL_ATTR_CONNECTION_TIMEOUT, SQLUINTEGER{0});
    attributes_.SetInternalAttribute(SQL_ATTR_LOGIN_TIMEOUT, SQLUINTEGER{0});
    attributes_.SetInternalAttribute(SQL_ATTR_PACKET_SIZE, SQLUINTEGER{0});
    attributes_.SetInternalAttribute(SQL_ATTR_ANSI_APP, SQLINTEGER{0});
    attributes_.SetInternalAttribute(SQL_ATTR_ACCESS_MODE, SQLUINTEGER{SQL_MODE_READ_WRITE});
    attributes_.SetInternalAttribute(SQL_ATTR_TXN_ISOLATION, SQLUINTEGER{SQL_TXN_READ_UNCOMMITTED});
    attributes_.SetInternalAttribute(SQL_ATTR_METADATA_ID, SQLUINTEGER{SQL_FALSE});
    attributes_.SetInternalAttribute(SQL_ATTR_AUTOCOMMIT, SQLUINTEGER{SQL_AUTOCOMMIT_ON});
    attributes_.SetInternalAttribute(SQL_ATTR_ASYNC_ENABLE, SQLULEN{SQL_ASYNC_ENABLE_OFF});
    attributes_.SetInternalAttribute(SQL_ATTR_ODBC_CURSORS, SQLULEN{SQL_CUR_USE_DRIVER});
    attributes_.SetInternalAttribute(SQL_ATTR_AUTO_IPD, SQLUINTEGER{SQL_TRUE});
    attributes_.SetInternalAttribute(SQL_ATTR_QUIET_MODE, SQLPOINTER{nullptr});
}

// The inner block ends before the environment is called, because the destructor locks mutex_ again
// and a std::mutex cannot be locked twice by one thread. After deallocateConnection no member may
// be touched, as this object may be gone; the last log line uses none.
void Connection::DeallocateSelf() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ClosingHandles closing;
        CloseOwnedHandles(closing);
        closing.Keep();
    }
    environment_.deallocateConnection(GetHandle());
    LOG_NOTHROW(Logger::INFO, "Connection::DeallocateSelf", "Connection handle deallocation completed successfully");
}

// The caller holds mutex_, which keeps new statements and user descriptors from appearing between
// the two loops. The two map locks are taken one after the other, not nested. A throw part way
// leaves the caller before it reaches closing.Keep().
void Connection::CloseOwnedHandles(ClosingHandles& closing) {
    {
        std::lock_guard<std::mutex> lock(statements_mutex_);
        for (const auto& [handle, statement] : statements_) {
            closing.CloseTakenHandle(*statement);
            // Implicit descriptors are reached through their statement because descriptors_ does
            // not hold them; the connection only counts them.
            statement->CloseImplicitDescriptors(closing);
        }
    }
    std::lock_guard<std::mutex> lock(descriptors_mutex_);
    for (const auto& [handle, descriptor] : descriptors_) closing.CloseTakenHandle(*descriptor);
}

// Reads connected_ without locking, so the caller must already hold mutex_; taking it here would
// deadlock.
void Connection::ThrowIfNotConnected() const {
    if (!connected_) {
        LOG_ERROR("Connection::ThrowIfNotConnected", "Connection not open");
        ThrowSqlException("Connection not open", "08003");
    }
}

// Uses its own mutex instead of mutex_, because ResolveEngine calls it while EstablishConnection
// holds mutex_. The returned shared pointer keeps the provider alive for the caller even if a
// disconnect resets the member meanwhile. It is null before a connect.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> Connection::GetCredentialsProvider() {
    std::lock_guard<std::mutex> lock(credentials_mutex_);
    return credentials_provider_;
}

// EstablishConnection holds mutex_ for the whole connect, so a call from another thread waits
// until that connect has succeeded or failed.
bool Connection::IsConnected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

// The returned pointer is not owning: the statement belongs to statements_ until
// deallocateStatement or a disconnect removes it. The statement receives raw pointers to the
// services, which is why DeallocateResourcesInternal destroys statements before services.
Statement* Connection::allocateStatement() {
    LOG_INFO("Connection::allocateStatement", "Allocating new statement from connection handle");
    std::lock_guard<std::mutex> lock(mutex_);
    ThrowIfNotConnected();
    auto statement =
        std::make_unique<Statement>(*this, catalog_service_.get(), query_service_.get(), result_service_.get());
    // A new statement starts with the connection's current SQL_ATTR_METADATA_ID. The number is
    // cast into a pointer because SetAttributes takes values the way ODBC passes them.
    const auto metadata_id = GetInternalAttribute<SQLUINTEGER>(attributes_, SQL_ATTR_METADATA_ID);
    statement->SetAttributes(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(uintptr_t{metadata_id}), 0);
    statement->SetMetadataBundle(metadata_bundle_.get());
    Statement* result = statement.get();
    std::lock_guard<std::mutex> statements_lock(statements_mutex_);
    statements_.emplace(result->GetHandle(), std::move(statement));
    LOG_DEBUG("Connection::allocateStatement", "Statement allocated successfully - Handle ID: ", result->GetHandle(),
              ", Total active statements: ", statements_.size());
    return result;
}

// An unknown handle is logged and ignored, so a second call for the same handle does no harm. The
// erase destroys the statement while statements_mutex_ is held, so a statement's destructor must
// not call back into anything that locks it.
void Connection::deallocateStatement(SQLHANDLE handle) {
    LOG_INFO("Connection::deallocateStatement", "Deallocating statement - handle ID: ", handle);
    std::lock_guard<std::mutex> lock(statements_mutex_);
    const auto found = statements_.find(handle);
    if (found == statements_.end()) {
        LOG_WARN("Connection::deallocateStatement", "Attempted to deallocate non-existent statement handle");
        return;
    }
    statements_.erase(found);
    LOG_NOTHROW(Logger::DEBUG, "Connection::deallocateStatement",
                "Statement successfully deallocated - Remaining active statements: ", statements_.size());
}

// Leaves the connected check and the lock on mutex_ to the caller. The map and the caller share
// ownership, so the descriptor lives until both have let go.
std::shared_ptr<Descriptor> Connection::AllocateDescriptorInternal() {
    auto descriptor = std::make_shared<Descriptor>(*this, Descriptor::Kind::kExplicit);
    std::lock_guard<std::mutex> lock(descriptors_mutex_);
    descriptors_.emplace(descriptor->GetHandle(), descriptor);
    LogDescriptorArrivalNoLock();
    return descriptor;
}

// Implicit descriptors are counted but not stored. The count feeds the totals in the log: 2
// entries in descriptors_ and 4 implicit ones are reported as 6.
void Connection::CountImplicitDescriptorIn() {
    std::lock_guard<std::mutex> lock(descriptors_mutex_);
    ++implicit_descriptors_;
    LogDescriptorArrivalNoLock();
}

void Connection::CountImplicitDescriptorOut() {
    std::lock_guard<std::mutex> lock(descriptors_mutex_);
    // An unmatched call leaves the count at zero instead of taking it below.
    if (implicit_descriptors_ > 0) --implicit_descriptors_;
    LogDescriptorDepartureNoLock();
}

// The caller must hold descriptors_mutex_, since both the map size and the implicit count are read
// here; locking again would deadlock.
void Connection::LogDescriptorArrivalNoLock() const {
    LOG_DEBUG("Connection::AllocateDescriptorInternal",
              lumara::log_part::Concat("Descriptor allocated successfully, Total active descriptors: ",
                                       descriptors_.size() + implicit_descriptors_));
}

void Connection::LogDescriptorDepartureNoLock() const noexcept {
    LOG_NOTHROW(Logger::DEBUG, "Connection::deallocateDescriptor",
                lumara::log_part::Concat("Descriptor successfully deallocated - Remaining active descriptors: ",
                                         descriptors_.size() + implicit_descriptors_));
}

// Unlike an implicit descriptor, this one needs an open connection and is marked as allocated by
// the application. The lock on mutex_ keeps a disconnect from running between the check and the
// insertion.
std::shared_ptr<Descriptor> Connection::allocateDescriptor() {
    std::lock_guard<std::mutex> lock(mutex_);
    ThrowIfNotConnected();
    auto descriptor = AllocateDescriptorInternal();
    descriptor->MarkUserAllocated();
    return descriptor;
}

void Connection::deallocateDescriptor(SQLHANDLE handle) {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the descriptor's destructor, if this was the last reference, runs outside
    // it.
    std::shared_ptr<Descriptor> released;
    std::lock_guard<std::mutex> lock(descriptors_mutex_);
    const auto found = descriptors_.find(handle);
    if (found == descriptors_.end()) {
        LOG_WARN("Connection::deallocateDescriptor", "Attempted to deallocate non-existent descriptor handle");
        return;
    }
    released = std::move(found->second);
    descriptors_.erase(found);
    LogDescriptorDepartureNoLock();
}

// Returns SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO when warnings were collected. A browse connect
// with keys missing ends early with SQL_NEED_DATA, and a cancelled prompt with SQL_NO_DATA;
// connected_ stays false in both cases. Other failures leave as exceptions. mutex_ is held
// throughout, also while a prompt is open.
SQLRETURN Connection::EstablishConnection(ConnectRequest& request) {
    constexpr const char* kFunction = "Connection::EstablishConnection";
    LOG_INFO(kFunction, "Processing connection establishment request");
    std::lock_guard<std::mutex> lock(mutex_);
    if (connected_) {
        LOG_ERROR(kFunction, "Connection name in use");
        ThrowSqlException("Connection name in use", "08002");
    }
    // Every check below runs on the merged settings before anything signs in or reaches a service.
    std::vector<std::pair<const char*, std::string>> warnings;
    // Lives outside the block below because the parsed pairs end with that block, while the note
    // is still needed when a missing key is refused.
    std::string unknown_keys_note;
    {
        SettingsMap pairs = CreateAttrFromString(request.connection_string);
        // The parsed pairs can contain the password, so the guard covers them until the block is
        // left, by an exception too.
        const WipedAtExit<SettingsMap> wiped_pairs(pairs);
        // Merged into the existing settings rather than replacing them, because a browse connect
        // arrives in several rounds: what an earlier round supplied is still there after
        // SQL_NEED_DATA. A catalog set through SetAttribute before connecting is kept in the same
        // settings.
        settings_.Merge(*BuildConnectionSettingsFromString(pairs));
        live_secrets_ = LiveSecretsOf(settings_);
        // Applications do not show a connect's warnings (isql and pyodbc drop them): the log is where a
        // misspelt key can be seen, at any level that logs at all.
        std::vector<std::string> unknown_keys;
        for (const auto& [key, value] : pairs) {
            if (IsKnownConnectionKey(key)) continue;
            Logger::Instance().LogWhileOn(Logger::WARN, __FILE__, __LINE__, kFunction,
                                          "Connection string key the driver does not read:", key);
            // Warnings are held back and become diagnostic records only at the end of a successful
            // connect. When the connect is refused for a missing key, the unknown names reach the
            // application through the note in the error text instead.
            warnings.emplace_back("01S00", "Invalid connection string attribute: " + key);
            unknown_keys.push_back(key);
        }
        unknown_keys_note = UnknownKeysNote("the connection string also gave", unknown_keys);
        // A data source is read key by key, so an entry misspelt in it would go unseen without this list.
        if (const auto dsn = pairs.find("DSN"); dsn != pairs.end()) {
            std::vector<std::string> unknown_entries;
            for (std::string& name : ListDsnEntryNames(dsn->second)) {
                if (IsKnownConnectionKey(name)) continue;
                Logger::Instance().LogWhileOn(Logger::WARN, __FILE__, __LINE__, kFunction,
                                              "Data source key the driver does not read:", name);
                unknown_entries.push_back(std::move(name));
            }
            unknown_keys_note += UnknownKeysNote("data source '" + dsn->second + "' also holds", unknown_entries);
        }
    }
    settings_.UpgradeParameters();
    ValidateLogLevelSettings(settings_, ReadDriverWideSettingFromReg("LogLevel"),
                             ReadDriverWideSettingFromReg("LogPath"));
    ApplyEngineVersionSetting(settings_);
    ValidateAuthenticationType(settings_);
    ValidateUseSingleCatalogAndSchema(settings_);
    LOG_DEBUG(kFunction, "Handling connection workflow validation");
    const SQLRETURN prompt_result = DoPromptDialogBox(request, unknown_keys_note);
    if (prompt_result != SQL_SUCCESS) {
        LOG_WARN(kFunction, "Connection workflow validation failed");
        return prompt_result;
    }
    // Repeated because the prompt can have changed EngineVersion after the first call.
    ApplyEngineVersionSetting(settings_);
    live_secrets_ = LiveSecretsOf(settings_);  // with what a prompt added
    if (std::optional<std::string> poll_warning = ClearInvalidPollMultiplier(settings_)) {
        warnings.emplace_back("01000", std::move(*poll_warning));
    }
    {
        // The application's bound of the connect (0: none) from here on; the dialog above is the user's time.
        const LoginTimeoutScope login_timeout(
            std::chrono::seconds(GetInternalAttribute<SQLUINTEGER>(attributes_, SQL_ATTR_LOGIN_TIMEOUT)));
        MakeConnection();
    }
    if (IsCertificateVerificationOff(settings_)) {
        constexpr const char* kUnverified =
            "VerifySSL is off: the certificates of the services are not verified, so the connection is not "
            "protected against impersonation";
        LOG_WARN(kFunction, kUnverified);
        warnings.emplace_back("01000", kUnverified);
    }
    if (IsIdentityProviderVerificationOff(settings_)) {
        constexpr const char* kUnverifiedIdp =
            "SSL_Insecure is on: the certificates of the identity provider are not verified, so the sign-in is not "
            "protected against impersonation";
        LOG_WARN(kFunction, kUnverifiedIdp);
        warnings.emplace_back("01000", kUnverifiedIdp);
    }
    // A plain connect has no output string to fill, so the settings are written out for the driver
    // and browse connects alone.
    if (request.kind != ConnectRequest::kConnect) {
        request.completed_connection_string = BuildOutConnectionString(settings_);
    }
    LOG_INFO(kFunction, "Connection establishment completed successfully");
    // Reached only once the connection is open, so the records describe a working connection.
    for (const auto& [state, message] : warnings) AddRecord(state, message, 0);
    return warnings.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

// SQL_SUCCESS means the connect may go on; any other result ends it. For a driver connect,
// SQL_DRIVER_PROMPT prompts even with complete settings, SQL_DRIVER_NOPROMPT does not prompt, and
// the remaining completion modes prompt when a required key is missing. With SQL_DRIVER_COMPLETE
// and every required key present, the connect therefore proceeds without a dialog.
SQLRETURN Connection::DoPromptDialogBox(ConnectRequest& request, const std::string& unknown_keys_note) {
    constexpr const char* kFunction = "Connection::DoPromptDialogBox";
    switch (request.kind) {
        case ConnectRequest::kDriverConnect: {
            LOG_TRACE(kFunction, "Processing driver connect workflow");
            LOG_TRACE(kFunction, "Inside DoPromptDialogBox");
            const bool prompt =
                request.driver_completion == SQL_DRIVER_PROMPT ||
                (request.driver_completion != SQL_DRIVER_NOPROMPT && IsRequiredParameterMissing(settings_));
            if (prompt) return dependencies_.prompt_user(request.window_handle, settings_);
            RefuseMissingRequiredParameter(unknown_keys_note);
            return SQL_SUCCESS;
        }
        case ConnectRequest::kBrowseConnect:
            LOG_TRACE(kFunction, "Processing browse connect workflow");
            if (IsRequiredParameterMissing(settings_)) {
                // A missing key is not an error in a browse connect: the output string tells the
                // application what to supply, and SQL_NEED_DATA asks it to call again.
                request.completed_connection_string = BuildBrowseConnectString(settings_);
                return SQL_NEED_DATA;
            }
            LOG_DEBUG(kFunction, "All required parameters present - browse connect successful");
            return SQL_SUCCESS;
        default: RefuseMissingRequiredParameter(unknown_keys_note); return SQL_SUCCESS;
    }
}

void Connection::RefuseMissingRequiredParameter(const std::string& unknown_keys_note) {
    // With no prompt nobody can supply the key: going on would send requests with empty keys and come back
    // as the service's authorization failure, which does not say what to fix.
    std::optional<std::string> missing = FindMissingRequiredParameter(settings_);
    // The keys that only the browser and external types' providers check: refused here with the same text,
    // so that their message names the unknown keys too.
    if (!missing) {
        // The second check depends on the authentication type, with a default standing in when
        // none is configured. It runs only if the general check found nothing, so one missing key
        // is reported at a time.
        const AuthenticationType type = AuthenticationTypeOrDefault(settings_.GetAsString("AuthenticationType"));
        missing = FindMissingParameterOfType(settings_, type);
    }
    if (!missing) return;
    // The message keeps its own text first, so that callers who look for it still find it.
    ThrowSqlException(*missing + unknown_keys_note, "HY000");
}

// The order follows the dependencies: endpoints are normalised before clients are built, services
// are built from references to the clients, and the bundle from both. The clients are moved into
// members before make_services runs, so those references point at objects that outlive this call.
// connected_ is not set until ResolveEngine, so an exception on the way leaves the handle
// unconnected.
void Connection::MakeConnection() {
    ValidateAndNormalizeEndpointOverrides(settings_);
    // Writes back the number GetQueryTimeout arrives at, so later readers of the text setting see
    // the same value as readers of the getter.
    settings_.Set("QueryTimeout", std::to_string(settings_.GetQueryTimeout()));
    const auto start = std::chrono::steady_clock::now();
    // Makes the configured catalog readable through SQL_ATTR_CURRENT_CATALOG, replacing the empty
    // default.
    std::string catalog = settings_.GetAsString("Catalog");
    attributes_.SetInternalAttribute(SQL_ATTR_CURRENT_CATALOG, std::move(catalog));

    ConnectionClients clients = dependencies_.make_clients(settings_);
    if (!clients.query_client || !clients.catalog_client) {
        ThrowSqlException("Unable to connect: the service clients could not be built", "08001");
    }
    {
        // The provider is stored under its own mutex because GetCredentialsProvider reads it
        // without holding mutex_.
        std::lock_guard<std::mutex> lock(credentials_mutex_);
        credentials_provider_ = std::move(clients.credentials_provider);
    }
    query_client_ = std::move(clients.query_client);
    catalog_client_ = std::move(clients.catalog_client);

    ConnectionServices services = dependencies_.make_services(*query_client_, *catalog_client_, settings_);
    if (!services.query_service || !services.result_service || !services.catalog_service) {
        ThrowSqlException("Unable to connect: the query services could not be built", "08001");
    }
    query_service_ = std::move(services.query_service);
    result_service_ = std::move(services.result_service);
    catalog_service_ = std::move(services.catalog_service);
    metadata_bundle_.reset(
        new MetadataServiceBundle{*query_client_, *catalog_client_, settings_, *query_service_, *result_service_});

    ResolveEngine();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    LOG_INFO("Connection::MakeConnection", "Connection establishment time:", elapsed, "ms");
}

// Runs last in a connect and contacts the service through the work-group lookup. The lookup needs
// a non-empty Workgroup, hence the check before it.
void Connection::ResolveEngine() {
    std::optional<std::string> cache_key;
    if (settings_.IsConnectionCachingEnabled()) {
        cache_key = BuildConnectionCacheKey(settings_, GetCredentialsProvider().get());
    }
    ApplyEngineVersionSetting(settings_);
    if (settings_.IsUnset("Workgroup")) {
        ThrowSqlException("Workgroup is not configured. Set the Workgroup DSN parameter before connecting.", "HY000");
    }
    const auto look_up = [this] { return dependencies_.look_up_work_group(*query_client_, settings_); };
    // The facts are fetched even when EngineVersion is configured, because the validation below
    // also needs the work group's storage. With connection caching off no key exists and the
    // lookup runs directly.
    const WorkGroupFacts facts = cache_key ? GetWorkGroupFactsCache().GetOrFetch(*cache_key, look_up) : look_up();
    // A configured EngineVersion wins over the engine the work group reports.
    const EngineKind engine =
        settings_.IsUnset("EngineVersion")
            ? ParseEngineKind(facts.engine_version,
                              "reported by workgroup '" + settings_.GetAsString("Workgroup") + "'")
            : settings_.GetResolvedEngine().kind;
    settings_.SetResolvedEngine(engine);
    ValidateEngineOptions(settings_, engine, facts.storage);
    // Clears a loss recorded for an earlier link on this handle; otherwise a reconnected handle
    // would still read as dead. connected_ is set last, after everything that can throw.
    link_lost_.store(false, std::memory_order_relaxed);
    connected_ = true;
}

// Clearing first keeps an engine resolved earlier from surviving a change of the setting. With an
// empty EngineVersion the engine stays unresolved until ResolveEngine takes it from the work
// group.
void ApplyEngineVersionSetting(ConnectionSettings& settings) {
    settings.ClearResolvedEngine();
    const std::string configured = settings.GetAsString("EngineVersion");
    if (configured.empty()) return;
    settings.SetResolvedEngine(ParseEngineKind(configured, "configured by the EngineVersion connection parameter"));
}

void Connection::DeallocateResources() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The statements and descriptors go: none may have a call inside (HY010 otherwise, and nothing changes).
        // No new one can be allocated while the connection's mutex is held.
        ClosingHandles closing;
        CloseOwnedHandles(closing);
        closing.Keep();
        DeallocateResourcesInternal();
    }
    LOG_INFO("Connection::DeallocateResources", "Connection resources deallocation completed");
}

// The caller holds mutex_. Used by both disconnect and destructor, and works on a handle that was
// never connected, where the maps are empty and the pointers null. attributes_ is left as it is,
// so attribute values set by the application outlast a disconnect.
void Connection::DeallocateResourcesInternal() {
    const auto lifetime =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - creation_time_)
            .count();
    LOG_INFO("Connection::DeallocateResourcesInternal", "Connection closed. Duration: ", lifetime, " ms.");
    // The map is swapped into a local so that the statements are destroyed with statements_mutex_
    // free. Their destruction may then use the connection's counters and maps without deadlocking;
    // the descriptors below get the same treatment.
    std::unordered_map<SQLHANDLE, std::unique_ptr<Statement>> statements;
    {
        std::lock_guard<std::mutex> lock(statements_mutex_);
        statements.swap(statements_);
    }
    statements.clear();
    std::unordered_map<SQLHANDLE, std::shared_ptr<Descriptor>> descriptors;
    {
        std::lock_guard<std::mutex> lock(descriptors_mutex_);
        descriptors.swap(descriptors_);
    }
    descriptors.clear();
    settings_.Clear();
    live_secrets_.clear();
    // Released in reverse order of construction: the bundle was built from the services and
    // clients, and the services from the clients.
    metadata_bundle_.reset();
    catalog_service_.reset();
    query_service_.reset();
    result_service_.reset();
    catalog_client_.reset();
    query_client_.reset();
    {
        std::lock_guard<std::mutex> lock(credentials_mutex_);
        credentials_provider_.reset();
    }
    connected_ = false;
    LOG_DEBUG("Connection::DeallocateResourcesInternal", "Internal resource cleanup completed");
}

SQLRETURN Connection::GetAttribute(AttributeRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.attribute == SQL_ATTR_CONNECTION_DEAD) {
        // Computed on each read instead of stored, so it cannot go stale. A handle that was never
        // connected reads as dead. link_lost_ is atomic and stands alone, so relaxed ordering is
        // enough.
        const bool dead = !connected_ || link_lost_.load(std::memory_order_relaxed);
        request.value = SQLUINTEGER{dead ? SQLUINTEGER{SQL_CD_TRUE} : SQLUINTEGER{SQL_CD_FALSE}};
        return SQL_SUCCESS;
    }
    request.value = attributes_.GetAttributeVariant(request.attribute);
    return SQL_SUCCESS;
}

// Several attributes have one value the driver really uses. For these, a value outside the allowed
// list is refused, the value in use succeeds quietly, and another valid value is answered as
// changed. For SQL_ATTR_AUTOCOMMIT, 1 succeeds, 0 is answered with on, and 2 is refused.
SQLRETURN Connection::SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length, bool wide) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (IsUnimplementedConnectionOption(attribute)) RejectNotImplemented(attribute);
    switch (attribute) {
        case SQL_ATTR_ASYNC_ENABLE:
            RequireAllowedValue(attribute, AsNumber(value), kBooleanValues);
            // Off is stored whatever was asked for, and before the answer is given, so a later
            // read reports the mode in use.
            attributes_.SetInternalAttribute(attribute, SQLULEN{SQL_ASYNC_ENABLE_OFF});
            if (AsNumber(value) != SQL_ASYNC_ENABLE_OFF) RejectOptionValueChanged(attribute);
            return SQL_SUCCESS;
        case SQL_CURSOR_TYPE:
            RequireAllowedValue(attribute, AsNumber(value), kCursorTypes);
            if (AsNumber(value) != SQL_CURSOR_FORWARD_ONLY) RejectOptionValueChanged(attribute);
            return SQL_SUCCESS;
        case SQL_ATTR_TXN_ISOLATION:
            // No transaction is ever open (SQL_TXN_CAPABLE is none), so no level can be honoured: the one
            // SQL_DEFAULT_TXN_ISOLATION names stays in use and any other is answered with it, as auto-commit
            // off is. pyodbc and the other bindings pass a warning on and fail on an error, so a refusal
            // would fail an application that only states the level it expects.
            RequireAllowedValue(attribute, AsNumber(value), kIsolationLevels);
            if (AsNumber(value) != SQL_TXN_READ_UNCOMMITTED) RejectOptionValueChanged(attribute);
            return SQL_SUCCESS;
        case SQL_ATTR_ACCESS_MODE:
        case SQL_ATTR_CONNECTION_TIMEOUT: attributes_.SetInternalAttribute(attribute, Low32(value)); return SQL_SUCCESS;
        case SQL_ATTR_AUTOCOMMIT:
            // Every statement commits on its own: off is answered with the value in use, which keeps reading
            // as on. A refusal would fail clients that switch it off right after connecting.
            RequireAllowedValue(attribute, AsNumber(value), kBooleanValues);
            if (AsNumber(value) != SQL_AUTOCOMMIT_ON) RejectOptionValueChanged(attribute);
            return SQL_SUCCESS;
        case SQL_ATTR_LOGIN_TIMEOUT:
        case SQL_ATTR_PACKET_SIZE:
            // The login timeout is read once, while connecting, so setting it on an open
            // connection could have no effect.
            if (connected_) ThrowAttributeRejection("Attribute cannot be set now", "HY011", attribute, SQL_ERROR);
            attributes_.SetInternalAttribute(attribute, Low32(value));
            return SQL_SUCCESS;
        case SQL_ATTR_CURRENT_CATALOG: {
            std::string catalog = AttributeTextToUtf8(value, string_length, wide);
            // Kept in two places: the settings are what the services were built with, and the
            // attribute is what GetAttribute returns. Before a connect, the value in the settings
            // also matters because MakeConnection copies the attribute from there.
            settings_.Set("Catalog", catalog);
            attributes_.SetInternalAttribute(attribute, std::move(catalog));
            return SQL_SUCCESS;
        }
        case SQL_ATTR_ODBC_CURSORS:
            if (connected_) ThrowAttributeRejection("Connection name in use", "08002", attribute, SQL_ERROR);
            attributes_.SetInternalAttribute(attribute, SQLULEN{AsNumber(value)});
            return SQL_SUCCESS;
        case SQL_ATTR_QUIET_MODE: attributes_.SetInternalAttribute(attribute, value); return SQL_SUCCESS;
        case SQL_ATTR_ANSI_APP:
            attributes_.SetInternalAttribute(attribute, static_cast<SQLINTEGER>(Low32(value)));
            return SQL_SUCCESS;
        case kAsyncDbcEvent: RejectAsyncNotification(attribute);
        case SQL_ATTR_METADATA_ID: {
            RequireAllowedValue(attribute, AsNumber(value), kBooleanValues);
            attributes_.SetInternalAttribute(attribute, Low32(value));
            // Existing statements take the new value here and later ones copy it in
            // allocateStatement. Since mutex_ is held as well, no statement can be allocated in
            // between and miss the change.
            std::lock_guard<std::mutex> statements_lock(statements_mutex_);
            for (auto& [handle, statement] : statements_) statement->SetAttributes(attribute, value, 0);
            return SQL_SUCCESS;
        }
        default: RejectAttributeId(attribute);
    }
}

SQLRETURN Connection::GetInfo(InfoRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The answers draw on settings_, which a connect or disconnect rewrites, so mutex_ is held
    // while they are put together.
    return PassDriverAndDataSourceInfoToUser(request, settings_);
}

void Connection::GetNativeSql(std::string& output, const std::string& input) {
    LOG_TRACE("Connection::GetNativeSql", "Processing native SQL conversion for query");
    std::lock_guard<std::mutex> lock(mutex_);
    // The dialect follows the resolved engine, so the same escape sequence can translate
    // differently on DuckDB and Trino connections. The text is only translated; nothing is sent to
    // a service.
    const auto& dialect = DialectOf(settings_.GetResolvedEngine());
    output = dialect.TranslateEscapeSequences(input, /*scan=*/true).text;
    LOG_DEBUG("Connection::GetNativeSql", "Original: ", input, ", Escaped: ", output);
}
