/*
 * Holds the direct PEM reading to OpenSSL's reader, on built texts and on the machine's own
 * certificate bundle. Helpers encode arbitrary bytes into blocks of a chosen line width and line
 * end, and some blocks are then damaged by one character. Each text goes through both readings,
 * whose results are compared whole.
 */
#include "compat/tls/pem_certificates.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A PEM block of `der` with lines of `width` base64 characters, ended by `newline`.
std::string Block(const std::string& der, std::size_t width = 64, const std::string& newline = "\n") {
    // Four characters for every three bytes begun: 1000 bytes give 4 * 334 = 1336. The terminating
    // NUL that EVP_EncodeBlock adds falls on the string's own terminator.
    std::string base64(4 * ((der.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), reinterpret_cast<const unsigned char*>(der.data()),
                    static_cast<int>(der.size()));
    std::string block = "-----BEGIN CERTIFICATE-----" + newline;
    for (std::size_t at = 0; at < base64.size(); at += width) block += base64.substr(at, width) + newline;
    return block + "-----END CERTIFICATE-----" + newline;
}

// Bytes standing for certificates: the readers only split and decode, so any bytes do, of every length
// modulo three (every padding).
std::string Bytes(std::size_t length, int seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 256);
    return bytes;
}

TEST(PemCertificates, TheDirectReadingAgreesWithOpenSslsReader) {
    // 1000, 1001 and 1002 bytes leave 1, 2 and 0 over a multiple of three, so their blocks end in
    // "==", "=" and no padding.
    const std::string a = Bytes(1000, 1);
    const std::string b = Bytes(1001, 2);
    const std::string c = Bytes(1002, 3);
    const std::string d = Bytes(48, 4);  // exactly one full line
    std::string midBlockPadding = Block(a);
    // Replacing a character keeps the line lengths intact, so the layout checks pass and the
    // base64 decoding has to refuse it.
    midBlockPadding.replace(midBlockPadding.find('\n') + 10, 1, "=");
    std::string shortLineInside = Block(a);
    // Erasing one character of the second line leaves 63, which is refused once another line
    // follows.
    shortLineInside.erase(shortLineInside.find('\n') + 1 + 64 + 1 + 10, 1);
    const struct {
        const char* what;
        std::string text;
        bool commonLayout;
    } cases[] = {
        {"a bundle with comments", "# authority a\n" + Block(a) + "\n# authority b\n" + Block(b) + Block(c) + Block(d),
         true},
        {"CRLF line ends", Block(a, 64, "\r\n") + Block(b, 64, "\r\n"), true},
        {"no newline after the last end", Block(c).substr(0, Block(c).size() - 1), true},
        {"lines of 76", Block(a, 76) + Block(b, 76), false},
        {"lines of 60", Block(a, 60), false},
        {"a short line inside a block", shortLineInside, false},
        {"an empty line inside a block", Block(a).insert(Block(a).find('\n') + 1, "\n"), false},
        {"padding inside a block", midBlockPadding, false},
        {"a marker outside the blocks", Block(a) + "-----BEGIN NOTHING\n", false},
        {"a key block", Block(a) + "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false},
        {"a block without its end", Block(a) + "-----BEGIN CERTIFICATE-----\nAAAA\n", false},
        {"no block", "just text\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto direct = compat::tls::CertificatesOfPemInCommonLayout(c.text);
        const auto openssl = compat::tls::CertificatesOfPemByOpenSsl(c.text);
        // A false commonLayout says only that the direct reading declines; whether OpenSSL's
        // reader accepts the text is not asserted.
        EXPECT_EQ(direct.has_value(), c.commonLayout);
        if (direct) {
            EXPECT_EQ(direct, openssl);
        }
        EXPECT_EQ(compat::tls::CertificatesOfPem(c.text), openssl);
    }
}

TEST(PemCertificates, TheSystemBundleIsReadDirectlyAndAlike) {
    std::ifstream in("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    if (!in) GTEST_SKIP() << "no system bundle";
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto direct = compat::tls::CertificatesOfPemInCommonLayout(text);
    // Checked first, since two empty results would compare equal below.
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct, compat::tls::CertificatesOfPemByOpenSsl(text));
}

}  // namespace
