// The one operation of the client whose answer is not a JSON document of keys: a lineage event comes back as
// the event itself in the body, with what the service knows about it in the response headers.
#include "sdk/clients/meridel/meridel_client.h"

#include "sdk/clients/meridel/meridel_requests.h"
#include "sdk/clients/meridel/meridel_results.h"
#include "sdk/core/client/path_segments.h"
#include "sdk/core/client/service_operation.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Meridel {

namespace {

const std::string* Header(const Http::HeaderValueCollection& headers, const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
}

// A date header in RFC 822 form; one that does not parse is logged and left unset.
void ReadDateHeader(const Http::HeaderValueCollection& headers, const char* name,
                    const std::function<void(Utils::DateTime)>& store) {
    const std::string* text = Header(headers, name);
    if (text == nullptr) return;
    Utils::DateTime date(*text, Utils::DateFormat::RFC822);
    if (!date.WasParseSuccessful()) {
        ZURO_LOGSTREAM_WARN("GetLineageEvent", "Failed to parse " << name << " header as an RFC822 timestamp: " << *text);
        return;
    }
    store(date);
}

Model::GetLineageEventResult LineageEventFromReply(const VelarinWebServiceResult<Utils::Json::JsonValue>& reply) {
    Model::GetLineageEventResult result;
    const Http::HeaderValueCollection& headers = reply.GetHeaderValueCollection();
    if (const std::string* value = Header(headers, "domain-id")) result.SetDomainId(*value);
    if (const std::string* value = Header(headers, "id")) result.SetId(*value);
    if (const std::string* value = Header(headers, "created-by")) result.SetCreatedBy(*value);
    if (const std::string* value = Header(headers, "processing-status")) {
        result.SetProcessingStatus(
            Model::LineageEventProcessingStatusMapper::GetLineageEventProcessingStatusForName(*value));
    }
    ReadDateHeader(headers, "event-time", [&](Utils::DateTime date) { result.SetEventTime(date); });
    ReadDateHeader(headers, "created-at", [&](Utils::DateTime date) { result.SetCreatedAt(date); });
    result.SetEvent(reply.GetPayload());
    return result;
}

}  // namespace

GetLineageEventOutcome MeridelClient::GetLineageEvent(const Model::GetLineageEventRequest& request) const {
    if (auto missing = Client::RequireFields("GetLineageEvent", {{"DomainIdentifier", request.DomainIdentifierHasBeenSet()},
                                                                 {"Identifier", request.IdentifierHasBeenSet()}})) {
        return GetLineageEventOutcome(std::move(*missing));
    }
    if (auto missing = Client::RequirePathSegments("GetLineageEvent", {{"DomainIdentifier", request.GetDomainIdentifier()},
                                                                       {"Identifier", request.GetIdentifier()}})) {
        return GetLineageEventOutcome(std::move(*missing));
    }
    JsonOutcome outcome = RunOperation(request, Http::HttpMethod::HTTP_GET, Client::SIGV4_SIGNER, [&](Http::URI& uri) {
        uri.AddPathSegments("/v2/domains");
        uri.AddPathSegment(request.GetDomainIdentifier());
        uri.AddPathSegments("/lineage/events");
        uri.AddPathSegment(request.GetIdentifier());
    });
    if (!outcome.IsSuccess()) return GetLineageEventOutcome(outcome.GetError());
    return GetLineageEventOutcome(LineageEventFromReply(outcome.GetResult()));
}

}  // namespace Zuro::Meridel
