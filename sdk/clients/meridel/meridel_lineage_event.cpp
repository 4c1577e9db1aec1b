// The one operation of the client whose answer is not a JSON document of keys: a lineage event comes back as
// the event itself in the body, left unread, with what the service knows about it in the response headers.
#include "sdk/clients/meridel/meridel_lineage_event.h"

#include "sdk/clients/meridel/meridel_client.h"
#include "sdk/clients/meridel/meridel_requests.h"
#include "sdk/clients/meridel/meridel_results.h"
#include "sdk/core/client/json_model.h"
#include "sdk/core/client/path_segments.h"
#include "sdk/core/client/service_operation.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <optional>

namespace Zuro::Meridel {

namespace Model {

namespace {

const std::string* Header(const Http::HeaderValueCollection& headers, const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
}

void ReadText(const Http::HeaderValueCollection& headers, const char* name, std::string& value, bool& hasBeenSet) {
    if (const std::string* text = Header(headers, name)) {
        value = *text;
        hasBeenSet = true;
    }
}

// A date header in RFC 822 form, and no other. One that does not parse is logged and kept as the invalid
// time the parse gives: the caller sees that the header came and that it held no date.
void ReadDate(const Http::HeaderValueCollection& headers, const char* name, const char* member,
              Utils::DateTime& value, bool& hasBeenSet) {
    const std::string* text = Header(headers, name);
    if (text == nullptr) return;
    value = Utils::DateTime(*text, Utils::DateFormat::RFC822);
    if (!value.WasParseSuccessful()) {
        ZURO_LOGSTREAM_WARN("Meridel::GetLineageEventResult",
                            "Failed to parse " << member << " header as an RFC822 timestamp: " << *text);
    }
    hasBeenSet = true;
}

}  // namespace

Http::HeaderValueCollection PostLineageEventRequest::GetHeaders() const {
    Http::HeaderValueCollection headers;
    headers.emplace("content-type", GetContentType().empty() ? std::string("application/json") : GetContentType());
    headers.emplace("x-vlr-api-version", "2018-05-10");
    return headers;
}

GetLineageEventResult::GetLineageEventResult(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result) {
    *this = std::move(result);
}

GetLineageEventResult& GetLineageEventResult::operator=(
    VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result) {
    m_httpResponseCode = result.GetResponseCode();
    m_event = result.TakeOwnershipOfPayload();
    m_eventHasBeenSet = true;
    const Http::HeaderValueCollection& headers = result.GetHeaderValueCollection();
    ReadText(headers, "domain-id", m_domainId, m_domainIdHasBeenSet);
    ReadText(headers, "id", m_id, m_idHasBeenSet);
    ReadText(headers, "created-by", m_createdBy, m_createdByHasBeenSet);
    if (const std::string* status = Header(headers, "processing-status")) {
        m_processingStatus = LineageEventProcessingStatusMapper::GetLineageEventProcessingStatusForName(*status);
        m_processingStatusHasBeenSet = true;
    }
    ReadDate(headers, "event-time", "eventTime", m_eventTime, m_eventTimeHasBeenSet);
    ReadDate(headers, "created-at", "createdAt", m_createdAt, m_createdAtHasBeenSet);
    Client::JsonModel::ReadRequestId(headers, m_requestId, m_requestIdHasBeenSet);
    return *this;
}

}  // namespace Model

GetLineageEventOutcome MeridelClient::GetLineageEvent(const Model::GetLineageEventRequest& request) const {
    // Unlike the other operations, this one asks about the client (initialised, with an endpoint provider)
    // before it looks at the request's fields.
    const auto checkFields = [&request]() -> std::optional<Client::ZUROError<Client::CoreErrors>> {
        if (auto missing = Client::RequireFields("GetLineageEvent", {{"DomainIdentifier", request.DomainIdentifierHasBeenSet()},
                                                                     {"Identifier", request.IdentifierHasBeenSet()}})) {
            return missing;
        }
        return Client::RequirePathSegments("GetLineageEvent", {{"DomainIdentifier", request.GetDomainIdentifier()},
                                                               {"Identifier", request.GetIdentifier()}});
    };
    const Client::OperationContext context{request.GetServiceRequestName(), GetServiceClientName(), m_isInitialized,
                                           m_operationsInFlight, m_shutdownSignal, m_shutdownLock,
                                           m_endpointProvider.get(), GetTelemetryProvider().get()};
    std::optional<StreamOutcome> sent;
    auto refusal = Client::RunServiceOperation(context, request, checkFields, [&](const Endpoint::ZUROEndpoint& resolved) {
        Endpoint::ZUROEndpoint endpoint = resolved;
        Http::URI& uri = endpoint.AccessURI();
        uri.AddPathSegments("/v2/domains");
        uri.AddPathSegment(request.GetDomainIdentifier());
        uri.AddPathSegments("/lineage/events");
        uri.AddPathSegment(request.GetIdentifier());
        // The signer, its region and service come from the endpoint's auth scheme where it names them.
        sent.emplace(MakeRequestWithUnparsedResponse(endpoint, request, Http::HttpMethod::HTTP_GET,
                                                     Client::SIGV4_SIGNER));
    });
    if (refusal) return GetLineageEventOutcome(std::move(*refusal));
    if (!sent->IsSuccess()) return GetLineageEventOutcome(sent->GetError());
    return GetLineageEventOutcome(Model::GetLineageEventResult(sent->GetResultWithOwnership()));
}

PostLineageEventOutcome MeridelClient::PostLineageEvent(const Model::PostLineageEventRequest& request) const {
    // Checked before anything reads the body stream.
    if (auto missing = Client::RequireFields("PostLineageEvent", {{"DomainIdentifier", request.DomainIdentifierHasBeenSet()}})) {
        return PostLineageEventOutcome(std::move(*missing));
    }
    if (auto missing = Client::RequirePathSegments("PostLineageEvent", {{"DomainIdentifier", request.GetDomainIdentifier()}})) {
        return PostLineageEventOutcome(std::move(*missing));
    }
    const Client::OperationContext context{request.GetServiceRequestName(), GetServiceClientName(), m_isInitialized,
                                           m_operationsInFlight, m_shutdownSignal, m_shutdownLock,
                                           m_endpointProvider.get(), GetTelemetryProvider().get()};
    std::optional<JsonOutcome> sent;
    auto refusal = Client::RunServiceOperation(context, request, nullptr, [&](const Endpoint::ZUROEndpoint& resolved) {
        Endpoint::ZUROEndpoint endpoint = resolved;
        Http::URI& uri = endpoint.AccessURI();
        uri.AddPathSegments("/v2/domains");
        uri.AddPathSegment(request.GetDomainIdentifier());
        uri.AddPathSegments("/lineage/events");
        const SigningParameters signing = SigningParametersOf(endpoint, {Client::SIGV4_SIGNER, nullptr, nullptr});
        sent.emplace(MakeRequest(uri, request, Http::HttpMethod::HTTP_POST, signing.signerName, signing.region,
                                 signing.serviceName));
    });
    if (refusal) return PostLineageEventOutcome(std::move(*refusal));
    return Client::ToOperationOutcome<Model::PostLineageEventResult>(std::move(*sent));
}

}  // namespace Zuro::Meridel
