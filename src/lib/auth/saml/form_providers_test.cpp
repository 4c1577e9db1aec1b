// The pure pieces of the form-based and browser SAML sign-ins: the addresses they build, the fields they
// post, and the texts they repair.
#include "src/lib/auth/saml/adfs_credentials_provider.h"
#include "sdk/core/http/uri.h"
#include "src/lib/auth/saml/azure_sign_in.h"
#include "src/lib/auth/browser/browser_saml_credentials_provider.h"
#include "src/lib/auth/saml/okta_credentials_provider.h"
#include "src/lib/auth/saml/ping_credentials_provider.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Keys left out of the map stay unset, so a test can also reach the defaults.
std::unique_ptr<ConnectionSettings> SettingsOf(const std::map<std::string, std::string>& values) {
    auto settings = std::make_unique<ConnectionSettings>();
    for (const auto& [key, value] : values) settings->Set(key, value);
    return settings;
}

TEST(SignInAddresses, EveryOutsideValueKeepsToItsOwnPartOfTheAddress) {
    // LoginToRP is left out, so the expected address carries the default relying party, its colons
    // encoded as %3A.
    const auto adfs = SettingsOf({{"idp_host", "adfs.example.com"}, {"idp_port", "443"}});
    EXPECT_EQ(BuildIdpInitiatedSignOnUrl(BuildAdfsBaseUri(*adfs), *adfs),
              "https://adfs.example.com:443/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn%3Avelarin%3Awebservices");
    // The "&x=1" in the setting must stay part of the value. The base is passed in by hand, so the
    // host and port set here do not shape the result.
    const auto relying = SettingsOf({{"idp_host", "h"}, {"idp_port", "1"}, {"LoginToRP", "urn:example:rp&x=1"}});
    EXPECT_EQ(BuildIdpInitiatedSignOnUrl("https://h:1", *relying),
              "https://h:1/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn%3Aexample%3Arp%26x%3D1");

    const auto ping = SettingsOf({{"idp_host", "h"}, {"idp_port", "9031"}, {"partner_spid", "urn:sp/1"}});
    EXPECT_EQ(BuildPingStartUrl(*ping), "https://h:9031/idp/startSSO.ping?PartnerSpId=urn%3Asp%2F1");
    // Unlike partner_spid, this setting is appended unencoded after an "&", so "a=1&b=2" adds two
    // parameters of its own.
    ping->Set("ping_uri_param", "a=1&b=2");
    EXPECT_EQ(BuildPingStartUrl(*ping), "https://h:9031/idp/startSSO.ping?PartnerSpId=urn%3Asp%2F1&a=1&b=2");

    // Encoding the slashes as %2F keeps the tenant a single segment, so the ".." inside it cannot
    // climb to another path.
    EXPECT_EQ(AzureEndpoint("my tenant/../x", "token").GetURIString(),
              AzureLoginAuthority() + "my%20tenant%2F..%2Fx/oauth2/token");
    // A slash inside a tenant is encoded, but an empty name, a dot segment, or a slash at either
    // end is refused.
    for (const char* tenant : {"", ".", "..", "/root", "trailing/"}) {
        EXPECT_THROW(AzureEndpoint(tenant, "token"), SqlException) << tenant;
    }
}

TEST(PingForm, TheLoginPageInputsDecideTheFields) {
    const auto settings = SettingsOf({{"UID", "u@example.com"}, {"PWD", "p w"}});
    // The inputs cover both naming and quoting: pf.adapterId comes twice, one input has no name,
    // one uses single quotes, and pf.ok has an empty value.
    const std::vector<std::string> tags = {
        R"(<input type="text" name="pf.username" value=""/>)", R"(<input type="password" name="pf.pass"/>)",
        R"(<input type="hidden" name="pf.adapterId" value="form1"/>)", R"(<input type="checkbox" name="Username"/>)",
        R"(<input type="hidden" name="pf.ok" value=""/>)", R"(<input type="hidden" value="orphan"/>)",
        R"(<input name='single' value='quoted'/>)", R"(<input type="hidden" name="pf.adapterId" value="form2"/>)",
        R"(<input name="email" value="x"/>)"};
    // Name and email fields take UID, even where the page had the value "x", and the password
    // field takes PWD. The later pf.adapterId wins. The checkbox, the empty pf.ok, the nameless
    // input and the single-quoted one are left out.
    const std::map<std::string, std::string> expected = {
        {"pf.username", "u@example.com"}, {"pf.pass", "p w"}, {"pf.adapterId", "form2"}, {"email", "u@example.com"}};
    EXPECT_EQ(BuildPingFormParameters(tags, *settings), expected);
}

TEST(SamlPages, TheFormActionIsTheFirstRelativeOne) {
    // The absolute action is passed over and the first relative one is returned as it stands in
    // the page, with "&amp;" unchanged.
    EXPECT_EQ(ExtractFormAction(R"(<form action="https://other/x"></form><form action="/adfs/ls/a?b=1&amp;c=2">)"
                                R"(<form action="/second">)"),
              "/adfs/ls/a?b=1&amp;c=2");
    // A bare "/" does not count as an action, so with the absolute one passed over nothing is left
    // and the call throws.
    EXPECT_THROW(ExtractFormAction(R"(<form action="https://other/x"><form action="/">)"), std::runtime_error);
}

TEST(BrowserSaml, LineBreaksOfTheResponseGo) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Only the pair "\r\n" is removed; a lone "\r" or "\n" stays. In "\r\r\n\n", taking out the
    // inner pair brings another together, and that one must go too.
    const Case cases[] = {{"QUJD\r\nREVG\r\n", "QUJDREVG"}, {"a\nb\rc", "a\nb\rc"}, {"\r\r\n\n", ""}, {"", ""}};
    // Each case is copied because the function edits its argument in place.
    for (Case c : cases) {
        EraseLineFeeds(c.text);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(OktaFactors, TheMfaTypeNamesOneFactorWhateverItsLetterCase) {
    using Pair = std::pair<std::string, std::string>;
    // The pair holds the factor's type and its provider. The two one-time-code factors share a
    // type, so only the provider tells them apart.
    EXPECT_EQ(OktaMfaTypeToFactorProvider("OktaVerifyWithPush"), Pair("push", "OKTA"));
    EXPECT_EQ(OktaMfaTypeToFactorProvider("SMSAUTHENTICATION"), Pair("sms", "OKTA"));
    EXPECT_EQ(OktaMfaTypeToFactorProvider("googleauthenticator"), Pair("token:software:totp", "GOOGLE"));
    EXPECT_EQ(OktaMfaTypeToFactorProvider("oktaVerifyWithTotp"), Pair("token:software:totp", "OKTA"));
    // The whole name has to match: a trailing blank is enough to make a known type unsupported.
    for (const char* unsupported : {"", "yubikey", "oktaverifywithpush "}) {
        try {
            OktaMfaTypeToFactorProvider(unsupported);
            // Reached only when nothing was thrown; without it, a type that was wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << unsupported;
        } catch (const SqlException& error) {
            // The refused type follows the fixed text directly, so for the empty type the message
            // ends in "unsupported".
            EXPECT_EQ(std::string(error.what()), std::string("The provided MFA type is unsupported") + unsupported);
        }
    }
    EXPECT_TRUE(OktaEquals("waiting", "WAITING"));
    // A text that is merely the beginning of the other is not equal to it.
    EXPECT_FALSE(OktaEquals("WAITING", "WAITIN"));
}

}  // namespace
