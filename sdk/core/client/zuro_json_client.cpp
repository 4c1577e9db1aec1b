/*
 * Sends requests to JSON services and turns each reply into a JSON value or an error. MakeRequest
 * takes a result from the async road if there is one; otherwise it runs the blocking attempts and
 * passes their outcome to ParseJsonOutcome. Error replies are turned into errors by
 * BuildZUROError, through the client's marshaller.
 */
#include "sdk/core/client/zuro_json_client.h"

#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/forgel/error/reply_error_builder.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_web_service_request.h"

namespace Zuro::Client {

JsonOutcome ZUROJsonClient::MakeRequest(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                        Http::HttpMethod method, const char* signerName,
                                        const char* signerRegionOverride, const char* signerServiceNameOverride) const {
    // A result from here is already a finished outcome, so it is returned without a blocking
    // attempt or a second parse.
    if (auto continued =
            ContinueOnAsyncRoad(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride)) {
        return JsonOutcome(std::move(*continued));
    }
    return ParseJsonOutcome(
        AttemptExhaustively(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride),
        request.GetServiceRequestName());
}

JsonOutcome ZUROJsonClient::ParseJsonOutcome(HttpResponseOutcome&& httpOutcome, const std::string& requestName) const {
    const auto parse = [&]() -> JsonOutcome {
        if (!httpOutcome.IsSuccess()) return JsonOutcome(httpOutcome.GetError());
        const Http::HttpResponse& response = *httpOutcome.GetResult();
        std::iostream& body = response.GetResponseBody();
        // The write position tells how much was received without moving the read position the
        // parser starts from. Both 0 and the failure value -1 count as no body.
        if (body.tellp() < 1) {
            return JsonOutcome(VelarinWebServiceResult<Utils::Json::JsonValue>(
                Utils::Json::JsonValue(), response.GetHeaders(), Http::HttpResponseCode::OK));
        }
        Utils::Json::JsonValue value(body);
        if (!value.WasParseSuccessful()) return JsonOutcome(BuildJsonParseError());
        return JsonOutcome(VelarinWebServiceResult<Utils::Json::JsonValue>(std::move(value), response.GetHeaders(),
                                                                           response.GetResponseCode()));
    };
    // The lambda holds references to this call's locals, so it has to run before the function
    // returns. Only parsing is timed, not the exchange, and failed outcomes pass through the timer
    // too.
    return forgel::components::tracing::TracingUtils::MakeCallWithTiming(
        parse, "forgel.client.deserialization_duration", *GetMeter(),
        forgel::client::metrics::MakeMetricAttributes(requestName, GetServiceClientName()));
}

// The body is read from its current position, unlike in the XML client, which asks for a rewind.
ZUROError<CoreErrors> ZUROJsonClient::BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const {
    // The request loop marks an unknown error of a 429 reply as throttling itself.
    return BuildErrorFromReply(*GetErrorMarshaller(), *response,
                               {GetLogTag(), /*rewindBody=*/false, /*throttleUnknownOn429=*/false});
}

// The last argument marks the error as not retryable. Derived clients can override this to report
// their own error.
ZUROError<CoreErrors> ZUROJsonClient::BuildJsonParseError() const {
    return ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "Json Parser Error", "Failed to parse JSON response", false);
}

}  // namespace Zuro::Client
