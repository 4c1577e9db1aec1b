#include "runtime/wrapper/sigv4_signing.h"

#include "runtime/testing/external_tools.h"
#include "runtime/wrapper/http_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

using namespace Zuro::Crt::Auth;
using Zuro::Crt::Http::HttpRequest;

constexpr int64_t kDateMillis = 1440938160000;  // 2015-08-30T12:36:00Z

std::string SourceRoot() {
    if (const char* root = std::getenv("LUMARA_SOURCE_DIR")) return root;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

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

SigningConfig Config(SigningAlgorithm algorithm) {
    SigningConfig config;
    config.algorithm = algorithm;
    config.region = "us-east-1";
    config.service = "lumara";
    config.dateMillis = kDateMillis;
    config.credentials = {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "session-token"};
    return config;
}

// The request as sent, in the form the independent checker reads.
std::string RequestJson(const HttpRequest& request, const std::string& body, const std::string& authorization) {
    const std::string target = request.GetPath().value_or("/");
    const std::size_t question = target.find('?');
    std::ostringstream json;
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    json << "{\"method\":\"POST\",\"path\":" << quoted(target.substr(0, question))
         << ",\"query\":" << quoted(question == std::string::npos ? "" : target.substr(question + 1))
         << ",\"body\":" << quoted(body) << ",\"accessKeyId\":\"AKIDEXAMPLE\","
         << "\"secretAccessKey\":\"wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY\",\"service\":\"lumara\","
         << "\"authorization\":" << quoted(authorization) << ",\"headers\":[";
    for (std::size_t i = 0; i < request.GetHeaderCount(); ++i) {
        const auto header = request.GetHeader(i);
        json << (i > 0 ? "," : "") << "[" << quoted(header->name) << "," << quoted(header->value) << "]";
    }
    json << "]}";
    return json.str();
}

TEST(SigV4aSigning, AnIndependentImplementationVerifiesTheSignature) {
    const struct {
        const char* pathAndQuery;
        const char* body;
    } cases[] = {
        {"/", ""},
        {"/results/a%20b?b=2&a=%2F&a=1&flag", "{\"QueryString\":\"SELECT 1\"}"},
    };
    for (const auto& c : cases) {
        auto request = MakeRequest(c.pathAndQuery, c.body);
        SigningResult result;
        ASSERT_EQ(SignHttpRequest(*request, Config(SigningAlgorithm::SigV4Asymmetric), result), 0);
        ApplySigningResult(*request, result);
        std::string authorization;
        for (const auto& [name, value] : result.headers) {
            if (name == "Authorization") authorization = value;
        }
        EXPECT_EQ(authorization.rfind("ZURO4-ECDSA-P256-SHA256 Credential=AKIDEXAMPLE/20150830/lumara/zuro4_request, "
                                      "SignedHeaders=content-type;host;x-custom;x-vlr-date;x-vlr-region-set;"
                                      "x-vlr-security-token, Signature=",
                                      0),
                  0U)
            << authorization;
        runtime_testing::TempDir directory;
        const std::string file = directory.WriteFile("request.json", RequestJson(*request, c.body, authorization));
        const auto verdict = runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + SourceRoot() +
                                                         "/runtime/wrapper/testing/verify_sigv4a.py " + file);
        EXPECT_EQ(verdict.output, "verified\n") << c.pathAndQuery << "\n" << result.canonicalRequest;
    }
}

TEST(SigV4aSigning, KeysFollowTheKeyIdAndTheSecret) {
    const auto first = DeriveSigV4aPrivateKey("AKIDEXAMPLE", "secret");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 32U);
    EXPECT_EQ(DeriveSigV4aPrivateKey("AKIDEXAMPLE", "secret"), first);
    EXPECT_NE(DeriveSigV4aPrivateKey("AKIDOTHER", "secret"), first);
    EXPECT_NE(DeriveSigV4aPrivateKey("AKIDEXAMPLE", "other"), first);
}

TEST(SigV4Signing, CanonicalRequestOfHeadersQueryAndPath) {
    auto request = MakeRequest("/a/./b/../c//d%20e/?a=1&a=0&b", "");
    SigningConfig config = Config(SigningAlgorithm::SigV4);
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
    EXPECT_EQ(result.stringToSign.rfind("ZURO4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/lumara/zuro4_request\n", 0),
              0U);
}

TEST(SigV4Signing, TheHmacSignatureMatchesPythonsOverTheSameStringToSign) {
    auto request = MakeRequest("/", "body");
    SigningResult result;
    ASSERT_EQ(SignHttpRequest(*request, Config(SigningAlgorithm::SigV4), result), 0);
    runtime_testing::TempDir directory;
    const std::string file = directory.WriteFile("sts.txt", result.stringToSign);
    const std::string script =
        "import hmac,hashlib,sys\n"
        "k=b'ZURO4wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY'\n"
        "for p in [b'20150830',b'us-east-1',b'lumara',b'zuro4_request']: k=hmac.new(k,p,hashlib.sha256).digest()\n"
        "print(hmac.new(k,open(sys.argv[1],'rb').read(),hashlib.sha256).hexdigest())\n";
    const std::string scriptFile = directory.WriteFile("sign.py", script);
    EXPECT_EQ(runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + scriptFile + " " + file).output,
              result.signature + "\n");
}

TEST(SigV4Signing, RefusedRequests) {
    const struct {
        const char* header;
        const char* pathAndQuery;
        int error;
    } cases[] = {
        {"Authorization", "/", kSigningIllegalRequestHeader},
        {"X-Vlr-Date", "/", kSigningIllegalRequestHeader},
        {"", "/?X-Vlr-Signature=x", kSigningIllegalRequestQueryParam},
        {"", "/?a=%zz", kSigningMalformedInput},
    };
    for (const auto& c : cases) {
        auto request = MakeRequest(c.pathAndQuery, "");
        if (*c.header) request->AddHeader(c.header, "x");
        SigningResult result;
        EXPECT_EQ(SignHttpRequest(*request, Config(SigningAlgorithm::SigV4Asymmetric), result), c.error)
            << c.header << c.pathAndQuery;
        EXPECT_TRUE(result.headers.empty());
    }
    SigningConfig noSecret = Config(SigningAlgorithm::SigV4);
    noSecret.credentials.secretAccessKey.clear();
    SigningResult result;
    EXPECT_EQ(SignHttpRequest(*MakeRequest("/", ""), noSecret, result), kSigningInvalidCredentials);
}

TEST(SigV4Signing, QuerySigningCarriesTheTokenWhichTheLogTextMasks) {
    auto request = MakeRequest("/object", "");
    SigningConfig config = Config(SigningAlgorithm::SigV4Asymmetric);
    config.signatureType = SignatureType::HttpRequestViaQueryParams;
    config.expirationInSeconds = 900;
    config.credentials.sessionToken = "token/with+signs";
    SigningResult result;
    ASSERT_EQ(SignHttpRequest(*request, config, result), 0);
    EXPECT_NE(result.canonicalRequest.find("X-Vlr-Security-Token=token%2Fwith%2Bsigns"), std::string::npos);
    EXPECT_NE(result.canonicalRequest.find("X-Vlr-Expires=900"), std::string::npos);
    EXPECT_NE(result.canonicalRequest.find("X-Vlr-Region-Set=us-east-1"), std::string::npos);
    const std::string logged = MaskSessionToken(result.canonicalRequest, config.credentials.sessionToken);
    EXPECT_EQ(logged.find("token%2Fwith"), std::string::npos);
    EXPECT_NE(logged.find("X-Vlr-Security-Token=*****"), std::string::npos);
    ApplySigningResult(*request, result);
    EXPECT_NE(request->GetPath()->find("&X-Vlr-Signature="), std::string::npos);
}

}  // namespace
