#pragma once

#include "src/lib/auth/saml/saml_credentials_provider.h"

#include <map>
#include <string>
#include <vector>

// Sign-in of the "Ping" type at a PingFederate server's IdP-initiated single sign-on address for one
// service-provider partner: the login page's own inputs are filled with the user name and password and posted
// back to the same address.
class PingCredentialsProvider final : public SamlCredentialsProvider {
public:
    // Throws SqlException (HY000) naming the first missing key (idp_host, idp_port, partner_spid, UID, PWD).
    explicit PingCredentialsProvider(const ConnectionSettings& settings);

    void ValidateConnectionParameters() override;
    std::string GetSamlAssertion() override;
};

// "https://" + idp_host + ":" + idp_port + "/idp/startSSO.ping?PartnerSpId=" + the encoded partner id, then
// "&" + ping_uri_param (a ready-made query text) when it is set.
std::string BuildPingStartUrl(const ConnectionSettings& settings);
// The fields to post from the page's input tags, in page order: a name holding "user" or "email" gets UID,
// one holding "pass" gets PWD (case-sensitive), any other named input with a value keeps it, the rest are
// skipped; a later input of the same name wins.
std::map<std::string, std::string> BuildPingFormParameters(const std::vector<std::string>& input_tags,
                                                           const ConnectionSettings& settings);
