#pragma once

#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

namespace Zuro::Client::Testing {

// Suites whose clients talk to the service stand-in: one stand-in per suite (starting it costs a process),
// reset before each test with the client keys registered again.
class StandInClientSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
        CoreErrorsMapper::InitCoreErrorsMapper();
        standIn = new Http::Testing::ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
        CoreErrorsMapper::CleanupCoreErrorsMapper();
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }
    void SetUp() override {
        standIn->Reset();
        standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret);
    }

    static inline Http::Testing::ServiceStandIn* standIn = nullptr;
};

}  // namespace Zuro::Client::Testing
