#include "sdk/core/client/zuro_client.h"

#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/auth/zuro_auth_signer_provider.h"
#include "sdk/core/auth/zuro_url_presigner.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/features/checksum_interceptor.h"
#include "sdk/core/forgel/features/chunking_interceptor.h"
#include "sdk/core/forgel/interceptor/user_agent_interceptor.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/ratelimiter/rate_limiter_interface.h"

namespace Zuro::Client {
namespace {

constexpr char kTag[] = "ZUROClient";

template <typename T>
std::shared_ptr<T> GivenOrMade(const std::shared_ptr<T>& given, const std::function<std::shared_ptr<T>()>& factory) {
    if (given) return given;
    return factory ? factory() : nullptr;
}

}  // namespace

ZUROClient::ZUROClient(const ClientConfiguration& configuration, const std::shared_ptr<ZUROAuthSigner>& signer,
                       const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller)
    : m_region(configuration.region),
      m_signerProvider(std::make_shared<DefaultAuthSignerProvider>(signer)),
      m_errorMarshaller(errorMarshaller) {
    Construct(configuration, false);
}

ZUROClient::ZUROClient(const ClientConfiguration& configuration,
                       const std::shared_ptr<ZUROAuthSignerProvider>& signerProvider,
                       const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller)
    : m_region(configuration.region), m_signerProvider(signerProvider), m_errorMarshaller(errorMarshaller) {
    Construct(configuration, true);
}

ZUROClient::~ZUROClient() = default;

void ZUROClient::Construct(const ClientConfiguration& configuration, bool checksumsAsConfigured) {
    const ConfigFactories& factories = configuration.configFactories;
    m_telemetryProvider = GivenOrMade(configuration.telemetryProvider, factories.telemetryProviderFactory);
    if (!m_telemetryProvider) m_telemetryProvider = forgel::components::tracing::MakeNoOpTelemetryProvider();

    ClientConfiguration httpConfiguration(configuration);
    httpConfiguration.telemetryProvider = m_telemetryProvider;
    m_httpClient = Http::CreateHttpClient(httpConfiguration);

    m_retryStrategy = GivenOrMade(configuration.retryStrategy, factories.retryStrategyFactory);
    if (!m_retryStrategy) {
        // Every attempt asks the strategy; a client without one would fail on its first call.
        ZURO_LOGSTREAM_ERROR(kTag, "No retry strategy was configured; using the standard strategy");
        m_retryStrategy = std::make_shared<StandardRetryStrategy>();
    }
    m_writeRateLimiter = GivenOrMade(configuration.writeRateLimiter, factories.writeRateLimiterFactory);
    m_readRateLimiter = GivenOrMade(configuration.readRateLimiter, factories.readRateLimiterFactory);

    m_requestTimeoutMs = configuration.requestTimeoutMs;
    m_enableClockSkewAdjustment = configuration.enableClockSkewAdjustment;
    m_clockSkew = std::make_shared<Internal::ClientSkew>(0);
    m_requestCompressionConfig = configuration.requestCompressionConfig;
    m_userAgentInterceptor = std::make_shared<forgel::client::UserAgentInterceptor>(
        configuration, m_retryStrategy->GetStrategyName(), m_serviceName);
    const auto checksums = checksumsAsConfigured
                               ? std::make_shared<forgel::client::ChecksumInterceptor>(
                                     configuration.checksumConfigRequest, configuration.checksumConfigResponse)
                               : std::make_shared<forgel::client::ChecksumInterceptor>();
    std::shared_ptr<forgel::interceptor::Interceptor> chunking;
    if (m_httpClient) {
        chunking = std::make_shared<forgel::client::features::ChunkingInterceptor>(configuration, *m_httpClient);
    } else {
        chunking = std::make_shared<forgel::client::features::ChunkingInterceptor>(configuration.httpClientChunkedMode,
                                                                                   configuration.chunkedBufferSize);
    }
    m_interceptors = {checksums, chunking, m_userAgentInterceptor};
    m_isLegacyRetry = IsLegacyRetryStrategy(m_retryStrategy);
    m_disableExpectHeader = configuration.disableExpectHeader;
}

void ZUROClient::SetServiceClientName(const std::string& name) {
    m_serviceName = name;
    m_userAgentInterceptor->SetApiName(name);
}

void ZUROClient::DisableRequestProcessing() {
    if (m_httpClient) m_httpClient->DisableRequestProcessing();
}

ZUROAuthSigner* ZUROClient::GetSignerByName(const char* name) const {
    if (!m_signerProvider || name == nullptr) return nullptr;
    return m_signerProvider->GetSigner(name).get();
}

ZUROClient::SigningParameters ZUROClient::SigningParametersOf(const Endpoint::ZUROEndpoint& endpoint,
                                                              const SigningParameters& passed) {
    SigningParameters chosen = passed;
    if (!endpoint.GetAttributes()) return chosen;
    const auto& scheme = endpoint.GetAttributes()->authScheme;
    if (!scheme.GetName().empty()) chosen.signerName = scheme.GetName().c_str();
    if (scheme.GetSigningRegion()) chosen.region = scheme.GetSigningRegion()->c_str();
    if (scheme.GetSigningRegionSet()) chosen.region = scheme.GetSigningRegionSet()->c_str();
    if (scheme.GetSigningName()) chosen.serviceName = scheme.GetSigningName()->c_str();
    return chosen;
}

std::string ZUROClient::GeneratePresignedUrl(
    const Endpoint::ZUROEndpoint& endpoint, Http::HttpMethod method,
    const std::map<std::string, std::string>& customizedHeaders, uint64_t expirationInSeconds, const char* signerName,
    const char* signerRegionOverride, const char* serviceNameOverride,
    const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters) const {
    const SigningParameters signing =
        SigningParametersOf(endpoint, {signerName, signerRegionOverride, serviceNameOverride});
    return ZUROUrlPresigner(*m_signerProvider)
        .GeneratePresignedUrl(endpoint.AccessURI(), method, signing.region, signing.serviceName, signing.signerName,
                              customizedHeaders, static_cast<long long>(expirationInSeconds),
                              serviceSpecificParameters);
}

std::shared_ptr<forgel::components::tracing::Meter> ZUROClient::GetMeter() const {
    return m_telemetryProvider->GetMeter(m_serviceName, {});
}

OperationGuard::OperationGuard(std::atomic<int64_t>* operationsInFlight, std::condition_variable* shutdownSignal,
                               std::mutex* shutdownLock)
    : m_operationsInFlight(operationsInFlight), m_shutdownSignal(shutdownSignal), m_shutdownLock(shutdownLock) {
    m_operationsInFlight->fetch_add(1);
}

OperationGuard::~OperationGuard() {
    if (m_operationsInFlight->fetch_sub(1) != 1 || m_shutdownSignal == nullptr) return;
    if (m_shutdownLock != nullptr) {
        std::lock_guard<std::mutex> lock(*m_shutdownLock);
        m_shutdownSignal->notify_all();
    } else {
        m_shutdownSignal->notify_all();
    }
}

}  // namespace Zuro::Client
