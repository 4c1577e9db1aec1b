#include "sdk/core/endpoint/crt_endpoint_resolver.h"

#include "runtime/common/allocator.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/endpoints.h"
#include "runtime/wrapper/error.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <string_view>
#include <vector>

namespace Zuro::Endpoint {
namespace {

using Client::CoreErrors;
using Client::ZUROError;

const char kTag[] = "Zuro::Endpoint::CRTEndpointResolver";

ResolveEndpointOutcome Failure(CoreErrors type, std::string message) {
    return ZUROError<CoreErrors>(type, std::string(), std::move(message),
                                 static_cast<int>(Client::RetryableKind::NOT_RETRYABLE));
}

// False when the parameter's type is none that the engine knows.
bool AddParameter(Crt::Endpoints::RequestContext& context, const EndpointParameter& parameter) {
    const std::string& name = parameter.GetName();
    switch (parameter.GetStoredType()) {
        case EndpointParameterType::Boolean:
            ZURO_LOGSTREAM_TRACE(
                kTag, "Endpoint bool eval parameter: " << name << " = " << (parameter.GetBoolValueNoCheck() ? 1 : 0));
            context.AddBoolean(name, parameter.GetBoolValueNoCheck());
            return true;
        case EndpointParameterType::String:
            ZURO_LOGSTREAM_TRACE(kTag,
                                 "Endpoint str eval parameter: " << name << " = " << parameter.GetStrValueNoCheck());
            context.AddString(name, parameter.GetStrValueNoCheck());
            return true;
        case EndpointParameterType::StringArray: {
            const std::vector<std::string>& values = parameter.GetStrArrayValueNoCheck();
            ZURO_LOGSTREAM_TRACE(
                kTag, "Endpoint str array eval parameter: " << name << " = " << [&values] {
                    std::string joined;
                    for (const std::string& value : values) joined += value + ",";
                    return joined;
                }());
            context.AddStringArray(name, std::vector<std::string_view>(values.begin(), values.end()));
            return true;
        }
    }
    return false;
}

ResolveEndpointOutcome ToEndpoint(const Crt::Endpoints::ResolutionOutcome& resolved) {
    const std::optional<std::string_view> url = resolved.IsEndpoint() ? resolved.GetUrl() : std::nullopt;
    if (!url) return Failure(CoreErrors::INVALID_QUERY_PARAMETER, "Invalid ZURO CRT endpoint engine state");

    ZURO_LOGSTREAM_DEBUG(kTag, "Endpoint engine evaluated the endpoint: " << *url);
    const std::string text(*url);
    if (!NamesOneHost(text)) {
        ZURO_LOGSTREAM_ERROR(kTag, "The endpoint names no single host and port: " << text);
        return Failure(CoreErrors::VALIDATION, "The endpoint " + text + " names no single host and port.");
    }
    ZUROEndpoint endpoint;
    endpoint.SetURL(DecodeResolvedUrl(text));

    // "{}" is what the rules give for an endpoint without properties.
    if (const std::optional<std::string_view> properties = resolved.GetProperties();
        properties && properties->size() > 2) {
        ZURO_LOGSTREAM_TRACE(kTag, "Endpoint engine evaluated props: " << *properties);
        endpoint.AssignAttributes(ParseEndpointProperties(std::string(*properties)));
    }
    if (const auto headers = resolved.AccessHeaders()) {
        for (const auto& [name, values] : *headers) {
            std::string joined;
            for (size_t i = 0; i < values.size(); ++i) {
                if (i > 0) joined += ";";
                joined += values[i];
            }
            endpoint.AccessHeaders().emplace(name, std::move(joined));
        }
    }
    return endpoint;
}

template <typename EngineT>
ResolveEndpointOutcome Resolve(const EngineT& engine, const EndpointParameters& builtInParameters,
                               const EndpointParameters& clientContextParameters,
                               const EndpointParameters& endpointParameters) {
    if (!engine) {
        ZURO_LOGSTREAM_FATAL(kTag, "Invalid CRT endpoint engine state");
        ZURO_LOGSTREAM_FLUSH();
        return Failure(CoreErrors::INTERNAL_FAILURE, "CRT endpoint engine is not initialized");
    }
    Crt::Endpoints::RequestContext context(EndpointEngineAllocator());
    for (const EndpointParameters* list : {&builtInParameters, &clientContextParameters, &endpointParameters}) {
        for (const EndpointParameter& parameter : *list) {
            if (!AddParameter(context, parameter)) {
                return Failure(CoreErrors::INVALID_QUERY_PARAMETER,
                               "Invalid endpoint parameter type for parameter " + parameter.GetName());
            }
        }
    }
    const std::optional<Crt::Endpoints::ResolutionOutcome> resolved = engine.Resolve(context);
    if (!resolved) {
        const int error = Crt::LastError();
        ZURO_LOGSTREAM_DEBUG(kTag, "ERROR: Endpoint engine has failed to evaluate the endpoint: "
                                       << error << " " << Crt::ErrorDebugString(error));
        return Failure(CoreErrors::INVALID_QUERY_PARAMETER,
                       "Failed to evaluate the endpoint: null output from ZURO CRT endpoint engine");
    }
    if (resolved->IsError()) {
        const std::optional<std::string_view> text = resolved->GetError();
        return Failure(CoreErrors::INVALID_PARAMETER_COMBINATION,
                       text ? std::string(*text) : "CRT endpoint engine resolution resulted in an unknown error");
    }
    return ToEndpoint(*resolved);
}

}  // namespace

zuro_allocator* EndpointEngineAllocator() {
    zuro_allocator* allocator = Crt::ApiAllocator();
    return allocator != nullptr ? allocator : zuro_default_allocator();
}

ResolveEndpointOutcome ResolveEndpointBddImpl(const Crt::Endpoints::BddEngine& engine,
                                              const EndpointParameters& builtInParameters,
                                              const EndpointParameters& clientContextParameters,
                                              const EndpointParameters& endpointParameters) {
    return Resolve(engine, builtInParameters, clientContextParameters, endpointParameters);
}

ResolveEndpointOutcome ResolveEndpointDefaultImpl(const Crt::Endpoints::RuleEngine& engine,
                                                  const EndpointParameters& builtInParameters,
                                                  const EndpointParameters& clientContextParameters,
                                                  const EndpointParameters& endpointParameters) {
    return Resolve(engine, builtInParameters, clientContextParameters, endpointParameters);
}

}  // namespace Zuro::Endpoint
