#pragma once

#include <string>

class WEBServer;

// Waits up to 10 seconds for the server to listen; throws SqlException (HY000)
// "Timeout reached. Server couldn't start listening." when it does not, and the server's own reason at once
// when it cannot listen (the port is taken).
void WaitForServer(const WEBServer& server);
// 16 random characters of [0-9a-z] tying a browser callback to its request (from the SDK's secure random
// source, without modulo bias).
std::string GenerateState();
// Azure AD's URL-safe Base64 with its escaped padding made standard Base64.
std::string FixAzureEncodedAssertion(std::string text);
// The assertion inside a SAML 2.0 protocol response with a Success status.
std::string WrapAzureSamlAssertion(const std::string& assertion);
