#pragma once

#include <string>

// The address of an identity provider from its host setting (idp_host), as every flow that signs in there
// builds it: "https://", the host, and ":" with the port when one is given. An IPv6 address goes in brackets,
// as a URL writes it (and as the Host header does): "::1" alone would read as a host "" and a port ":1". A
// host that holds one ':' is taken as "host:port", and one already in brackets stays as it is.
std::string IdentityProviderOrigin(const std::string& host, const std::string& port = {});
