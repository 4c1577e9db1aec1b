// Fuzz target for what the driver reads of identity providers' answers while signing in: the input is read as
// an HTML page (the SAML assertion's field, the form's input tags and their attributes), as a SAML protocol
// response (its XML, as it is and Base64-decoded as a provider posts it; the granted roles and principals)
// and as a JSON Web Token (its claims, expiry and plausibility).
#include "src/lib/auth/base/jwt_token_util.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/auth/saml/saml_response.h"
#include "src/lib/core/string_converter.h"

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
    return 0;
}
