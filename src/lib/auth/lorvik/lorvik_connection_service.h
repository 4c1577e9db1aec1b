#pragma once

#include "src/lib/core/ttl_single_flight_cache.h"

#include <memory>
#include <string>
#include <vector>

namespace Zuro::Auth {
class ZUROCredentials;
}  // namespace Zuro::Auth

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Meridel {
class MeridelClient;
namespace Model {
class ConnectionSummary;
}  // namespace Model
}  // namespace Zuro::Meridel

// The Lumara connection of a studio project: the data-governance service keeps, per project, connections
// that carry temporary credentials for the query service. One service object serves one credential fetch.
class LorvikConnectionService {
public:
    virtual ~LorvikConnectionService() = default;
    // The credentials of the project's Lumara connection. Throws SqlException (HY000) with a "[LORVIK] " text.
    virtual Zuro::Auth::ZUROCredentials GetConnectionCredentials() = 0;
};

// Connection ids found by a listing, shared by every connection of the process for five minutes; concurrent
// sign-ins with the same key wait for one listing.
using LorvikConnectionIdCache = TtlSingleFlightCache<std::string>;
LorvikConnectionIdCache& GetLorvikConnectionIdCache();

class LorvikConnectionServiceImpl final : public LorvikConnectionService {
public:
    // A listing that returns more pages than this is cut off with an error: a service that keeps handing out
    // new page tokens must not hold a sign-in (and everyone waiting for it) forever.
    static constexpr int kMaxListPages = 100;

    // Signs the data-governance calls with `base_credentials`; `use_cache` takes the process-wide id cache.
    // `caller_key` names whom the lookup is for in the cache key when that is not the owner of the base
    // credentials (keys handed out afresh for every sign-in would never meet a cached id); it holds no secret.
    LorvikConnectionServiceImpl(const Zuro::Auth::ZUROCredentials& base_credentials,
                                const Zuro::Client::ClientConfiguration& configuration, std::string domain_id,
                                std::string project_id, std::string work_group, bool use_cache,
                                const std::string& caller_key = {});
    // Over a given client and cache (null: none); `client_identity` tells callers apart in the cache key.
    LorvikConnectionServiceImpl(std::shared_ptr<Zuro::Meridel::MeridelClient> client, std::string client_identity,
                                std::string domain_id, std::string project_id, std::string work_group,
                                LorvikConnectionIdCache* cache);
    ~LorvikConnectionServiceImpl() override;

    Zuro::Auth::ZUROCredentials GetConnectionCredentials() override;

    // Region, endpoint override and the caller key, else the base credentials' cache key (no secret), one per
    // line.
    static std::string BuildClientIdentity(const Zuro::Auth::ZUROCredentials& base_credentials,
                                           const Zuro::Client::ClientConfiguration& configuration,
                                           const std::string& caller_key = {});
    std::string BuildCacheKey() const;
    // The "workgroup" of the first physical endpoint whose Lumara properties name one; empty when none does.
    static std::string ReadConnectionWorkgroup(const Zuro::Meridel::Model::ConnectionSummary& connection);
    // The id to use among a non-empty list of the project's Lumara connections.
    std::string FindConnectionByWorkgroup(
        const std::vector<Zuro::Meridel::Model::ConnectionSummary>& connections) const;
    std::vector<Zuro::Meridel::Model::ConnectionSummary> ListAllLumaraConnections() const;

private:
    std::string ResolveConnectionId() const;

    std::shared_ptr<Zuro::Meridel::MeridelClient> client_;
    std::string domain_id_;
    std::string project_id_;
    std::string connection_id_;
    std::string work_group_;
    std::string client_identity_;
    LorvikConnectionIdCache* cache_;
};
