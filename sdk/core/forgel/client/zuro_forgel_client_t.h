#pragma once

#include "sdk/core/client/user_agent_feature.h"
#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/forgel/auth/auth_scheme_selection.h"
#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/client/zuro_forgel_client_base.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_web_service_request.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace forgel::client {

// One concrete service client over the request engine: the service's endpoint provider, auth-scheme
// resolver and auth schemes, the serializer of its replies and its error marshaller. Everything is fixed at
// construction and only read afterwards, so concurrent operations need no lock here.
template <const char* SERVICE_NAME, typename ServiceClientConfigurationT, typename ServiceAuthSchemeResolverT,
          typename AuthSchemesVariantT, typename EndpointProviderT, typename SerializerT, typename ResponseT,
          typename ErrorMarshallerT>
class ZuroForgelClientT : public ZuroForgelClientBase {
    static_assert(std::is_base_of_v<Zuro::Client::ClientConfiguration, ServiceClientConfigurationT>);
    static_assert(std::is_same_v<AuthSchemesVariantT, AuthSchemesVariant>,
                  "the auth-scheme steps work on the layer's own scheme variant");

public:
    using ClientConfigurationType = ServiceClientConfigurationT;
    using OutcomeType = ResponseT;

    ZuroForgelClientT(const ServiceClientConfigurationT& configuration, const std::string& serviceName,
                      const std::string& userAgentServiceName, std::shared_ptr<Zuro::Http::HttpClient> httpClient,
                      std::shared_ptr<ErrorMarshallerT> errorMarshaller,
                      std::shared_ptr<EndpointProviderT> endpointProvider,
                      std::shared_ptr<ServiceAuthSchemeResolverT> authSchemeResolver, const AuthSchemeMap& authSchemes)
        : ZuroForgelClientBase(std::make_unique<ServiceClientConfigurationT>(configuration), serviceName,
                               userAgentServiceName, std::move(httpClient), std::move(errorMarshaller)),
          m_clientConfiguration(static_cast<const ServiceClientConfigurationT*>(GetClientConfiguration())),
          m_endpointProvider(std::move(endpointProvider)),
          m_authSchemeResolver(std::move(authSchemeResolver)),
          m_authSchemes(authSchemes),
          m_serializer(std::make_shared<SerializerT>(
              m_clientConfiguration != nullptr ? m_clientConfiguration->telemetryProvider : nullptr)) {
        InitClient();
    }

    ~ZuroForgelClientT() override {
        // The schemes before the resolver and the provider they may refer to; the base then releases the
        // configuration copy last.
        m_serializer.reset();
        m_authSchemes.clear();
        m_authSchemeResolver.reset();
        m_endpointProvider.reset();
    }

    Zuro::Endpoint::ResolveEndpointOutcome ResolveEndpoint(
        const Zuro::Endpoint::EndpointParameters& parameters,
        const EndpointUpdateCallback& endpointCallback) const override {
        if (!m_endpointProvider) {
            return Zuro::Endpoint::ResolveEndpointOutcome(Zuro::Client::ZUROError<Zuro::Client::CoreErrors>(
                Zuro::Client::CoreErrors::ENDPOINT_RESOLUTION_FAILURE, std::string(),
                "The client has no endpoint provider", 0));
        }
        Zuro::Endpoint::ResolveEndpointOutcome outcome = m_endpointProvider->ResolveEndpoint(parameters);
        if (outcome.IsSuccess() && endpointCallback) endpointCallback(outcome.GetResult());
        return outcome;
    }

    ChooseAuthSchemeOptionOutcome ChooseAuthSchemeOption(
        const ZuroForgelClientAsyncRequestContext& context) const override {
        const Zuro::Client::ClientConfiguration& config = *GetClientConfiguration();
        const DefaultAuthSchemeResolverParameters parameters = BuildAuthSchemeResolverParameters(
            GetServiceName(), context.requestName, config.region, config.authSchemePreference,
            context.request != nullptr ? context.request->GetEndpointContextParameters()
                                       : Zuro::Endpoint::EndpointParameters(),
            context.request != nullptr ? context.request->GetServiceSpecificParameters() : nullptr);
        AuthSchemeResolverBase<>* resolver = context.requestAuthSchemeResolver
                                                 ? context.requestAuthSchemeResolver.get()
                                                 : static_cast<AuthSchemeResolverBase<>*>(m_authSchemeResolver.get());
        if (resolver == nullptr) {
            return MakeAuthError(Zuro::Client::CoreErrors::AUTH_SCHEME_FAILURE, kSelectionFailed);
        }
        return forgel::ChooseAuthSchemeOption(parameters, *resolver, m_authSchemes);
    }

    ResolveIdentityOutcome ResolveIdentity(const ZuroForgelClientAsyncRequestContext& context) const override {
        return forgel::ResolveIdentity(
            context.authSchemeOption, m_authSchemes,
            context.request != nullptr ? context.request->GetServiceSpecificParameters() : nullptr);
    }

    SigningOutcome SignOutgoingRequest(const std::shared_ptr<Zuro::Http::HttpRequest>& httpRequest,
                                       const ZuroForgelClientAsyncRequestContext& context) const override {
        return forgel::SignOutgoingRequest(httpRequest, context.authSchemeOption, m_authSchemes, context.identity);
    }

    // An identity that names an account routes the request to that account's endpoint, unless the
    // configuration already names one.
    EndpointParametersOutcome GetIdentityEndpointParameters(
        const ZuroForgelClientAsyncRequestContext& context) const override {
        Zuro::Endpoint::EndpointParameters parameters;
        if (!context.identity) return parameters;
        const std::optional<std::string> accountId = context.identity->accountId();
        if (!accountId || accountId->empty()) return parameters;
        if (context.request != nullptr) {
            context.request->AddUserAgentFeature(Zuro::Client::UserAgentFeature::RESOLVED_ACCOUNT_ID);
        }
        if (GetClientConfiguration()->accountId.empty()) {
            parameters.emplace_back("AccountId", *accountId, Zuro::Endpoint::EndpointParameter::kOperationContext);
        }
        return parameters;
    }

    const std::shared_ptr<SerializerT>& GetSerializer() const { return m_serializer; }

protected:
    const ServiceClientConfigurationT& GetServiceClientConfiguration() const { return *m_clientConfiguration; }
    const std::shared_ptr<EndpointProviderT>& GetEndpointProvider() const { return m_endpointProvider; }

private:
    std::string GetServiceName() const { return ZuroForgelClientBase::GetServiceClientName(); }

    void InitClient() {
        if (m_endpointProvider && m_authSchemeResolver && m_clientConfiguration != nullptr) {
            m_endpointProvider->InitBuiltInParameters(*m_clientConfiguration, GetServiceName());
            m_authSchemeResolver->Init(*m_clientConfiguration);
            return;
        }
        ZURO_LOGSTREAM_FATAL(SERVICE_NAME, "Unable to init client: endpoint provider="
                                               << static_cast<const void*>(m_endpointProvider.get()) << " or "
                                               << "authSchemeResolver="
                                               << static_cast<const void*>(m_authSchemeResolver.get()) << " are null!");
        ZURO_LOGSTREAM_FLUSH();
    }

    const ServiceClientConfigurationT* m_clientConfiguration;
    std::shared_ptr<EndpointProviderT> m_endpointProvider;
    std::shared_ptr<ServiceAuthSchemeResolverT> m_authSchemeResolver;
    AuthSchemeMap m_authSchemes;
    std::shared_ptr<SerializerT> m_serializer;
};

}  // namespace forgel::client
