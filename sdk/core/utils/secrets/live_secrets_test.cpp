#include "sdk/core/utils/secrets/live_secrets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Zuro::Utils::Secrets::AnyLive;
using Zuro::Utils::Secrets::kLeftOutForShortSecret;
using Zuro::Utils::Secrets::LiveSecret;
using Zuro::Utils::Secrets::Masked;
using Zuro::Utils::Secrets::MaskSecrets;

// The encoders other libraries use, written here from their documented behaviour, so that the masking is
// tested against the forms a provider really sends back rather than against its own idea of them.

std::string Hex(unsigned char byte, bool upper) {
    char text[4];
    std::snprintf(text, sizeof text, upper ? "%%%02X" : "%%%02x", byte);
    return text;
}

bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Percent-encodes every byte but letters, digits and `kept`; a blank as `blank` when it is not empty.
std::string PercentEncoded(std::string_view text, std::string_view kept, bool upper, std::string_view blank = {}) {
    std::string out;
    for (unsigned char c : text) {
        if (c == ' ' && !blank.empty()) {
            out += blank;
        } else if (IsAlnum(c) || (c < 0x80 && kept.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += Hex(c, upper);
        }
    }
    return out;
}

// The code points of a UTF-8 text (the test's secrets are valid UTF-8).
std::vector<uint32_t> CodePoints(std::string_view text) {
    std::vector<uint32_t> points;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (text[at + i] & 0x3F);
        points.push_back(point);
        at += length;
    }
    return points;
}

std::string Latin1PercentEncoded(std::string_view text) {
    std::string out;
    for (uint32_t point : CodePoints(text)) {
        if (point < 0x80 && (IsAlnum(static_cast<unsigned char>(point)) ||
                             std::string_view(".-*_").find(static_cast<char>(point)) != std::string_view::npos)) {
            out += static_cast<char>(point);
        } else if (point == ' ') {
            out += '+';
        } else {
            out += Hex(static_cast<unsigned char>(point), true);
        }
    }
    return out;
}

// Each character `escaped` picks is written as `reference` gives it.
std::string Escaped(std::string_view text, const std::function<std::string(uint32_t)>& reference) {
    std::string out;
    std::size_t at = 0;
    for (uint32_t point : CodePoints(text)) {
        const std::size_t length = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        const std::string written = reference(point);
        out += written.empty() ? std::string(text.substr(at, length)) : written;
        at += length;
    }
    return out;
}

std::string Named(uint32_t point, std::string_view apostrophe) {
    switch (point) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return std::string(apostrophe);
        default: return "";
    }
}

std::string Numeric(uint32_t point, const char* format) {
    if (point < 0x80 && IsAlnum(static_cast<unsigned char>(point))) return "";
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(point));
    return text;
}

std::string JsonEscaped(std::string_view text, bool slash) {
    return Escaped(text, [slash](uint32_t point) -> std::string {
        if (point == '"') return "\\\"";
        if (point == '\\') return "\\\\";
        if (point == '/' && slash) return "\\/";
        if (point < 0x80) return "";
        char unit[16];
        if (point < 0x10000) {
            std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(point));
            return unit;
        }
        const uint32_t offset = point - 0x10000;
        std::snprintf(unit, sizeof unit, "\\u%04X\\u%04X", 0xD800 + (offset >> 10), 0xDC00 + (offset & 0x3FF));
        return unit;
    });
}

struct Encoder {
    const char* name;
    std::function<std::string(std::string_view)> encode;
    bool latin1_only = false;
};

const std::vector<Encoder>& Encoders() {
    static const std::vector<Encoder> encoders = {
        {"as typed", [](std::string_view s) { return std::string(s); }},
        {"RFC 3986, upper case", [](std::string_view s) { return PercentEncoded(s, "-._~", true); }},
        {"RFC 3986, lower case", [](std::string_view s) { return PercentEncoded(s, "-._~", false); }},
        {"form with +", [](std::string_view s) { return PercentEncoded(s, "-._~", true, "+"); }},
        // URLSearchParams and Java's URLEncoder: '*' kept, '~' encoded, '+' for a blank.
        {"URLSearchParams", [](std::string_view s) { return PercentEncoded(s, "*-._", true, "+"); }},
        {"encodeURIComponent", [](std::string_view s) { return PercentEncoded(s, "-_.!~*'()", true); }},
        {".NET UrlEncode", [](std::string_view s) { return PercentEncoded(s, "-_.!*()", false, "+"); }},
        {"Latin-1 URLEncoder", [](std::string_view s) { return Latin1PercentEncoded(s); }, true},
        {"HTML, &#x27;", [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Named(p, "&#x27;"); }); }},
        {"HTML, &#39;", [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Named(p, "&#39;"); }); }},
        {"XML, &apos;", [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Named(p, "&apos;"); }); }},
        {"decimal references",
         [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Numeric(p, "&#%u;"); }); }},
        {"decimal references, leading zeros",
         [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Numeric(p, "&#%03u;"); }); }},
        {"hexadecimal references",
         [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Numeric(p, "&#x%x;"); }); }},
        {"hexadecimal references, upper case",
         [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Numeric(p, "&#X%X;"); }); }},
        {"decimal references inside XML",
         [](std::string_view s) {
             const std::string html = Escaped(s, [](uint32_t p) { return Numeric(p, "&#%u;"); });
             return Escaped(html, [](uint32_t p) { return Named(p, "&apos;"); });
         }},
        {"JSON", [](std::string_view s) { return JsonEscaped(s, false); }},
        {"JSON, slash escaped", [](std::string_view s) { return JsonEscaped(s, true); }},
    };
    return encoders;
}

bool IsLatin1(std::string_view text) {
    for (uint32_t point : CodePoints(text)) {
        if (point > 0xFF) return false;
    }
    return true;
}

const std::vector<std::string>& Secrets() {
    static const std::vector<std::string> secrets = {
        "p*~'!()\xC3\xA9+%&=;w x",  // every sign the encoders disagree on, é and a blank
        "a<b>\"c\"/d\\e \xE2\x82\xAC"
        "9",                      // what markup and JSON escape, and € (no Latin-1 form)
        "\xF0\x9F\x94\x91key-1",  // a character beyond the first plane
    };
    return secrets;
}

TEST(LiveSecrets, EveryFormOfEveryEncoderIsMaskedWhileTheSecretLives) {
    for (const std::string& secret : Secrets()) {
        const LiveSecret guard(secret);
        for (const Encoder& encoder : Encoders()) {
            if (encoder.latin1_only && !IsLatin1(secret)) continue;
            const std::string quoted = encoder.encode(secret);
            EXPECT_EQ(Masked("refused [" + quoted + "] twice: " + quoted), "refused [*****] twice: *****")
                << encoder.name << ": " << quoted;
        }
    }
    for (const std::string& secret : Secrets()) {
        EXPECT_EQ(Masked("after " + secret), "after " + secret) << "no longer live";
    }
}

// Only what spells the whole secret is masked: a text that stops short of it, or differs in one character,
// is left as it is.
TEST(LiveSecrets, WhatDoesNotSpellTheWholeSecretIsLeftAlone) {
    const LiveSecret guard("p*~'!()\xC3\xA9+%&=;w x");
    const char* texts[] = {
        "p*~'!()\xC3\xA9+%&=;w",               // a character short
        "p*~'!()e+%&=;w x",                    // e for é
        "p%2A%7E%27%21%28%29%C3%A9%2B%25&=;",  // encoded, cut
        "p*~'!()&eacute;+%&=;w x",             // a reference no library writes for é in these forms
        "p*~'!()%E9%2B%25%26%3D%3Bw%20y",      // the last letter differs
    };
    for (const char* text : texts) EXPECT_EQ(Masked(text), text);
}

TEST(LiveSecrets, ASecretStaysMaskedUntilItsLastGuardGoes) {
    const std::string secret = "held-twice-9";
    EXPECT_FALSE(AnyLive());
    {
        LiveSecret first(secret);
        {
            const LiveSecret second(secret);
            LiveSecret moved(std::move(first));
            EXPECT_EQ(Masked(secret), "*****");
        }
        EXPECT_EQ(Masked(secret), secret) << "the moved-from guard holds nothing";
        EXPECT_FALSE(AnyLive());
        first = LiveSecret(secret);
        EXPECT_EQ(Masked(secret), "*****");
    }
    EXPECT_FALSE(AnyLive());
    EXPECT_EQ(Masked(secret), secret);
}

// Many secrets live at once, released in an order unlike the one they came in: each is masked exactly while
// it is held, whatever was added or taken away around it.
TEST(LiveSecrets, EachOfManySecretsIsMaskedExactlyWhileHeld) {
    constexpr std::size_t kCount = 20;
    std::vector<std::string> values;
    std::vector<LiveSecret> held;
    for (std::size_t i = 0; i < kCount; ++i) {
        values.push_back("k" + std::to_string(i) + "." + std::string(i % 7 + 3, 'x'));  // none inside another
        held.emplace_back(values.back());
    }
    std::vector<bool> released(kCount, false);
    for (std::size_t step = 0; step < kCount; ++step) {
        const std::size_t index = step * 7 % kCount;  // 7 and 20 share no factor: each index once
        held[index] = LiveSecret();
        released[index] = true;
        for (std::size_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(Masked("[" + values[i] + "]"), released[i] ? "[" + values[i] + "]" : std::string("[*****]"))
                << "after releasing " << step + 1;
        }
    }
    EXPECT_FALSE(AnyLive());
}

// Of two live secrets, one inside the other, the longer is masked whole: masking the shorter first would
// leave the rest of the longer in the text.
TEST(LiveSecrets, TheLongestSpellingIsMaskedWhole) {
    const LiveSecret inner("pass");
    const LiveSecret outer("passphrase");
    EXPECT_EQ(Masked("passphrase, pass, pass%70hrase"), "*****, *****, *****");
    EXPECT_EQ(MaskSecrets("a passphrase!", {"a pass"}).text, "*****!") << "a secret begun inside another";
}

// A secret of one to three characters is never masked where it stands: the masks would spell it. A text
// in which it stands alone, in any form, is left out; one that holds it only inside longer words stays.
TEST(LiveSecrets, ATextWithASecretTooShortToMaskStandingAloneIsLeftOut) {
    const struct {
        const char* secret;
        const char* text;
        bool left_out;
    } cases[] = {
        {"e", "Error validating credentials due to invalid username or password.", false},
        {"e", "AADSTS50126: the password e is not valid", true},
        {"e", "password=e&client_id=c", true},
        {"e", "password=%65&client_id=c", true},
        {"or", "invalid username or password.", true},
        {"or", "invalid username%20or%20password.", true},
        {"or", "for organisations", false},
        {"a b", "password='a+b'", true},
        {"\xC3\xA9", "\"password\": \"\\u00e9\"", true},
        {"7", "HTTP/1.1 400 in 7 ms", true},
        {"7", "HTTP/1.1 400 in 17 ms", false},
    };
    for (const auto& c : cases) {
        const LiveSecret guard(c.secret);
        EXPECT_EQ(Masked(c.text), c.left_out ? std::string(kLeftOutForShortSecret) : std::string(c.text))
            << c.secret << " in " << c.text;
        EXPECT_TRUE(MaskSecrets(c.text).short_secret_anywhere) << c.text;
    }
    // Four characters are masked like any secret.
    const LiveSecret four("e4x!");
    EXPECT_EQ(Masked("password e4x! is wrong"), "password ***** is wrong");
}

}  // namespace
