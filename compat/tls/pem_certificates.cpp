/*
 * Splits PEM text into the DER bytes of its certificates, first with a strict line scanner, then
 * with OpenSSL's reader when the scanner gives nothing. A nullopt from the scanner means only that
 * it declines the text: the fallback rereads it from the start, and its nullopt is the final
 * answer. Neither reading parses the DER it returns.
 */
#include "compat/tls/pem_certificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <array>
#include <cstring>
#include <memory>

namespace compat::tls {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
constexpr std::size_t kLineLength = 64;

// A character's six-bit value, or -1 outside the alphabet. '=' stays at -1, which is how padding
// in a wrong place gets refused.
constexpr std::array<signed char, 256> kBase64Values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return values;
}();

// The bytes of a block's base64 text (its lines joined); nothing unless it is whole groups of four with
// padding only at its end.
std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    // Each group of four gives three bytes, less one per padding character: 8 characters ending in
    // "==" give 8 / 4 * 3 - 2 = 4 bytes.
    std::string bytes(text.size() / 4 * 3 - padding, '\0');
    char* out = bytes.data();
    const auto value = [&text](std::size_t at) { return kBase64Values[static_cast<unsigned char>(text[at])]; };
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const int a = value(at);
        const int b = value(at + 1);
        const int c = last && padding == 2 ? 0 : value(at + 2);
        const int d = last && padding >= 1 ? 0 : value(at + 3);
        // One -1 makes the whole OR negative, so a single test covers all four, and no negative
        // value reaches the shifts below.
        if ((a | b | c | d) < 0) return std::nullopt;
        const unsigned int group = static_cast<unsigned int>(a << 18 | b << 12 | c << 6 | d);
        *out++ = static_cast<char>(group >> 16);
        if (last && padding == 2) break;
        *out++ = static_cast<char>(group >> 8);
        if (last && padding == 1) break;
        *out++ = static_cast<char>(group);
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<std::string>> CertificatesOfPemInCommonLayout(std::string_view text) {
    std::vector<std::string> certificates;
    std::string base64;
    bool inBlock = false;
    bool lastLineSeen = false;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // On a last line without a newline, npos + 1 would wrap to 0 and remove nothing, so the
        // rest of the text is dropped explicitly.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!inBlock) {
            if (line == kBegin) {
                inBlock = true;
                lastLineSeen = false;
                base64.clear();
            } else if (line.find("-----") != std::string_view::npos) {
                // Dashes in a line that is not exactly the begin marker, such as another kind of
                // block or a marker with trailing spaces, leave the text to OpenSSL's reader.
                return std::nullopt;
            }
            continue;
        }
        if (line == kEnd) {
            std::optional<std::string> der = DecodeBase64(base64);
            if (!der) return std::nullopt;
            certificates.push_back(std::move(*der));
            inBlock = false;
            continue;
        }
        // Full lines, then at most one shorter line before the end.
        if (lastLineSeen || line.empty() || line.size() > kLineLength) return std::nullopt;
        // A block of 1336 characters passes as 20 full lines and one of 56; in lines of 60, the
        // first counts as the shorter last one and the second is refused.
        lastLineSeen = line.size() < kLineLength;
        base64.append(line);
    }
    if (inBlock || certificates.empty()) return std::nullopt;
    return certificates;
}

std::optional<std::vector<std::string>> CertificatesOfPemByOpenSsl(std::string_view text) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                  BIO_free);
    if (bio == nullptr) return std::nullopt;
    std::vector<std::string> certificates;
    // The mark lets this reading's errors be dropped while those queued before the call stay.
    ERR_set_mark();
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
        const bool plainCertificate = std::strcmp(name, PEM_STRING_X509) == 0 && header[0] == '\0';
        if (plainCertificate) {
            certificates.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (!plainCertificate) {
            ERR_pop_to_mark();
            return std::nullopt;
        }
    }
    // The reader ends a text that is whole by finding no further block.
    const bool ended = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
    // Popped only after the reason is read, as the pop removes that very error from the queue.
    ERR_pop_to_mark();
    if (!ended || certificates.empty()) return std::nullopt;
    return certificates;
}

std::optional<std::vector<std::string>> CertificatesOfPem(std::string_view text) {
    if (std::optional<std::vector<std::string>> certificates = CertificatesOfPemInCommonLayout(text))
        return certificates;
    return CertificatesOfPemByOpenSsl(text);
}

}  // namespace compat::tls
