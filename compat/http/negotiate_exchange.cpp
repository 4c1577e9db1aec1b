#include "compat/http/negotiate_exchange.h"

#include "compat/crypto/openssl_exit_gate.h"
#include "compat/http/answer_head_limit.h"
#include "compat/http/tls_connection_watch.h"
#include "compat/thread/call_deadline.h"
#include "compat/tls/trusted_certificate_file.h"
#include "compat/tls/trusted_certificate_folder.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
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

using Clock = std::chrono::steady_clock;

// What one exchange's transfer receives, and why it was ended early.
struct Exchange {
    std::string* body;
    std::size_t limit;
    long timeoutMs;
    std::optional<Clock::time_point> deadline;
    bool overflow = false;
    // What the header and trailer lines of the exchange's answers brought (its few answers count as one).
    AnswerHeadLimit headLimit;
    Clock::time_point lastBytes = Clock::now();
    // Why the transfer was ended early; empty: it was not.
    std::string refusal;
    TlsConnectionWatch tls;
    // The trusted certificates to look issuers up in; null: the system's or a blob.
    const compat::tls::TrustedCertificates* trust = nullptr;

    // Connections read without pause (frames that bring no byte) end once nothing came for the time-out; every
    // byte of an HTTP/1.x connection's counts, a header line's before the line is whole.
    Exchange(std::string* b, std::size_t l, const NegotiateOptions& options)
        : body(b), limit(l), timeoutMs(options.timeoutMs), deadline(options.deadline) {
        tls.StopWhen([this] { return Stalled(); });
        tls.WhenBytesArrive([this] { NoteBytes(); });
    }

    void NoteBytes() { lastBytes = Clock::now(); }
    // Whether the caller's deadline has passed (why, in the refusal).
    bool PastDeadline() {
        if (!deadline || Clock::now() < *deadline) return false;
        if (refusal.empty()) refusal = "the deadline of the call passed before the identity provider had answered";
        return true;
    }
    // Whether the answer stalled for longer than the time-out, or the deadline passed (why, in the refusal).
    bool Stalled() {
        if (PastDeadline()) return true;
        if (Clock::now() - lastBytes < std::chrono::milliseconds(timeoutMs)) return false;
        if (refusal.empty()) refusal = "the identity provider sent nothing for " + std::to_string(timeoutMs) + " ms";
        return true;
    }
};

// The wait for an answer starts once the request goes out: the connect has its own time-out.
int StartWaitingForTheAnswer(void* exchange, char*, char*, int, int) {
    static_cast<Exchange*>(exchange)->NoteBytes();
    return CURL_PREREQFUNC_OK;
}

// Called at least about once a second while the transfer runs, bytes or none: a stall ends it.
int EndAStall(void* exchange, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(exchange)->Stalled() ? 1 : 0;
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    exchange->NoteBytes();
    if (exchange->body->size() + bytes > exchange->limit) {
        exchange->overflow = true;
        return 0;  // stops the transfer
    }
    exchange->body->append(data, bytes);
    return bytes;
}

std::size_t CountHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    exchange->NoteBytes();
    if (exchange->headLimit.Admit(std::string_view(data, bytes))) return bytes;
    exchange->refusal = "the identity provider's answer brought " + exchange->headLimit.PassedLimit() +
                        " (trailers included)";
    return 0;  // stops the transfer
}

uint32_t SchemesOf(long curl_bits) {
    uint32_t schemes = 0;
    if ((curl_bits & static_cast<long>(CURLAUTH_BASIC)) != 0) schemes |= kAuthBasic;
    if ((curl_bits & static_cast<long>(CURLAUTH_NTLM)) != 0) schemes |= kAuthNtlm;
    if ((curl_bits & static_cast<long>(CURLAUTH_NEGOTIATE)) != 0) schemes |= kAuthNegotiate;
    if ((curl_bits & static_cast<long>(CURLAUTH_DIGEST)) != 0) schemes |= kAuthDigest;
    return schemes;
}

// A new connection's TLS context reports to the exchange's watch, and looks issuers up in the certificates read.
CURLcode PrepareTlsContext(CURL*, void* ssl_context, void* exchange) {
    auto* context = static_cast<SSL_CTX*>(ssl_context);
    WatchConnectionsOf(context);
    const compat::tls::TrustedCertificates* trust = static_cast<const Exchange*>(exchange)->trust;
    if (trust == nullptr) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    return compat::tls::AddTrustedCertificateLookup(store, trust->index) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The configured certificates, read as the connection's other requests read them, replace the system's whole
// trust (its bundle and its folder). Empty when they are in place; otherwise why they cannot be used.
std::string TrustConfiguredCertificates(CURL* handle, const NegotiateOptions& options,
                                        std::shared_ptr<const compat::tls::TrustedCertificates>& trust,
                                        Exchange& exchange) {
    const bool folder = options.caFile.empty();
    const std::string& path = folder ? options.caPath : options.caFile;
    trust = folder ? compat::tls::LoadTrustedCertificateFolder(path) : compat::tls::LoadTrustedCertificateFile(path);
    if (!trust->refusal.empty()) {
        return std::string(folder ? "trusted certificates folder " : "trusted certificates file ") + path +
               " cannot be read (" + trust->refusal + ")";
    }
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    if (trust->index == nullptr) {
        // The reading is held for as long as libcurl may read its text.
        curl_blob blob{const_cast<char*>(trust->text.data()), trust->text.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    } else {
        exchange.trust = trust.get();
    }
    return "";
}

// "address:port" of the peer the transfer connected to (through a proxy: the proxy).
std::string ConnectedAddress(CURL* handle) {
    char* address = nullptr;
    long port = 0;
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &address);
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &port);
    return address != nullptr && *address != '\0' ? std::string(address) + ":" + std::to_string(port) : "";
}

void SetUserLogon(CURL* handle, UserLogon logon) {
    if (logon == UserLogon::kNone) return;
    // An empty user name: GSS-API takes the signed-in user's own ticket, and libcurl starts the helper for the
    // signed-in user, whose cached credentials it answers with.
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH,
                     static_cast<long>(logon == UserLogon::kNegotiate ? CURLAUTH_NEGOTIATE : CURLAUTH_NTLM_WB));
    curl_easy_setopt(handle, CURLOPT_USERPWD, ":");
}

}  // namespace

bool IsNegotiateSupported() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SPNEGO) != 0 && (info->features & CURL_VERSION_GSSAPI) != 0;
}

bool IsNtlmHelperSupported() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_NTLM_WB) != 0;
}

bool IsNtlmHelperInstalled() {
    return ::access(kNtlmHelperPath, X_OK) == 0;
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
    Exchange exchange(&reply.body, options.maxBodyBytes, options);
    if (exchange.PastDeadline()) {
        reply.transportFailed = true;
        reply.error = exchange.refusal;
        return reply;
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // An exchange that times out while its name is still being looked up does not wait for the lookup.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.timeoutMs);
    if (options.deadline) {
        const auto left = compat::thread::TimeLeftWithin(*options.deadline, std::chrono::milliseconds::max());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(left.count(), 1)));
    }
    // A stall of the answer for longer than the time-out ends the exchange. (libcurl's own low-speed limit
    // counts body bytes only: a head still coming would pass for a stall.)
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &StartWaitingForTheAnswer);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &EndAStall);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CountHeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &PrepareTlsContext);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &exchange);
    if (!options.useSystemProxy) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
    std::shared_ptr<const compat::tls::TrustedCertificates> trust;
    if (options.verifyPeer && (!options.caFile.empty() || !options.caPath.empty())) {
        reply.error = TrustConfiguredCertificates(handle, options, trust, exchange);
        if (!reply.error.empty()) {
            reply.transportFailed = true;
            return reply;
        }
    }
    SetUserLogon(handle, options.serverLogon);
    if (options.proxyNegotiate) {
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
        curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, ":");
    }

    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) {
        reply.error = "the exchange was cut off: the process is exiting";
        reply.transportFailed = true;
        return reply;
    }
    CURLcode result = CURLE_OK;
    {
        const WatchingOnThisThread watching(exchange.tls);
        result = curl_easy_perform(handle);
    }
    reply.bodyTooLarge = exchange.overflow;
    // libcurl's own clock may have ended the exchange at the deadline before the exchange looked.
    if (result == CURLE_OPERATION_TIMEDOUT) exchange.PastDeadline();
    if (!exchange.refusal.empty() || (result == CURLE_OK && EndedByAnUnannouncedClose(handle, exchange.tls))) {
        // An answer that never ended, or a page that may have been cut: nothing of it is taken.
        reply.transportFailed = true;
        reply.error = !exchange.refusal.empty() ? exchange.refusal : kUnannouncedCloseReason;
        reply.body.clear();
        return reply;
    }
    long offered = 0;
    curl_easy_getinfo(handle, CURLINFO_PROXYAUTH_AVAIL, &offered);
    reply.proxySchemes = SchemesOf(offered);
    long tunnel_status = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
    if (result != CURLE_OK && tunnel_status == 407) {
        // The proxy refused the tunnel: its answer is the exchange's.
        reply.status = 407;
        reply.proxyAddress = ConnectedAddress(handle);
        return reply;
    }
    if (result == CURLE_GOT_NOTHING) {
        reply.emptyReply = true;
        return reply;
    }
    if (result == CURLE_REMOTE_ACCESS_DENIED && options.serverLogon == UserLogon::kNtlmHelper) {
        reply.helperFailed = true;
        return reply;
    }
    if (result != CURLE_OK && !exchange.overflow) {
        reply.transportFailed = true;
        reply.error = error[0] != '\0' ? error : curl_easy_strerror(result);
        return reply;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    offered = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTPAUTH_AVAIL, &offered);
    reply.serverSchemes = SchemesOf(offered);
    if (reply.status == 407) reply.proxyAddress = ConnectedAddress(handle);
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
