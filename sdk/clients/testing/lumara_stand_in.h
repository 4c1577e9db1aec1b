#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Zuro::Lumara::Testing {

// Suites whose clients talk to the service stand-in with the SDK started, as the driver builds them: one
// stand-in per suite, reset before each test with the client keys registered again.
class LumaraStandInSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static inline Http::Testing::ServiceStandIn* standIn = nullptr;

private:
    static inline InitApiOptions options;
};

// A configuration that sends every call to the stand-in and makes a single attempt per call.
Client::ClientConfiguration StandInClientConfiguration(const Http::Testing::ServiceStandIn& standIn);

// The keys the stand-in suites register.
std::shared_ptr<Auth::ZUROCredentialsProvider> StandInCredentials();

// One scripted answer of the stand-in, as the JSON text its script takes.
std::string ScriptedAnswer(int status, const std::string& body, const std::string& headersJson = "{}");

}  // namespace Zuro::Lumara::Testing
