/*
 * Checks the request signer with Google Test by signing whole requests, streamed parts and
 * ready-made canonical requests under fixed credentials and a fixed time. The outcome is compared
 * with literal texts or handed to Python programs that verify or recompute the signature. Small
 * helpers build the request and configuration, then write the signed result as JSON for the
 * checker scripts found under the source tree. Key id, secret, region, service and day are
 * repeated as literals in those JSON writers, in the inline scripts and in the expected texts, so
 * they have to change together. The tests share no mutable state.
 */
#include "runtime/wrapper/sigv4_signing.h"

#include "runtime/cal/ecc.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/testing/external_tools.h"
#include "runtime/testing/trace_capture.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/input_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

using namespace Zuro::Crt::Auth;
using Zuro::Crt::Http::HttpRequest;

// The time is fixed so that date texts and credential scopes can be literals. It falls on a whole
// second, which lets the event test add one millisecond without leaving the second or the day.
constexpr int64_t kSigningDateMillis = 1440938160000;  // 2015-08-30T12:36:00Z

// The environment variable wins, for builds whose compiled-in path does not lead to the sources.
// Otherwise three steps up from this file's path drop the file name, "wrapper" and "runtime",
// leaving the directory that holds "runtime".
std::string SourceRoot() {
    if (const char* root = std::getenv("LUMARA_SOURCE_DIR")) return root;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The headers are picked to exercise canonicalization: two spellings of one name with untidy
// spaces must merge into "x-custom:a,b c", the names are not added in sorted order, and User-Agent
// must stay out of the signed list. A body stream is set even when the text is empty.
std::shared_ptr<HttpRequest> MakeRequest(const std::string& pathAndQuery, const std::string& body) {
    auto request = std::make_shared<HttpRequest>();
    request->SetMethod("POST");
    request->SetPath(pathAndQuery);
    request->AddHeader("Host", "lumara.us-east-1.zuroapis.com");
    request->AddHeader("X-Custom", "a");
    request->AddHeader("x-custom", "  b   c ");
    request->AddHeader("User-Agent", "never-signed");
    request->AddHeader("content-type", "application/x-vlr-json-1.1");
    request->SetBody(std::make_shared<std::stringstream>(body));
    return request;
}

// Fields not set here keep their defaults, so a test gets header signing, double URI encoding,
// path normalization and a signed session token unless it changes them. The credentials list fills
// the first three members and leaves eccKeyPair null.
SigningConfig Config(SigningAlgorithm algorithm) {
    SigningConfig config;
    config.algorithm = algorithm;
    config.region = "us-east-1";
    config.service = "lumara";
    config.dateMillis = kSigningDateMillis;
    config.credentials = {"AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token"};
    return config;
}

// Makes a JSON string by escaping quotes and backslashes only, so a"b becomes "a\"b". Control
// characters pass through unescaped, and JSON does not allow them inside a string, so the texts
// given here must hold none.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The request as sent, in the form the independent checker reads.
std::string RequestJson(const HttpRequest& request, const std::string& body, const std::string& authorization) {
    // Called after the signing result was applied, so the path and the headers written here
    // already include what the signature added.
    const std::string target = request.GetPath().value_or("/");
    const std::size_t question = target.find('?');
    std::ostringstream json;
    const auto quoted = Quoted;
    // The key id, secret and service repeat those of Config; a difference would make the checker
    // derive another key or scope. The test for npos is needed because npos + 1 wraps to 0, and a
    // target without a query would then be written whole as its own query. The path needs no such
    // test, since substr(0, npos) is the whole target.
    json << "{\"method\":\"POST\",\"path\":" << quoted(target.substr(0, question))
         << ",\"query\":" << quoted(question == std::string::npos ? "" : target.substr(question + 1))
         << ",\"body\":" << quoted(body) << ",\"accessKeyId\":\"AKIDZUROKEY\","
         << "\"secretAccessKey\":\"LumaraSampleSecret/Zuro+Tokara+StrovaKey\",\"service\":\"lumara\","
         << "\"authorization\":" << quoted(authorization) << ",\"headers\":[";
    // Headers are written in request order as name and value pairs, not as an object, so the
    // repeated X-Custom header reaches the checker twice with its spaces intact.
    for (std::size_t i = 0; i < request.GetHeaderCount(); ++i) {
        const auto header = request.GetHeader(i);
        json << (i > 0 ? "," : "") << "[" << quoted(header->name) << "," << quoted(header->value) << "]";
    }
    json << "]}";
    return json.str();
}

// Signed with the key derived at each signing, or with the key pair that key-pair credentials carry (the
// secret then absent): the checker derives the key from the secret itself.
TEST(SigV4aSigning, AnIndependentImplementationVerifiesTheSignature) {
    // The single reference obtained here serves the key-pair case and is given back after the
    // loop. The configuration only borrows the pointer, so the pair must outlive each signing that
    // uses it.
    zuro_ecc_key_pair* keyPair = DeriveSigV4aKeyPair("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey");
    ASSERT_NE(keyPair, nullptr);
    const struct {
        const char* pathAndQuery;
        const char* body;
        bool withKeyPair;
    } cases[] = {
        {"/", "", false},
        {"/results/a%20b?b=2&a=%2F&a=1&flag", "{\"QueryString\":\"SELECT 1\"}", false},
        {"/results/a%20b?b=2", "{}", true},
    };
    for (const auto& c : cases) {
        auto request = MakeRequest(c.pathAndQuery, c.body);
        SigningConfig config = Config(SigningAlgorithm::SigV4Asymmetric);
        // With the secret cleared, the signer has nothing to derive a key from and must use the
        // pair. The checker still works from the secret, so its verdict also shows that the
        // derived pair and the secret stand for the same key.
        if (c.withKeyPair) {
            config.credentials.secretAccessKey.clear();
            config.credentials.eccKeyPair = keyPair;
        }
        SigningResult result;
        ASSERT_EQ(SignHttpRequest(*request, config, result), 0);
        // The checker judges the request as it would be sent, so the result has to be applied
        // before the JSON is written.
        ApplySigningResult(*request, result);
        std::string authorization;
        for (const auto& [name, value] : result.headers) {
            if (name == "Authorization") authorization = value;
        }
        // Searching with rfind from position 0 can match only at the start, so a result of 0 means
        // "begins with". The signature itself is left out because an ECDSA signature need not be
        // the same twice. The scope has no region here; the region travels in the signed
        // x-vlr-region-set header instead.
        EXPECT_EQ(authorization.rfind("ZURO4-ECDSA-P256-SHA256 Credential=AKIDZUROKEY/20150830/lumara/zuro4_request, "
                                      "SignedHeaders=content-type;host;x-custom;x-vlr-date;x-vlr-region-set;"
                                      "x-vlr-security-token, Signature=",
                                      0),
                  0U)
            << authorization;
        runtime_testing::TempDir directory;
        const std::string file = directory.WriteFile("request.json", RequestJson(*request, c.body, authorization));
        const auto verdict = runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + SourceRoot() +
                                                         "/runtime/wrapper/testing/verify_sigv4a.py " + file);
        // The whole output is compared, so a checker that fails to start or prints anything else
        // fails the case too. The canonical request is shown on failure because a mismatch usually
        // has to be traced there.
        EXPECT_EQ(verdict.output, "verified\n") << c.pathAndQuery << "\n" << result.canonicalRequest;
    }
    zuro_ecc_key_pair_release(keyPair);
}

// A streamed signature in the form the independent checker reads.
std::string StreamedJson(SigningAlgorithm algorithm, const char* type, int64_t dateMillis, const std::string& previous,
                         const std::string& payload, const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& signature) {
    std::string headerList;
    // Builds the inner part of a JSON array of pairs: (a, 1) and (b, 2) give ["a","1"],["b","2"].
    // The outer brackets are added below, so an empty list becomes a valid empty array.
    for (const auto& [name, value] : headers) {
        headerList += (headerList.empty() ? "[" : ",[") + Quoted(name) + "," + Quoted(value) + "]";
    }
    // The date is a parameter because the event test signs at two different times, while region,
    // service and credentials are the fixed ones of Config. The previous signature is written as
    // the signer received it, including any '*' padding.
    return "{\"algorithm\":\"" + std::string(algorithm == SigningAlgorithm::SigV4Asymmetric ? "ecdsa" : "hmac") +
           "\",\"type\":\"" + type + "\",\"dateMillis\":" + std::to_string(dateMillis) +
           ",\"region\":\"us-east-1\",\"service\":\"lumara\",\"accessKeyId\":\"AKIDZUROKEY\","
           "\"secretAccessKey\":\"LumaraSampleSecret/Zuro+Tokara+StrovaKey\",\"previous\":" +
           Quoted(previous) + ",\"payload\":" + Quoted(payload) + ",\"headers\":[" + headerList +
           "],\"signature\":" + Quoted(signature) + "}";
}

// The independent checker's verdict on each signature of the list, one line each.
std::string Verdicts(const std::vector<std::string>& signatures) {
    // The opening bracket comes with the first element, so the list must hold at least one
    // signature; with none, the text would be a lone closing bracket.
    std::string list;
    for (const auto& signature : signatures) list += (list.empty() ? "[" : ",") + signature;
    runtime_testing::TempDir directory;
    const std::string file = directory.WriteFile("signed.json", list + "]");
    return runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + SourceRoot() +
                                       "/runtime/wrapper/testing/verify_streaming.py " + file)
        .output;
}

// Wraps the text in a new in-memory stream at each call, so streams made for different chunks
// share no read position.
std::shared_ptr<Zuro::Crt::Io::InputStream> Payload(const std::string& text) {
    return std::make_shared<Zuro::Crt::Io::StdIOStreamInputStream>(std::make_shared<std::stringstream>(text), nullptr);
}

// A streamed body signed chunk by chunk, then its trailing headers, each signature chained from the one
// before; every signature is checked by an independent implementation from the values as sent.
TEST(StreamingSigning, ChunkAndTrailerSignaturesChainAndVerifyIndependently) {
    // The names are unsorted, and two differ only in case. The canonical block must sort them,
    // lower the case, trim the values and join the two checksum values with a comma in the order
    // given here.
    const std::vector<std::pair<std::string, std::string>> trailers = {
        {"X-Vlr-Checksum-Crc32", "  sOO8/Q== "}, {"Content-MD5", "x"}, {"x-vlr-checksum-crc32", "b"}};
    for (const auto algorithm : {SigningAlgorithm::SigV4, SigningAlgorithm::SigV4Asymmetric}) {
        const bool asymmetric = algorithm == SigningAlgorithm::SigV4Asymmetric;
        SigningConfig config = Config(algorithm);
        std::vector<std::string> signatures;
        // The chain starts from a fixed text in the place of the request's own signature. The same
        // seed serves both algorithms, since the signer and the checker only need to agree on it.
        std::string previous = "d164af5dd141b5613fb13072107f305577cc5c9fa84e3e85a6ed116a884eb619";
        // Covers a large chunk, a short one and the empty chunk that ends a body. The order
        // matters, because each signature feeds the next one.
        for (const std::string& chunk : {std::string(65536, 'a'), std::string("tail"), std::string()}) {
            config.signatureType = SignatureType::HttpRequestChunk;
            StreamingSignable signable;
            signable.previousSignature = previous;
            // For the final chunk the payload pointer stays null, which the signer must treat as
            // an empty body; the checker is given an empty text for the same chunk.
            if (!chunk.empty()) signable.payload = Payload(chunk);
            SigningResult result;
            ASSERT_EQ(SignStreamingPayload(signable, config, result), 0);
            EXPECT_TRUE(result.headers.empty() && result.params.empty());
            // An HMAC-SHA256 digest has 32 bytes, hence 64 hex digits. The asymmetric form must
            // have its fixed travelling length, padding included.
            EXPECT_EQ(result.signature.size(), asymmetric ? 144U : 64U) << result.signature;
            signatures.push_back(
                StreamedJson(algorithm, "chunk", kSigningDateMillis, previous, chunk, {}, result.signature));
            // The signature is carried on exactly as returned. In the asymmetric run it may end in
            // '*', so the next step also exercises the handling of padding.
            previous = result.signature;
        }
        config.signatureType = SignatureType::HttpRequestTrailingHeaders;
        StreamingSignable trailer;
        // The trailer chains from the signature of the empty final chunk, so it can be signed only
        // after all chunks.
        trailer.previousSignature = previous;
        trailer.headers = trailers;
        SigningResult result;
        ASSERT_EQ(SignStreamingPayload(trailer, config, result), 0);
        EXPECT_EQ(result.canonicalRequest, "content-md5:x\nx-vlr-checksum-crc32:sOO8/Q==,b\n");
        // The first line of the string to sign names the algorithm, with a suffix of its own for
        // trailers.
        EXPECT_EQ(result.stringToSign.substr(0, result.stringToSign.find('\n')),
                  asymmetric ? "ZURO4-ECDSA-P256-SHA256-TRAILER" : "ZURO4-HMAC-SHA256-TRAILER");
        // The checker receives the trailers as they were listed, not the canonical block, so its
        // verdict does not rest on the signer's own canonical text.
        signatures.push_back(
            StreamedJson(algorithm, "trailer", kSigningDateMillis, previous, "", trailers, result.signature));
        // Three chunks and one trailer make four verdict lines. Putting all links of the chain in
        // one list needs one checker run per algorithm.
        EXPECT_EQ(Verdicts(signatures), "verified\nverified\nverified\nverified\n")
            << (asymmetric ? "SigV4a" : "SigV4");
    }
}

TEST(StreamingSigning, EventSignaturesCoverTheirDate) {
    // Events are tried with the symmetric algorithm alone, as the asymmetric one refuses them.
    SigningConfig config = Config(SigningAlgorithm::SigV4);
    config.signatureType = SignatureType::HttpRequestEvent;
    StreamingSignable event;
    event.previousSignature = "d164af5dd141b5613fb13072107f305577cc5c9fa84e3e85a6ed116a884eb619";
    event.payload = Payload("event body");
    SigningResult result;
    ASSERT_EQ(SignStreamingPayload(event, config, result), 0);
    // One millisecond keeps the day, and with it the scope and the signing key, as well as the
    // second. The signatures can therefore differ only if the event's date enters with millisecond
    // precision.
    config.dateMillis += 1;
    SigningResult later;
    // The same payload stream is signed a second time. The second verdict below holds only if the
    // first signing left the stream readable from its start again.
    ASSERT_EQ(SignStreamingPayload(event, config, later), 0);
    EXPECT_NE(later.signature, result.signature) << "the same event a millisecond later signs differently";
    EXPECT_EQ(Verdicts({StreamedJson(SigningAlgorithm::SigV4, "event", kSigningDateMillis, event.previousSignature,
                                     "event body", {}, result.signature),
                        StreamedJson(SigningAlgorithm::SigV4, "event", kSigningDateMillis + 1, event.previousSignature,
                                     "event body", {}, later.signature)}),
              "verified\nverified\n");
}

TEST(StreamingSigning, PaddingIsIgnoredWhereASignatureChainsAndRefusals) {
    SigningConfig config = Config(SigningAlgorithm::SigV4);
    config.signatureType = SignatureType::HttpRequestChunk;
    StreamingSignable plain;
    plain.previousSignature = "abc123";
    StreamingSignable padded;
    // Six characters and 138 of padding make 144, the length of a padded asymmetric signature.
    padded.previousSignature = "abc123" + std::string(138, '*');
    SigningResult fromPlain;
    SigningResult fromPadded;
    ASSERT_EQ(SignStreamingPayload(plain, config, fromPlain), 0);
    ASSERT_EQ(SignStreamingPayload(padded, config, fromPadded), 0);
    // Equal results show that the padding is dropped before the previous signature enters the
    // string to sign. HMAC gives the same output for the same input, so a plain comparison is
    // enough.
    EXPECT_EQ(fromPlain.signature, fromPadded.signature);

    // Each row gives a reason to refuse. A previous signature made of padding alone counts as
    // missing, events have no asymmetric form, and a type that covers a whole request cannot sign
    // a streamed part.
    const struct {
        SigningAlgorithm algorithm;
        SignatureType type;
        const char* previous;
        int error;
    } refusals[] = {
        {SigningAlgorithm::SigV4, SignatureType::HttpRequestChunk, "", kSigningMissingPreviousSignature},
        {SigningAlgorithm::SigV4, SignatureType::HttpRequestTrailingHeaders, "***", kSigningMissingPreviousSignature},
        {SigningAlgorithm::SigV4Asymmetric, SignatureType::HttpRequestEvent, "abc", kSigningInvalidConfiguration},
        {SigningAlgorithm::SigV4, SignatureType::HttpRequestViaHeaders, "abc", kSigningUnsupportedSignatureType},
    };
    for (const auto& r : refusals) {
        SigningConfig refused = Config(r.algorithm);
        refused.signatureType = r.type;
        StreamingSignable signable;
        signable.previousSignature = r.previous;
        SigningResult result;
        EXPECT_EQ(SignStreamingPayload(signable, refused, result), r.error) << static_cast<int>(r.type);
        // A refusal must leave no signature behind that a caller could pick up despite the error
        // code.
        EXPECT_TRUE(result.signature.empty());
    }
    // The reverse of the last row above: a chunk type is refused by the entry that signs whole
    // requests.
    SigningConfig chunkOnRequest = Config(SigningAlgorithm::SigV4);
    chunkOnRequest.signatureType = SignatureType::HttpRequestChunk;
    SigningResult result;
    EXPECT_EQ(SignHttpRequest(*MakeRequest("/", ""), chunkOnRequest, result), kSigningUnsupportedSignatureType);
}

TEST(SigV4aSigning, KeysFollowTheKeyIdAndTheSecret) {
    // Deriving twice from the same inputs must give the same scalar, since a verifier repeats the
    // derivation by itself. Changing either the key id or the secret alone must give another one.
    // The size of 32 bytes is that of a P-256 scalar.
    const auto first = DeriveSigV4aPrivateKey("AKIDZUROKEY", "secret");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 32U);
    EXPECT_EQ(DeriveSigV4aPrivateKey("AKIDZUROKEY", "secret"), first);
    EXPECT_NE(DeriveSigV4aPrivateKey("AKIDOTHER", "secret"), first);
    EXPECT_NE(DeriveSigV4aPrivateKey("AKIDZUROKEY", "other"), first);
}

TEST(SigV4Signing, CanonicalRequestOfHeadersQueryAndPath) {
    // The path drops ".", resolves "b/.." and joins the double slash, giving /a/c/d%20e/. Double
    // encoding then turns the percent sign into %25, hence d%2520e. In the query, a=0 sorts before
    // a=1, and the bare b gains an equals sign.
    auto request = MakeRequest("/a/./b/../c//d%20e/?a=1&a=0&b", "");
    SigningConfig config = Config(SigningAlgorithm::SigV4);
    // Adds the payload hash as a signed header, so the hash appears twice in the expected text:
    // once as that header and once as the last line. For this empty body it is the SHA-256 of no
    // bytes.
    config.signedBodyInContentHashHeader = true;
    SigningResult result;
    ASSERT_EQ(SignHttpRequest(*request, config, result), 0);
    EXPECT_EQ(result.canonicalRequest,
              "POST\n/a/c/d%2520e/\na=0&a=1&b=\n"
              "content-type:application/x-vlr-json-1.1\nhost:lumara.us-east-1.zuroapis.com\nx-custom:a,b c\n"
              "x-vlr-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
              "x-vlr-date:20150830T123600Z\nx-vlr-security-token:session-token\n\n"
              "content-type;host;x-custom;x-vlr-content-sha256;x-vlr-date;x-vlr-security-token\n"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Only the first three lines are compared: algorithm, time and scope. The line after them is a
    // hash of the canonical request, whose text was compared in full above.
    EXPECT_EQ(
        result.stringToSign.rfind("ZURO4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/lumara/zuro4_request\n", 0),
        0U);
}

TEST(SigV4Signing, TheHmacSignatureMatchesPythonsOverTheSameStringToSign) {
    auto request = MakeRequest("/", "body");
    SigningResult result;
    ASSERT_EQ(SignHttpRequest(*request, Config(SigningAlgorithm::SigV4), result), 0);
    runtime_testing::TempDir directory;
    // Python starts from the signer's own string to sign, so this test covers the key derivation
    // and the final HMAC but not how that string was built.
    const std::string file = directory.WriteFile("sts.txt", result.stringToSign);
    // The key is a chain of HMACs: the prefixed secret keys the day, that digest keys the region,
    // then the service, then the fixed ending. The order is part of the scheme, and swapping two
    // steps gives another key.
    const std::string script =
        "import hmac,hashlib,sys\n"
        "k=b'ZURO4LumaraSampleSecret/Zuro+Tokara+StrovaKey'\n"
        "for p in [b'20150830',b'us-east-1',b'lumara',b'zuro4_request']: k=hmac.new(k,p,hashlib.sha256).digest()\n"
        "print(hmac.new(k,open(sys.argv[1],'rb').read(),hashlib.sha256).hexdigest())\n";
    const std::string scriptFile = directory.WriteFile("sign.py", script);
    // Python's print ends its line with a newline, so one is added to the expected signature.
    EXPECT_EQ(runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + scriptFile + " " + file).output,
              result.signature + "\n");
}

// A request that already carries what the signature adds is refused; the log names the header or
// parameter, never its value.
TEST(SigV4Signing, RefusedRequests) {
    // The spellings vary on purpose: names must match whatever their case, while the log repeats
    // the name as the request spelled it. The last row fails for another reason, a percent sign
    // not followed by two hex digits.
    const struct {
        SigningAlgorithm algorithm;
        const char* header;
        const char* pathAndQuery;
        int error;
        const char* logged;
    } cases[] = {
        {SigningAlgorithm::SigV4Asymmetric, "Authorization", "/", kSigningIllegalRequestHeader,
         "ZURO authorization header \"Authorization\" found in request while signing"},
        {SigningAlgorithm::SigV4, "x-VLR-date", "/", kSigningIllegalRequestHeader,
         "ZURO authorization header \"x-VLR-date\" found in request while signing"},
        {SigningAlgorithm::SigV4StrovaExpress, "x-vlr-strovasession-token", "/", kSigningIllegalRequestHeader,
         "ZURO authorization header \"x-vlr-strovasession-token\" for StrovaExpress found in request while signing"},
        {SigningAlgorithm::SigV4Asymmetric, "", "/?X-Vlr-Signature=x", kSigningIllegalRequestQueryParam,
         "ZURO authorization query param \"X-Vlr-Signature\" found in request while signing"},
        {SigningAlgorithm::SigV4Asymmetric, "", "/?a=%zz", ZURO_ERROR_MALFORMED_INPUT_STRING, ""},
    };
    for (const auto& c : cases) {
        auto request = MakeRequest(c.pathAndQuery, "");
        // The value is a marker that the test searches for in the log afterwards. Rows with an
        // empty header name test the query and add no header.
        if (*c.header) request->AddHeader(c.header, "the-value");
        SigningResult result;
        // The capture has to exist before the call, so that what the refusal logs ends up in it.
        runtime_testing::TraceCapture trace;
        EXPECT_EQ(SignHttpRequest(*request, Config(c.algorithm), result), c.error) << c.header << c.pathAndQuery;
        EXPECT_TRUE(result.headers.empty());
        EXPECT_NE(trace.Text().find(c.logged), std::string::npos) << trace.Text();
        EXPECT_EQ(trace.Text().find("the-value"), std::string::npos) << trace.Text();
    }
    // Only the express variant adds the express token header, so only it refuses one already there.
    auto request = MakeRequest("/", "");
    request->AddHeader("X-Vlr-Strovasession-Token", "x");
    SigningResult signedAnyway;
    EXPECT_EQ(SignHttpRequest(*request, Config(SigningAlgorithm::SigV4), signedAnyway), 0);

    const struct {
        SigningAlgorithm algorithm;
        SigningCredentials credentials;
    } unusable[] = {
        {SigningAlgorithm::SigV4, {"AKIDZUROKEY", "", "session-token"}},
        {SigningAlgorithm::SigV4, {"", "secret", "session-token"}},
        {SigningAlgorithm::SigV4Asymmetric, {"AKIDZUROKEY", "", "session-token"}},
        {SigningAlgorithm::SigV4StrovaExpress, {"AKIDZUROKEY", "secret", ""}},
    };
    for (const auto& u : unusable) {
        SigningConfig config = Config(u.algorithm);
        // Replaces the whole set, so nothing of Config's credentials remains. eccKeyPair is null
        // again, which leaves the asymmetric row only the key id and secret to work from.
        config.credentials = u.credentials;
        SigningResult result;
        EXPECT_EQ(SignHttpRequest(*MakeRequest("/", ""), config, result), kSigningInvalidCredentials)
            << SigningAlgorithmName(u.algorithm) << " " << u.credentials.accessKeyId;
    }
}

// A failure of the runtime below the signer reaches the caller with that failure's own code, never with a
// code the signing library registered for something else (such as a sigv4a signature found invalid).
TEST(SigV4Signing, FailuresBelowTheSignerKeepTheirOwnCodes) {
    SigningResult malformed;
    EXPECT_EQ(SignHttpRequest(*MakeRequest("/?a=%zz", ""), Config(SigningAlgorithm::SigV4), malformed),
              ZURO_ERROR_MALFORMED_INPUT_STRING);

    // A key pair holding only its public half cannot sign: the key operation's error is the answer.
    zuro_ecc_key_pair* derived = DeriveSigV4aKeyPair("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey");
    ASSERT_NE(derived, nullptr);
    // The coordinates are read from the pair only after this call has succeeded. They are needed
    // to build a second pair that knows the public point but not the private scalar.
    ASSERT_EQ(derived->vtable->derive_pub_key(derived), 0);
    const zuro_byte_cursor x = zuro_byte_cursor_from_buf(&derived->pub_x);
    const zuro_byte_cursor y = zuro_byte_cursor_from_buf(&derived->pub_y);
    zuro_ecc_key_pair* publicOnly =
        zuro_ecc_key_pair_default_new_from_public_key(zuro_default_allocator(), ZURO_CAL_ECDSA_P256, &x, &y);
    ASSERT_NE(publicOnly, nullptr);
    SigningConfig config = Config(SigningAlgorithm::SigV4Asymmetric);
    // Without the secret the signer cannot fall back to deriving a key, so the operation on the
    // public-only pair has to fail and its error has to surface.
    config.credentials.secretAccessKey.clear();
    config.credentials.eccKeyPair = publicOnly;
    SigningResult unsigned_;
    const int error = SignHttpRequest(*MakeRequest("/", ""), config, unsigned_);
    // This is the runtime's general code, not one of the signer's own. The two checks after it
    // make sure that the failed last step left neither a header nor a signature.
    EXPECT_EQ(error, ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(unsigned_.headers.empty());
    EXPECT_TRUE(unsigned_.signature.empty());
    // Both pairs were created by this test with one reference each, so each is released once,
    // after the last signing that borrows it.
    zuro_ecc_key_pair_release(publicOnly);
    zuro_ecc_key_pair_release(derived);
}

// The express variant signs as SigV4 does, its session token under its own name in the headers or the
// query, signed like any other.
TEST(SigV4Signing, TheExpressVariantCarriesTheSessionTokenUnderItsOwnName) {
    auto request = MakeRequest("/bucket/key", "");
    SigningConfig config = Config(SigningAlgorithm::SigV4StrovaExpress);
    SigningResult result;
    ASSERT_EQ(SignHttpRequest(*request, config, result), 0);
    // The newlines on both sides make sure that a complete header line matches, not a part of the
    // signed-header list.
    EXPECT_NE(result.canonicalRequest.find("\nx-vlr-strovasession-token:session-token\n"), std::string::npos)
        << result.canonicalRequest;
    EXPECT_EQ(result.canonicalRequest.find("x-vlr-security-token"), std::string::npos);
    EXPECT_EQ(result.stringToSign.rfind("ZURO4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/lumara/zuro4_request\n", 0),
              0U);
    // The header to send keeps its capitals, while the canonical request has the name in lower
    // case, so the two checks look for different spellings.
    const auto header = std::find_if(result.headers.begin(), result.headers.end(),
                                     [](const auto& h) { return h.first == "X-Vlr-Strovasession-Token"; });
    ASSERT_NE(header, result.headers.end());
    EXPECT_EQ(header->second, "session-token");
    // The same key and string to sign as SigV4's: only the token's name differs.
    SigningResult plain;
    // Signs an equal request as plain SigV4, to be turned into the express form by renaming alone.
    ASSERT_EQ(SignHttpRequest(*MakeRequest("/bucket/key", ""), Config(SigningAlgorithm::SigV4), plain), 0);
    std::string renamed = plain.canonicalRequest;
    // The name occurs twice, in the header line and in the signed-header list, so it is replaced
    // twice. Its length is 20 characters, and the new name does not contain the old one, so the
    // second search moves on to the list. Renaming is enough because both names sort after
    // x-vlr-date, the last of the other headers.
    renamed.replace(renamed.find("x-vlr-security-token"), 20, "x-vlr-strovasession-token");
    renamed.replace(renamed.find("x-vlr-security-token"), 20, "x-vlr-strovasession-token");
    EXPECT_EQ(renamed, result.canonicalRequest);

    config.signatureType = SignatureType::HttpRequestViaQueryParams;
    SigningResult presigned;
    ASSERT_EQ(SignHttpRequest(*MakeRequest("/bucket/key", ""), config, presigned), 0);
    // In the query the name keeps its capitals, and the leading "&" shows that the token follows
    // other parameters. The token has no characters that need escaping, so its encoded form below
    // equals the plain one.
    EXPECT_NE(presigned.canonicalRequest.find("&X-Vlr-Strovasession-Token=session-token"), std::string::npos)
        << presigned.canonicalRequest;
    EXPECT_NE(std::find(presigned.params.begin(), presigned.params.end(),
                        std::make_pair(std::string("X-Vlr-Strovasession-Token"), std::string("session-token"))),
              presigned.params.end());
}

// A caller's canonical request is signed unchanged: its second-to-last line is the signed-header list;
// Python computes the signature from the same text alone.
TEST(SigV4Signing, ACallersCanonicalRequestIsSignedAsItStands) {
    // The last line may be empty, as in the second row, whose text ends in a newline; the list is
    // then the line before that newline. With two lines the first one is taken, and a single line
    // gives an empty list but is still signed.
    const struct {
        const char* canonicalRequest;
        const char* signedHeaders;
    } cases[] = {
        {"GET\n/\n\nhost:example.com\n\nhost\nUNSIGNED-PAYLOAD", "host"},
        {"PUT\n/a\nx=1\nhost:h\nx-vlr-date:20150830T123600Z\n\nhost;x-vlr-date\n", "host;x-vlr-date"},
        {"one line only", ""},
        {"first\nlast", "first"},
    };
    runtime_testing::TempDir directory;
    // The script is written once and run for each row. It hashes the file's bytes and puts the
    // fixed time and scope before the hash, so it uses nothing that the signer built.
    const std::string script = directory.WriteFile(
        "sign.py",
        "import hmac,hashlib,sys\n"
        "canonical=open(sys.argv[1],'rb').read()\n"
        "sts=b'ZURO4-HMAC-SHA256\\n20150830T123600Z\\n20150830/us-east-1/lumara/zuro4_request\\n'+"
        "hashlib.sha256(canonical).hexdigest().encode()\n"
        "k=b'ZURO4LumaraSampleSecret/Zuro+Tokara+StrovaKey'\n"
        "for p in [b'20150830',b'us-east-1',b'lumara',b'zuro4_request']: k=hmac.new(k,p,hashlib.sha256).digest()\n"
        "print(hmac.new(k,sts,hashlib.sha256).hexdigest())\n");
    for (const auto& c : cases) {
        SigningConfig config = Config(SigningAlgorithm::SigV4);
        config.signatureType = SignatureType::CanonicalRequestViaHeaders;
        SigningResult result;
        ASSERT_EQ(SignCanonicalRequest(c.canonicalRequest, config, result), 0) << c.canonicalRequest;
        EXPECT_EQ(result.canonicalRequest, c.canonicalRequest);
        // The same file name is overwritten for each row, so the script must run before the next
        // row starts.
        const std::string file = directory.WriteFile("canonical.txt", c.canonicalRequest);
        EXPECT_EQ(runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + script + " " + file).output,
                  result.signature + "\n")
            << c.canonicalRequest;
        // The result carries one header and nothing else, as the date and the token are the
        // caller's concern when the canonical request is already built.
        ASSERT_EQ(result.headers.size(), 1U);
        EXPECT_EQ(result.headers[0].first, "Authorization");
        EXPECT_EQ(result.headers[0].second, "ZURO4-HMAC-SHA256 Credential=AKIDZUROKEY/20150830/us-east-1/lumara/"
                                            "zuro4_request, SignedHeaders=" +
                                                std::string(c.signedHeaders) + ", Signature=" + result.signature);
        EXPECT_TRUE(result.params.empty());

        config.signatureType = SignatureType::CanonicalRequestViaQueryParams;
        SigningResult asParameter;
        ASSERT_EQ(SignCanonicalRequest(c.canonicalRequest, config, asParameter), 0);
        EXPECT_TRUE(asParameter.headers.empty());
        // The value must equal the signature from the header run, so the chosen form decides only
        // where the signature goes, not what is signed.
        EXPECT_EQ(asParameter.params,
                  (std::vector<std::pair<std::string, std::string>>{{"X-Vlr-Signature", result.signature}}));
    }
    // Each signable is signed only with the signature types that read it.
    SigningConfig requestType = Config(SigningAlgorithm::SigV4);
    // One result object serves the remaining calls. Each call empties it first, so the header read
    // at the end belongs to the last signing.
    SigningResult result;
    EXPECT_EQ(SignCanonicalRequest("GET\n/", requestType, result), kSigningUnsupportedSignatureType);
    SigningConfig canonicalType = Config(SigningAlgorithm::SigV4);
    canonicalType.signatureType = SignatureType::CanonicalRequestViaHeaders;
    EXPECT_EQ(SignHttpRequest(*MakeRequest("/", ""), canonicalType, result), kSigningUnsupportedSignatureType);
    // Asymmetric: its own algorithm name and a scope without the region.
    SigningConfig asymmetric = Config(SigningAlgorithm::SigV4Asymmetric);
    asymmetric.signatureType = SignatureType::CanonicalRequestViaHeaders;
    ASSERT_EQ(SignCanonicalRequest(cases[0].canonicalRequest, asymmetric, result), 0);
    EXPECT_EQ(result.headers[0].second.rfind("ZURO4-ECDSA-P256-SHA256 Credential=AKIDZUROKEY/20150830/lumara/"
                                             "zuro4_request, SignedHeaders=host, Signature=",
                                             0),
              0U);
}

// Query signing: "X-Vlr-Expires" only for an expiration, a token left out of the signature with the flag
// that says so (still sent), and the parameters joined to whatever query the path has.
TEST(SigV4Signing, QuerySigningParametersJoinThePathsQuery) {
    // Each name is closed with a semicolon, so the joined text checks the order of the parameters
    // as well as their presence, and a search with the semicolon does not stop at a longer name.
    const auto paramNames = [](const SigningResult& result) {
        std::string names;
        for (const auto& [name, value] : result.params) names += name + ";";
        return names;
    };
    SigningConfig config = Config(SigningAlgorithm::SigV4);
    config.signatureType = SignatureType::HttpRequestViaQueryParams;
    SigningResult noExpiry;
    ASSERT_EQ(SignHttpRequest(*MakeRequest("/object", ""), config, noExpiry), 0);
    // The signature comes last because it covers the parameters before it, and it cannot be part
    // of what it signs.
    EXPECT_EQ(paramNames(noExpiry),
              "X-Vlr-Algorithm;X-Vlr-Credential;X-Vlr-Date;X-Vlr-SignedHeaders;X-Vlr-Security-Token;X-Vlr-Signature;");
    EXPECT_EQ(noExpiry.canonicalRequest.find("X-Vlr-Expires"), std::string::npos);
    EXPECT_NE(noExpiry.canonicalRequest.find("X-Vlr-Security-Token=session-token"), std::string::npos);

    // The token must still be sent but must vanish from the canonical request. The text being
    // signed changes with that, so the signature has to differ from the first one.
    config.omitSessionToken = true;
    SigningResult tokenUnsigned;
    ASSERT_EQ(SignHttpRequest(*MakeRequest("/object", ""), config, tokenUnsigned), 0);
    EXPECT_NE(paramNames(tokenUnsigned).find("X-Vlr-Security-Token;"), std::string::npos);
    EXPECT_EQ(tokenUnsigned.canonicalRequest.find("X-Vlr-Security-Token"), std::string::npos)
        << tokenUnsigned.canonicalRequest;
    EXPECT_NE(tokenUnsigned.signature, noExpiry.signature);

    // Covers no query, a bare question mark, one parameter, and a last parameter with an empty
    // value. Only the last two need a joining "&", since after a bare "?" it would leave an empty
    // parameter.
    const struct {
        const char* path;
        const char* start;  // what the applied path begins with
    } paths[] = {
        {"/p", "/p?X-Vlr-Algorithm="},
        {"/p?", "/p?X-Vlr-Algorithm="},
        {"/p?x=1", "/p?x=1&X-Vlr-Algorithm="},
        {"/p?x=1&y=", "/p?x=1&y=&X-Vlr-Algorithm="},
    };
    for (const auto& p : paths) {
        auto request = MakeRequest(p.path, "");
        SigningResult result;
        ASSERT_EQ(SignHttpRequest(*request, config, result), 0) << p.path;
        ApplySigningResult(*request, result);
        // The start is compared in full. The checks after it look at the whole path for a second
        // question mark or an empty parameter, which a wrong join would leave.
        const std::string applied = request->GetPath().value_or("");
        EXPECT_EQ(applied.rfind(p.start, 0), 0U) << applied;
        EXPECT_EQ(std::count(applied.begin(), applied.end(), '?'), 1) << applied;
        EXPECT_EQ(applied.find("&&"), std::string::npos) << applied;
        EXPECT_EQ(applied.find("?&"), std::string::npos) << applied;
    }
}

TEST(SigV4Signing, QuerySigningCarriesTheTokenWhichTheLogTextMasks) {
    auto request = MakeRequest("/object", "");
    SigningConfig config = Config(SigningAlgorithm::SigV4Asymmetric);
    config.signatureType = SignatureType::HttpRequestViaQueryParams;
    config.expirationInSeconds = 900;
    // The slash and the plus sign are escaped in a query, so the token's text in the canonical
    // request differs from its raw form.
    config.credentials.sessionToken = "token/with+signs";
    SigningResult result;
    ASSERT_EQ(SignHttpRequest(*request, config, result), 0);
    EXPECT_NE(result.canonicalRequest.find("X-Vlr-Security-Token=token%2Fwith%2Bsigns"), std::string::npos);
    EXPECT_NE(result.canonicalRequest.find("X-Vlr-Expires=900"), std::string::npos);
    // Asymmetric signing names the region in a parameter of its own, because its scope leaves the
    // region out.
    EXPECT_NE(result.canonicalRequest.find("X-Vlr-Region-Set=us-east-1"), std::string::npos);
    // The raw token is passed in, yet the request holds token%2Fwith%2Bsigns, so masking has to
    // recognize the encoded form as well. A search for the raw text alone would leave the token
    // readable in the log.
    const std::string logged = MaskSessionToken(result.canonicalRequest, config.credentials.sessionToken);
    EXPECT_EQ(logged.find("token%2Fwith"), std::string::npos);
    EXPECT_NE(logged.find("X-Vlr-Security-Token=*****"), std::string::npos);
    ApplySigningResult(*request, result);
    // The path had no query before, so the "&" shows that the signature was appended after the
    // other parameters.
    EXPECT_NE(request->GetPath()->find("&X-Vlr-Signature="), std::string::npos);
}

}  // namespace
