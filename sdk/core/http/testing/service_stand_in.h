#pragma once

#include "sdk/core/http/testing/test_server.h"

#include <memory>
#include <string>

namespace Zuro::Http {
class HttpClient;
class HttpRequest;
class HttpResponse;
}  // namespace Zuro::Http

namespace Zuro::Utils::Json {
class JsonValue;
}  // namespace Zuro::Utils::Json

namespace Zuro::Http::Testing {

// The local Lumara service (tests/service) over HTTPS with the test CA, and an SDK HTTP client that trusts
// that CA. The service verifies every signed request independently of the SDK's signer, and answers the
// query service's operations from DuckDB.
//
// One service process serves every stand-in of a test process: starting one (Node.js and its sample
// database) costs far more than the tests that use it. Each new stand-in begins with the service reset;
// tables that tests create in the sample database stay until the process ends.
class ServiceStandIn {
public:
    ServiceStandIn();
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    std::string Url(const std::string& pathAndQuery) const;
    std::shared_ptr<HttpResponse> Send(const std::shared_ptr<HttpRequest>& request) const;

    void RegisterCredentials(const std::string& accessKeyId, const std::string& secretKey,
                             const std::string& sessionToken = {}) const;
    // The JSON text of a list of scripted answers (see tests/service/src/server.mjs).
    void Script(const std::string& responsesJson) const;
    // Moves the service's clock (its Date headers and its 15-minute signature window).
    void SetClockOffset(long long offsetMillis) const;
    // Adds fault switches: the JSON text of a list of them (see tests/service/src/faults.mjs).
    void AddFaults(const std::string& faultsJson) const;
    // A service module's own control request, e.g. ("query/workgroups", R"({"name":"w"})"): POST with a
    // JSON body, GET without one. Answers the JSON text of the reply.
    std::string ModuleControl(const std::string& path, const std::string& bodyJson = {}) const;
    // {"requests": [...]}: what arrived, each with its "verification".
    Utils::Json::JsonValue Requests() const;
    void Reset() const;

    static std::string BodyOf(const HttpResponse& response);

private:
    std::string Control(bool post, const std::string& path, const std::string& body) const;

    std::shared_ptr<const TestServer> m_server;
    std::shared_ptr<HttpClient> m_client;
};

}  // namespace Zuro::Http::Testing
