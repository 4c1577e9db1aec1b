#include "runtime/common/byte_buf.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/input_stream.h"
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

TEST(HttpRequest, RuntimeFormCarriesMethodPathHeadersAndTheSharedBody) {
    URI uri("http://svc:8080");
    uri.AddPathSegment("a b");
    uri.SetQueryString("?x=1");
    Standard::StandardHttpRequest request(uri, HttpMethod::HTTP_PUT);
    request.SetHeaderValue("X-B", "2");
    request.SetHeaderValue("content-length", "5");

    const auto bodiless = request.ToRuntimeRequest();
    EXPECT_EQ(bodiless->GetMethod(), "PUT");
    EXPECT_EQ(bodiless->GetPath(), "/a%20b?x=1");
    ASSERT_EQ(bodiless->GetHeaderCount(), 3u);
    const char* const names[] = {"content-length", "host", "x-b"};
    const char* const values[] = {"5", "svc:8080", "2"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bodiless->GetHeader(i)->name, names[i]);
        EXPECT_EQ(bodiless->GetHeader(i)->value, values[i]);
    }
    EXPECT_FALSE(bodiless->GetHeader(3).has_value());
    ASSERT_NE(bodiless->GetBody(), nullptr);
    EXPECT_EQ(bodiless->GetBody()->GetLengthImpl(), 0);

    auto body = std::make_shared<std::stringstream>("hello");
    request.AddContentBody(body);
    const auto withBody = request.ToRuntimeRequest();
    uint8_t storage[16];
    zuro_byte_buf read = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    ASSERT_TRUE(withBody->GetBody()->ReadImpl(read));
    EXPECT_EQ(std::string(storage, storage + read.len), "hello");
    EXPECT_TRUE(body->eof());  // one stream, read through the runtime form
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
    EXPECT_STREQ(SchemeMapper::ToString(Scheme::HTTPS), "https");
    EXPECT_STREQ(SchemeMapper::ToString(Scheme::HTTP), "http");
    EXPECT_STREQ(SchemeMapper::ToString(static_cast<Scheme>(7)), "http");  // only HTTPS names "https"
    EXPECT_EQ(GetHttpClientMetricTypeByName("dnslatency"), HttpClientMetricsType::Unknown);
    EXPECT_EQ(GetHttpClientMetricTypeByName("DnsLatency"), HttpClientMetricsType::DnsLatency);
    EXPECT_EQ(GetHttpClientMetricNameByType(static_cast<HttpClientMetricsType>(14)), "Unknown");
    std::ostringstream code;
    code << HttpResponseCode::NOT_FOUND;
    EXPECT_EQ(code.str(), "404");
}

}  // namespace
