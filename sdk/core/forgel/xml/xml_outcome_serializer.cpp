#include "sdk/core/forgel/xml/xml_outcome_serializer.h"

#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace forgel::client {
namespace {

using Zuro::XmlOutcome;
using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;
using Zuro::Utils::Xml::XmlDocument;
using XmlResult = Zuro::VelarinWebServiceResult<XmlDocument>;

constexpr char kLogTag[] = "XmlOutcomeSerializer";

XmlOutcome Parse(Zuro::Http::HttpResponse& response) {
    XmlDocument document = XmlDocument::CreateFromXmlStream(response.GetResponseBody());
    if (!document.WasParseSuccessful()) {
        const std::string message = document.GetErrorMessage();
        ZURO_LOGSTREAM_ERROR(kLogTag, "Xml parsing for error failed with message " << message);
        return XmlOutcome(ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "Xml Parse Error", message, false));
    }
    return XmlOutcome(XmlResult(std::move(document), response.GetHeaders(), response.GetResponseCode()));
}

bool SomethingWasReceived(std::iostream& body) {
    return body.good() && body.tellp() > 0;
}

}  // namespace

XmlOutcome XmlOutcomeSerializer::Deserialize(const Zuro::HttpResponseOutcome& httpOutcome,
                                             const std::string& serviceName, const std::string& requestName) const {
    Zuro::Http::HttpResponse* response = nullptr;
    if (httpOutcome.IsSuccess()) {
        response = httpOutcome.GetResult().get();
        if (response == nullptr) return XmlOutcome(XmlResult(XmlDocument(), {}, Zuro::Http::HttpResponseCode::OK));
        // An empty reply is not an error: the model parsers then simply find no fields.
        if (!SomethingWasReceived(response->GetResponseBody())) {
            return XmlOutcome(XmlResult(XmlDocument(), response->GetHeaders(), Zuro::Http::HttpResponseCode::OK));
        }
    }

    auto convert = [&]() -> XmlOutcome {
        if (response != nullptr) return Parse(*response);
        return XmlOutcome(httpOutcome.GetError());
    };
    const auto attributes = metrics::MakeMetricAttributes(requestName, serviceName);
    const auto meter = m_telemetryProvider ? m_telemetryProvider->GetMeter(serviceName, attributes) : nullptr;
    if (!meter) return convert();
    return components::tracing::TracingUtils::MakeCallWithTiming(convert, metrics::kDeserializationDuration, *meter,
                                                                 attributes);
}

}  // namespace forgel::client
