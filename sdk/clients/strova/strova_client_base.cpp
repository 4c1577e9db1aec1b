#include "sdk/clients/strova/strova_client_base.h"

#include "sdk/clients/strova/strova_endpoint_provider.h"
#include "sdk/clients/strova/strova_error_marshaller.h"
#include "sdk/clients/strova/strova_express.h"
#include "sdk/clients/strova/strova_requests.h"
#include "sdk/core/auth/signer_region.h"
#include "sdk/core/client/service_operation.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/array.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/utils/threading/executor.h"

namespace Zuro::Strova {
namespace {

constexpr char kSigV4[] = "SignatureV4";

std::shared_ptr<Client::ZUROAuthSignerProvider> MakeSignerProvider(
    StrovaClientBase& client, const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
    const StrovaClientConfiguration& configuration) {
    // The factory only keeps a reference to the client, which is not used before the client is built.
    std::shared_ptr<StrovaExpressIdentityProvider> identityProvider =
        configuration.expressIdentityProviderFactory(client);
    return std::make_shared<StrovaExpressSignerProvider>(credentialsProvider, identityProvider,
                                                         StrovaClientBase::GetServiceName(),
                                                         Client::ComputeSignerRegion(configuration.region),
                                                         configuration.payloadSigningPolicy, false);
}

std::shared_ptr<Client::ZUROErrorMarshaller> MakeErrorMarshaller(const StrovaClientConfiguration& configuration) {
    return std::make_shared<Client::StrovaErrorMarshaller>(configuration.endpointOverride);
}

void AttachBucketName(const StrovaRequest& request, const std::string& bucket) {
    auto parameters = std::make_shared<Http::ServiceSpecificParameters>();
    parameters->parameterMap.emplace("bucketName", bucket);
    request.SetCallParameters(std::move(parameters));
}

// The key is kept byte for byte: "a//b.csv", "/a" and "a/" name other objects than "a/b.csv" and "a". Every
// piece between slashes is a segment, the empty ones too; a final slash is a final empty segment. The address
// keeps them when the transport and the signer split its encoded path again.
void AppendObjectKey(Http::URI& uri, const std::string& key) {
    if (key.empty()) return;
    uri.SetKeepEmptySegments(true);
    std::size_t start = 0;
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', start)) {
        uri.AddPathSegment(key.substr(start, slash - start));
        start = slash + 1;
    }
    uri.AddPathSegment(key.substr(start));
}

void ApplyPath(Http::URI& uri, const std::string* key, const char* fixedPath, const char* marker) {
    if (key != nullptr) AppendObjectKey(uri, *key);
    if (fixedPath != nullptr) uri.AddPathSegments(fixedPath);
    if (marker != nullptr) uri.SetQueryString(marker);
}

}  // namespace

StrovaClientBase::StrovaClientBase(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                                   const std::shared_ptr<Endpoint::StrovaEndpointProvider>& endpointProvider,
                                   const StrovaClientConfiguration& configuration)
    : ZUROXMLClient(configuration, MakeSignerProvider(*this, credentialsProvider, configuration),
                    MakeErrorMarshaller(configuration)),
      m_clientConfiguration(configuration),
      m_endpointProvider(endpointProvider ? endpointProvider : std::make_shared<Endpoint::StrovaEndpointProvider>()) {
    SetServiceClientName("Strova");
    if (!Client::InitServiceClient(m_clientConfiguration, m_endpointProvider.get(), GetAllocationTag(),
                                   GetServiceName())) {
        m_isInitialized = false;
    }
}

StrovaClientBase::~StrovaClientBase() {
    ShutdownSdkClient(this, -1);
    AwaitOperationsInFlight();
}

void StrovaClientBase::ReleaseAtShutdown() {
    std::lock_guard<std::mutex> lock(m_endpointProviderLock);
    m_clientConfiguration.executor.reset();
    m_clientConfiguration.retryStrategy.reset();
    m_endpointProvider.reset();
}

bool StrovaClientBase::SubmitTask(std::function<void()>&& task) const {
    std::shared_ptr<Utils::Threading::Executor> executor;
    {
        std::lock_guard<std::mutex> lock(m_endpointProviderLock);
        executor = m_clientConfiguration.executor;
    }
    return executor && executor->Submit(std::move(task));
}

StrovaError StrovaClientBase::RefusedTaskError() {
    return StrovaError(Client::CoreErrors::INTERNAL_FAILURE, "EXECUTOR_REFUSED",
                       "Unable to submit async task: the client's executor takes no more tasks", false);
}

std::shared_ptr<Endpoint::StrovaEndpointProvider> StrovaClientBase::accessEndpointProvider() const {
    std::lock_guard<std::mutex> lock(m_endpointProviderLock);
    return m_endpointProvider;
}

void StrovaClientBase::OverrideEndpoint(const std::string& endpoint) {
    const std::shared_ptr<Endpoint::StrovaEndpointProvider> provider = accessEndpointProvider();
    Client::OverrideServiceEndpoint(m_clientConfiguration, provider.get(), endpoint, GetServiceName());
}

std::optional<StrovaError> StrovaClientBase::RunPipeline(
    const StrovaRequest& request, const OperationPath& path, const std::string& bucket, bool attachBucketFirst,
    const std::function<std::optional<StrovaError>()>& validate,
    const std::function<void(const Zuro::Endpoint::ZUROEndpoint&)>& send) const {
    // This call's own reference keeps the provider alive should the client be shut down meanwhile.
    const std::shared_ptr<Endpoint::StrovaEndpointProvider> provider = accessEndpointProvider();
    // The bucket is attached once the call is taken, so that a refused call leaves the request as it was.
    const auto checkThenAttach = [&]() -> std::optional<StrovaError> {
        if (validate) {
            if (auto invalid = validate()) return invalid;
        }
        if (attachBucketFirst && !bucket.empty()) AttachBucketName(request, bucket);
        return std::nullopt;
    };
    const Client::OperationContext context{request.GetServiceRequestName(), GetServiceClientName(),
                                           m_isInitialized, m_operationsInFlight, m_shutdownSignal,
                                           m_shutdownLock, provider.get(), GetTelemetryProvider().get()};
    return Client::RunServiceOperation(
        context, request, checkThenAttach, [&](const Zuro::Endpoint::ZUROEndpoint& resolved) {
            Zuro::Endpoint::ZUROEndpoint endpoint = resolved;
            ApplyPath(endpoint.AccessURI(), path.key, path.fixedPath, path.marker);
            if (!attachBucketFirst) AttachBucketName(request, bucket);
            send(endpoint);
        });
}

XmlOutcome StrovaClientBase::InvokeOperation(const StrovaRequest& request, const OperationPath& path,
                                             const std::string& bucket, Http::HttpMethod method) const {
    std::optional<XmlOutcome> outcome;
    auto refusal = RunPipeline(request, path, bucket, true, nullptr, [&](const Zuro::Endpoint::ZUROEndpoint& endpoint) {
        outcome.emplace(MakeRequest(endpoint, request, method, kSigV4));
    });
    if (refusal) return XmlOutcome(std::move(*refusal));
    return std::move(*outcome);
}

StreamOutcome StrovaClientBase::InvokeStreamOperation(const StrovaRequest& request, const OperationPath& path,
                                                      const std::string& bucket, Http::HttpMethod method,
                                                      const std::function<std::optional<StrovaError>()>& validate) const {
    std::optional<StreamOutcome> outcome;
    auto refusal = RunPipeline(request, path, bucket, false, validate, [&](const Zuro::Endpoint::ZUROEndpoint& endpoint) {
        // The base client's form hands the body over as a stream; the XML client's form of the name drops it.
        outcome.emplace(ZUROClient::MakeRequestWithUnparsedResponse(endpoint, request, method, kSigV4));
    });
    if (refusal) return StreamOutcome(std::move(*refusal));
    return std::move(*outcome);
}

XmlOutcome StrovaClientBase::InvokeEventStreamOperation(
    const StrovaRequest& request, const OperationPath& path, const std::string& bucket, Http::HttpMethod method,
    const std::function<std::optional<StrovaError>()>& validate) const {
    std::optional<XmlOutcome> outcome;
    auto refusal = RunPipeline(request, path, bucket, false, validate, [&](const Zuro::Endpoint::ZUROEndpoint& endpoint) {
        outcome.emplace(ZUROXMLClient::MakeRequestWithUnparsedResponse(endpoint, request, method, kSigV4));
    });
    if (refusal) return XmlOutcome(std::move(*refusal));
    return std::move(*outcome);
}

std::string StrovaClientBase::GeneratePresignedUrl(const std::string& bucket, const std::string& key,
                                                   Http::HttpMethod method,
                                                   Http::HeaderValueCollection customizedHeaders,
                                                   uint64_t expirationInSeconds) const {
    const std::shared_ptr<Endpoint::StrovaEndpointProvider> provider = accessEndpointProvider();
    if (!provider) {
        ZURO_LOGSTREAM_ERROR(GetAllocationTag(), "Presigned URL generating failed. Endpoint provider is not initialized.");
        return {};
    }
    Zuro::Endpoint::EndpointParameters parameters;
    parameters.emplace_back("Bucket", bucket, Zuro::Endpoint::EndpointParameter::kNotSet);
    Zuro::Endpoint::ResolveEndpointOutcome resolved = provider->ResolveEndpoint(parameters);
    if (!resolved.IsSuccess()) {
        ZURO_LOGSTREAM_ERROR(GetAllocationTag(),
                             "Presigned URL generating failed. Encountered error: " << resolved.GetError().GetMessage());
        return {};
    }
    Zuro::Endpoint::ZUROEndpoint endpoint = resolved.GetResultWithOwnership();
    ApplyPath(endpoint.AccessURI(), &key, nullptr, nullptr);
    auto bucketName = std::make_shared<Http::ServiceSpecificParameters>();
    bucketName->parameterMap.emplace("bucketName", bucket);
    return ZUROClient::GeneratePresignedUrl(endpoint, method, customizedHeaders, expirationInSeconds, kSigV4, nullptr,
                                            nullptr, bucketName);
}

std::string StrovaClientBase::GeneratePresignedUrl(const std::string& bucket, const std::string& key,
                                                   Http::HttpMethod method, uint64_t expirationInSeconds) const {
    return GeneratePresignedUrl(bucket, key, method, Http::HeaderValueCollection{}, expirationInSeconds);
}

std::string StrovaClientBase::GeneratePresignedUrlWithSSEAES256(const std::string& bucket, const std::string& key,
                                                                Http::HttpMethod method,
                                                                Http::HeaderValueCollection customizedHeaders,
                                                                uint64_t expirationInSeconds) const {
    customizedHeaders.emplace("x-vlr-server-side-encryption", "AES256");
    return GeneratePresignedUrl(bucket, key, method, std::move(customizedHeaders), expirationInSeconds);
}

std::string StrovaClientBase::GeneratePresignedUrlWithSSEAES256(const std::string& bucket, const std::string& key,
                                                                Http::HttpMethod method,
                                                                uint64_t expirationInSeconds) const {
    return GeneratePresignedUrlWithSSEAES256(bucket, key, method, Http::HeaderValueCollection{}, expirationInSeconds);
}

std::string StrovaClientBase::GeneratePresignedUrlWithSSEKEMRA(const std::string& bucket, const std::string& key,
                                                               Http::HttpMethod method,
                                                               Http::HeaderValueCollection customizedHeaders,
                                                               const std::string& kemraKeyId,
                                                               uint64_t expirationInSeconds) const {
    customizedHeaders.emplace("x-vlr-server-side-encryption", "zuro:kemra");
    customizedHeaders.emplace("x-vlr-server-side-encryption-zuro-kemra-key-id", kemraKeyId);
    return GeneratePresignedUrl(bucket, key, method, std::move(customizedHeaders), expirationInSeconds);
}

std::string StrovaClientBase::GeneratePresignedUrlWithSSEKEMRA(const std::string& bucket, const std::string& key,
                                                               Http::HttpMethod method, const std::string& kemraKeyId,
                                                               uint64_t expirationInSeconds) const {
    return GeneratePresignedUrlWithSSEKEMRA(bucket, key, method, Http::HeaderValueCollection{}, kemraKeyId,
                                            expirationInSeconds);
}

std::string StrovaClientBase::GeneratePresignedUrlWithSSEC(const std::string& bucket, const std::string& key,
                                                           Http::HttpMethod method,
                                                           Http::HeaderValueCollection customizedHeaders,
                                                           const std::string& base64EncodedAES256Key,
                                                           uint64_t expirationInSeconds) const {
    using Utils::HashingUtils;
    const Utils::ByteBuffer rawKey = HashingUtils::Base64Decode(base64EncodedAES256Key);
    const std::string keyBytes(reinterpret_cast<const char*>(rawKey.GetUnderlyingData()), rawKey.GetLength());
    customizedHeaders.emplace("x-vlr-server-side-encryption-customer-algorithm", "AES256");
    customizedHeaders.emplace("x-vlr-server-side-encryption-customer-key", base64EncodedAES256Key);
    // Under the name callers write, so that a caller's own digest header is the one kept.
    customizedHeaders.emplace("x-vlr-server-side-encryption-customer-key-MD5",
                              HashingUtils::Base64Encode(HashingUtils::CalculateMD5(keyBytes)));
    return GeneratePresignedUrl(bucket, key, method, std::move(customizedHeaders), expirationInSeconds);
}

std::string StrovaClientBase::GeneratePresignedUrlWithSSEC(const std::string& bucket, const std::string& key,
                                                           Http::HttpMethod method,
                                                           const std::string& base64EncodedAES256Key,
                                                           uint64_t expirationInSeconds) const {
    return GeneratePresignedUrlWithSSEC(bucket, key, method, Http::HeaderValueCollection{}, base64EncodedAES256Key,
                                        expirationInSeconds);
}

}  // namespace Zuro::Strova
