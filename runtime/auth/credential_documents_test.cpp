// The shared readers of the credential sources: JSON credentials documents, expiration forms, account ids
// of resource names, service endpoints and the retry class of an HTTP outcome.
#include "runtime/auth/auth.h"
#include "runtime/auth/auth_http.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/common/error.h"
#include "runtime/common/json.h"
#include "runtime/common/allocator.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/profile.h"
#include "runtime/wrapper/auth_credentials.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::ScopedVariable;

class CredentialDocumentsTest : public ::testing::Test {
protected:
    Testing::ProfileFolder folder;
};

TEST_F(CredentialDocumentsTest, JsonDocuments) {
    JsonCredentialsOptions options;
    options.tokenName = "Token";
    options.expirationName = "Expiration";
    options.accountIdName = "AccountId";
    const auto read = [&](const std::string& text) { return CredentialsFromJsonDocument(nullptr, text, options); };

    auto full = read(R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":"T","Expiration":"2030-01-01T00:00:00Z",
                         "AccountId":"123"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->GetSessionToken(), "T");
    EXPECT_EQ(full->GetAccountId(), "123");
    EXPECT_EQ(full->GetExpirationTimepointInSeconds(), 1893456000U);

    auto noToken = read(R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":""})");
    ASSERT_TRUE(noToken);
    EXPECT_EQ(noToken->GetSessionToken(), "");
    EXPECT_EQ(noToken->GetExpirationTimepointInSeconds(), UINT64_MAX);

    for (const char* refused : {R"({"SecretAccessKey":"S"})", R"({"AccessKeyId":"A"})",
                                R"({"AccessKeyId":"","SecretAccessKey":"S"})", R"({"AccessKeyId":1,"SecretAccessKey":"S"})"}) {
        zuro_reset_error();
        EXPECT_FALSE(read(refused)) << refused;
        EXPECT_EQ(zuro_last_error(), ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE) << refused;
    }
    EXPECT_FALSE(read("not json"));

    options.tokenRequired = true;
    options.expirationRequired = true;
    EXPECT_FALSE(read(R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":"","Expiration":"2030-01-01T00:00:00Z"})"));
    EXPECT_FALSE(read(R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":"T","Expiration":"soon"})"));

    options.rootObjectName = "Credentials";
    EXPECT_TRUE(read(R"({"Credentials":{"AccessKeyId":"A","SecretAccessKey":"S","Token":"T","Expiration":"2030-01-01T00:00:00Z"}})"));
    EXPECT_FALSE(read(R"({"Other":{}})"));
}

TEST_F(CredentialDocumentsTest, ExpirationForms) {
    using Format = JsonCredentialsOptions::ExpirationFormat;
    const struct {
        const char* json;
        Format format;
        std::optional<uint64_t> seconds;
    } cases[] = {
        {"999", Format::EpochMilliseconds, 0},
        {"61001", Format::EpochMilliseconds, 61},
        {"1700000000.9", Format::EpochSeconds, 1700000000},
        {"\"1970-01-01T00:01:01Z\"", Format::Iso8601, 61},
        {"\"\"", Format::Iso8601, std::nullopt},
        {"\"tomorrow\"", Format::Iso8601, std::nullopt},
        {"\"61\"", Format::EpochSeconds, std::nullopt},
        {"-5", Format::EpochSeconds, std::nullopt},
        // Past the system clock's last second (2262-04-11T23:47:16Z): held there.
        {"1e20", Format::EpochSeconds, 9223372036},
        {"4E50", Format::EpochMilliseconds, 9223372036},
        {"9223372037", Format::EpochSeconds, 9223372036},
        {"\"9999-12-31T23:59:59Z\"", Format::Iso8601, 9223372036},
    };
    for (const auto& c : cases) {
        const std::string text = c.json;
        zuro_json_value* value =
            zuro_json_value_new_from_string(zuro_default_allocator(), zuro_byte_cursor_from_array(text.data(), text.size()));
        ASSERT_NE(value, nullptr) << c.json;
        EXPECT_EQ(ParseExpirationMember(value, c.format), c.seconds) << c.json;
        zuro_json_value_destroy(value);
    }
    EXPECT_EQ(ParseExpirationMember(nullptr, Format::Iso8601), std::nullopt);
}

TEST_F(CredentialDocumentsTest, AccountIdsOfResourceNames) {
    EXPECT_EQ(AccountIdFromResourceName("qrid:zuro:tokara::123456789012:assumed-role/r/s"), "123456789012");
    EXPECT_EQ(AccountIdFromResourceName("a:b:c:d:e"), "e");
    EXPECT_EQ(AccountIdFromResourceName("a:b:c:d"), "");
}

TEST_F(CredentialDocumentsTest, ServiceEndpoints) {
    const auto host = [](std::string_view region, bool regionFirst = false) {
        const auto endpoint = ResolveServiceEndpoint(nullptr, region, "tokara", "TOKARA", "tokara", nullptr, nullptr,
                                                     regionFirst);
        return endpoint ? endpoint->host : std::string("<none>");
    };
    EXPECT_EQ(host("us-west-2"), "tokara.us-west-2.zurocloud.com");
    EXPECT_EQ(host("cn-north-1"), "tokara.cn-north-1.zurocloud.com.cn");
    EXPECT_EQ(host("us-isob-east-1"), "tokara.us-isob-east-1.sc2s.zurocloud.sgov");
    EXPECT_EQ(host("us-west-2", true), "us-west-2.tokara.zurocloud.com");
    EXPECT_EQ(host(""), "<none>");
    {
        ScopedVariable general("ZURO_ENDPOINT_URL", "https://general.example:444");
        EXPECT_EQ(host("us-west-2"), "general.example");
        ScopedVariable specific("ZURO_ENDPOINT_URL_TOKARA", "specific.example");
        EXPECT_EQ(host(""), "specific.example");
    }

    folder.WriteConfig(
        "[profile own]\nendpoint_url = https://own.example\n"
        "[profile shared]\nservices = local\nendpoint_url = https://ignored.example\n"
        "[services local]\ntokara =\n  endpoint_url = http://127.0.0.1:9000\n");
    ScopedVariable config("ZURO_CONFIG_FILE", folder.ConfigPath());
    const std::string path = folder.ConfigPath();
    zuro_string* pathString = zuro_string_new_from_c_str(zuro_default_allocator(), path.c_str());
    zuro_profile_collection* collection = zuro_profile_collection_new_from_file(zuro_default_allocator(), pathString,
                                                                                ZURO_PST_CONFIG);
    ASSERT_NE(collection, nullptr);
    const auto fromProfile = [&](const char* name) {
        zuro_string* profileName = zuro_string_new_from_c_str(zuro_default_allocator(), name);
        const auto endpoint = ResolveServiceEndpoint(nullptr, "us-east-1", "tokara", "TOKARA", "tokara", collection,
                                                     zuro_profile_collection_get_profile(collection, profileName), false);
        zuro_string_destroy(profileName);
        return endpoint;
    };
    EXPECT_EQ(fromProfile("own")->host, "own.example");
    const auto shared = fromProfile("shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->host, "127.0.0.1");
    EXPECT_EQ(shared->port, 9000U);
    EXPECT_FALSE(shared->useTls);
    zuro_profile_collection_release(collection);
    zuro_string_destroy(pathString);
}

// The Host header of an endpoint URL: the port only when it is not the scheme's own, and an IPv6 address
// in brackets, as a URL writes it.
TEST_F(CredentialDocumentsTest, HostHeadersOfEndpointUrls) {
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"http://169.254.170.2/creds", "169.254.170.2"},
        {"http://127.0.0.1:8080/creds", "127.0.0.1:8080"},
        {"https://example.test:443/x", "example.test"},
        {"http://example.test:443/x", "example.test:443"},
        {"http://[::1]:8080/creds", "[::1]:8080"},
        {"http://[fd00:169:254::23]/creds", "[fd00:169:254::23]"},
        {"https://[::1]/creds", "[::1]"},
    };
    for (const auto& c : cases) {
        const auto endpoint = ParseEndpointUrl(nullptr, c.url);
        ASSERT_TRUE(endpoint) << c.url;
        EXPECT_EQ(HostHeader(*endpoint), c.host) << c.url;
    }
    // A host written without its URL (the instance-metadata client's IPv6 address) is bracketed too.
    EXPECT_EQ(HostHeader({"fd00:169:254::254", 80, false}), "[fd00:169:254::254]");
}

TEST_F(CredentialDocumentsTest, RetryClassOfAnOutcome) {
    using HttpSystem::RetryErrorType;
    EXPECT_EQ(HttpSystem::RetryErrorTypeFromHttp(429, HttpSystem::kErrorConnectionClosed), RetryErrorType::Throttling);
    EXPECT_EQ(HttpSystem::RetryErrorTypeFromHttp(0, HttpSystem::kErrorConnectionClosed), RetryErrorType::Transient);
    EXPECT_EQ(HttpSystem::RetryErrorTypeFromHttp(404, 0), RetryErrorType::ClientError);
    EXPECT_EQ(HttpSystem::RetryErrorTypeFromHttp(503, 0), RetryErrorType::ServerError);
    EXPECT_EQ(HttpSystem::RetryErrorTypeFromHttp(0, ZURO_ERROR_UNKNOWN), RetryErrorType::ServerError);
}

TEST_F(CredentialDocumentsTest, ErrorNamesAndTexts) {
    EXPECT_STREQ(zuro_error_name(6153), "ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE");
    EXPECT_STREQ(zuro_error_str(6185), "Failed to create the body for the ZURO sign service in request");
}

}  // namespace
