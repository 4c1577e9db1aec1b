#include "compat/http/proxy_bypass.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyBypass, PatternsMatchAsTheWindowsBypassListDoes) {
    struct Case {
        const char* host;
        const char* pattern;
        bool bypassed;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.*", true},
        {"127.0.0.254", "127.0.0.*", true},
        {"127.0.1.1", "127.0.0.*", false},
        {"10.1.2.3", "10.*", true},
        {"110.1.2.3", "10.*", false},
        {"host.Corp.Example", "*.corp.example", true},
        {"corp.example", "*.corp.example", false},
        {"corp.example.evil", "*.corp.example", false},
        {"a.b.corp.example", "*.corp.*", true},
        {"intranet", "<local>", true},
        {"intranet.corp", "<local>", false},
        {"::1", "<local>", false},
        {"anything", "*", true},
        // A '*' at the end matches no character too.
        {"a", "a*", true},
        {"10.1.2.3", "10.1.2.3**", true},
        {"", "<local>", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " against " + c.pattern);
        EXPECT_EQ(compat::http::MatchesBypassPattern(c.host, {c.pattern}), c.bypassed);
    }
    EXPECT_TRUE(compat::http::MatchesBypassPattern("intranet", {"10.*", "<local>"}));
    EXPECT_FALSE(compat::http::MatchesBypassPattern("intranet", {}));
}

}  // namespace
