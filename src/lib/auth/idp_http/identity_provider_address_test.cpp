/*
 * Checks the origin text for each form of host, then parses it back with the SDK's URI class, so
 * the text is also proved to mean the intended host and port.
 */
#include "src/lib/auth/idp_http/identity_provider_address.h"

#include "sdk/core/http/uri.h"

#include <gtest/gtest.h>

namespace {

TEST(IdentityProviderAddress, AnIpv6AddressIsBracketedAndTheUrlReadsBackItsHostAndPort) {
    const struct {
        const char* host;
        const char* port;
        const char* origin;
        const char* read_host;
        // 443 where the origin names no port, since that is the default the URI gives for https.
        int read_port;
    } cases[] = {
        {"idp.example.com", "443", "https://idp.example.com:443", "idp.example.com", 443},
        {"idp.example.com", "", "https://idp.example.com", "idp.example.com", 443},
        {"127.0.0.1", "8443", "https://127.0.0.1:8443", "127.0.0.1", 8443},
        {"::1", "8443", "https://[::1]:8443", "::1", 8443},
        {"::1", "", "https://[::1]", "::1", 443},
        {"fd00:169:254::254", "9443", "https://[fd00:169:254::254]:9443", "fd00:169:254::254", 9443},
        // Already written as a URL writes it; a host with its port (as an Okta idp_host may be given).
        {"[::1]", "8443", "https://[::1]:8443", "::1", 8443},
        {"idp.example.com:8443", "", "https://idp.example.com:8443", "idp.example.com", 8443},
    };
    for (const auto& c : cases) {
        const std::string origin = IdentityProviderOrigin(c.host, c.port);
        EXPECT_EQ(origin, c.origin) << c.host;
        const Zuro::Http::URI uri(origin + "/path");
        EXPECT_EQ(uri.GetHostWithoutBrackets(), c.read_host) << c.host;
        EXPECT_EQ(uri.GetPort(), c.read_port) << c.host;
    }
}

}  // namespace
