#include "sdk/clients/testing/lumara_stand_in.h"

#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/utils/json/json_serializer.h"

namespace Zuro::Lumara::Testing {

void LumaraStandInSuite::SetUpTestSuite() {
    InitAPI(options);
    standIn = new Http::Testing::ServiceStandIn();
}

void LumaraStandInSuite::TearDownTestSuite() {
    delete standIn;
    standIn = nullptr;
    ShutdownAPI(options);
}

void LumaraStandInSuite::SetUp() {
    standIn->Reset();
    standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
}

Client::ClientConfiguration StandInClientConfiguration(const Http::Testing::ServiceStandIn& standIn) {
    Client::ClientConfiguration configuration = Client::Testing::StandInConfiguration();
    configuration.endpointOverride = standIn.Url("");
    configuration.retryStrategy = std::make_shared<Client::DefaultRetryStrategy>(0);
    return configuration;
}

std::shared_ptr<Auth::ZUROCredentialsProvider> StandInCredentials() {
    return std::make_shared<Auth::SimpleZUROCredentialsProvider>(
        Auth::ZUROCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret));
}

std::string ScriptedAnswer(int status, const std::string& body, const std::string& headersJson) {
    Utils::Json::JsonValue entry;
    entry.WithInteger("status", status)
        .WithString("body", body)
        .WithObject("headers", Utils::Json::JsonValue(headersJson));
    return entry.View().WriteCompact();
}

}  // namespace Zuro::Lumara::Testing
