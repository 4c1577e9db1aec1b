// Fuzz target for Signature Version 4 canonicalisation, in both signers: the SDK's (the request's path, query
// and header lines, the canonical header block, the whole signature) and the runtime's (header and query
// signing of the same request). The first input byte chooses double encoding of the path and the runtime's
// path normalising; the rest holds the request target (path and query), then header names and values in turn,
// separated by NUL bytes. The SDK's header block built straight from the headers must equal the one built from
// their canonical copy, as the signer promises.
#include "fuzz/require.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/sigv4_signing.h"
#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/date/date_time.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace Zuro;

const bool kCryptoStarted = [] {
    Utils::Crypto::InitCrypto();
    return true;
}();

constexpr char kHost[] = "https://lumara.us-east-1.zuroapis.com";

std::vector<std::string> Fields(std::string_view text) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\0', start);
        fields.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

void SignBySdk(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers,
               bool escapePath) {
    const std::size_t question = target.find('?');
    Http::Standard::StandardHttpRequest request(
        Http::URI(kHost + target.substr(question == std::string::npos ? target.size() : question)),
        Http::HttpMethod::HTTP_POST);
    request.GetUri().SetPath(target.substr(0, question));
    request.SetSigningTime(Utils::DateTime("20260115T123456Z", Utils::DateFormat::ISO_8601_BASIC));
    Http::HeaderValueCollection collection;
    for (const auto& [name, value] : headers) {
        request.SetHeaderValue(name, value);
        collection.emplace(name, value);
    }
    (void)Client::SigV4::CanonicalizeRequestSigningString(request, escapePath);

    Client::ZUROAuthV4Signer signer(std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials(
                                        "AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "token")),
                                    "lumara", "us-east-1");
    const auto shouldSign = [&signer](const std::string& name) { return signer.ShouldSignHeader(name); };
    Client::SigV4::CanonicalHeaders fromCopy;
    for (const auto& [name, value] : Client::SigV4::CanonicalizeHeaders(collection)) {
        if (!shouldSign(name)) continue;
        fromCopy.block += name + ":" + value + "\n";
        fromCopy.signedHeaders += (fromCopy.signedHeaders.empty() ? "" : ";") + name;
    }
    const Client::SigV4::CanonicalHeaders direct = Client::SigV4::BuildCanonicalHeaders(collection, shouldSign);
    Require(direct.block == fromCopy.block && direct.signedHeaders == fromCopy.signedHeaders);

    request.AddContentBody(std::make_shared<std::stringstream>("{}"));
    (void)signer.SignRequest(request);
}

void SignByRuntime(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers,
                   bool doubleEncode, bool normalizePath) {
    Crt::Http::HttpRequest request;
    request.SetMethod("POST");
    if (!request.SetPath(target)) return;
    for (const auto& [name, value] : headers) request.AddHeader(name, value);
    request.SetBody(std::make_shared<std::stringstream>("{}"));
    for (const Crt::Auth::SignatureType type :
         {Crt::Auth::SignatureType::HttpRequestViaHeaders, Crt::Auth::SignatureType::HttpRequestViaQueryParams}) {
        Crt::Auth::SigningConfig config;
        config.signatureType = type;
        config.region = "us-east-1";
        config.service = "lumara";
        config.dateMillis = 1768480496000;
        config.useDoubleUriEncode = doubleEncode;
        config.shouldNormalizeUriPath = normalizePath;
        config.expirationInSeconds = type == Crt::Auth::SignatureType::HttpRequestViaQueryParams ? 300 : 0;
        config.credentials = {"AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "token"};
        Crt::Auth::SigningResult result;
        if (Crt::Auth::SignHttpRequest(request, config, result) == 0) {
            Require(!result.signature.empty());
        }
    }
}

// An HTTP token (RFC 9110): letters, digits and !#$%&'*+-.^_`|~.
bool IsToken(const std::string& text) {
    constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    if (text.empty()) return false;
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && kMarks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    std::vector<std::string> fields = Fields(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::string target = fields[0];
    if (target.empty() || target[0] != '/') target.insert(0, 1, '/');
    std::vector<std::pair<std::string, std::string>> headers;
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
        // Header names come from the code, never from outside: they are HTTP tokens, nothing else.
        if (!IsToken(fields[i])) continue;
        headers.emplace_back(fields[i], fields[i + 1]);
    }
    SignBySdk(target, headers, (control & 1) != 0);
    SignByRuntime(target, headers, (control & 1) != 0, (control & 2) != 0);
    return 0;
}
