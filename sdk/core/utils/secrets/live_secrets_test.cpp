#include "sdk/core/utils/secrets/live_secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Zuro::Utils::Secrets::AnyLive;
using Zuro::Utils::Secrets::kLeftOutForShortSecret;
using Zuro::Utils::Secrets::LiveSecret;
using Zuro::Utils::Secrets::Masked;
using Zuro::Utils::Secrets::MaskSecrets;
using Zuro::Utils::Secrets::SecretKind;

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

std::string Base64(std::string_view bytes, bool url) {
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0U);
        for (std::size_t i = 0; i < 4; ++i) {
            out += i <= count ? alphabet[group >> (18 - 6 * i) & 0x3F] : (url ? '\0' : '=');
        }
    }
    if (url) out.erase(out.find_last_not_of('\0') + 1);
    return out;
}

// HTML5's names for the characters the secrets here hold, as encoders that use names write them.
std::string Html5Named(std::string_view text) {
    static const std::map<uint32_t, std::string> kNames = {
        {'*', "&ast;"},     {'!', "&excl;"},   {'(', "&lpar;"},  {')', "&rpar;"},    {'+', "&plus;"},
        {'%', "&percnt;"},  {'=', "&equals;"}, {'/', "&sol;"},   {';', "&semi;"},    {'\'', "&apos;"},
        {'"', "&quot;"},    {'<', "&lt;"},     {'>', "&gt;"},    {'&', "&amp;"},     {'\\', "&bsol;"},
        {'.', "&period;"},  {'_', "&lowbar;"}, {':', "&colon;"}, {0xE9, "&eacute;"}, {0x20AC, "&euro;"},
        {0x1F511, "&#x1F511;"}};
    return Escaped(text, [](uint32_t p) {
        const auto found = kNames.find(p);
        return found == kNames.end() ? std::string() : found->second;
    });
}

// C and Python: each byte but ASCII letters and digits as \xHH.
std::string CEscaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (IsAlnum(c)) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

std::string QuotedPrintable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '=' || c >= 0x80) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "=%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Each UTF-8 byte read as its Latin-1 character, written again as UTF-8.
std::string ReadAsLatin1(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// é as e and its accent apart.
std::string Decomposed(std::string_view text) {
    std::string out(text);
    for (std::size_t at = out.find("\xC3\xA9"); at != std::string::npos; at = out.find("\xC3\xA9", at)) {
        out.replace(at, 2, "e\xCC\x81");
    }
    return out;
}

// The text with `wrap` between two characters, at `at` or the nearest character boundary before it.
std::string WrappedAt(std::string_view text, std::size_t at, std::string_view wrap) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return std::string(text.substr(0, at)) + std::string(wrap) + std::string(text.substr(at));
}

struct Encoder {
    const char* name;
    std::function<std::string(std::string_view)> encode;
    bool latin1_only = false;
    // What stands where the form stood: the mask, or the text around the secret with the mask in it.
    const char* shown = "*****";
};

// How a provider, its libraries or what stands between them and the log write a value.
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
        {"percent-encoded twice",
         [](std::string_view s) { return PercentEncoded(PercentEncoded(s, "-._~", true), "-._~", true); }},
        {"inside a URL that is a query value",
         [](std::string_view s) {
             return PercentEncoded("https://idp.example/cb?password=" + PercentEncoded(s, "-._~", true) + "&x=1",
                                   "-._~", true);
         },
         false, "https%3A%2F%2Fidp.example%2Fcb%3Fpassword%3D*****%26x%3D1"},
        {"HTML, &#x27;", [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Named(p, "&#x27;"); }); }},
        {"HTML, &#39;", [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Named(p, "&#39;"); }); }},
        {"XML, &apos;", [](std::string_view s) { return Escaped(s, [](uint32_t p) { return Named(p, "&apos;"); }); }},
        {"HTML5 named references", Html5Named},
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
        {"JSON inside JSON", [](std::string_view s) { return JsonEscaped(JsonEscaped(s, false), false); }},
        {"JavaScript, \\'",
         [](std::string_view s) {
             std::string json = JsonEscaped(s, false);
             for (std::size_t at = json.find('\''); at != std::string::npos; at = json.find('\'', at + 2)) {
                 json.insert(at, "\\");
             }
             return json;
         }},
        {"C and Python \\xHH", CEscaped},
        {"quoted-printable", QuotedPrintable},
        // Lines of quoted-printable end in a soft line break ("=" and a line break) every few characters.
        {"quoted-printable, soft line breaks",
         [](std::string_view s) {
             std::string out = QuotedPrintable(s);
             for (std::size_t at = 9; at < out.size(); at += 11) {
                 while (at > 0 && (out[at - 1] == '=' || (at > 1 && out[at - 2] == '='))) --at;  // never inside =XX
                 out.insert(at, "=\r\n");
             }
             return out;
         }},
        {"UTF-8 read as Latin-1", ReadAsLatin1},
        {"accents decomposed", Decomposed},
        {"base64", [](std::string_view s) { return Base64(s, false); }},
        {"base64url", [](std::string_view s) { return Base64(s, true); }},
        // Inside a longer encoded text, one and two bytes in: the first characters and the last hold bits of
        // the bytes around it.
        {"base64 of a text holding it, one byte in",
         [](std::string_view s) { return Base64("{" + std::string(s) + "}", false); }},
        {"base64url of a text holding it, two bytes in",
         [](std::string_view s) { return Base64("{\"" + std::string(s) + "\"}", true); }},
        // A library that wraps a long text: a line break and the next line's indent, between two characters.
        {"wrapped over two lines", [](std::string_view s) { return WrappedAt(s, s.size() / 2, "\n    "); }},
        {"wrapped, CR LF", [](std::string_view s) { return WrappedAt(s, 6, "\r\n\t"); }},
    };
    return encoders;
}

bool IsLatin1(std::string_view text) {
    for (uint32_t point : CodePoints(text)) {
        if (point > 0xFF) return false;
    }
    return true;
}

// Every kind of secret the masking keeps: a password with every sign the encoders disagree on, é and a blank;
// one with what markup and JSON escape and € (no Latin-1 form); one with a character beyond the first plane;
// a session token; a passphrase of words.
const std::vector<std::string>& Secrets() {
    static const std::vector<std::string> secrets = {
        "p*~'!()\xC3\xA9+%&=;w x",
        "a<b>\"c\"/d\\e \xE2\x82\xAC"
        "9",
        "\xF0\x9F\x94\x91key-1",
        "VG9rYXJhU2Vzc2lvbhAaDH7Q2lV5w4mKcQ8yNyKCAW1y6k0h/LumaraSampleKK+session/token=",
        "correct horse battery staple",
    };
    return secrets;
}

// Each secret in each form, in a sentence and twice: both places are masked while the secret lives, and
// nothing of the sentence around them is.
TEST(LiveSecrets, EveryFormOfEveryKindOfSecretIsMaskedWhileTheSecretLives) {
    for (const std::string& secret : Secrets()) {
        const LiveSecret guard(secret);
        for (const Encoder& encoder : Encoders()) {
            if (encoder.latin1_only && !IsLatin1(secret)) continue;
            const std::string quoted = encoder.encode(secret);
            const std::string masked = Masked("refused [" + quoted + "] twice: " + quoted + ".");
            // A base64 form inside a longer encoded text is masked as far as the secret decides it.
            if (std::string_view(encoder.name).find("holding it") != std::string_view::npos) {
                EXPECT_EQ(masked.find(quoted.substr(4, 4)), std::string::npos) << encoder.name << ": " << masked;
                EXPECT_NE(masked.find("*****"), std::string::npos) << encoder.name;
                continue;
            }
            EXPECT_EQ(masked, "refused [" + std::string(encoder.shown) + "] twice: " + encoder.shown + ".")
                << encoder.name << ": " << quoted;
        }
    }
    for (const std::string& secret : Secrets()) {
        EXPECT_EQ(Masked("after " + secret), "after " + secret) << "no longer live";
    }
}

std::string HexOfBytes(std::string_view bytes, bool upper, std::string_view between) {
    std::string out;
    for (unsigned char c : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", c);
        if (!out.empty()) out += between;
        out += digits;
    }
    return out;
}

// The UTF-16 code units of a UTF-8 text.
std::vector<uint16_t> Utf16Units(std::string_view text) {
    std::vector<uint16_t> units;
    for (uint32_t point : CodePoints(text)) {
        if (point < 0x10000) {
            units.push_back(static_cast<uint16_t>(point));
        } else {
            units.push_back(static_cast<uint16_t>(0xD800 + ((point - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

std::string Utf16Bytes(std::string_view text, bool big_endian) {
    std::string out;
    for (uint16_t unit : Utf16Units(text)) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    }
    return out;
}

// application/x-www-form-urlencoded, as an HTTP client writes a client's id and secret before it joins them
// for Basic authentication.
std::string FormEncoded(std::string_view text) {
    return PercentEncoded(text, "*-._", true, "+");
}

// Every ASCII sign, letter and digit as its full-width form (U+FF01 to U+FF5E), as East Asian input methods
// type them.
std::string FullWidth(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < '!' || c > '~') {
            out += static_cast<char>(c);
            continue;
        }
        const uint32_t point = 0xFF01 + (c - '!');
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

std::string AsciiCased(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Spellings of a secret that debugging dumps, Windows tools, mail and HTTP clients write, each of every
// character or byte.
const std::vector<Encoder>& DumpAndToolEncoders() {
    static const std::vector<Encoder> encoders = {
        {"hex, lower case", [](std::string_view s) { return HexOfBytes(s, false, ""); }},
        {"hex, upper case", [](std::string_view s) { return HexOfBytes(s, true, ""); }},
        {"hex, spaced", [](std::string_view s) { return HexOfBytes(s, false, " "); }},
        {"UTF-16LE bytes", [](std::string_view s) { return Utf16Bytes(s, false); }, true},
        {"UTF-16BE bytes", [](std::string_view s) { return Utf16Bytes(s, true); }, true},
        {"base64 of UTF-16LE", [](std::string_view s) { return Base64(Utf16Bytes(s, false), false); }},
        {"hex of UTF-16BE", [](std::string_view s) { return HexOfBytes(Utf16Bytes(s, true), true, ""); }},
        {"quoted-printable of every byte", [](std::string_view s) { return HexOfBytes(s, true, "=").insert(0, "="); }},
        {"decimal references without ';'",
         [](std::string_view s) { return Escaped(s, [](uint32_t p) { return "&#" + std::to_string(p); }); }},
        {"base64 of the form-encoded secret", [](std::string_view s) { return Base64(FormEncoded(s), false); }},
        {"base64 of the form-encoded secret after a client id, holding it",
         [](std::string_view s) { return Base64("client-7:" + FormEncoded(s), false); }},
        {"upper case", [](std::string_view s) { return AsciiCased(s, true); }},
        {"lower case", [](std::string_view s) { return AsciiCased(s, false); }},
        {"full-width", FullWidth},
        {"C escapes of every byte", [](std::string_view s) { return HexOfBytes(s, false, "\\x").insert(0, "\\x"); }},
        {"JSON escapes of every character",
         [](std::string_view s) {
             std::string out;
             for (uint16_t unit : Utf16Units(s)) {
                 char escape[8];
                 std::snprintf(escape, sizeof escape, "\\u%04X", unit);
                 out += escape;
             }
             return out;
         }},
    };
    return encoders;
}

// The same for the spellings of dumps and tools: raw UTF-16 bytes hold NULs, which a log keeps; what is
// compared is the text around them.
TEST(LiveSecrets, TheSpellingsOfDumpsAndToolsOfEveryKindOfSecretAreMasked) {
    for (const std::string& secret : Secrets()) {
        const LiveSecret guard(secret);
        for (const Encoder& encoder : DumpAndToolEncoders()) {
            if (encoder.latin1_only && !IsLatin1(secret)) continue;
            const std::string quoted = encoder.encode(secret);
            std::string masked = Masked("refused [" + quoted + "] twice: " + quoted + ".");
            masked.erase(std::remove(masked.begin(), masked.end(), '\0'), masked.end());
            if (std::string_view(encoder.name).find("holding it") != std::string_view::npos) {
                EXPECT_EQ(masked.find(quoted.substr(quoted.size() - 12, 8)), std::string::npos)
                    << encoder.name << ": " << masked;
                EXPECT_NE(masked.find("*****"), std::string::npos) << encoder.name;
                continue;
            }
            EXPECT_EQ(masked, "refused [*****] twice: *****.") << encoder.name << " of " << secret << ": " << quoted;
        }
    }
}

// A value that holds a stretch of a secret is no cut secret where ordinary text runs on around the stretch:
// a path through a folder whose name ends the password, a header whose name holds a word of a token.
TEST(LiveSecrets, AStretchContinuedByOrdinaryTextIsNoCutSecret) {
    const struct {
        const char* secret;
        const char* text;
        const char* shown;
    } cases[] = {
        {"h4rdpass11/projects", "TrustedCerts=/home/user/projects/ca.pem", "TrustedCerts=/home/user/projects/ca.pem"},
        {"instance-metadata-token", "x-zuro-kalder-metadata-token-ttl-seconds: 21600",
         "x-zuro-kalder-metadata-token-ttl-seconds: 21600"},
        {"mySecret=true&id=7", "GET /keys?withSecret=true HTTP/1.1", "GET /keys?withSecret=true HTTP/1.1"},
        {"Lumar/AKIDZUROKEY1234+q", "access key AKIDZUROKEY12345678 signed", "access key AKIDZUROKEY12345678 signed"},
        // Standing as a value, a stretch still stands for the secret.
        {"h4rdpass11/projects", "password '/projects' is too short", "password '*****' is too short"},
        {"mySecret=true&id=7", "field mySecret=tru cut", "field ***** cut"},
        {"Lumar/AKIDZUROKEY1234+q", "key=AKIDZUROKEY1234&x", "key=*****&x"},
    };
    for (const auto& c : cases) {
        const LiveSecret guard(c.secret);
        EXPECT_EQ(Masked(c.text), c.shown) << c.secret << " in " << c.text;
    }
}

// A stretch of a secret stands for it when it is long enough (a value cut short, each half of one split over
// lines apart, a stretch of one quoted inside other text): eight characters, and an eighth of a long secret;
// what is shorter is ordinary text and stays.
TEST(LiveSecrets, AStretchOfASecretLongEnoughStandsForIt) {
    const std::string token = "VG9rYXJhU2Vzc2lvbhAaDH7Q2lV5w4mKcQ8yNyKCAW1y6k0h/LumaraSampleKK";  // 63 characters
    std::string assertion;
    for (int i = 0; assertion.size() < 240; ++i) assertion += "PHNhbWw6QXNzZXJ0aW9u" + std::to_string(i);
    assertion.resize(240);
    const struct {
        std::string secret;
        std::string text;
        std::string shown;
    } cases[] = {
        {token, "permission denied: " + token.substr(0, 54) + "...", "permission denied: *****..."},
        {token, "[" + token.substr(20, 8) + "]", "[*****]"},
        {token, "[" + token.substr(20, 7) + "]", "[" + token.substr(20, 7) + "]"},
        {token, token.substr(0, 31) + "\n" + token.substr(31), "*****"},
        {token, "first line " + token.substr(0, 31) + "\nsecond " + token.substr(31) + " ends",
         "first line *****\nsecond ***** ends"},
        // Eight characters of it, then one that differs: ordinary text on both sides of it.
        {token, token.substr(0, 7) + "#" + token.substr(8, 7), token.substr(0, 7) + "#" + token.substr(8, 7)},
        // 240 characters: a stretch needs 30.
        {assertion, "<" + assertion.substr(100, 30) + ">", "<*****>"},
        {assertion, "<" + assertion.substr(100, 29) + ">", "<" + assertion.substr(100, 29) + ">"},
        // A secret shorter than eight characters counts whole only.
        {"ab%cd!9", "[ab%cd!]", "[ab%cd!]"},
        {"ab%cd!9", "[ab%25cd%219]", "[*****]"},
        // A stretch of words is ordinary text, even in a secret made of them; one with a digit, a sign or a
        // capital inside a word is not. A secret of words only counts whole.
        {"azure pass+word 1", "password 'azure' is not the one on record", "password 'azure' is not the one on record"},
        {"client secret/1", "AADSTS7000215: Invalid client secret provided.", "AADSTS7000215: Invalid client secret provided."},
        {"Password123!", "Invalid Password for Password123", "Invalid Password for *****"},
        {"correct horse battery", "Correct: correct horse battery", "Correct: *****"},
        {"correct horse battery", "the correct horse", "the correct horse"},
    };
    for (const auto& c : cases) {
        const LiveSecret guard(c.secret);
        EXPECT_EQ(Masked(c.text), c.shown) << c.text;
    }
}

// Only what stands for the secret is masked: a text that stops short of a stretch long enough, or differs
// from the secret every few characters, is left as it is.
TEST(LiveSecrets, WhatDoesNotStandForTheSecretIsLeftAlone) {
    const LiveSecret guard("p*~'!()\xC3\xA9+%&=;w x");
    const char* texts[] = {
        "p*~'!()",                                         // seven characters
        "p*~'!(X)\xC3\xA9+%&X;w x",                        // one that differs every few characters
        "p%2A%7E%27%21%28%29 and %28%29%C3%A9%2B%25%26",   // encoded: seven, and six (é is two, + a blank)
        "p*~&apos;!X)&eacute;+%&amp;X;w x",                // five, five and three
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
        // None inside another, none sharing a stretch long enough to stand for another.
        values.push_back("k" + std::to_string(i) + "." + std::string(i % 3 + 2, 'x'));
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
// leave the rest of the longer in the text. So with one that begins inside another and one held inside a
// longer one (beginning later, ending earlier): the mask ends where the longest ends.
TEST(LiveSecrets, TheLongestSpellingIsMaskedWhole) {
    const LiveSecret inner("pass");
    const LiveSecret outer("passphrase");
    EXPECT_EQ(Masked("passphrase, pass, pass%70hrase"), "*****, *****, *****");
    EXPECT_EQ(MaskSecrets("a passphrase!", {"a pass"}).text, "*****!") << "a secret begun inside another";
    const LiveSecret passcode("739251", SecretKind::kAsAWord);
    const LiveSecret around("pin 739251 then-the-rest");
    EXPECT_EQ(Masked("[pin 739251 then-the-rest]"), "[*****]") << "a secret held inside a longer one";
    EXPECT_EQ(Masked("[pin%20739251%20then-the-rest] 739251"), "[*****] *****");
}

// What stands right before or after a secret quoted as typed may read as the start of an escape with it ("="
// then a value beginning "3D", "%" then one beginning with two digits, a value ending in "=" at a line's end):
// the secret is masked all the same.
TEST(LiveSecrets, ASecretQuotedAsTypedNextToWhatReadsAsAnEscapeIsMasked) {
    const struct {
        const char* secret;
        const char* text;
        const char* shown;
    } cases[] = {
        {"3DES-key-7", "password=3DES-key-7&x=1", "password=*****&x=1"},
        {"41bc!de", "at 100%41bc!de", "at 100%*****"},
        {"uvw+xy==", "token uvw+xy==\nnext line", "token *****\nnext line"},
        {"amp;key-9", "a&amp;key-9", "a&*****"},
    };
    for (const auto& c : cases) {
        const LiveSecret guard(c.secret);
        EXPECT_EQ(Masked(c.text), c.shown) << c.text;
    }
}

// A passcode counts only as a word of its own: its digits inside a longer number (a time stamp, a request id)
// are no passcode.
TEST(LiveSecrets, ASecretHeldAsAWordIsMaskedOnlyWhereItIsOne) {
    const LiveSecret passcode("739251", SecretKind::kAsAWord);
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Invalid passcode 739251", "Invalid passcode *****"},
        {"{\"passCode\":\"739251\",\"stateToken\":\"x\"}", "{\"passCode\":\"*****\",\"stateToken\":\"x\"}"},
        {"passCode=739251&x=1", "passCode=*****&x=1"},
        {"code%20739251%2E", "code%20*****%2E"},
        {"at 2026-12-29T17:24:01.7392514Z", "at 2026-12-29T17:24:01.7392514Z"},
        {"request 17392510 and code739251", "request 17392510 and code739251"},
    };
    for (const auto& c : cases) EXPECT_EQ(Masked(c.text), c.shown) << c.text;
    const LiveSecret short_passcode("12", SecretKind::kAsAWord);
    EXPECT_EQ(Masked("retry in 12 seconds"), kLeftOutForShortSecret);
    EXPECT_EQ(Masked("request 4127"), "request 4127");
    EXPECT_FALSE(MaskSecrets("request 4127").short_secret_anywhere) << "only a word counts";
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
        {"e", "password=&#x65;&client_id=c", true},
        {"or", "invalid username or password.", true},
        {"or", "invalid username%20or%20password.", true},
        {"or", "for organisations", false},
        {"a b", "password='a+b'", true},
        {"\xC3\xA9", "\"password\": \"\\u00e9\"", true},
        {"\xC3\xA9", "password: e\xCC\x81.", true},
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
