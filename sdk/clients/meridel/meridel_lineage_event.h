#pragma once

#include "sdk/clients/meridel/meridel_enums.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/velarin_streaming_web_service_request.h"
#include "sdk/core/velarin_web_service_result.h"

#include <string>

namespace Zuro::Meridel::Model {

// The request of PostLineageEvent: the event document travels as the body stream the caller hands over,
// sent as it is (rewound for a retry), never parsed or rebuilt by the client.
class PostLineageEventRequest : public VelarinStreamingWebServiceRequest {
public:
    const char* GetServiceRequestName() const override { return "PostLineageEvent"; }
    // The body's content type ("application/json" when the caller named none), then the API version.
    Http::HeaderValueCollection GetHeaders() const override;

    const std::string& GetDomainIdentifier() const { return m_domainIdentifier; }
    bool DomainIdentifierHasBeenSet() const { return m_domainIdentifierHasBeenSet; }
    void SetDomainIdentifier(std::string value) {
        m_domainIdentifier = std::move(value);
        m_domainIdentifierHasBeenSet = true;
    }
    PostLineageEventRequest& WithDomainIdentifier(std::string value) {
        SetDomainIdentifier(std::move(value));
        return *this;
    }

private:
    std::string m_domainIdentifier;
    bool m_domainIdentifierHasBeenSet = false;
};

// The answer of GetLineageEvent: the event document itself, left unread in the body stream for the caller,
// and what the service knows about it, read from the response headers. It owns the body stream, so it is
// moved, never copied.
class GetLineageEventResult {
public:
    GetLineageEventResult() = default;
    explicit GetLineageEventResult(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result);
    // Takes the body stream over (releasing one held before) and reads the headers that came; a header that
    // did not come leaves its member as it was.
    GetLineageEventResult& operator=(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result);
    GetLineageEventResult(GetLineageEventResult&&) noexcept = default;
    GetLineageEventResult& operator=(GetLineageEventResult&&) noexcept = default;

    const std::string& GetDomainId() const { return m_domainId; }
    bool DomainIdHasBeenSet() const { return m_domainIdHasBeenSet; }
    const std::string& GetId() const { return m_id; }
    bool IdHasBeenSet() const { return m_idHasBeenSet; }
    // The body of an answer that had none is an empty stream.
    std::iostream& GetEvent() const { return m_event.GetUnderlyingStream(); }
    bool EventHasBeenSet() const { return m_eventHasBeenSet; }
    const std::string& GetCreatedBy() const { return m_createdBy; }
    bool CreatedByHasBeenSet() const { return m_createdByHasBeenSet; }
    LineageEventProcessingStatus GetProcessingStatus() const { return m_processingStatus; }
    bool ProcessingStatusHasBeenSet() const { return m_processingStatusHasBeenSet; }
    // A header that did not parse as an RFC 822 date is kept as an invalid time, its flag set.
    const Utils::DateTime& GetEventTime() const { return m_eventTime; }
    bool EventTimeHasBeenSet() const { return m_eventTimeHasBeenSet; }
    const Utils::DateTime& GetCreatedAt() const { return m_createdAt; }
    bool CreatedAtHasBeenSet() const { return m_createdAtHasBeenSet; }
    const std::string& GetRequestId() const { return m_requestId; }
    bool RequestIdHasBeenSet() const { return m_requestIdHasBeenSet; }
    Http::HttpResponseCode GetHttpResponseCode() const { return m_httpResponseCode; }

private:
    std::string m_domainId;
    std::string m_id;
    Utils::Stream::ResponseStream m_event;
    std::string m_createdBy;
    LineageEventProcessingStatus m_processingStatus{};
    Utils::DateTime m_eventTime;
    Utils::DateTime m_createdAt;
    std::string m_requestId;
    Http::HttpResponseCode m_httpResponseCode{Http::HttpResponseCode::REQUEST_NOT_MADE};
    bool m_domainIdHasBeenSet = false;
    bool m_idHasBeenSet = false;
    bool m_eventHasBeenSet = false;
    bool m_createdByHasBeenSet = false;
    bool m_processingStatusHasBeenSet = false;
    bool m_eventTimeHasBeenSet = false;
    bool m_createdAtHasBeenSet = false;
    bool m_requestIdHasBeenSet = false;
};

}  // namespace Zuro::Meridel::Model
