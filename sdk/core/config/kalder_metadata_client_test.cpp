#include "sdk/core/config/kalder_metadata_client.h"

#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;

TEST(KalderMetadataEndpoint, EnvironmentEndpointThenMode) {
    const struct {
        const char* endpoint;
        const char* mode;
        const char* expected;
    } cases[] = {
        {"", "", "http://169.254.169.254"},
        {"", "IPv4", "http://169.254.169.254"},
        {"", "ipV6", "http://[fd00:169:254::254]"},
        {"http://127.0.0.1:1338", "ipv6", "http://127.0.0.1:1338"},
        {"", "ipv4 ", ""},
        {"", "ipv6 ", ""},
        {"", "ip", ""},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        ScopedLogCapture log;
        environment.Unset("ZURO_KALDER_METADATA_SERVICE_ENDPOINT");
        if (*c.endpoint) environment.Set("ZURO_KALDER_METADATA_SERVICE_ENDPOINT", c.endpoint);
        if (*c.mode) environment.Set("ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE", c.mode);
        EXPECT_EQ(Zuro::Internal::ResolveKalderMetadataEndpoint(), c.expected) << c.endpoint << "|" << c.mode;
        EXPECT_EQ(
            log.Contains("ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE can only be set to ipv4 or ipv6, received: " +
                         std::string(c.mode)),
            std::string(c.expected).empty());
    }
}

TEST(KalderMetadataClient, InitKeepsAnExistingClientAndCleanupReleasesIt) {
    ScopedEnvironment environment;
    ScopedLogCapture log;
    Zuro::Internal::InitKalderMetadataClient();
    const auto first = Zuro::Internal::GetKalderMetadataClient();
    ASSERT_NE(first, nullptr);
    Zuro::Internal::InitKalderMetadataClient();
    EXPECT_EQ(Zuro::Internal::GetKalderMetadataClient(), first);
    EXPECT_TRUE(log.Contains("[INFO] "));
    EXPECT_TRUE(log.Contains(std::string("Using VIMRA endpoint: ") + Zuro::Client::Testing::kUnreachableMetadataEndpoint));
    Zuro::Internal::CleanupKalderMetadataClient();
    EXPECT_EQ(Zuro::Internal::GetKalderMetadataClient(), nullptr);
    Zuro::Internal::CleanupKalderMetadataClient();
}

}  // namespace
