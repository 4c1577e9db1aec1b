#include "sdk/core/forgel/xml/presigned_url_builders.h"

#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

namespace forgel::client {
namespace {

class QueryFormRequest : public Zuro::VelarinSerializableWebServiceRequest {
public:
    explicit QueryFormRequest(std::string payload) : m_payload(std::move(payload)) {}
    std::string SerializePayload() const override { return m_payload; }
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "GetCallerIdentity"; }

private:
    std::string m_payload;
};

TEST(PresignRequest, CarriesTheServiceParametersAndEveryExtraHeader) {
    Zuro::Http::InitHttp();
    const auto parameters = std::make_shared<Zuro::Http::ServiceSpecificParameters>();
    parameters->parameterMap["Bucket"] = "results";
    const auto request =
        MakePresignRequest(Zuro::Http::URI("https://tokara.zuro.example/"), Zuro::Http::HttpMethod::HTTP_GET,
                           {{"x-vlr-expected-owner", "123456789012"}, {"X-Custom", " spaced "}}, parameters);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetMethod(), Zuro::Http::HttpMethod::HTTP_GET);
    EXPECT_EQ(request->GetUri().GetAuthority(), "tokara.zuro.example");
    EXPECT_EQ(request->GetServiceSpecificParameters(), parameters);
    EXPECT_EQ(request->GetHeaderValue("x-vlr-expected-owner"), "123456789012");
    EXPECT_EQ(request->GetHeaderValue("x-custom"), "spaced");
    ASSERT_TRUE(request->GetResponseStreamFactory());
    Zuro::Http::CleanupHttp();
}

TEST(PutPayloadInQuery, TheSerializedPayloadReplacesTheQuery) {
    struct Case {
        std::string uri;
        std::string payload;
        std::string expected;
    };
    const Case cases[] = {
        {"https://tokara.zuro.example/", "Action=GetCallerIdentity&Version=2011-06-15",
         "https://tokara.zuro.example?Action=GetCallerIdentity&Version=2011-06-15"},
        {"https://tokara.zuro.example/?stale=1", "Action=AssumeRole&RoleSessionName=odbc%20user",
         "https://tokara.zuro.example?Action=AssumeRole&RoleSessionName=odbc%20user"},
    };
    for (const Case& c : cases) {
        Zuro::Http::URI uri(c.uri);
        PutPayloadInQuery(uri, QueryFormRequest(c.payload));
        EXPECT_EQ(uri.GetURIString(), c.expected);
    }
}

}  // namespace
}  // namespace forgel::client
