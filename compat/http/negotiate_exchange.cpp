#include "compat/http/negotiate_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace compat::http {
namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct BodySink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body->size() + bytes > sink->limit) {
        sink->overflow = true;
        return 0;  // stops the transfer
    }
    sink->body->append(data, bytes);
    return bytes;
}

uint32_t SchemesOf(long curl_bits) {
    uint32_t schemes = 0;
    if ((curl_bits & static_cast<long>(CURLAUTH_BASIC)) != 0) schemes |= kAuthBasic;
    if ((curl_bits & static_cast<long>(CURLAUTH_NTLM)) != 0) schemes |= kAuthNtlm;
    if ((curl_bits & static_cast<long>(CURLAUTH_NEGOTIATE)) != 0) schemes |= kAuthNegotiate;
    if ((curl_bits & static_cast<long>(CURLAUTH_DIGEST)) != 0) schemes |= kAuthDigest;
    return schemes;
}

}  // namespace

bool IsNegotiateSupported() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SPNEGO) != 0 && (info->features & CURL_VERSION_GSSAPI) != 0;
}

NegotiateReply GetWithNegotiate(const std::string& url, const NegotiateOptions& options) {
    NegotiateReply reply;
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        reply.transportFailed = true;
        reply.error = "libcurl could not start a transfer";
        return reply;
    }
    CURL* handle = curl.get();
    BodySink sink{&reply.body, options.maxBodyBytes};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.timeoutMs);
    // A stall of the answer for longer than the time-out ends the exchange.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, options.timeoutMs / 1000));
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (!options.useSystemProxy) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    if (options.serverNegotiate) {
        // An empty user name: GSS-API takes the signed-in user's own credentials.
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
        curl_easy_setopt(handle, CURLOPT_USERPWD, ":");
    }
    if (options.proxyNegotiate) {
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
        curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, ":");
    }

    const CURLcode result = curl_easy_perform(handle);
    reply.bodyTooLarge = sink.overflow;
    if (result != CURLE_OK && !sink.overflow) {
        reply.transportFailed = true;
        reply.error = error[0] != '\0' ? error : curl_easy_strerror(result);
        return reply;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    long offered = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTPAUTH_AVAIL, &offered);
    reply.serverSchemes = SchemesOf(offered);
    offered = 0;
    curl_easy_getinfo(handle, CURLINFO_PROXYAUTH_AVAIL, &offered);
    reply.proxySchemes = SchemesOf(offered);
    char* location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
        reply.redirectUrl = location;
    }
    return reply;
}

bool HostAndPortOf(const std::string& url, std::string& host, long& port) {
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || part == nullptr) return false;
    host = part;
    curl_free(part);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) != CURLUE_OK || part == nullptr) {
        return false;
    }
    port = std::strtol(part, nullptr, 10);
    curl_free(part);
    return true;
}

}  // namespace compat::http
