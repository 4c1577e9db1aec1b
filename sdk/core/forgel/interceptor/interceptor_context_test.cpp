#include "sdk/core/forgel/interceptor/interceptor_context.h"

#include "sdk/core/forgel/interceptor/testing/empty_request.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using forgel::interceptor::Testing::EmptyRequest;
using forgel::interceptor::InterceptorContext;
using Zuro::Http::HttpMethod;
using Zuro::Http::URI;

TEST(InterceptorContext, TheFirstValueOfAnAttributeStaysAndAnAbsentKeyYieldsNothing) {
    const EmptyRequest request;
    InterceptorContext context(request);
    EXPECT_FALSE(context.GetAttribute(forgel::interceptor::SIGNER_NAME_ATTRIBUTE).has_value());

    context.SetAttribute("signer_name", "SignatureV4");
    context.SetAttribute("signer_name", "AsymmetricSignatureV4");
    EXPECT_EQ(context.GetAttribute("signer_name"), std::optional<std::string>("SignatureV4"));
    EXPECT_FALSE(context.GetAttribute("signer").has_value());
}

TEST(InterceptorContext, HoldsTheOperationsRequestAndSharesTheAttemptsMessages) {
    const EmptyRequest request;
    InterceptorContext context(request);
    EXPECT_EQ(&context.GetModeledRequest(), &request);
    EXPECT_EQ(context.GetOutgoingRequest(), nullptr);
    EXPECT_EQ(context.GetIncomingResponse(), nullptr);

    auto first =
        std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(URI("https://a.example"), HttpMethod::HTTP_GET);
    auto second =
        std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(URI("https://b.example"), HttpMethod::HTTP_GET);
    context.SetOutgoingRequest(first);
    context.SetTransmitRequest(second);
    EXPECT_EQ(context.GetOutgoingRequest(), second) << "a retry stores its own request in the same context";

    auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(second);
    context.SetTransmitResponse(response);
    EXPECT_EQ(context.GetIncomingResponse(), response);
    EXPECT_EQ(response.use_count(), 2) << "the context holds one reference";
}

}  // namespace
