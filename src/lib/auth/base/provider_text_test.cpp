#include "src/lib/auth/base/provider_text.h"

#include "src/lib/connection_settings/connection_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A provider's text reaches a diagnostic on one line, within the size a diagnostic keeps, and whole characters.
TEST(ProviderText, IsOneLineOfAtMost512BytesCutBetweenCharacters) {
    const std::string sentence = "AADSTS50079: enrol in multi-factor authentication.";
    const std::string e_acute = "\xC3\xA9";
    const struct {
        const char* name;
        std::string said;
        std::string expected;
    } cases[] = {
        {"a sentence", sentence, sentence},
        {"line breaks and tabs", "first line\r\nsecond\tline\n", "first line  second line"},
        {"an escape sequence and DEL", "red\x1b[31m text\x7f!", "red [31m text !"},
        {"a NUL inside", std::string("before\0after", 12), "before after"},
        {"512 bytes", std::string(512, 'a'), std::string(512, 'a')},
        {"513 bytes", std::string(513, 'b'), std::string(512, 'b')},
        {"a long page", std::string(100000, 'c') + "\n", std::string(512, 'c')},
        // 511 bytes, then a two-byte character that the 512th byte would split.
        {"a character across the limit", std::string(511, 'd') + e_acute + "tail", std::string(511, 'd')},
        {"a character that ends at the limit", std::string(510, 'f') + e_acute + "tail",
         std::string(510, 'f') + e_acute},
        {"blanks at the end", "refused \r\n", "refused"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProviderTextForDiagnostic(c.said, ConnectionSecrets()), c.expected) << c.name;
    }
}

TEST(ProviderText, TheConnectionsSecretsAreMaskedInEveryFormAProviderQuotes) {
    ConnectionSettings settings;
    settings.Set("UID", "user@example.com");
    settings.Set("PWD", "azure pass+word 1");
    settings.Set("client_secret", "s3cr/et");
    settings.Set("SessionToken", "IQoTOKEN");
    settings.Set("web_identity_token", "eyJ.payload.sig");
    settings.Set("ProxyPWD", "proxy pass");
    const ConnectionSecrets secrets(settings);
    const struct {
        const char* name;
        std::string said;
        std::string expected;
    } cases[] = {
        {"the password as typed", "password 'azure pass+word 1' is not the one on record",
         "password '*****' is not the one on record"},
        {"percent-encoded", "got password=azure%20pass%2Bword%201&x", "got password=*****&x"},
        {"percent-encoded in lower case", "got azure%20pass%2bword%201", "got *****"},
        {"form-encoded", "body username=user%40example.com&password=azure+pass%2Bword+1&client_secret=s3cr%2Fet",
         "body username=user%40example.com&password=*****&client_secret=*****"},
        {"a token and a web identity token", "token IQoTOKEN or eyJ.payload.sig refused",
         "token ***** or ***** refused"},
        {"the proxy's password, twice", "proxy pass, proxy+pass", "*****, *****"},
        // The user's name is no secret: a provider naming the account it refused stays readable.
        {"the user's name", "user user@example.com is locked", "user user@example.com is locked"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProviderTextForDiagnostic(c.said, secrets), c.expected) << c.name;
    }
}

// A provider re-encodes what it quotes the way its own libraries do.
TEST(ProviderText, TheFormsOfOtherEncodersAreMaskedToo) {
    ConnectionSettings settings;
    settings.Set("PWD", "p*~'!()\xC3\xA9+%&=;w x");
    const ConnectionSecrets secrets(settings);
    const struct {
        const char* name;
        std::string said;
    } cases[] = {
        {"URLSearchParams and Java's URLEncoder", "p*%7E%27%21%28%29%C3%A9%2B%25%26%3D%3Bw+x"},
        {"encodeURIComponent", "p*~'!()%C3%A9%2B%25%26%3D%3Bw%20x"},
        {".NET, lower case", "p*%7e%27!()%c3%a9%2b%25%26%3d%3bw+x"},
        {"Latin-1", "p*%7E%27%21%28%29%E9%2B%25%26%3D%3Bw+x"},
        {"HTML", "p*~&#x27;!()\xC3\xA9+%&amp;=;w x"},
        {"XML", "p*~&apos;!()\xC3\xA9+%&amp;=;w x"},
        {"numeric references", "p&#42;~&#39;!()&#233;+&#x25;&#X26;=;w&#32;x"},
        {"JSON", "p*~'!()\\u00e9+%&=;w x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProviderTextForDiagnostic("password " + c.said + " refused", secrets), "password ***** refused")
            << c.name;
    }
}

// With PWD=e, masking every "e" of a provider's well-known sentence would spell the secret out where it
// stood: the provider's text is left out whole, and the message says so. A text without the short secret
// in any form is shown.
TEST(ProviderText, ATextHoldingASecretTooShortToMaskIsLeftOut) {
    const struct {
        const char* name;
        std::vector<std::string> secrets;
        std::string said;
        std::string shown;
    } cases[] = {
        {"one letter in a sentence",
         {"e"},
         "AADSTS50126: Error validating credentials due to invalid username or password.",
         kProviderTextLeftOut},
        {"three letters quoted", {"abc"}, "password 'abc' refused", kProviderTextLeftOut},
        {"three letters percent-encoded", {"a c"}, "password=a%20c refused", kProviderTextLeftOut},
        {"not in the text",
         {"xyz"},
         "AADSTS50126: Error validating credentials.",
         "AADSTS50126: Error validating credentials."},
        {"a longer secret beside it", {"e", "passphrase"}, "passphrase refused", kProviderTextLeftOut},
        // The "e"s of the longer secret are masked with it.
        {"only inside a longer secret", {"e", "passphrase"}, "bad passphrase", "bad *****"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProviderTextForDiagnostic(c.said, ConnectionSecrets(c.secrets)), c.shown) << c.name;
    }
    ConnectionSettings settings;
    settings.Set("PWD", "e");
    EXPECT_EQ(ProviderTextForDiagnostic("Error validating credentials", ConnectionSecrets(settings)),
              kProviderTextLeftOut);
}

TEST(ProviderText, ASecretIsMaskedBeforeTheCutSoNoPartOfItIsKept) {
    const std::string secret = "a-password-of-some-length";
    const std::string said = std::string(500, 'x') + secret;
    const std::string shown = ProviderTextForDiagnostic(said, ConnectionSecrets({secret}));
    EXPECT_EQ(shown, std::string(500, 'x') + "*****");
    EXPECT_EQ(shown.find("a-pass"), std::string::npos);
}

TEST(ProviderText, ASecretHoldingAnotherIsMaskedWhole) {
    const ConnectionSecrets secrets({"pass", "passphrase"});
    EXPECT_EQ(ProviderTextForDiagnostic("passphrase and pass", secrets), "***** and *****");
    EXPECT_EQ(ProviderTextForDiagnostic("nothing to mask", ConnectionSecrets()), "nothing to mask");
}

}  // namespace
