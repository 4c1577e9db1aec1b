/*
 * Supplies what a test needs to run the client template against JSON replies. A test wraps an
 * operation name and a finished payload in a request and passes it to the client's Call, which
 * enters the template's pipeline. The endpoint provider answers with its one URL or with a
 * resolution error, the serializer type stands in where a product client would parse, and the JSON
 * marshaller is the one named for error replies.
 */
#pragma once

#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/endpoint/endpoint_provider_base.h"
#include "sdk/core/forgel/auth/auth_schemes_variant.h"
#include "sdk/core/forgel/auth/generic_auth_scheme_resolver.h"
#include "sdk/core/forgel/client/zuro_forgel_client_t.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <memory>
#include <string>

namespace forgel::client::testing {

// A named array can be a template argument where a string literal cannot, and inline gives it one
// address in the whole program, so the client is the same type wherever this header is included.
inline constexpr char kTestServiceName[] = "lumara";

// Every operation goes to one fixed URL; without a URL resolution fails.
class FixedEndpointProvider : public Zuro::Endpoint::EndpointProviderBase<> {
public:
    explicit FixedEndpointProvider(std::string url) : m_url(std::move(url)) {}
    void InitBuiltInParameters(const Zuro::Client::GenericClientConfiguration&, const std::string&) override {
        // Both overloads raise the same counter, so a test sees how often initialization ran but
        // not through which overload.
        ++initCalls;
    }
    void InitBuiltInParameters(const Zuro::Client::GenericClientConfiguration&) override { ++initCalls; }
    // Takes effect from the next resolution on; an empty endpoint makes that resolution fail.
    void OverrideEndpoint(const std::string& endpoint) override { m_url = endpoint; }
    Zuro::Endpoint::ClientContextParameters& GetClientContext() override { return m_context; }
    const Zuro::Endpoint::ClientContextParameters& GetClientContext() const override { return m_context; }
    Zuro::Endpoint::ResolveEndpointOutcome ResolveEndpoint(const Zuro::Endpoint::EndpointParameters&) const override {
        if (m_url.empty()) {
            return Zuro::Client::ZUROError<Zuro::Client::CoreErrors>(
                Zuro::Client::CoreErrors::ENDPOINT_RESOLUTION_FAILURE, "NoRule", "no endpoint rule matched", 0);
        }
        Zuro::Endpoint::ZUROEndpoint endpoint;
        endpoint.SetURL(m_url);
        return endpoint;
    }
    int initCalls = 0;

private:
    std::string m_url;
    Zuro::Endpoint::ClientContextParameters m_context;
};

// The replies stay HTTP outcomes; the tests read them as they are.
struct PassThroughSerializer {
    explicit PassThroughSerializer(std::shared_ptr<components::tracing::TelemetryProvider> telemetryProvider)
        : telemetryProvider(std::move(telemetryProvider)) {}
    std::shared_ptr<components::tracing::TelemetryProvider> telemetryProvider;
};

// A JSON 1.1 operation of the query service with the body the test chooses.
class JsonOperationRequest : public Zuro::VelarinSerializableWebServiceRequest {
public:
    JsonOperationRequest(std::string operation, std::string payload)
        : m_operation(std::move(operation)), m_payload(std::move(payload)) {}
    std::string SerializePayload() const override { return m_payload; }
    Zuro::Http::HeaderValueCollection GetHeaders() const override {
        // The operation is named in the target header: "ListItems" becomes
        // "LumaraService.ListItems".
        return {{"content-type", "application/x-vlr-json-1.1"}, {"x-vlr-target", "LumaraService." + m_operation}};
    }
    // Points into m_operation, so the result is valid only while this request lives.
    const char* GetServiceRequestName() const override { return m_operation.c_str(); }

private:
    std::string m_operation;
    std::string m_payload;
};

// A small client on the template, for driving the pipeline end to end; not a product client.
class JsonTestForgelClient
    : public ZuroForgelClientT<kTestServiceName, Zuro::Client::GenericClientConfiguration, AuthSchemeResolverBase<>,
                               AuthSchemesVariant, FixedEndpointProvider, PassThroughSerializer,
                               Zuro::HttpResponseOutcome, Zuro::Client::JsonErrorMarshaller> {
public:
    using ZuroForgelClientT::ZuroForgelClientT;

    Zuro::HttpResponseOutcome Call(const JsonOperationRequest& request) const {
        // The outcome comes back unparsed, so a test can look at the status, headers and body of
        // the reply or at the error itself.
        return MakeRequest(&request, std::nullopt, Zuro::Http::HttpMethod::HTTP_POST, {});
    }
};

}  // namespace forgel::client::testing
