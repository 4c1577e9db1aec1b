/*
 * Checks the IPv6 test on plain addresses, zones in both encodings and malformed hosts, and that
 * it respects the length of the view.
 */
#include "runtime/wrapper/host_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Zuro::Crt::IsValidIpv6;

TEST(HostUtilsWrapper, Ipv6TextsWithAndWithoutZones) {
    const struct {
        const char* text;
        bool uriEncoded;
        bool valid;
    } cases[] = {
        {"::1", false, true},
        {"2001:db8::ff00:42:8329", false, true},
        {"fe80::1%eth0", false, true},
        {"fe80::1%25eth0", true, true},
        {"fe80::1%eth0", true, false},
        {"127.0.0.1", false, false},
        {"lumara.zuroapis.com", false, false},
        {"2001:db8:::1", false, false},
        {"", false, false},
    };
    // The zone separator must match the flag: with encoding on, "%25eth0" passes and "%eth0"
    // fails.
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidIpv6(c.text, c.uriEncoded), c.valid) << c.text << " encoded=" << c.uriEncoded;
    }
}

TEST(HostUtilsWrapper, OnlyTheViewIsTested) {
    // A host cut from a URI authority: the port after the address is not part of it.
    const std::string authority = "::1]:8443";
    // The first three characters are "::1", and the bytes after them are "]:8443" with no
    // terminator between.
    EXPECT_TRUE(IsValidIpv6(std::string_view(authority).substr(0, 3), false));
    EXPECT_FALSE(IsValidIpv6(authority, false));
}

}  // namespace
