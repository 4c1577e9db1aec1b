#pragma once

#include <map>
#include <string>
#include <vector>

// Helpers of the form-based SAML flows, which post HTML forms to their identity providers and dig the SAML
// response out of the pages they get back. Pages are scanned by hand, in one pass: identity providers send
// pages of a megabyte and more, on which a backtracking regular-expression engine runs out of stack.

// The fields as an HTML form posts them: URL-encoded name=value pairs joined by "&", spaces as "+". The
// body is the only copy of the values it makes: a caller that posts a password wipes it (WipedAtExit).
std::string CreateRequestBody(const std::map<std::string, std::string>& fields);

// Where a page keeps the assertion: the double-quoted, non-empty value of the first `attribute` that follows
// `marker` (at least one character later) on the same line.
struct AssertionField {
    std::string marker;
    std::string attribute;
};
// The assertion's text; SqlException (HY000) "Assertion not found in HTML response." when the page has none.
std::string ExtractAssertion(const std::string& page, const AssertionField& field);
// The assertion of the page that answers a posted sign-in form. A page without one that asks for a password
// again is the provider's refusal of the user or password: 28000 naming UID and PWD; any other page without
// one fails as ExtractAssertion does.
std::string ExtractAssertionAfterSignIn(const std::string& page, const AssertionField& field);
// The SAML response's field on an identity provider's answer page. Never destroyed: a sign-in still under way as
// the process exits reads it.
inline const AssertionField& kSamlResponseField = *new const AssertionField{"SAMLResponse", "value"};
// The path of the first form action of the page that begins with "/" and holds more than the "/" (an action
// naming a whole address is not taken), exactly as the page writes it; SqlException (HY000) "Assertion not
// found in HTML response." when the page has none.
std::string ExtractFormAction(const std::string& page);

// Every "<input ...>" tag of the page (lower-case name only), whole, in document order.
std::vector<std::string> ExtractInputTags(const std::string& page);
// The double-quoted value of the tag's attribute `name` (a whole attribute name: asking for "name" does not
// read "username"), or the empty text when the tag has none.
std::string ExtractAttributeValue(const std::string& tag, const std::string& name);
