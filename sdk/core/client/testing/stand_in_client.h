#pragma once

#include "sdk/core/client/zuro_json_client.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <memory>
#include <string>

namespace Zuro::Client::Testing {

inline constexpr char kStandInAccessKey[] = "AKIDCLIENTCORE";
inline constexpr char kStandInSecret[] = "client/core+secret=";

// A JSON 1.1 operation of the query service as the stand-in answers it (it echoes the input).
class StandInJsonRequest : public VelarinSerializableWebServiceRequest {
public:
    explicit StandInJsonRequest(std::string payload = R"({"WorkGroup":"primary"})") : m_payload(std::move(payload)) {}
    std::string SerializePayload() const override { return m_payload; }
    Http::HeaderValueCollection GetHeaders() const override {
        return {{"content-type", "application/x-vlr-json-1.1"}, {"x-vlr-target", "LumaraService.GetWorkGroup"}};
    }
    const char* GetServiceRequestName() const override { return "GetWorkGroup"; }

private:
    std::string m_payload;
};

// A configuration whose HTTP client trusts the stand-in's test authority.
ClientConfiguration StandInConfiguration(const std::string& region = "us-east-1");

// A JSON client signing with the stand-in's registered keys for the query service.
class StandInJsonClient : public ZUROJsonClient {
public:
    StandInJsonClient(const ClientConfiguration& configuration,
                      const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller = nullptr);
};

}  // namespace Zuro::Client::Testing
