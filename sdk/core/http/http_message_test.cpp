#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Zuro::Http;

TEST(HttpRequest, HeadersAreLowerCasedAndTrimmed) {
    Standard::StandardHttpRequest request(URI("https://svc"), HttpMethod::HTTP_GET);
    EXPECT_EQ(request.GetHeaderValue("host"), "svc");
    EXPECT_EQ(request.GetSize(), 7);
    request.SetHeaderValue("Content-Type", "  text/plain \t");
    EXPECT_TRUE(request.HasHeader("CONTENT-TYPE"));
    EXPECT_EQ(request.GetHeaderValue("content-type"), "text/plain");
    EXPECT_EQ(request.GetHeaderValue("missing"), "");
    request.DeleteHeader("CONTENT-type");
    EXPECT_FALSE(request.HasHeader("content-type"));
    EXPECT_EQ(Standard::StandardHttpRequest(URI("https://svc:8443/x"), HttpMethod::HTTP_GET).GetHeaderValue("host"),
              "svc:8443");
    request.AddRequestMetric("m", 1);
    request.AddRequestMetric("m", 2);
    EXPECT_EQ(request.GetRequestMetrics().at("m"), 1);
}

TEST(HttpResponse, FirstReceivedHeaderWinsAndBodyUsesTheFactory) {
    auto request = std::make_shared<Standard::StandardHttpRequest>(URI("https://svc"), HttpMethod::HTTP_GET);
    Standard::StandardHttpResponse response(request);
    EXPECT_EQ(response.GetResponseCode(), HttpResponseCode::REQUEST_NOT_MADE);
    response.AddHeader("X-A", std::string("first"));
    response.AddHeader("x-a", std::string("second"));
    EXPECT_EQ(response.GetHeader("x-a"), "first");
    const std::string replaced = "third";
    response.AddHeader("X-A", replaced);
    EXPECT_EQ(response.GetHeader("X-A"), "third");
    response.GetResponseBody() << "body";
    std::string text;
    response.GetResponseBody() >> text;
    EXPECT_EQ(text, "body");
    response.SetClientErrorType(99);
    EXPECT_TRUE(response.HasClientError());
}

TEST(HttpVocabulary, NamesAndFallbacks) {
    EXPECT_STREQ(HttpMethodMapper::GetNameForHttpMethod(static_cast<HttpMethod>(9)), "GET");
    EXPECT_STREQ(HttpMethodMapper::GetNameForHttpMethod(HttpMethod::HTTP_PATCH), "PATCH");
    EXPECT_EQ(SchemeMapper::FromString(" HTTP "), Scheme::HTTP);
    EXPECT_EQ(SchemeMapper::FromString("ftp"), Scheme::HTTPS);
    EXPECT_EQ(GetHttpClientMetricTypeByName("dnslatency"), HttpClientMetricsType::Unknown);
    EXPECT_EQ(GetHttpClientMetricTypeByName("DnsLatency"), HttpClientMetricsType::DnsLatency);
    EXPECT_EQ(GetHttpClientMetricNameByType(static_cast<HttpClientMetricsType>(14)), "Unknown");
    std::ostringstream code;
    code << HttpResponseCode::NOT_FOUND;
    EXPECT_EQ(code.str(), "404");
}

}  // namespace
