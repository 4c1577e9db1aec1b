#include "sdk/core/endpoint/resolved_endpoint_attributes.h"

#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <utility>

namespace Zuro::Endpoint {
namespace {

using Internal::Endpoint::EndpointAuthScheme;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

const char kTag[] = "EndpointAuthScheme::BuildEndpointAuthSchemeFromJson";

struct SignerName {
    const char* propertyName;
    const char* schemeName;
    int rank;
};

// The rank decides among several listed schemes: the strongest signer the client can use wins.
constexpr SignerName kSigners[] = {
    {"sigv4", "SignatureV4", 1},
    {"sigv4a", "AsymmetricSignatureV4", 2},
    {"none", "NullSigner", 0},
    {"bearer", "Bearer", 2},
    {"sigv4-strovaexpress", "StrovaExpressSigner", 3},
};

int RankOf(const std::string& schemeName) {
    for (const SignerName& signer : kSigners) {
        if (schemeName == signer.schemeName) return signer.rank;
    }
    return 0;
}

std::string SchemeNameOf(const std::string& propertyName) {
    for (const SignerName& signer : kSigners) {
        if (propertyName == signer.propertyName) return signer.schemeName;
    }
    ZURO_LOGSTREAM_WARN(kTag, "Unknown Endpoint authSchemes signer: " << propertyName);
    return "NullSigner";
}

EndpointAuthScheme BuildCandidate(const JsonView& element) {
    EndpointAuthScheme candidate;
    for (const auto& [member, value] : element.GetAllObjects()) {
        if (member == "name") {
            candidate.SetName(SchemeNameOf(value.AsString()));
        } else if (member == "signingName") {
            candidate.SetSigningName(value.AsString());
        } else if (member == "signingRegion") {
            candidate.SetSigningRegion(value.AsString());
        } else if (member == "signingRegionSet") {
            const auto regions = value.AsArray();
            if (regions.GetLength() != 1) ZURO_LOGSTREAM_WARN(kTag, "Signing region set size is not equal to 1");
            if (regions.GetLength() > 0) candidate.SetSigningRegionSet(regions[0].AsString());
        } else if (member == "disableDoubleEncoding") {
            candidate.SetDisableDoubleEncoding(value.AsBool());
        } else {
            ZURO_LOGSTREAM_WARN(kTag, "Unknown Endpoint authSchemes attribute property: " << member);
        }
    }
    return candidate;
}

// Equal ranks keep the earlier scheme, so the rules' own order settles ties.
EndpointAuthScheme ChooseAuthScheme(const JsonView& schemes) {
    EndpointAuthScheme chosen;
    const auto elements = schemes.AsArray();
    for (size_t i = 0; i < elements.GetLength(); ++i) {
        EndpointAuthScheme candidate = BuildCandidate(elements[i]);
        if (RankOf(candidate.GetName()) > RankOf(chosen.GetName())) chosen = std::move(candidate);
    }
    return chosen;
}

}  // namespace

ResolvedEndpointAttributes ParseEndpointProperties(const std::string& propertiesJson) {
    ResolvedEndpointAttributes attributes;
    const JsonValue document(propertiesJson);
    if (!document.WasParseSuccessful()) {
        ZURO_LOGSTREAM_ERROR(kTag, "Json Parse failed with message: " << document.GetErrorMessage());
        return attributes;
    }
    for (const auto& [member, value] : document.View().GetAllObjects()) {
        if (member == "authSchemes" && value.IsListType()) {
            attributes.authScheme = ChooseAuthScheme(value);
        } else if (member == "backend" && value.IsString()) {
            attributes.backend = value.AsString();
        } else if (member == "useStrovaExpressSessionAuth" && value.IsBool()) {
            attributes.useStrovaExpressSessionAuth = value.AsBool();
        } else {
            ZURO_LOGSTREAM_WARN(kTag, "Unknown Endpoint Attribute: " << member);
        }
    }
    return attributes;
}

}  // namespace Zuro::Endpoint
