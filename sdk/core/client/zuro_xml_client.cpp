/*
 * Sends requests to XML services and turns each reply into a document or an error. The overloads
 * taking an endpoint first settle the signing parameters and then call the overload for its URI,
 * so both forms share one path. That path uses a result from the async road if there is one, and
 * otherwise runs the blocking attempts. The result is then either parsed or, in the unparsed
 * variant, returned with an empty document.
 */
#include "sdk/core/client/zuro_xml_client.h"

#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/error/reply_error_builder.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_web_service_request.h"

namespace Zuro::Client {
namespace {

constexpr char kTag[] = "ZUROXmlClient";

// Serves two cases: a reply that has no body, and a body that is deliberately left unread. The
// status is always 200 here, so a 204 or 206 from the service is not visible to the caller.
XmlOutcome EmptyDocumentOutcome(const Http::HttpResponse& response) {
    return XmlOutcome(VelarinWebServiceResult<Utils::Xml::XmlDocument>(Utils::Xml::XmlDocument(), response.GetHeaders(),
                                                                       Http::HttpResponseCode::OK));
}

}  // namespace

ZUROXMLClient::ZUROXMLClient(const ClientConfiguration& configuration,
                             const std::shared_ptr<ZUROAuthSignerProvider>& signerProvider,
                             const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller)
    : ZUROClient(configuration, signerProvider, errorMarshaller) {}

XmlOutcome ZUROXMLClient::MakeRequest(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                      Http::HttpMethod method, const char* signerName, const char* signerRegionOverride,
                                      const char* signerServiceNameOverride) const {
    // A filled result ends the call: it is moved out as it is, and neither the attempts nor the
    // parsing below take place.
    if (auto continued =
            ContinueOnAsyncRoad(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride)) {
        return XmlOutcome(std::move(*continued));
    }
    return ParseXmlOutcome(
        AttemptExhaustively(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride),
        request.GetServiceRequestName());
}

XmlOutcome ZUROXMLClient::MakeRequest(const Endpoint::ZUROEndpoint& endpoint, const VelarinWebServiceRequest& request,
                                      Http::HttpMethod method, const char* signerName, const char* signerRegionOverride,
                                      const char* signerServiceNameOverride) const {
    // Has to come before the request is sent, since it may also add a user agent feature to the
    // request.
    const SigningParameters signing =
        PrepareEndpointCall(endpoint, request, {signerName, signerRegionOverride, signerServiceNameOverride});
    return MakeRequest(endpoint.AccessURI(), request, method, signing.signerName, signing.region, signing.serviceName);
}

// Takes the same road as MakeRequest but never touches the body of a successful reply, so the
// caller finds it unread in its own stream. Errors are reported as usual.
XmlOutcome ZUROXMLClient::MakeRequestWithUnparsedResponse(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                                          Http::HttpMethod method, const char* signerName,
                                                          const char* signerRegionOverride,
                                                          const char* signerServiceNameOverride) const {
    if (auto continued =
            ContinueOnAsyncRoad(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride)) {
        return XmlOutcome(std::move(*continued));
    }
    // Kept in a local because both the error and the reply's headers are read from it below.
    const HttpResponseOutcome outcome =
        AttemptExhaustively(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride);
    if (!outcome.IsSuccess()) return XmlOutcome(outcome.GetError());
    return EmptyDocumentOutcome(*outcome.GetResult());
}

XmlOutcome ZUROXMLClient::MakeRequestWithUnparsedResponse(const Endpoint::ZUROEndpoint& endpoint,
                                                          const VelarinWebServiceRequest& request,
                                                          Http::HttpMethod method, const char* signerName,
                                                          const char* signerRegionOverride,
                                                          const char* signerServiceNameOverride) const {
    // The resolved signer, region and service replace the passed ones in the call below, so the
    // URI overload needs to know nothing of endpoints.
    const SigningParameters signing =
        PrepareEndpointCall(endpoint, request, {signerName, signerRegionOverride, signerServiceNameOverride});
    return MakeRequestWithUnparsedResponse(endpoint.AccessURI(), request, method, signing.signerName, signing.region,
                                           signing.serviceName);
}

ZUROClient::SigningParameters ZUROXMLClient::PrepareEndpointCall(const Endpoint::ZUROEndpoint& endpoint,
                                                                 const VelarinWebServiceRequest& request,
                                                                 const SigningParameters& passed) const {
    // An endpoint may come without attributes, so they are tested before the backend is read. The
    // comparison is exact and case-sensitive.
    if (endpoint.GetAttributes() && endpoint.GetAttributes()->backend == "StrovaExpress") {
        // The request is const here, yet it records the feature. Only the endpoint overloads come
        // this way, so a call with a bare URI does not report it.
        request.AddUserAgentFeature(UserAgentFeature::STROVA_EXPRESS_BUCKET);
    }
    return SigningParametersOf(endpoint, passed);
}

XmlOutcome ZUROXMLClient::ParseXmlOutcome(HttpResponseOutcome&& httpOutcome, const std::string& requestName) const {
    // Success is tested first because a failed outcome may have no reply to look at. Returning
    // here skips the timer, so an empty reply records no deserialization time, unlike in the JSON
    // client.
    if (httpOutcome.IsSuccess() && httpOutcome.GetResult()->GetResponseBody().tellp() < 1) {
        return EmptyDocumentOutcome(*httpOutcome.GetResult());
    }
    const auto parse = [&]() -> XmlOutcome {
        // A failed outcome is passed on unchanged, but only inside the timed call, so it does
        // count in the metric.
        if (!httpOutcome.IsSuccess()) return XmlOutcome(httpOutcome.GetError());
        const Http::HttpResponse& response = *httpOutcome.GetResult();
        Utils::Xml::XmlDocument document = Utils::Xml::XmlDocument::CreateFromXmlStream(response.GetResponseBody());
        if (!document.WasParseSuccessful()) {
            // Despite its name this is the parser's message. It goes into the log and becomes the
            // error's message, while the exception name is the fixed "Xml Parse Error". The final
            // false makes the error not retryable.
            const std::string errorName = document.GetErrorMessage();
            ZURO_LOGSTREAM_ERROR(kTag, "Xml parsing for error failed with message " << errorName);
            return XmlOutcome(ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "Xml Parse Error", errorName, false));
        }
        // Here the reply's own status is kept, in contrast to the fixed 200 of an empty document.
        return XmlOutcome(VelarinWebServiceResult<Utils::Xml::XmlDocument>(std::move(document), response.GetHeaders(),
                                                                           response.GetResponseCode()));
    };
    // The lambda refers to httpOutcome by reference and so must finish within this call. The
    // request and client names become attributes of the measurement.
    return forgel::components::tracing::TracingUtils::MakeCallWithTiming(
        parse, "forgel.client.deserialization_duration", *GetMeter(),
        forgel::client::metrics::MakeMetricAttributes(requestName, GetServiceClientName()));
}

// The rewind lets the marshaller see the whole body even if part of the stream has been read
// before. Without it, an error document that was already consumed would yield no code.
ZUROError<CoreErrors> ZUROXMLClient::BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const {
    // The request loop marks an unknown error of a 429 reply as throttling itself.
    return BuildErrorFromReply(*GetErrorMarshaller(), *response,
                               {kTag, /*rewindBody=*/true, /*throttleUnknownOn429=*/false});
}

}  // namespace Zuro::Client
