#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/testing/service_stand_in.h"

#include <memory>
#include <string>

namespace Zuro::Lumara::Testing {

// A configuration that sends every call to the stand-in and makes a single attempt per call.
Client::ClientConfiguration StandInClientConfiguration(const Http::Testing::ServiceStandIn& standIn);

// The keys the stand-in suites register.
std::shared_ptr<Auth::ZUROCredentialsProvider> StandInCredentials();

// One scripted answer of the stand-in, as the JSON text its script takes.
std::string ScriptedAnswer(int status, const std::string& body, const std::string& headersJson = "{}");

}  // namespace Zuro::Lumara::Testing
