/*
 * Checks the errors built from a reply by status, by body or by transport failure, together with
 * the reply's facts and the log line. The fixture's Reply makes an in-memory exchange; a test may
 * then damage its stream, mark a transport failure or read the body ahead before it calls
 * BuildErrorFromReply. The last test turns to BuildErrorFromResponse, the marshallers' own entry
 * point.
 */
#include "sdk/core/forgel/error/reply_error_builder.h"

#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"

#include <gtest/gtest.h>

namespace Zuro::Client {
namespace {

using Http::HttpResponseCode;
using Testing::ScopedLogCapture;
using Utils::Logging::LogLevel;

constexpr ReplyErrorRules kLegacyJsonClient{"LumaraClient", /*rewindBody=*/false, /*throttleUnknownOn429=*/false};

class ReplyErrorBuilder : public ::testing::Test {
protected:
    // Runs before each test, with the cleanup after it, so the mapper is initialised before a
    // marshaller is asked.
    void SetUp() override { CoreErrorsMapper::InitCoreErrorsMapper(); }
    void TearDown() override { CoreErrorsMapper::CleanupCoreErrorsMapper(); }

    static std::shared_ptr<Http::HttpResponse> Reply(int status, const std::string& body,
                                                     const Http::HeaderValueCollection& headers = {}) {
        auto request = std::make_shared<Http::Standard::StandardHttpRequest>(
            Http::URI("https://lumara.eu-west-1.zuro.example/"), Http::HttpMethod::HTTP_POST);
        // Set on the request, because BuildErrorFromReply reads the remote host from the
        // originating request.
        request->SetResolvedRemoteHost("192.0.2.17");
        auto response = std::make_shared<Http::Standard::StandardHttpResponse>(request);
        // The status is a plain int so that a test can also pass -1, which the transport failure
        // test expects back as REQUEST_NOT_MADE.
        response->SetResponseCode(static_cast<HttpResponseCode>(status));
        for (const auto& [name, value] : headers) response->AddHeader(name, value);
        // Writing moves the stream's write position, by which the builder tells a body from none:
        // an empty string leaves it at 0.
        response->GetResponseBody() << body;
        return response;
    }

    JsonErrorMarshaller json;
};

TEST_F(ReplyErrorBuilder, RepliesWithoutBodyGetAnErrorByStatus) {
    struct Case {
        int status;
        CoreErrors type;
        bool retryable;
    };
    // Type and retry flag are found separately: 503 and 400 both give UNKNOWN, yet only 503 is
    // retryable, while 401, 403 and 404 get a more telling type.
    const Case cases[] = {
        {503, CoreErrors::UNKNOWN, true},        {500, CoreErrors::UNKNOWN, true},
        {429, CoreErrors::UNKNOWN, true},        {408, CoreErrors::UNKNOWN, true},
        {400, CoreErrors::UNKNOWN, false},       {404, CoreErrors::RESOURCE_NOT_FOUND, false},
        {401, CoreErrors::ACCESS_DENIED, false}, {403, CoreErrors::ACCESS_DENIED, false},
    };
    for (const Case& c : cases) {
        const auto reply = Reply(c.status, "", {{"x-vlrn-requestid", "req-1"}, {"content-length", "0"}});
        const ZUROError<CoreErrors> error = BuildErrorFromReply(json, *reply, kLegacyJsonClient);
        EXPECT_EQ(error.GetErrorType(), c.type) << c.status;
        EXPECT_EQ(error.GetExceptionName(), "") << c.status;
        EXPECT_EQ(error.GetMessage(), "No response body.") << c.status;
        EXPECT_EQ(error.IsRetryable(), c.retryable) << c.status;
        EXPECT_FALSE(error.IsThrottling()) << "the legacy loop marks throttling itself; " << c.status;
        EXPECT_EQ(static_cast<int>(error.GetResponseCode()), c.status);
        EXPECT_EQ(error.GetResponseHeaders(), reply->GetHeaders()) << c.status;
        EXPECT_EQ(error.GetRemoteHostIpAddress(), "192.0.2.17") << c.status;
    }
}

TEST_F(ReplyErrorBuilder, ABodyStreamInAFailedStateCountsAsNoBody) {
    const auto reply = Reply(502, "<partial");
    // Eight bytes were written, but badbit makes fail() true, so the marshaller is not asked; the
    // retry flag then comes from status 502.
    reply->GetResponseBody().setstate(std::ios::badbit);
    const ZUROError<CoreErrors> error = BuildErrorFromReply(json, *reply, kLegacyJsonClient);
    EXPECT_EQ(error.GetMessage(), "No response body.");
    EXPECT_TRUE(error.IsRetryable());
}

TEST_F(ReplyErrorBuilder, OnlyTheMarshallersMarkAnUnknown429AsThrottling) {
    // Both sets of rules meet the same empty 429, whose type is UNKNOWN, so throttleUnknownOn429
    // alone decides what IsThrottling returns.
    const ReplyErrorRules marshallerRules{"ZUROErrorMarshaller", false, /*throttleUnknownOn429=*/true};
    EXPECT_TRUE(BuildErrorFromReply(json, *Reply(429, ""), marshallerRules).IsThrottling());
    EXPECT_FALSE(BuildErrorFromReply(json, *Reply(429, ""), kLegacyJsonClient).IsThrottling());
    // A 429 whose body names the error keeps the named error's own retry kind.
    const auto named =
        BuildErrorFromReply(json, *Reply(429, R"({"__type":"AccessDeniedException","message":"no"})"), marshallerRules);
    // The flag is on here too, but the type is no longer UNKNOWN, so the throttling step is passed
    // over.
    EXPECT_EQ(named.GetErrorType(), CoreErrors::ACCESS_DENIED);
    EXPECT_FALSE(named.IsRetryable());
}

TEST_F(ReplyErrorBuilder, ATransportFailureReportsItsOwnErrorAndOnlyANetworkFailureIsRetryable) {
    struct Case {
        CoreErrors clientError;
        bool retryable;
    };
    // Here UNKNOWN is not retryable, unlike the UNKNOWN of a bodyless 503: for a transport failure
    // the type decides, not the status.
    for (const Case& c : {Case{CoreErrors::NETWORK_CONNECTION, true}, Case{CoreErrors::REQUEST_CANCELLED, false},
                          Case{CoreErrors::UNKNOWN, false}}) {
        // A body on the reply must not matter once the transport reported a failure.
        const auto reply = Reply(-1, R"({"__type":"ThrottlingException"})");
        // Marks the failure as the transport's, which the builder checks before the body, so the
        // ThrottlingException is not parsed.
        reply->SetClientErrorType(static_cast<int>(c.clientError));
        reply->SetClientErrorMessage("Encountered network error when sending http request");
        const ZUROError<CoreErrors> error = BuildErrorFromReply(json, *reply, kLegacyJsonClient);
        EXPECT_EQ(error.GetErrorType(), c.clientError);
        EXPECT_EQ(error.GetExceptionName(), "");
        EXPECT_EQ(error.GetMessage(), "Encountered network error when sending http request");
        EXPECT_EQ(error.IsRetryable(), c.retryable) << static_cast<int>(c.clientError);
        EXPECT_EQ(error.GetResponseCode(), HttpResponseCode::REQUEST_NOT_MADE);
    }
}

TEST_F(ReplyErrorBuilder, AnErrorDocumentIsReadByTheMarshallerAndThenTakesTheReplysFacts) {
    // The type's prefix up to the # is dropped: com.zuro#ValidationException is reported as
    // ValidationException. The request id is not in the body and comes from the x-vlrn-requestid
    // header.
    const auto reply = Reply(400, R"({"__type":"com.zuro#ValidationException","message":"QueryString is empty"})",
                             {{"x-vlrn-requestid", "7f3c"}, {"content-type", "application/x-zuro-json-1.1"}});
    const ZUROError<CoreErrors> error = BuildErrorFromReply(json, *reply, kLegacyJsonClient);
    EXPECT_EQ(error.GetErrorType(), CoreErrors::VALIDATION);
    EXPECT_EQ(error.GetExceptionName(), "ValidationException");
    EXPECT_EQ(error.GetMessage(), "QueryString is empty");
    EXPECT_EQ(error.GetRequestId(), "7f3c");
    EXPECT_EQ(error.GetResponseCode(), HttpResponseCode::BAD_REQUEST);
    EXPECT_EQ(error.GetResponseHeaders(), reply->GetHeaders());
    EXPECT_EQ(error.GetRemoteHostIpAddress(), "192.0.2.17");
}

TEST_F(ReplyErrorBuilder, AnXmlBodyAlreadyReadIsRewoundWhenTheRulesSaySo) {
    XmlErrorMarshaller xml;
    for (bool rewind : {true, false}) {
        const auto reply = Reply(400, "<ErrorResponse><Error><Code>SlowDown</Code></Error></ErrorResponse>");
        std::string consumed;
        // The document has no line break, so getline takes it whole and leaves the stream at its
        // end with eofbit set.
        std::getline(reply->GetResponseBody(), consumed);
        const auto error = BuildErrorFromReply(xml, *reply, {"ZUROXMLClient", rewind, true});
        // One comparison serves both rounds: rewound, the code SlowDown is read again and gives
        // SLOW_DOWN; not rewound, the marshaller has nothing left to read and the type must
        // differ.
        EXPECT_EQ(error.GetErrorType() == CoreErrors::SLOW_DOWN, rewind);
    }
}

TEST_F(ReplyErrorBuilder, ThePrintedErrorIsLoggedUnderTheCallersTagOnlyAtErrorLevelOrFiner) {
    {
        ScopedLogCapture log(LogLevel::Error);
        BuildErrorFromReply(json, *Reply(404, "", {{"x-vlrn-requestid", "r9"}}), kLegacyJsonClient);
        const std::string lines = log.All();
        // Searching backwards from position 0 can match only at the very start, so the output must
        // begin with the level.
        EXPECT_EQ(lines.rfind("[ERROR] ", 0), 0u) << lines;
        EXPECT_NE(lines.find(" LumaraClient ["), std::string::npos) << lines;
        EXPECT_NE(lines.find("HTTP response code: 404\nResolved remote host IP address: 192.0.2.17\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("1 response headers:\nx-vlrn-requestid : r9"), std::string::npos) << lines;
    }
    {
        ScopedLogCapture log(LogLevel::Fatal);
        BuildErrorFromReply(json, *Reply(404, ""), kLegacyJsonClient);
        EXPECT_EQ(log.All(), "");
    }
}

// A marshaller that knows no protocol: the Forgel pipeline's default reply error.
class ProtocolFreeMarshaller : public ZUROErrorMarshaller {
public:
    using ZUROErrorMarshaller::Marshall;
    // Differs from the expected default in type, name, message and retry flag, so a
    // BuildErrorFromResponse that called Marshall would fail the checks below.
    ZUROError<CoreErrors> Marshall(const Http::HttpResponse&) const override {
        return ZUROError<CoreErrors>(CoreErrors::THROTTLING, "unexpected", "unexpected", 1);
    }
};

TEST_F(ReplyErrorBuilder, TheDefaultErrorFromResponseIgnoresTheReply) {
    const ProtocolFreeMarshaller marshaller;
    // A success, a client error and a server error, each with a body that names an exception, must
    // all give the same blank UNKNOWN error.
    for (int status : {200, 404, 503}) {
        const auto error = marshaller.BuildErrorFromResponse(Reply(status, R"({"__type":"ThrottlingException"})"));
        EXPECT_EQ(error.GetErrorType(), CoreErrors::UNKNOWN);
        EXPECT_EQ(error.GetExceptionName(), "");
        EXPECT_EQ(error.GetMessage(), "");
        EXPECT_FALSE(error.IsRetryable());
    }
    // The protocol marshallers replace it with their reply-based form.
    EXPECT_EQ(json.BuildErrorFromResponse(Reply(404, "")).GetErrorType(), CoreErrors::RESOURCE_NOT_FOUND);
}

}  // namespace
}  // namespace Zuro::Client
