#include "compat/http/redirect_policy.h"

#include <curl/curl.h>

#include <memory>

namespace compat::http {
namespace {

struct Place {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    std::string Shown() const { return scheme + "://" + host + ":" + port + path; }
    bool SameOrigin(const Place& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string Part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

Place PlaceOf(CURLU* url) {
    Place place;
    place.scheme = Part(url, CURLUPART_SCHEME);
    place.host = Part(url, CURLUPART_HOST);
    place.port = Part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    place.path = Part(url, CURLUPART_PATH);
    return place;
}

}  // namespace

std::string RedirectRefusal(const RedirectAttempt& attempt) {
    UrlHandle url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, attempt.from.c_str(), 0) != CURLUE_OK) {
        return "Refused to follow a redirect: the redirected request's address cannot be read";
    }
    const Place from = PlaceOf(url.get());
    // Setting a relative location on top of the request's address resolves it the way the transport would.
    if (curl_url_set(url.get(), CURLUPART_URL, attempt.location.c_str(), 0) != CURLUE_OK) {
        return "Refused to follow a redirect from " + from.Shown() + ": its target cannot be read";
    }
    const Place to = PlaceOf(url.get());
    std::string reason;
    if (from.scheme == "https" && to.scheme != "https") {
        reason = "a request made over https is never continued without it";
    } else if (attempt.signedRequest) {
        reason = "a signed request is valid only for the address it was signed for";
    } else if (attempt.hasBody) {
        reason = "a request body is not sent again to a redirect's target";
    } else if (attempt.carriesSecrets && !from.SameOrigin(to)) {
        reason = "a security token is never sent to another scheme, host or port";
    }
    if (reason.empty()) return {};
    return "Refused to follow a redirect from " + from.Shown() + " to " + to.Shown() + ": " + reason;
}

}  // namespace compat::http
