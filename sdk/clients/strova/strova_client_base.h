#pragma once

#include "sdk/clients/strova/strova_client_configuration.h"
#include "sdk/clients/strova/strova_errors.h"
#include "sdk/clients/strova/strova_outcomes.h"
#include "sdk/core/client/client_with_async_template_methods.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/client/zuro_xml_client.h"
#include "sdk/core/http/http_types.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Strova {

class StrovaRequest;
namespace Endpoint {
class StrovaEndpointProvider;
}  // namespace Endpoint

// What a caller hands to a handler-form call to recognise its answer; the handler receives it untouched.
class CallerContext {
public:
    virtual ~CallerContext() = default;
};

// What every operation of the object-storage client shares: construction with the express-session signing,
// the call pipeline (endpoint resolution, the operation's path and marker, signing, sending, the outcome),
// presigned URLs and shut-down. The operations themselves are generated on top of it.
class StrovaClientBase : public Client::ZUROXMLClient, public Client::ClientWithAsyncTemplateMethods<StrovaClientBase> {
public:
    static const char* GetServiceName() { return "strova"; }
    static const char* GetAllocationTag() { return "StrovaClient"; }

    // Without an endpoint provider the client makes its own over the service's rules.
    StrovaClientBase(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                     const std::shared_ptr<Endpoint::StrovaEndpointProvider>& endpointProvider,
                     const StrovaClientConfiguration& configuration);
    ~StrovaClientBase() override;

    // The session call of express buckets, made by the client's express identity provider.
    virtual Model::CreateSessionOutcome CreateSession(const Model::CreateSessionRequest& request) const = 0;

    // Every later call goes to this endpoint; not to be called while operations are in flight.
    void OverrideEndpoint(const std::string& endpoint);
    std::shared_ptr<Endpoint::StrovaEndpointProvider> accessEndpointProvider() const;

    // A URL that lets its holder make one request on the object without credentials until it expires; empty
    // when the endpoint cannot be resolved or the request cannot be signed. The headers are signed, not put in
    // the URL: whoever uses it sends them with the same values. The encryption forms add their own headers
    // unless the caller's map already names them.
    virtual std::string GeneratePresignedUrl(const std::string& bucket, const std::string& key,
                                             Http::HttpMethod method, Http::HeaderValueCollection customizedHeaders,
                                             uint64_t expirationInSeconds = 3600) const;
    std::string GeneratePresignedUrl(const std::string& bucket, const std::string& key, Http::HttpMethod method,
                                     uint64_t expirationInSeconds = 3600) const;
    std::string GeneratePresignedUrlWithSSEAES256(const std::string& bucket, const std::string& key,
                                                  Http::HttpMethod method,
                                                  Http::HeaderValueCollection customizedHeaders,
                                                  uint64_t expirationInSeconds = 3600) const;
    std::string GeneratePresignedUrlWithSSEAES256(const std::string& bucket, const std::string& key,
                                                  Http::HttpMethod method, uint64_t expirationInSeconds = 3600) const;
    std::string GeneratePresignedUrlWithSSEKEMRA(const std::string& bucket, const std::string& key,
                                                 Http::HttpMethod method, Http::HeaderValueCollection customizedHeaders,
                                                 const std::string& kemraKeyId, uint64_t expirationInSeconds = 3600) const;
    std::string GeneratePresignedUrlWithSSEKEMRA(const std::string& bucket, const std::string& key,
                                                 Http::HttpMethod method, const std::string& kemraKeyId,
                                                 uint64_t expirationInSeconds = 3600) const;
    // The customer key is the Base64 text of the AES-256 key.
    std::string GeneratePresignedUrlWithSSEC(const std::string& bucket, const std::string& key,
                                             Http::HttpMethod method, Http::HeaderValueCollection customizedHeaders,
                                             const std::string& base64EncodedAES256Key,
                                             uint64_t expirationInSeconds = 3600) const;
    std::string GeneratePresignedUrlWithSSEC(const std::string& bucket, const std::string& key,
                                             Http::HttpMethod method, const std::string& base64EncodedAES256Key,
                                             uint64_t expirationInSeconds = 3600) const;

protected:
    // Where an operation's request goes below the resolved endpoint: the object key (every byte of it,
    // empty segments included), or a fixed path, then the query marker of its sub-resource.
    struct OperationPath {
        const std::string* key;
        const char* fixedPath;
        const char* marker;
    };

    // The call of an operation whose reply is an XML document or empty.
    XmlOutcome InvokeOperation(const StrovaRequest& request, const OperationPath& path,
                                       const std::string& bucket, Http::HttpMethod method) const;
    XmlOutcome OperationHelper(const StrovaRequest& request, const OperationPath& path,
                                       const std::string& bucket, Http::HttpMethod method) const {
        return InvokeOperation(request, path, bucket, method);
    }
    // The call of an operation whose reply body is handed over as a stream; `validate` runs once the client is
    // known to be usable.
    StreamOutcome InvokeStreamOperation(const StrovaRequest& request, const OperationPath& path,
                                                const std::string& bucket, Http::HttpMethod method,
                                                const std::function<std::optional<StrovaError>()>& validate) const;

    // The call of an operation whose reply is an event stream: the body goes into the stream the request's
    // response-stream factory makes, which decodes it into the request's handler as it arrives.
    XmlOutcome InvokeEventStreamOperation(const StrovaRequest& request, const OperationPath& path,
                                          const std::string& bucket, Http::HttpMethod method,
                                          const std::function<std::optional<StrovaError>()>& validate) const;

    // Runs the call on the client's executor; the future holds its outcome, or the refusal when the executor
    // takes no more tasks (the call is then never made).
    template <typename OutcomeT>
    std::future<OutcomeT> SubmitQueued(std::function<OutcomeT()> call) const {
        auto task = std::make_shared<std::packaged_task<OutcomeT()>>(std::move(call));
        std::future<OutcomeT> future = task->get_future();
        if (SubmitTask([task] { (*task)(); })) return future;
        std::promise<OutcomeT> refused;
        refused.set_value(OutcomeT(RefusedTaskError()));
        return refused.get_future();
    }
    // Runs the call on the client's executor and hands its outcome to `deliver` there; when the executor takes
    // no more tasks, `deliver` gets the refusal on the calling thread.
    template <typename OutcomeT>
    void SubmitWithHandler(std::function<OutcomeT()> call, std::function<void(OutcomeT)> deliver) const {
        if (SubmitTask([call, deliver] { deliver(call()); })) return;
        deliver(OutcomeT(RefusedTaskError()));
    }

private:
    friend class Client::ClientWithAsyncTemplateMethods<StrovaClientBase>;

    bool SubmitTask(std::function<void()>&& task) const;
    static StrovaError RefusedTaskError();

    // Runs `send` with the resolved and adjusted endpoint, counted as an operation in flight; the error that
    // ended the call before anything was sent, if any.
    std::optional<StrovaError> RunPipeline(const StrovaRequest& request, const OperationPath& path,
                                           const std::string& bucket, bool attachBucketFirst,
                                           const std::function<std::optional<StrovaError>()>& validate,
                                           const std::function<void(const Zuro::Endpoint::ZUROEndpoint&)>& send) const;

    bool IsSoleHolderOfHttpClient() const { return GetHttpClient().use_count() == 1; }
    long ShutdownTimeoutMs() const { return m_clientConfiguration.requestTimeoutMs; }
    void ReleaseAtShutdown();

    StrovaClientConfiguration m_clientConfiguration;
    // Running operations hold their own references, so shut-down never frees a provider or an executor still in
    // use.
    mutable std::mutex m_endpointProviderLock;
    std::shared_ptr<Endpoint::StrovaEndpointProvider> m_endpointProvider;
};

}  // namespace Zuro::Strova
