#include "compat/http/tls_connection_watch.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <cctype>
#include <string_view>

namespace compat::http {
namespace {

constexpr std::chrono::milliseconds kAskEvery{50};

// The watch of the transfer libcurl runs on this thread now (a plain pointer: nothing to destroy at exit).
thread_local TlsConnectionWatch* t_watch = nullptr;

bool SpeaksHttp2(const SSL* connection) {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(connection, &protocol, &length);
    return std::string_view(reinterpret_cast<const char*>(protocol), protocol != nullptr ? length : 0) == "h2";
}

long NoteBytesRead(BIO*, int operation, const char*, std::size_t, int, long, int result, std::size_t* processed) {
    if (operation == (BIO_CB_READ | BIO_CB_RETURN) && result > 0 && processed != nullptr && *processed > 0 &&
        t_watch != nullptr) {
        t_watch->OnBytesRead();
    }
    return result;
}

// Once libcurl gave a connection its network side, the reads from it are watched (a handshake starts on every
// connection, a kept one's again for each renegotiation or post-handshake message; setting the callback again
// changes nothing). The protocol a connection speaks never changes once negotiated: an HTTP/2 one stays
// unwatched.
void WatchReadsFrom(const SSL* connection) {
    if (SpeaksHttp2(connection)) return;
    BIO* network = SSL_get_rbio(connection);
    if (network != nullptr) BIO_set_callback_ex(network, NoteBytesRead);
}

// Until the handshake tells the protocol, every read counts; once it says HTTP/2, none does again.
void StopWatchingReadsOfHttp2(const SSL* connection) {
    if (!SpeaksHttp2(connection)) return;
    BIO* network = SSL_get_rbio(connection);
    if (network != nullptr) BIO_set_callback_ex(network, nullptr);
}

void NoteConnectionEvent(const SSL* connection, int where, int alert) {
    if ((where & SSL_CB_HANDSHAKE_START) != 0) WatchReadsFrom(connection);
    if ((where & SSL_CB_HANDSHAKE_DONE) != 0) StopWatchingReadsOfHttp2(connection);
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (alert & 0xff) != SSL_AD_CLOSE_NOTIFY) return;
    if (t_watch != nullptr) t_watch->OnClosureAlert();
}

void NoteRecord(int writing, int, int contentType, const void*, std::size_t, SSL* connection, void*) {
    if (writing == 0 && contentType == SSL3_RT_HEADER && t_watch != nullptr) t_watch->OnRecordRead(connection);
}

bool HasHeader(CURL* easy, const char* name, std::string_view containing = {}) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) return false;
    std::string value = header->value != nullptr ? header->value : "";
    for (char& letter : value) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return value.find(containing) != std::string::npos;
}

}  // namespace

const char kUnannouncedCloseReason[] =
    "the connection closed without the TLS closure alert (close_notify), so the body that only its close delimits "
    "may be cut short";

void TlsConnectionWatch::OnRecordRead(SSL* connection) {
    if (!m_stopped) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_stop || now - m_lastAsked < kAskEvery) return;
        m_lastAsked = now;
        if (!m_stop()) return;
        m_stopped = true;
    }
    // As if the peer had closed: this record and any after it are thrown away, and the read returns the end of
    // the connection. The connection's socket stays libcurl's to close.
    SSL_set_shutdown(connection, SSL_get_shutdown(connection) | SSL_RECEIVED_SHUTDOWN);
}

void TlsConnectionWatch::OnBytesRead() {
    if (m_arrived) m_arrived();
}

void WatchConnectionsOf(SSL_CTX* context) {
    SSL_CTX_set_info_callback(context, NoteConnectionEvent);
    SSL_CTX_set_msg_callback(context, NoteRecord);
}

WatchingOnThisThread::WatchingOnThisThread(TlsConnectionWatch& watch) : m_outer(t_watch) {
    t_watch = &watch;
}

WatchingOnThisThread::~WatchingOnThisThread() {
    t_watch = m_outer;
}

bool EndedByAnUnannouncedClose(CURL* easy, const TlsConnectionWatch& watch) {
    if (watch.ClosureAlertReceived()) return false;
    const char* scheme = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme) != CURLE_OK || scheme == nullptr ||
        strcasecmp(scheme, "https") != 0) {
        return false;
    }
    const char* method = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_METHOD, &method);
    if (method != nullptr && strcasecmp(method, "HEAD") == 0) return false;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status == 204 || status == 304) return false;
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return false;
    return !HasHeader(easy, "Content-Length") && !HasHeader(easy, "Transfer-Encoding", "chunked");
}

}  // namespace compat::http
