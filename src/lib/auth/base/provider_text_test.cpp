#include "src/lib/auth/base/provider_text.h"

#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/testing/freed_heap_watch.h"
#include "src/lib/testing/heap_meter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Zuro::Utils::Secrets::LiveSecret;
using Zuro::Utils::Secrets::SecretKind;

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

// A token of `length` characters, a digit or a sign every few of them, none of its stretches repeated.
std::string LongToken(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string token;
    token.reserve(length);
    uint64_t state = 0x2545F4914F6CDD1DULL;
    while (token.size() < length) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        token += kAlphabet[state >> 58];
    }
    return token;
}

// A refusal of any length quoting a long secret: what the masking takes is of the order of the secret and of
// the part of the text kept, not of the text, and the secret quoted before the cut is masked all the same.
TEST(ProviderText, MaskingALongRefusalTakesMemoryOfTheOrderOfTheSecretAndThePartKept) {
    const std::string secret = LongToken(64 * 1024);
    const ConnectionSecrets secrets(std::vector<std::string>{secret});
    std::string said = "refused: " + secret + " ";
    said.resize(8 * 1024 * 1024, 'x');
    std::string shown;
    int64_t peak = 0;
    {
        const testing_support::HeapMeter meter;
        shown = ProviderTextForDiagnostic(said, secrets);
        peak = meter.PeakBytes();
    }
    EXPECT_EQ(shown.substr(0, 14), "refused: *****");
    EXPECT_EQ(shown.find(secret.substr(secret.size() - 8)), std::string::npos);
    EXPECT_LE(peak, static_cast<int64_t>(64 * secret.size())) << "bytes at the peak";

    // Masks shorten the text: what the diagnostic keeps comes from far past its size in what was said.
    std::string percent_encoded;
    for (const char c : secret) percent_encoded += c == '+' ? "%2B" : c == '/' ? "%2F" : std::string(1, c);
    EXPECT_EQ(
        ProviderTextForDiagnostic("The assertion " + secret + " (" + percent_encoded + ") is not trusted", secrets),
        "The assertion ***** (*****) is not trusted");
}

// What the masking makes of a secret (the secret read, its base64, hex and UTF-16 forms, a passcode's and a
// short secret's text inside a string that was moved) is wiped before its memory goes back to the allocator:
// held by several guards, masked in log lines and in a provider's text, moved as the list holding it grows,
// and let go. The watch looks for every spelling the masking makes; a moved short secret would leave all but
// its first character in the string it left, too short a run to count as the secret.
TEST(ProviderText, NoFreedBlockHoldsAnySpellingTheMaskingMadeOfASecret) {
    if (!testing_support::FreedHeapWatch::Available()) {
        GTEST_SKIP() << "the allocator reports no releases without AddressSanitizer";
    }
    const struct {
        std::string value;
        SecretKind kind;
    } secrets[] = {
        {"p4ss-w0rd/Long+Enough=2", SecretKind::kAnywhere},
        {"739251", SecretKind::kAsAWord},
        {"s3cr/et9", SecretKind::kAnywhere},
    };
    // Every text the scenario uses is made before the watch begins and goes after it ends: only what the
    // masking makes is freed while it watches.
    std::vector<std::string> lines;
    std::vector<std::string> values;
    for (const auto& secret : secrets) {
        lines.push_back("refused [" + secret.value + "] for " + secret.value);
        values.push_back(secret.value);
    }
    const std::string mask = "*****";
    const ConnectionSecrets connection(values);
    const auto scenario = [&] {
        std::vector<LiveSecret> held;
        for (const auto& secret : secrets) {
            held.emplace_back(secret.value, secret.kind);
            held.emplace_back(secret.value, secret.kind);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(Zuro::Utils::Secrets::Masked(lines[i]).find(values[i]), std::string::npos);
            EXPECT_NE(ProviderTextForDiagnostic(lines[i], connection).find(mask), std::string::npos);
        }
    };
    for (const auto& secret : secrets) {
        for (const std::string& watched : {secret.value, secret.value.substr(1)}) {
            testing_support::FreedHeapWatch watch(watched);
            scenario();
            EXPECT_EQ(watch.Hits(), 0) << "freed blocks holding " << watched << ":\n"
                                       << testing_support::DescribeFreedBlocks(watch.Blocks());
        }
    }
}

}  // namespace
