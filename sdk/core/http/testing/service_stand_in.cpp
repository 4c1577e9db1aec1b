#include "sdk/core/http/testing/service_stand_in.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <mutex>
#include <sstream>
#include <stdexcept>

namespace Zuro::Http::Testing {
namespace {

// TestServer spawns its first argument as a path without a search, so env is there to find node on
// the PATH.
TestServer::Program StandInProgram() {
    const TestCertificates& certificates = MakeTestCertificates();
    return {{"/usr/bin/env", "node", SourceRoot() + "/tests/service/src/server.mjs", "--cert", certificates.certFile,
             "--key", certificates.keyFile}};
}

// The process-wide service, started by the first stand-in and stopped when the process exits. The flag
// says whether this call started it.
std::shared_ptr<const TestServer> SharedServer(bool& started) {
    static std::mutex lock;
    static std::shared_ptr<const TestServer> server;
    // Held during the start as well, so two threads cannot both see a null server and spawn two.
    // If the start throws, the pointer stays null and the next call tries again.
    const std::lock_guard<std::mutex> guard(lock);
    started = server == nullptr;
    if (started) server = std::make_shared<const TestServer>(StandInProgram());
    return server;
}

}  // namespace

ServiceStandIn::ServiceStandIn() {
    bool started = false;
    m_server = SharedServer(started);
    Client::ClientConfiguration configuration;
    configuration.caFile = MakeTestCertificates().caFile;
    m_client = DefaultHttpClientFactory().CreateHttpClient(configuration);
    // Must come last, because Reset sends through m_server and m_client.
    if (!started) Reset();
}

ServiceStandIn::~ServiceStandIn() = default;

std::string ServiceStandIn::Url(const std::string& pathAndQuery) const {
    return m_server->Url(pathAndQuery, true);
}

std::shared_ptr<HttpResponse> ServiceStandIn::Send(const std::shared_ptr<HttpRequest>& request) const {
    return m_client->MakeRequest(request);
}

std::string ServiceStandIn::BodyOf(const HttpResponse& response) {
    std::ostringstream text;
    text << response.GetResponseBody().rdbuf();
    return text.str();
}

std::string ServiceStandIn::Control(bool post, const std::string& path, const std::string& body) const {
    auto request = DefaultHttpClientFactory().CreateHttpRequest(
        Url(path), post ? HttpMethod::HTTP_POST : HttpMethod::HTTP_GET, nullptr);
    if (post) {
        request->AddContentBody(std::make_shared<std::stringstream>(body));
        request->SetHeaderValue(CONTENT_LENGTH_HEADER, std::to_string(body.size()));
    }
    const auto response = Send(request);
    // A transport failure and any status but 200 both throw, so a test cannot carry on with a
    // service that was not set up.
    if (response->HasClientError() || response->GetResponseCode() != HttpResponseCode::OK) {
        throw std::runtime_error("stand-in control " + path + " failed: " + response->GetClientErrorMessage());
    }
    return BodyOf(*response);
}

void ServiceStandIn::RegisterCredentials(const std::string& accessKeyId, const std::string& secretKey,
                                         const std::string& sessionToken) const {
    Utils::Json::JsonValue body;
    body.WithString("accessKeyId", accessKeyId).WithString("secretKey", secretKey);
    if (!sessionToken.empty()) body.WithString("sessionToken", sessionToken);
    Control(true, "/__control/credentials", body.View().WriteCompact());
}

void ServiceStandIn::Script(const std::string& responsesJson) const {
    // The text is spliced in unparsed, so it must be a JSON list: [] gives {"responses":[]}.
    Control(true, "/__control/script", "{\"responses\":" + responsesJson + "}");
}

void ServiceStandIn::SetClockOffset(long long offsetMillis) const {
    Control(true, "/__control/clock", "{\"offsetMs\":" + std::to_string(offsetMillis) + "}");
}

void ServiceStandIn::AddFaults(const std::string& faultsJson) const {
    Control(true, "/__control/faults", "{\"faults\":" + faultsJson + "}");
}

std::string ServiceStandIn::ModuleControl(const std::string& path, const std::string& bodyJson) const {
    // An empty body selects GET; to POST without fields, pass {}.
    return Control(!bodyJson.empty(), "/__control/" + path, bodyJson);
}

Utils::Json::JsonValue ServiceStandIn::Requests() const {
    return Utils::Json::JsonValue(Control(false, "/__control/requests", {}));
}

void ServiceStandIn::Reset() const {
    Control(true, "/__control/reset", {});
}

}  // namespace Zuro::Http::Testing
