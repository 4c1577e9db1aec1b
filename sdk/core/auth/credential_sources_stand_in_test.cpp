// The instance-metadata source against the local service's instance-metadata module (HTTPS with the test
// CA): the token protocol, and the fallback when the service refuses tokens.

#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/kalder_instance_profile_config_loader.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro;
using Http::Testing::ServiceStandIn;

// One local service serves the whole suite. The API is initialised before it is created and shut
// down after it is deleted, so the service lives entirely within the API's lifetime.
class CredentialSourcesStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitAPI(options);
        standIn = new ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
        ShutdownAPI(options);
    }
    // Each test relies on starting without the previous one's settings and recorded requests; a
    // tokenStatus of 403 carried over would break the token protocol test.
    void SetUp() override { standIn->Reset(); }

    // Builds a new provider for each test, so no credentials are held over from an earlier one.
    // The client has to be given the test CA, or it would reject the local service's certificate.
    static std::shared_ptr<Auth::InstanceProfileCredentialsProvider> InstanceProvider() {
        Client::ClientConfiguration configuration = Internal::ZUROHttpResourceClient::DefaultConfiguration();
        configuration.caFile = Http::Testing::MakeTestCertificates().caFile;
        const std::string endpoint = standIn->Url("");
        auto client = std::make_shared<Internal::KalderMetadataClient>(configuration, endpoint.c_str());
        return std::make_shared<Auth::InstanceProfileCredentialsProvider>(
            std::make_shared<Config::KalderInstanceProfileConfigLoader>(client), 300000);
    }

    // The tokens the module saw, in order ("" for a request without one).
    static std::vector<std::string> TokensSeen() {
        const Utils::Json::JsonValue requests(standIn->ModuleControl("instance_metadata/requests"));
        std::vector<std::string> tokens;
        const auto list = requests.View().AsArray();
        for (std::size_t i = 0; i < list.GetLength(); ++i) {
            const Utils::Json::JsonView& request = list[i];
            // Each entry joins the method and whether a token came along, such as "PUT none" or
            // "GET token". The token's value is not kept; a member that is not a string counts as
            // none.
            tokens.push_back(request.GetString("method") + (request.GetObject("token").IsString() ? " token" : " none"));
        }
        return tokens;
    }

    static InitApiOptions options;
    static ServiceStandIn* standIn;
};
InitApiOptions CredentialSourcesStandIn::options;
ServiceStandIn* CredentialSourcesStandIn::standIn = nullptr;

// The PUT fetches the token, so it cannot carry one itself; the GETs after it must. The size is
// asserted before indexing, and later requests are allowed.
TEST_F(CredentialSourcesStandIn, InstanceMetadataOverTheTokenProtocol) {
    const Auth::ZUROCredentials credentials = InstanceProvider()->GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDINSTANCEMETADATA");
    EXPECT_EQ(credentials.GetSessionToken(), "instance-metadata-token");
    const auto seen = TokensSeen();
    ASSERT_GE(seen.size(), 3U);
    EXPECT_EQ(seen[0], "PUT none");
    EXPECT_EQ(seen[1], "GET token");
    EXPECT_EQ(seen[2], "GET token");
}

// After the refused PUT the same GETs go out without a token, with no second PUT between them, and
// still bring the credentials.
TEST_F(CredentialSourcesStandIn, InstanceMetadataFallsBackWhenTokensAreRefused) {
    standIn->ModuleControl("instance_metadata/configure", R"({"tokenStatus": 403})");
    const Auth::ZUROCredentials credentials = InstanceProvider()->GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDINSTANCEMETADATA");
    const auto seen = TokensSeen();
    ASSERT_GE(seen.size(), 3U);
    EXPECT_EQ(seen[0], "PUT none");
    EXPECT_EQ(seen[1], "GET none");
    EXPECT_EQ(seen[2], "GET none");
}

}  // namespace
