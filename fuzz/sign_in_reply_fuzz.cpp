// Fuzz target for what the driver reads while signing in: the input is read as an HTML page (the SAML
// assertion's field, the form action an ADFS sign-in posts to, the form's input tags and their attributes), as
// a SAML protocol response (its XML, as it is and Base64-decoded as a provider posts it; the granted roles and
// principals), as a JSON Web Token (its claims, expiry and plausibility), as Azure AD's token answer (the SAML
// response made of its access token) and as the browser's request to the sign-in callback server.
#include "src/lib/auth/base/jwt_token_util.h"
#include "src/lib/auth/idp_http/callback_request_parser.h"
#include "src/lib/auth/saml/azure_sign_in.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/auth/saml/saml_response.h"
#include "src/lib/core/string_converter.h"

#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/xml/xml_serializer.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

void ReadPage(const std::string& page) {
    for (const AssertionField& field :
         {AssertionField{"SAMLResponse", "value"}, AssertionField{"name=\"SAMLResponse\"", "value"}}) {
        try {
            (void)ExtractAssertion(page, field).size();
        } catch (const std::exception&) {
        }
    }
    try {
        (void)ExtractFormAction(page).size();
    } catch (const std::exception&) {
    }
    for (const std::string& tag : ExtractInputTags(page)) {
        (void)ExtractAttributeValue(tag, "name").size();
        (void)ExtractAttributeValue(tag, "value").size();
    }
}

void ReadSamlResponse(const std::string& text) {
    const auto document = Zuro::Utils::Xml::XmlDocument::CreateFromXmlString(text);
    if (!document.WasParseSuccessful()) return;
    std::vector<std::string> values;
    try {
        GetXmlAttributeValues(document.GetRootElement(), "Attribute", "Name", kSamlRoleAttributeName, values, true, 0);
    } catch (const std::exception&) {
        return;
    }
    for (const SamlRole& role : MapRolesToPrincipals(values)) (void)(role.role.size() + role.principal.size());
}

void ReadToken(const std::string& token) {
    try {
        for (const auto& [name, value] : JwtTokenUtil::DecodeJwtPayload(token)) (void)(name.size() + value.size());
    } catch (const std::exception&) {
    }
    (void)JwtTokenUtil::ValidateJwtToken(token, "fuzz-client");
    (void)JwtTokenUtil::IsTokenExpired(token, 60);
}

// The token answer as the Azure AD sign-in reads it, and the input itself taken for the access token.
void ReadAzureTokenAnswer(const std::string& text) {
    const Zuro::Utils::Json::JsonValue answer(text);
    for (const std::string& token :
         {answer.WasParseSuccessful() ? answer.View().GetString("access_token") : std::string(), text}) {
        try {
            (void)SamlResponseFromAzureToken(token).size();
        } catch (const std::exception&) {
        }
    }
}

// The request as the callback server reads one that arrived whole: line by line, then a form body that ends
// without a line end once its declared length is there, then the results it looks for.
void ReadCallbackRequest(const std::string& request) {
    CallbackRequestParser parser;
    try {
        std::string pending = request;
        for (std::size_t end; !parser.IsFinished() && (end = pending.find('\n')) != std::string::npos;) {
            parser.ParseLine(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        if (parser.GetState() == CallbackRequestParser::State::kBody && pending.size() >= parser.DeclaredBodyLength()) {
            parser.ParseLine(pending);
            pending.clear();
        }
        if (!parser.IsFinished() && !pending.empty()) parser.ParseLine(pending);
    } catch (const std::exception&) {
        return;
    }
    if (!parser.IsFinished()) return;
    (void)parser.RetrieveResult("code", "state", "fuzz-state", "fuzz").size();
    (void)parser.RetrieveResult("SAMLResponse", "RelayState", "fuzz-state", "fuzz").size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadPage(text);
    ReadSamlResponse(text);
    try {
        ReadSamlResponse(Base64DecodeString(text));
    } catch (const std::exception&) {
    }
    ReadToken(text);
    ReadAzureTokenAnswer(text);
    ReadCallbackRequest(text);
    return 0;
}
