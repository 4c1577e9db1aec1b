/*
 * Feeds the JSON and XML error marshallers hand-built replies and checks the error that comes out:
 * type, name, message, request id, retry kind and payload kind. Marshall is tried directly with a
 * name and a message, while BuildZUROError gets a whole response and has to find both itself. Each
 * test runs between the set-up and clean-up of the core errors mapper and has a log collector of
 * its own, so log lines can be checked as well as errors. The last test signs a request first, so
 * that the reply can echo a real signature.
 */
#include "sdk/core/client/zuro_error_marshaller.h"

#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/logging/testing/line_log.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Zuro::Client::CoreErrors;
using Zuro::Client::ErrorPayloadKind;
using Zuro::Client::JsonErrorMarshaller;
using Zuro::Client::RetryableKind;
using Zuro::Client::XmlErrorMarshaller;
using Zuro::Client::ZUROError;
using Zuro::Http::HttpResponseCode;
using Zuro::Testing::LineLog;
using Zuro::Utils::Logging::LogLevel;

class MarshallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Zuro::Client::CoreErrorsMapper::InitCoreErrorsMapper();
        // The member initialiser of log has already run when SetUp is called, so the collector
        // exists here.
        Zuro::Utils::Logging::InstallLogSystem(log);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp. The collector itself lives on in the fixture's
        // pointer until the fixture is destroyed.
        Zuro::Utils::Logging::RemoveLogSystem();
        Zuro::Client::CoreErrorsMapper::CleanupCoreErrorsMapper();
    }

    // Builds a reply to a POST that is never sent. The status is a plain int, so a case can also
    // pass a value such as -1 that is no HTTP status.
    static std::shared_ptr<Zuro::Http::HttpResponse> Response(int status, const std::string& body,
                                                              const Zuro::Http::HeaderValueCollection& headers = {}) {
        auto request = std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(
            Zuro::Http::URI("https://svc.example"), Zuro::Http::HttpMethod::HTTP_POST);
        auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
        response->SetResponseCode(static_cast<HttpResponseCode>(status));
        for (const auto& header : headers) response->AddHeader(header.first, header.second);
        response->GetResponseBody() << body;
        return response;
    }

    // Shared with the log system: lines logged by the marshallers can be read back here as pairs
    // of level and text.
    std::shared_ptr<LineLog> log = std::make_shared<LineLog>();
    JsonErrorMarshaller json;
    XmlErrorMarshaller xml;
};

TEST_F(MarshallerTest, NamesAreShortenedAtHashOrColonBeforeLookup) {
    struct Case {
        std::string name;
        CoreErrors type;
        std::string exceptionName;
        std::string message;
    };
    const Case cases[] = {
        {"com.example.svc#ThrottlingException", CoreErrors::THROTTLING, "ThrottlingException", "m"},
        {"ThrottlingException:http://internal/", CoreErrors::THROTTLING, "ThrottlingException", "m"},
        {"ns#Throttling:extra", CoreErrors::UNKNOWN, "ns#Throttling:extra",
         "Unable to parse ExceptionName: ns#Throttling:extra Message: m"},
        {"ns#NoSuchThing", CoreErrors::UNKNOWN, "ns#NoSuchThing",
         "Unable to parse ExceptionName: ns#NoSuchThing Message: m"},
    };
    for (const Case& c : cases) {
        const ZUROError<CoreErrors> error = json.Marshall(c.name, "m");
        EXPECT_EQ(error.GetErrorType(), c.type) << c.name;
        EXPECT_EQ(error.GetExceptionName(), c.exceptionName) << c.name;
        EXPECT_EQ(error.GetMessage(), c.message) << c.name;
    }
    EXPECT_TRUE(json.Marshall("ThrottlingException", "m").IsThrottling());
    // The first line stems from the first table case, so it also shows that the log gets the
    // shortened name and not the one with the namespace.
    EXPECT_EQ(log->lines.front().second, "Encountered ZUROError 'ThrottlingException': m");
}

// No name differs from an unknown name: the message is not wrapped in "Unable to parse
// ExceptionName", and no line is logged.
TEST_F(MarshallerTest, EmptyNameKeepsMessageAndLogsNothing) {
    const ZUROError<CoreErrors> error = json.Marshall("", "as sent");
    EXPECT_EQ(error.GetErrorType(), CoreErrors::UNKNOWN);
    EXPECT_EQ(error.GetMessage(), "as sent");
    EXPECT_FALSE(error.IsRetryable());
    EXPECT_TRUE(log->lines.empty());
}

// The cases fix the order of the sources. "Message" wins over "message" when both are there, and
// the error type header wins over "__type" and is shortened too, so "Throttling:x" gives
// Throttling. Without a name the status decides, as 503 does. A body that is not JSON stays
// UNKNOWN even with status 500, which takes part only in the retry kind.
TEST_F(MarshallerTest, JsonBodiesAndHeadersChooseTheError) {
    struct Case {
        int status;
        std::string body;
        Zuro::Http::HeaderValueCollection headers;
        CoreErrors type;
        std::string exceptionName;
        std::string message;
        // Checked apart from the type because the two can differ: the 429 reply with the name
        // "Mystery" has type UNKNOWN but kind THROTTLING.
        RetryableKind kind;
    };
    const Case cases[] = {
        {400,
         R"({"__type":"a.b#ValidationException","Message":"big","message":"small"})",
         {},
         CoreErrors::VALIDATION,
         "ValidationException",
         "big",
         RetryableKind::NOT_RETRYABLE},
        {400,
         R"({"__type":"ValidationException","message":"small"})",
         {{"x-vlrn-errortype", "Throttling:x"}},
         CoreErrors::THROTTLING,
         "Throttling",
         "small",
         RetryableKind::THROTTLING},
        {503, R"({"message":"later"})", {}, CoreErrors::SERVICE_UNAVAILABLE, "", "later", RetryableKind::RETRYABLE},
        {500,
         "<html>oops</html>",
         {},
         CoreErrors::UNKNOWN,
         "",
         "Failed to parse error payload: ",
         RetryableKind::RETRYABLE},
        {429,
         R"({"__type":"Mystery"})",
         {},
         CoreErrors::UNKNOWN,
         "Mystery",
         "Unable to parse ExceptionName: Mystery Message: ",
         RetryableKind::THROTTLING},
    };
    for (const Case& c : cases) {
        // The table is const, so each case works on a copy of its headers. The request id is added
        // to every one, which shows that it is picked up even when the body cannot be parsed.
        auto headers = c.headers;
        headers.emplace("x-vlrn-requestid", "req-7");
        const ZUROError<CoreErrors> error = json.BuildZUROError(Response(c.status, c.body, headers));
        EXPECT_EQ(error.GetErrorType(), c.type) << c.body;
        EXPECT_EQ(error.GetExceptionName(), c.exceptionName) << c.body;
        EXPECT_EQ(error.GetMessage(), c.message) << c.body;
        EXPECT_EQ(error.GetRetryableKind(), c.kind) << c.body;
        EXPECT_EQ(error.GetRequestId(), "req-7");
        EXPECT_EQ(error.GetErrorPayloadKind(), ErrorPayloadKind::JSON);
        EXPECT_EQ(static_cast<int>(error.GetResponseCode()), c.status);
        EXPECT_TRUE(error.ResponseHeaderExists("x-vlrn-requestid"));
    }
}

// Covers where the error node may stand: below the root, inside an Errors list, or as the root
// itself. White space around code and message is trimmed. A request id at the root wins over one
// inside the error, and "RequestID" is accepted as a spelling. Without a Code the status alone
// makes the error, so the 503 case loses both its message "m" and its id "lost". A document with
// only a comment has no root and falls back to the status in the same way.
TEST_F(MarshallerTest, XmlDocumentsChooseErrorNodeAndRequestId) {
    struct Case {
        int status;
        std::string body;
        CoreErrors type;
        std::string message;
        std::string requestId;
    };
    const Case cases[] = {
        {400,
         "<Response><RequestId>root-id</RequestId><Error><Code> Throttling </Code>"
         "<Message>\n  calm down \n</Message><RequestId>inner</RequestId></Error></Response>",
         CoreErrors::THROTTLING, "calm down", "root-id"},
        {400,
         "<Response><Errors><Error><Code>AccessDenied</Code><RequestID>inner</RequestID></Error></Errors></Response>",
         CoreErrors::ACCESS_DENIED, "", "inner"},
        {400, "<Error><Code>InvalidAction</Code><Message>no</Message></Error>", CoreErrors::INVALID_ACTION, "no", ""},
        {503, "<Response><RequestId>lost</RequestId><Error><Message>m</Message></Error></Response>",
         CoreErrors::SERVICE_UNAVAILABLE, "", ""},
        {404, "<!-- only a comment -->", CoreErrors::RESOURCE_NOT_FOUND, "", ""},
    };
    for (const Case& c : cases) {
        const ZUROError<CoreErrors> error = xml.BuildZUROError(Response(c.status, c.body));
        EXPECT_EQ(error.GetErrorType(), c.type) << c.body;
        EXPECT_EQ(error.GetMessage(), c.message) << c.body;
        EXPECT_EQ(error.GetRequestId(), c.requestId) << c.body;
        EXPECT_EQ(error.GetErrorPayloadKind(), ErrorPayloadKind::XML);
    }
}

TEST_F(MarshallerTest, XmlBodyAlreadyReadIsRewound) {
    auto response = Response(400, "<Error><Code>SlowDown</Code></Error>");
    std::string consumed;
    // The body has no line feed, so getline reads to its end and sets the end-of-file flag.
    // Parsing from that position would find no code.
    std::getline(response->GetResponseBody(), consumed);
    EXPECT_EQ(xml.BuildZUROError(response).GetErrorType(), CoreErrors::SLOW_DOWN);
    // The parsed document travels with the error, so callers can still read fields from it that
    // the marshaller does not map.
    EXPECT_EQ(xml.GetXmlPayloadFromError(xml.BuildZUROError(Response(400, "<Error><Code>SlowDown</Code></Error>")))
                  .GetRootElement()
                  .GetName(),
              "Error");
}

// Without a body, both marshallers must give the same result from the status alone.
TEST_F(MarshallerTest, BodylessRepliesAndClientFailures) {
    struct Case {
        int status;
        CoreErrors type;
        bool retryable;
    };
    // The 503 stays UNKNOWN here, though still retryable, whereas a 503 whose body merely lacks a
    // code becomes SERVICE_UNAVAILABLE in the tests above.
    for (const Case& c : {Case{404, CoreErrors::RESOURCE_NOT_FOUND, false}, Case{403, CoreErrors::ACCESS_DENIED, false},
                          Case{503, CoreErrors::UNKNOWN, true}}) {
        const Zuro::Client::ZUROErrorMarshaller* const marshallers[] = {&json, &xml};
        for (const auto* marshaller : marshallers) {
            const ZUROError<CoreErrors> error = marshaller->BuildZUROError(Response(c.status, ""));
            EXPECT_EQ(error.GetErrorType(), c.type) << c.status;
            EXPECT_EQ(error.GetMessage(), "No response body.");
            EXPECT_EQ(error.IsRetryable(), c.retryable) << c.status;
        }
    }

    // A failure on the client's side takes precedence over the status: the reply says 200, yet
    // type and message are those set on the response, and "No response body." is not used.
    auto cut = Response(200, "");
    cut->SetClientErrorType(static_cast<int>(CoreErrors::NETWORK_CONNECTION));
    cut->SetClientErrorMessage("connection reset");
    const ZUROError<CoreErrors> network = json.BuildZUROError(cut);
    EXPECT_EQ(network.GetErrorType(), CoreErrors::NETWORK_CONNECTION);
    EXPECT_EQ(network.GetMessage(), "connection reset");
    EXPECT_TRUE(network.IsRetryable());

    // Cancelling is a client failure too, but unlike a lost connection it must not lead to another
    // attempt.
    auto cancelled = Response(-1, "");
    cancelled->SetClientErrorType(static_cast<int>(CoreErrors::REQUEST_CANCELLED));
    EXPECT_FALSE(xml.BuildZUROError(cancelled).IsRetryable());
}

// A signature mismatch echoes the canonical request, which holds the session token, and the service's
// texts carry the refused signature: none of it may reach the log or the error the caller sees.
TEST_F(MarshallerTest, SecretsTheServiceEchoesAreMasked) {
    // Signing needs the hash and HMAC factories, so they are set up before the signer is used.
    Zuro::Utils::Crypto::InitCrypto();
    const std::string token = "FQoGZXIvYXdzE+/session-token==";
    auto credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(
        Zuro::Auth::ZUROCredentials("AKIDZUROKEY", "not-the-right-secret", token));
    Zuro::Client::ZUROAuthV4Signer signer(credentials, "lumara", "us-east-1");
    auto request = std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(Zuro::Http::URI("https://svc.example/"),
                                                                              Zuro::Http::HttpMethod::HTTP_POST);
    ASSERT_TRUE(signer.SignRequest(*request));
    const std::string authorization = request->GetHeaderValue("authorization");
    // 10 is the length of "Signature=". The rest of the header is taken whole, which relies on the
    // signature being its last field.
    const std::string signature = authorization.substr(authorization.find("Signature=") + 10);
    // A SHA-256 HMAC has 32 bytes, hence 64 hex digits. This also catches a header without
    // "Signature=", where npos + 10 wraps round to 9 and the cut starts in the wrong place.
    ASSERT_EQ(signature.size(), 64u);
    // The doubled backslashes put a backslash and an n into the text. JSON decodes the pair into a
    // line feed while XML keeps both characters, so masking is tried with two different separators
    // before the token's header.
    const std::string echoed = "The request signature we calculated does not match the signature you provided. "
                               "The Canonical String for this request should have been 'POST\\n/\\n\\nhost:svc.example"
                               "\\nx-vlr-security-token:" +
                               token + "' and you provided " + signature;

    struct Case {
        const Zuro::Client::ZUROErrorMarshaller* marshaller;
        std::string body;
    };
    const Case cases[] = {
        {&json, "{\"__type\":\"InvalidSignatureException\",\"message\":\"" + echoed + "\"}"},
        {&xml, "<Error><Code>SignatureDoesNotMatch</Code><Message>" + echoed + "</Message></Error>"},
    };
    for (const Case& c : cases) {
        // Lines of the previous case would otherwise satisfy the check below that this case logged
        // something.
        log->lines.clear();
        // Response() would attach an unsigned request. This reply carries the signed one, as a
        // real reply would.
        auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
        response->SetResponseCode(HttpResponseCode::FORBIDDEN);
        response->GetResponseBody() << c.body;
        const ZUROError<CoreErrors> error = c.marshaller->BuildZUROError(response);
        // The header's name stays readable and only its value is replaced, so the message remains
        // useful for finding the mismatch.
        EXPECT_NE(error.GetMessage().find("x-vlr-security-token:*****"), std::string::npos) << error.GetMessage();
        EXPECT_EQ(error.GetMessage().find(token), std::string::npos);
        EXPECT_EQ(error.GetMessage().find(signature), std::string::npos);
        // With an empty log the loop below would pass without checking anything.
        ASSERT_FALSE(log->lines.empty());
        for (const auto& [level, line] : log->lines) {
            EXPECT_EQ(line.find(token), std::string::npos) << line;
            EXPECT_EQ(line.find(signature), std::string::npos) << line;
        }
    }
    Zuro::Utils::Crypto::CleanupCrypto();
}

}  // namespace
