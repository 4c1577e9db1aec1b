#include "src/lib/auth/lorvik/lorvik_connection_service.h"

#include "sdk/clients/meridel/meridel_client.h"
#include "sdk/clients/meridel/meridel_requests.h"
#include "sdk/clients/meridel/meridel_results.h"
#include "sdk/clients/meridel/meridel_shapes.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/client/core_errors.h"
#include "src/lib/auth/caches/credentials_cache_key.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <set>
#include <utility>

namespace {

constexpr uint64_t kConnectionIdTimeToLiveMs = 300000;

[[noreturn]] void Fail(const std::string& message) {
    ThrowSqlException(message, "HY000");
}

// A call the service refused for the keys that signed it is a refused sign-in: the user's own keys
// (LorvikWardix's UID and PWD) are wrong. Any other failure keeps the service's words.
[[noreturn]] void FailCall(const std::string& call, const Zuro::Meridel::MeridelError& error) {
    using Zuro::Client::CoreErrors;
    constexpr const char* kRefusedBy = "the studio's data-governance service";
    switch (static_cast<CoreErrors>(error.GetErrorType())) {
        case CoreErrors::INCOMPLETE_SIGNATURE:
        case CoreErrors::INVALID_SIGNATURE:
        case CoreErrors::SIGNATURE_DOES_NOT_MATCH:
            ThrowSignInRefused(kRefusedBy, "PWD (the secret key that signs the calls)");
        case CoreErrors::INVALID_CLIENT_TOKEN_ID:
        case CoreErrors::UNRECOGNIZED_CLIENT:
        case CoreErrors::INVALID_ACCESS_KEY_ID: ThrowSignInRefused(kRefusedBy, "UID (the access key)");
        default: Fail("[LORVIK] " + call + " failed: " + error.GetMessage());
    }
}

bool IsNotFound(const Zuro::Meridel::MeridelError& error) {
    return error.GetErrorType() == Zuro::Client::CoreErrors::RESOURCE_NOT_FOUND ||
           Zuro::Utils::StringUtils::ToLower(error.GetExceptionName().c_str()).find("notfound") != std::string::npos;
}

Zuro::Meridel::GetConnectionOutcome FetchConnection(const Zuro::Meridel::MeridelClient& client,
                                                    const std::string& domain_id, const std::string& connection_id) {
    LOG_INFO("FetchConnection",
             lumara::log_part::Concat("[LORVIK] GetConnection: domain=", domain_id, ", connection=", connection_id));
    Zuro::Meridel::Model::GetConnectionRequest request;
    request.WithDomainIdentifier(domain_id).WithIdentifier(connection_id).WithWithSecret(true);
    return client.GetConnection(request);
}

}  // namespace

LorvikConnectionIdCache& GetLorvikConnectionIdCache() {
    // Never destroyed: a sign-in still under way as the process exits looks its key up in it.
    static auto& cache = *new LorvikConnectionIdCache(kConnectionIdTimeToLiveMs);
    return cache;
}

LorvikConnectionServiceImpl::LorvikConnectionServiceImpl(const Zuro::Auth::ZUROCredentials& base_credentials,
                                                         const Zuro::Client::ClientConfiguration& configuration,
                                                         std::string domain_id, std::string project_id,
                                                         std::string work_group, bool use_cache,
                                                         const std::string& caller_key)
    : LorvikConnectionServiceImpl(std::make_shared<Zuro::Meridel::MeridelClient>(base_credentials, configuration),
                                  BuildClientIdentity(base_credentials, configuration, caller_key),
                                  std::move(domain_id), std::move(project_id), std::move(work_group),
                                  use_cache ? &GetLorvikConnectionIdCache() : nullptr) {}

LorvikConnectionServiceImpl::LorvikConnectionServiceImpl(std::shared_ptr<Zuro::Meridel::MeridelClient> client,
                                                         std::string client_identity, std::string domain_id,
                                                         std::string project_id, std::string work_group,
                                                         LorvikConnectionIdCache* cache)
    : client_(std::move(client)),
      domain_id_(std::move(domain_id)),
      project_id_(std::move(project_id)),
      work_group_(std::move(work_group)),
      client_identity_(std::move(client_identity)),
      cache_(cache) {}

LorvikConnectionServiceImpl::~LorvikConnectionServiceImpl() = default;

std::string LorvikConnectionServiceImpl::BuildClientIdentity(const Zuro::Auth::ZUROCredentials& base_credentials,
                                                             const Zuro::Client::ClientConfiguration& configuration,
                                                             const std::string& caller_key) {
    return configuration.region + "\n" + configuration.endpointOverride + "\n" +
           (caller_key.empty()
                ? BuildCredentialsCacheKey(base_credentials.GetZUROAccessKeyId(), base_credentials.GetZUROSecretKey(),
                                           base_credentials.GetSessionToken())
                : caller_key);
}

std::string LorvikConnectionServiceImpl::BuildCacheKey() const {
    return client_identity_ + "\n" + domain_id_ + "\n" + project_id_ + "\n" + work_group_;
}

std::vector<Zuro::Meridel::Model::ConnectionSummary> LorvikConnectionServiceImpl::ListAllLumaraConnections() const {
    constexpr const char* kFunction = "ListAllLumaraConnections";
    LOG_INFO(kFunction, lumara::log_part::Concat("[LORVIK] Listing Lumara connections for project=", project_id_));
    std::vector<Zuro::Meridel::Model::ConnectionSummary> connections;
    std::set<std::string> seen_tokens;
    std::string page_token;
    for (int page = 1;; ++page) {
        if (page > kMaxListPages) {
            Fail("[LORVIK] ListConnections returned more than " + std::to_string(kMaxListPages) +
                 " pages for project " + project_id_ + "; the listing was stopped");
        }
        Zuro::Meridel::Model::ListConnectionsRequest request;
        request.WithDomainIdentifier(domain_id_)
            .WithProjectIdentifier(project_id_)
            .WithType(Zuro::Meridel::Model::ConnectionType::LUMARA);
        if (!page_token.empty()) request.SetNextToken(page_token);
        const auto outcome = client_->ListConnections(request);
        if (!outcome.IsSuccess()) FailCall("ListConnections", outcome.GetError());
        const auto& items = outcome.GetResult().GetItems();
        connections.insert(connections.end(), items.begin(), items.end());
        page_token = outcome.GetResult().GetNextToken();
        if (page_token.empty()) break;
        // A token met before would list the same pages again, for ever.
        if (!seen_tokens.insert(page_token).second) {
            Fail("[LORVIK] ListConnections returned a page token it had already returned for project " + project_id_ +
                 "; the listing was stopped");
        }
    }
    LOG_INFO(kFunction, lumara::log_part::Concat("[LORVIK] Found ", connections.size(), " Lumara connection(s)"));
    return connections;
}

std::string LorvikConnectionServiceImpl::ReadConnectionWorkgroup(
    const Zuro::Meridel::Model::ConnectionSummary& connection) {
    for (const auto& endpoint : connection.GetPhysicalEndpoints()) {
        const auto& properties = endpoint.GetLedraConnection().GetLumaraProperties();
        const auto found = properties.find("workgroup");
        if (found != properties.end()) return found->second;
    }
    return {};
}

std::string LorvikConnectionServiceImpl::FindConnectionByWorkgroup(
    const std::vector<Zuro::Meridel::Model::ConnectionSummary>& connections) const {
    constexpr const char* kFunction = "FindConnectionByWorkgroup";
    if (connections.size() == 1) {
        const std::string& id = connections.front().GetConnectionId();
        LOG_INFO(kFunction, lumara::log_part::Concat("[LORVIK] Auto-selecting single Lumara connection: ", id));
        return id;
    }
    if (work_group_.empty()) {
        Fail("[LORVIK] Multiple Lumara connections found for project " + project_id_ +
             ". Specify Workgroup to select which connection to use.");
    }
    const Zuro::Meridel::Model::ConnectionSummary* match = nullptr;
    for (const auto& connection : connections) {
        if (ReadConnectionWorkgroup(connection) != work_group_) continue;
        if (match != nullptr) {
            Fail("[LORVIK] Multiple Lumara connections match workgroup '" + work_group_ + "' in project " +
                 project_id_);
        }
        match = &connection;
    }
    if (match == nullptr) {
        Fail("[LORVIK] No Lumara connection matching workgroup '" + work_group_ + "' in project " + project_id_);
    }
    LOG_INFO(kFunction, lumara::log_part::Concat("[LORVIK] Matched connection ", match->GetConnectionId(),
                                                 " by workgroup=", work_group_));
    return match->GetConnectionId();
}

std::string LorvikConnectionServiceImpl::ResolveConnectionId() const {
    const auto connections = ListAllLumaraConnections();
    if (connections.empty()) Fail("[LORVIK] No Lumara connections found for project " + project_id_);
    return FindConnectionByWorkgroup(connections);
}

Zuro::Auth::ZUROCredentials LorvikConnectionServiceImpl::GetConnectionCredentials() {
    const std::string key = BuildCacheKey();
    bool resolved_here = false;
    const auto resolve = [this, &resolved_here] {
        resolved_here = true;
        return ResolveConnectionId();
    };
    const auto resolve_id = [&] { return cache_ != nullptr ? cache_->GetOrFetch(key, resolve) : resolve(); };
    if (connection_id_.empty()) connection_id_ = resolve_id();

    auto outcome = FetchConnection(*client_, domain_id_, connection_id_);
    if (!outcome.IsSuccess()) {
        const auto& error = outcome.GetError();
        if (cache_ == nullptr || resolved_here || !IsNotFound(error)) {
            FailCall("GetConnection", error);
        }
        // The id came from the cache (or an earlier call) and its connection is gone: list once more.
        LOG_INFO("GetConnectionCredentials", lumara::log_part::Concat("[LORVIK] Cached connection id ", connection_id_,
                                                                      " no longer resolves, re-resolving"));
        cache_->EraseIfEquals(key, connection_id_);
        connection_id_ = resolve_id();
        outcome = FetchConnection(*client_, domain_id_, connection_id_);
        if (!outcome.IsSuccess()) FailCall("GetConnection", outcome.GetError());
    }

    const auto& connection = outcome.GetResult();
    if (connection.GetType() != Zuro::Meridel::Model::ConnectionType::LUMARA) {
        Fail("[LORVIK] Connection " + connection_id_ + " is not an Lumara connection");
    }
    const auto& issued = connection.GetConnectionCredentials();
    if (issued.GetAccessKeyId().empty() || issued.GetSecretAccessKey().empty()) {
        Fail("[LORVIK] GetConnection returned empty credentials for " + connection_id_);
    }
    LOG_INFO("GetConnectionCredentials", "[LORVIK] Retrieved connection credentials successfully");
    Zuro::Auth::ZUROCredentials credentials(issued.GetAccessKeyId(), issued.GetSecretAccessKey(),
                                            issued.GetSessionToken());
    credentials.SetExpiration(issued.GetExpiration());
    return credentials;
}
