/*
 * Checks how core errors are made from names and status codes, which of them count as retryable or
 * as a sign of clock skew, and how an error object prints, copies, moves and converts. The mapper
 * tests share a fixture that sets the mapper up and cleans it up around each test. The others need
 * no set-up, since they build their errors directly.
 */
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/client/core_errors_mapper.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Zuro::Client::CoreErrors;
using Zuro::Client::RetryableKind;
using Zuro::Client::ZUROError;
using Zuro::Http::HttpResponseCode;
namespace Mapper = Zuro::Client::CoreErrorsMapper;

class CoreErrorsMapperTest : public ::testing::Test {
protected:
    void SetUp() override { Mapper::InitCoreErrorsMapper(); }
    void TearDown() override { Mapper::CleanupCoreErrorsMapper(); }
};

// The retry kind comes with the name: "Throttling" and "SlowDown" are different types but both of
// kind THROTTLING. Case matters, so "throttling" is UNKNOWN and not retryable, just like an empty
// name.
TEST_F(CoreErrorsMapperTest, NamesMapToTypeAndRetryableKindCaseSensitively) {
    struct Case {
        const char* name;
        CoreErrors type;
        RetryableKind kind;
    };
    const Case cases[] = {
        {"Throttling", CoreErrors::THROTTLING, RetryableKind::THROTTLING},
        {"throttling", CoreErrors::UNKNOWN, RetryableKind::NOT_RETRYABLE},
        {"KalderThrottledException", CoreErrors::THROTTLING, RetryableKind::THROTTLING},
        {"SlowDown", CoreErrors::SLOW_DOWN, RetryableKind::THROTTLING},
        {"IDPCommunicationError", CoreErrors::NETWORK_CONNECTION, RetryableKind::RETRYABLE},
        {"InternalServerError", CoreErrors::INTERNAL_FAILURE, RetryableKind::RETRYABLE},
        {"RequestTimeTooSkewed", CoreErrors::REQUEST_TIME_TOO_SKEWED, RetryableKind::RETRYABLE},
        {"OptInRequired", CoreErrors::OPT_IN_REQUIRED, RetryableKind::NOT_RETRYABLE},
        {"AccessDeniedException", CoreErrors::ACCESS_DENIED, RetryableKind::NOT_RETRYABLE},
        {"", CoreErrors::UNKNOWN, RetryableKind::NOT_RETRYABLE},
    };
    for (const Case& c : cases) {
        const ZUROError<CoreErrors> error = Mapper::GetErrorForName(c.name);
        EXPECT_EQ(error.GetErrorType(), c.type) << c.name;
        EXPECT_EQ(error.GetRetryableKind(), c.kind) << c.name;
        // The lookup does not copy the name into the error. Whoever calls it has to fill in name
        // and message.
        EXPECT_TRUE(error.GetExceptionName().empty());
        EXPECT_TRUE(error.GetMessage().empty());
    }
}

// Type and kind are chosen separately. 429 gives SLOW_DOWN with kind THROTTLING, but 509 gives
// type THROTTLING with the plain kind RETRYABLE. 501 and 502 have no type of their own and are
// still retryable, while 418 is neither known nor retryable.
TEST_F(CoreErrorsMapperTest, StatusCodesMapToTypeKindAndKeepTheStatus) {
    struct Case {
        int status;
        CoreErrors type;
        RetryableKind kind;
    };
    const Case cases[] = {
        {401, CoreErrors::ACCESS_DENIED, RetryableKind::NOT_RETRYABLE},
        {403, CoreErrors::ACCESS_DENIED, RetryableKind::NOT_RETRYABLE},
        {404, CoreErrors::RESOURCE_NOT_FOUND, RetryableKind::NOT_RETRYABLE},
        {408, CoreErrors::REQUEST_TIMEOUT, RetryableKind::RETRYABLE},
        {440, CoreErrors::REQUEST_TIMEOUT, RetryableKind::RETRYABLE},
        {599, CoreErrors::REQUEST_TIMEOUT, RetryableKind::RETRYABLE},
        {429, CoreErrors::SLOW_DOWN, RetryableKind::THROTTLING},
        {500, CoreErrors::INTERNAL_FAILURE, RetryableKind::RETRYABLE},
        {503, CoreErrors::SERVICE_UNAVAILABLE, RetryableKind::RETRYABLE},
        {509, CoreErrors::THROTTLING, RetryableKind::RETRYABLE},
        {502, CoreErrors::UNKNOWN, RetryableKind::RETRYABLE},
        {501, CoreErrors::UNKNOWN, RetryableKind::RETRYABLE},
        {418, CoreErrors::UNKNOWN, RetryableKind::NOT_RETRYABLE},
    };
    for (const Case& c : cases) {
        const auto error = Mapper::GetErrorForHttpResponseCode(static_cast<HttpResponseCode>(c.status));
        EXPECT_EQ(error.GetErrorType(), c.type) << c.status;
        EXPECT_EQ(error.GetRetryableKind(), c.kind) << c.status;
        // Holds for unmapped codes as well, so the caller can still tell a 418 from other UNKNOWN
        // errors.
        EXPECT_EQ(static_cast<int>(error.GetResponseCode()), c.status);
    }
}

// The function goes by single codes, not by the whole 5xx range: 500 and 502 to 504 qualify, 501,
// 505 and 507 do not. It is not the same rule as the mapper's, which marks 501 as retryable.
TEST(CoreErrors, RetryableStatusCodes) {
    for (int status : {408, 419, 429, 440, 500, 502, 503, 504, 509, 598, 599}) {
        EXPECT_TRUE(Zuro::Client::IsRetryableHttpResponseCode(static_cast<HttpResponseCode>(status))) << status;
    }
    for (int status : {200, 400, 404, 501, 505, 507}) {
        EXPECT_FALSE(Zuro::Client::IsRetryableHttpResponseCode(static_cast<HttpResponseCode>(status))) << status;
    }
}

// A matching type is enough without a name. For an UNKNOWN error the name decides and must match
// in full, so "AuthFailureX" does not count.
TEST(CoreErrors, PossibleClockSkewNeedsTheTypeOrTheExactName) {
    using Zuro::Client::IsPossibleClockSkewError;
    EXPECT_TRUE(IsPossibleClockSkewError(ZUROError<CoreErrors>(CoreErrors::SIGNATURE_DOES_NOT_MATCH, false)));
    EXPECT_TRUE(IsPossibleClockSkewError(ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "AuthFailure", "", 0)));
    EXPECT_FALSE(IsPossibleClockSkewError(ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "AuthFailureX", "", 0)));
    EXPECT_FALSE(IsPossibleClockSkewError(ZUROError<CoreErrors>(CoreErrors::THROTTLING, true)));
}

// Every label is printed even when its value is empty, and a response code that was never set
// shows as -1. The line feed stands before each header rather than after it, so the text ends with
// the header count or with the last header.
TEST(ZUROError, TextFormListsFieldsAndHeadersWithoutFinalLineFeed) {
    ZUROError<CoreErrors> error;
    std::ostringstream empty;
    empty << error;
    EXPECT_EQ(empty.str(),
              "HTTP response code: -1\nResolved remote host IP address: \nRequest ID: \nException name: \n"
              "Error message: \n0 response headers:");

    error = ZUROError<CoreErrors>(CoreErrors::THROTTLING, "Throttling", "slow", 2);
    error.SetRequestId("r-1");
    error.SetResponseCode(HttpResponseCode::TOO_MANY_REQUESTS);
    // Given as b, a and printed as a, b: the output follows the sorted order of the names, not the
    // order in which they were passed.
    error.SetResponseHeaders({{"b", "2"}, {"a", "1"}});
    std::ostringstream full;
    full << error;
    EXPECT_EQ(full.str(),
              "HTTP response code: 429\nResolved remote host IP address: \nRequest ID: r-1\n"
              "Exception name: Throttling\nError message: slow\n2 response headers:\na : 1\nb : 2");
}

TEST(ZUROError, CopyIsDeepAndMoveEmptiesTheSource) {
    ZUROError<CoreErrors> original(CoreErrors::VALIDATION, "ValidationException", "bad", 0);
    original.SetJsonPayload(Zuro::Utils::Json::JsonValue(std::string(R"({"a":1})")));
    original.SetXmlPayload(Zuro::Utils::Xml::XmlDocument::CreateFromXmlString("<Error><Code>X</Code></Error>"));

    ZUROError<CoreErrors> copy(original);
    EXPECT_EQ(copy.GetJsonPayload().View().GetInteger("a"), 1);
    EXPECT_EQ(copy.GetXmlPayload().GetRootElement().GetName(), "Error");
    // The source is read again after the copy, because a copy that took over the document would
    // leave this root null.
    EXPECT_EQ(original.GetXmlPayload().GetRootElement().GetName(), "Error");

    ZUROError<CoreErrors> moved(std::move(original));
    EXPECT_EQ(moved.GetMessage(), "bad");
    // Reading the moved-from object is intended here: a null root shows that the document was
    // handed over and not duplicated.
    EXPECT_TRUE(original.GetXmlPayload().GetRootElement().IsNull());  // NOLINT(bugprone-use-after-move)

    // A service's own errors are numbered from 129 here, above the core values. Converting keeps
    // the number, so VALIDATION has no enumerator in ServiceErrors and can only be compared as an
    // int.
    enum class ServiceErrors { FIRST_SERVICE_ERROR = 129 };
    // Made from the copy, since the original has given up its contents by now.
    const ZUROError<ServiceErrors> service(copy);
    EXPECT_EQ(static_cast<int>(service.GetErrorType()), static_cast<int>(CoreErrors::VALIDATION));
    EXPECT_EQ(service.GetExceptionName(), "ValidationException");
    EXPECT_EQ(service.GetXmlPayload().GetRootElement().GetName(), "Error");
}

}  // namespace
