#pragma once

#include <string>

// Which redirects the transport follows. A signed request's signature names the address it was made for and
// cannot be made again here; a security token, a cookie or a request body (a credential form, a token request)
// belongs to the host it was addressed to; and a request made over https never continues in clear text.
namespace compat::http {

struct RedirectAttempt {
    std::string from;      // the absolute address of the request that was redirected
    std::string location;  // the redirect's Location value as received (absolute or relative)
    bool signedRequest = false;   // carries an Authorization header
    bool carriesSecrets = false;  // carries a security token or a cookie
    bool hasBody = false;
};

// Empty when the redirect may be followed; otherwise why it is refused, naming both places (scheme, host,
// port and path: a query string may itself hold credentials).
std::string RedirectRefusal(const RedirectAttempt& attempt);

}  // namespace compat::http
