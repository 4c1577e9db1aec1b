#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Zuro {
class VelarinWebServiceRequest;
namespace Http {
class HttpRequest;
class HttpResponse;
}  // namespace Http
}  // namespace Zuro

namespace forgel::interceptor {

// What the hooks of one attempt share: the operation's request object, the HTTP request and response of
// the attempt, and free-form facts the pipeline passes along. Used by one attempt at a time.
class InterceptorContext {
public:
    // The request object belongs to the caller of the operation and outlives the context.
    explicit InterceptorContext(const Zuro::VelarinWebServiceRequest& modeledRequest);
    virtual ~InterceptorContext();

    InterceptorContext(const InterceptorContext&) = delete;
    InterceptorContext& operator=(const InterceptorContext&) = delete;

    const Zuro::VelarinWebServiceRequest& GetModeledRequest() const { return m_modeledRequest; }

    void SetOutgoingRequest(const std::shared_ptr<Zuro::Http::HttpRequest>& request) { m_outgoingRequest = request; }
    const std::shared_ptr<Zuro::Http::HttpRequest>& GetOutgoingRequest() const { return m_outgoingRequest; }
    void SetIncomingResponse(const std::shared_ptr<Zuro::Http::HttpResponse>& response) {
        m_incomingResponse = response;
    }
    const std::shared_ptr<Zuro::Http::HttpResponse>& GetIncomingResponse() const { return m_incomingResponse; }

    // The client core's names for the same two members.
    void SetTransmitRequest(const std::shared_ptr<Zuro::Http::HttpRequest>& request) { SetOutgoingRequest(request); }
    void SetTransmitResponse(const std::shared_ptr<Zuro::Http::HttpResponse>& response) {
        SetIncomingResponse(response);
    }

    // The first value stored under a key stays, so a hook cannot overwrite what the pipeline recorded.
    void SetAttribute(const std::string& key, const std::string& value);
    std::optional<std::string> GetAttribute(const std::string& key) const;

private:
    // Declaration order gives the release order: response, request, then the map.
    std::map<std::string, std::string> m_attributes;
    const Zuro::VelarinWebServiceRequest& m_modeledRequest;
    std::shared_ptr<Zuro::Http::HttpRequest> m_outgoingRequest;
    std::shared_ptr<Zuro::Http::HttpResponse> m_incomingResponse;
};

// The attribute under which the pipeline names the signer of the attempt, e.g. "SignatureV4". Absent when
// the pipeline did not record it; readers then assume a signer other than the asymmetric one.
extern const char SIGNER_NAME_ATTRIBUTE[];

}  // namespace forgel::interceptor
