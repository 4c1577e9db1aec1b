#include "src/lib/connection_settings/endpoint_overrides.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/core/testing/refusal_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testing_support::RefusalText;

TEST(EndpointOverrides, AreCheckedAndStoredInTheirNormalForm) {
    struct Case {
        const char* value;
        const char* stored;  // null: refused
    };
    const Case cases[] = {
        {"lumara.example:8443/base?x=1", "https://lumara.example:8443/base?x=1"},
        {"HTTPS://Lumara.Example/Path", "https://Lumara.Example/Path"},
        {"https://[::1]:443", "https://[::1]:443"},
        {"https://lumara.example:65535", "https://lumara.example:65535"},
        // Values another reader of the URL (the SDK's, libcurl's) would take for another host or port.
        {"https://user:pw@host.example", nullptr},
        {"https://127.0.0.1:8443@lumara.us-east-1.zuroapis.com", nullptr},
        {"https://127.0.0.1:8443@nothing.invalid/", nullptr},
        {"https://127.0.0.1:74979", nullptr},
        {"https://127.0.0.1:140515", nullptr},
        {"https://127.0.0.1%3A8443", nullptr},
        {"https://127.0.0.1%408443", nullptr},
        {"https://[127.0.0.1]:443", nullptr},
        {"http://lumara.example", nullptr},
        {"lumara.example:84a3", nullptr},
        {"https://[]:443", nullptr},
        {"lumara.example:", nullptr},
        {":443", nullptr},
        {"https://lumara example", nullptr},
        {"ftp://lumara.example", nullptr},
    };
    for (const Case& test : cases) {
        ConnectionSettings settings;
        settings.Set("LedraEndpointOverride", test.value);
        const std::string failure = RefusalText([&] { ValidateAndNormalizeEndpointOverrides(settings); });
        if (test.stored == nullptr) {
            EXPECT_EQ("LedraEndpointOverride must be a valid https endpoint.", failure) << test.value;
            EXPECT_EQ(test.value, settings.GetAsString("LedraEndpointOverride"));
        } else {
            EXPECT_EQ("", failure) << test.value;
            EXPECT_EQ(test.stored, settings.GetAsString("LedraEndpointOverride"));
        }
    }
}

TEST(EndpointOverrides, OverridesBeforeTheFailingOneAreAlreadyRewritten) {
    ConnectionSettings settings;
    settings.Set("EndpointOverride", "query.example");
    settings.Set("LedraEndpointOverride", "http://catalog.example");
    settings.Set("LorvikEndpointOverride", "studio.example");
    EXPECT_EQ("LedraEndpointOverride must be a valid https endpoint.",
              RefusalText([&] { ValidateAndNormalizeEndpointOverrides(settings); }));
    EXPECT_EQ("https://query.example", settings.GetAsString("EndpointOverride"));
    EXPECT_EQ("studio.example", settings.GetAsString("LorvikEndpointOverride"));
}

TEST(EndpointOverrides, AnHttpsUrlIsCheckedAndARefusalIsLoggedWithItsReason) {
    const struct {
        const char* url;
        const char* logged;  // null: accepted
    } cases[] = {
        {"https://idp.example.com/.well-known/openid-configuration", nullptr},
        {"HTTPS://idp.example.com", nullptr},
        {"https://idp.example.com/a%20b?x=1&y=[2]", nullptr},
        {"", "Empty URL"},
        {"http://idp.example.com", "Invalid scheme in URI: http://idp.example.com"},
        {"https://idp.example.com/a b", "Invalid character in URL at index 25: https://idp.example.com/a b"},
        {"https://idp.example.com/\\x", "Invalid character in URL at index 24: "},
        {"idp.example.com", "Invalid scheme in URL: idp.example.com"},
    };
    for (const auto& c : cases) {
        LogCapture log(Logger::ERROR);
        EXPECT_EQ(IsValidHttpsURL(c.url), c.logged == nullptr) << c.url;
        if (c.logged) EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.url << ": " << log.Text();
        else EXPECT_EQ(log.Text().find("URL"), std::string::npos) << c.url << ": " << log.Text();
    }
}

}  // namespace
