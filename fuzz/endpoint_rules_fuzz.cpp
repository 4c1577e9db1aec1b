// Fuzz target for the endpoint rules past the Endpoint parameter: the query service's, the token service's and
// the object store's compiled rules, resolved with a region, FIPS and dual-stack switches and (for the object
// store) a bucket from the input, with or without an endpoint override. The first input byte holds the
// switches; the rest is the region, then the override, then the bucket, separated by NUL bytes. A URL the rules
// give must read, by the SDK's URI and by libcurl, as the same host and port; and without an override its host
// must end in one of the partitions' DNS suffixes, so that no region or bucket can name a host of its own.
#include "fuzz/curl_authority.h"
#include "runtime/sdkutils/partitions.h"
#include "sdk/clients/lumara/lumara_endpoint_provider.h"
#include "sdk/clients/strova/strova_endpoint_provider.h"
#include "sdk/clients/tokara/tokara_endpoint_provider.h"
#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/zuro_init.h"

#include <cstddef>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const bool kApiStarted = [] {
    static Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    return true;
}();

// Every DNS suffix of the built-in partitions, each with its leading dot.
const std::set<std::string>& DnsSuffixes() {
    static const std::set<std::string> suffixes = [] {
        const zuro_byte_cursor json = zuro_partitions_builtin_json();
        const std::string text(reinterpret_cast<const char*>(json.ptr), json.len);
        std::set<std::string> found;
        const std::regex suffix(R"re("(?:dnsSuffix|dualStackDnsSuffix)"\s*:\s*"([^"]+)")re");
        for (std::sregex_iterator it(text.begin(), text.end(), suffix), end; it != end; ++it) {
            found.insert("." + (*it)[1].str());
        }
        return found;
    }();
    return suffixes;
}

bool EndsInPartitionSuffix(const std::string& host) {
    for (const std::string& suffix : DnsSuffixes()) {
        if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Fields(std::string_view text, std::size_t count) {
    std::vector<std::string> fields;
    for (std::size_t start = 0; fields.size() < count;) {
        const std::size_t end = start > text.size() ? std::string_view::npos : text.find('\0', start);
        fields.emplace_back(start > text.size() ? std::string_view() : text.substr(start, end - start));
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    }
    return fields;
}

template <typename Provider>
void Resolve(Provider& provider, const Zuro::Client::GenericClientConfiguration& config, const char* service,
             const Zuro::Endpoint::EndpointParameters& parameters) {
    provider.InitBuiltInParameters(config, service);
    const auto outcome = provider.ResolveEndpoint(parameters);
    if (!outcome.IsSuccess()) return;
    const std::string url = outcome.GetResult().GetURL();
    CheckEndpointAgainstCurl(url);
    if (config.endpointOverride.empty()) Require(EndsInPartitionSuffix(Zuro::Http::URI(url).GetAuthority()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::vector<std::string> fields =
        Fields(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 3);
    Zuro::Client::GenericClientConfiguration config;
    config.region = fields[0];
    config.useFips = (control & 1) != 0;
    config.useDualStack = (control & 2) != 0;
    if ((control & 4) != 0) config.endpointOverride = fields[1];

    Zuro::Lumara::LumaraEndpointProvider lumara;
    Resolve(lumara, config, "lumara", {});
    Zuro::Tokara::TokaraEndpointProvider tokara;
    Resolve(tokara, config, "tokara", {});
    Zuro::Strova::Endpoint::StrovaEndpointProvider strova;
    Resolve(
        strova, config, "strova",
        {Zuro::Endpoint::EndpointParameter("Bucket", fields[2], Zuro::Endpoint::EndpointParameter::kOperationContext)});
    return 0;
}
