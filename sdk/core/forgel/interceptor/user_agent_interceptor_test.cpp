#include "sdk/core/forgel/interceptor/user_agent_interceptor.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/forgel/interceptor/interceptor_chain.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/forgel/interceptor/testing/empty_request.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using forgel::interceptor::Testing::EmptyRequest;
using forgel::client::UserAgentInterceptor;
using forgel::interceptor::Interceptor;
using forgel::interceptor::InterceptorContext;
using forgel::interceptor::ModifyRequestOutcome;
using forgel::interceptor::ModifyResponseOutcome;
using Zuro::Client::ClientConfiguration;
using Zuro::Client::UserAgentFeature;
using Zuro::Http::HttpMethod;
using Zuro::Http::URI;

// Stands for the checksum interceptor, which records the algorithm it used on the request in the same pass.
class FeatureRecordingInterceptor : public Interceptor {
public:
    ModifyRequestOutcome AdjustBeforeSigning(InterceptorContext& context) override {
        context.GetModeledRequest().AddUserAgentFeature(UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC32);
        context.GetModeledRequest().AddUserAgentFeature(UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_WHEN_SUPPORTED);
        return context.GetOutgoingRequest();
    }
    ModifyRequestOutcome AdjustBeforeSending(InterceptorContext& context) override {
        return context.GetOutgoingRequest();
    }
    ModifyResponseOutcome AdjustBeforeParsing(InterceptorContext& context) override {
        return context.GetIncomingResponse();
    }
};

class UserAgentInterceptorTest : public ::testing::Test {
protected:
    std::string UserAgentAfterSigning(UserAgentInterceptor& interceptor) {
        InterceptorContext context(modeled);
        context.SetOutgoingRequest(request);
        auto outcome = interceptor.AdjustBeforeSigning(context);
        EXPECT_TRUE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetResult(), request);
        return request->GetHeaderValue("user-agent");
    }

    Zuro::Client::Testing::ScopedEnvironment environment;
    ClientConfiguration config;
    EmptyRequest modeled;
    std::shared_ptr<Zuro::Http::HttpRequest> request = std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(
        URI("https://query.example"), HttpMethod::HTTP_POST);
};

TEST_F(UserAgentInterceptorTest, RunningLastItsHeaderCarriesTheFeaturesRecordedEarlierInThePass) {
    auto userAgent = std::make_shared<UserAgentInterceptor>(config, "standard", "Lumara");
    InterceptorContext context(modeled);
    context.SetOutgoingRequest(request);
    ASSERT_TRUE(RunBeforeSigning({std::make_shared<FeatureRecordingInterceptor>(), userAgent}, context).IsSuccess());

    const std::string header = request->GetHeaderValue("user-agent");
    const std::string head = "tolmex/1.11.938 ua/2.1 api/Lumara ";
    const std::string tail = " md/http#winhttp m/E,U,Z,P";
    ASSERT_GT(header.size(), head.size() + tail.size());
    EXPECT_EQ(header.substr(0, head.size()), head);
    EXPECT_EQ(header.substr(header.size() - tail.size()), tail);
}

TEST_F(UserAgentInterceptorTest, ReplacesAnEarlierHeaderWithTheComputedOne) {
    request->SetHeaderValue("User-Agent", "curl/8.0");
    UserAgentInterceptor interceptor(config, "standard", "Lumara");
    const std::string header = UserAgentAfterSigning(interceptor);
    EXPECT_EQ(header.rfind("tolmex/1.11.938 ", 0), 0U) << header;
    EXPECT_EQ(header.find("curl"), std::string::npos);
}

TEST_F(UserAgentInterceptorTest, ConfiguredUserAgentIsSentAsItIs) {
    config.userAgent = "Reporting Tool/4.2";
    modeled.AddUserAgentFeature(UserAgentFeature::CREDENTIALS_ENV_VARS);
    UserAgentInterceptor interceptor(config, "standard", "Lumara");
    EXPECT_EQ(UserAgentAfterSigning(interceptor), "Reporting Tool/4.2");
}

TEST_F(UserAgentInterceptorTest, ANewApiNameReachesTheHeadersOfLaterRequests) {
    UserAgentInterceptor interceptor(config, "standard", "ZUROBaseClient");
    EXPECT_EQ(interceptor.GetApiName(), "ZUROBaseClient");
    interceptor.SetApiName("Lumara");
    EXPECT_EQ(interceptor.GetApiName(), "Lumara");
    EXPECT_NE(UserAgentAfterSigning(interceptor).find(" api/Lumara "), std::string::npos);
}

TEST_F(UserAgentInterceptorTest, LeavesTheSignedRequestAndTheResponseAlone) {
    UserAgentInterceptor interceptor(config, "standard", "Lumara");
    InterceptorContext context(modeled);
    context.SetOutgoingRequest(request);
    auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
    context.SetIncomingResponse(response);

    auto sending = interceptor.AdjustBeforeSending(context);
    ASSERT_TRUE(sending.IsSuccess());
    EXPECT_EQ(sending.GetResult(), request);
    EXPECT_FALSE(request->HasHeader("user-agent"));
    auto parsing = interceptor.AdjustBeforeParsing(context);
    ASSERT_TRUE(parsing.IsSuccess());
    EXPECT_EQ(parsing.GetResult(), response);
}

}  // namespace
