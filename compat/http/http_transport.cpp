#include "compat/http/http_transport.h"

#include "compat/crypto/openssl_exit_gate.h"
#include "compat/crypto/openssl_start.h"
#include "compat/http/answer_head_limit.h"
#include "compat/http/header_lines.h"
#include "compat/http/kept_buffers.h"
#include "compat/http/proxy_bypass.h"
#include "compat/http/redirect_policy.h"
#include "compat/http/tls_connection_watch.h"
#include "compat/http/transfer_handles.h"
#include "compat/http/wiped_curl_memory.h"
#include "compat/thread/call_deadline.h"
#include "compat/thread/per_thread.h"
#include "compat/tls/trusted_certificate_file.h"
#include "compat/tls/trusted_certificate_folder.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace compat::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kPollSliceMs = 50;
// What QueryDataAvailable offers while the transfer goes on with no bytes kept: a read of up to this many
// bytes then waits for the next ones.
constexpr std::size_t kUnkeptBodyReadSize = std::size_t{1} << 20;
constexpr long kMaxRedirects = 10;
// Of a proxy's answer to CONNECT only its status line is told; the rest is not kept beyond this.
constexpr std::size_t kMaxTunnelAnswerBytes = 1024;

thread_local uint32_t t_lastError = kErrorNone;
thread_local bool t_lastFailureWouldRepeat = false;
// The texts of the thread's last failure are held where the process's exit leaves them (not in thread_local
// strings, which exit() destroys before it runs the program's exit handlers, whose requests fail too).
struct LastFailureTexts {
    std::string detail;
    std::string reason;
};
constinit compat::thread::PerThread<LastFailureTexts> t_lastFailureTexts;

std::string& LastDetailText() {
    return t_lastFailureTexts.Get().detail;
}

std::string& LastReasonText() {
    return t_lastFailureTexts.Get().reason;
}

void EnsureCurlInitialised() {
    static std::once_flag once;
    // OpenSSL first, with its own clean-up at exit off: libcurl's start-up would start it with it on.
    std::call_once(once, [] {
        compat::crypto::StartOpenSslForTheWholeProcess();
        StartCurlWithWipedMemory();
    });
}

uint32_t MapCurlError(CURLcode code, const char* detail) {
    const std::string text = detail != nullptr ? detail : "";
    switch (code) {
        case CURLE_OK: return kErrorNone;
        case CURLE_OPERATION_TIMEDOUT: return kErrorTimeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT: return kErrorCannotConnect;
        case CURLE_PEER_FAILED_VERIFICATION:
            if (text.find("subject name") != std::string::npos || text.find("host name") != std::string::npos) {
                return kErrorSecureCertCnInvalid;
            }
            if (text.find("expired") != std::string::npos) return kErrorSecureCertDateInvalid;
            return kErrorSecureInvalidCa;
        case CURLE_SSL_CONNECT_ERROR: return kErrorSecureChannelError;
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER: return kErrorSecureFailure;
        case CURLE_URL_MALFORMAT: return kErrorInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return kErrorUnrecognizedScheme;
        case CURLE_TOO_MANY_REDIRECTS: return kErrorRedirectFailed;
        case CURLE_OUT_OF_MEMORY: return kErrorNotEnoughMemory;
        case CURLE_ABORTED_BY_CALLBACK: return kErrorOperationCancelled;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING: return kErrorInvalidServerResponse;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING: return kErrorConnectionError;
        default: return kErrorInternal;
    }
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// "scheme://host:port" of a request's URL: where the failing request went, without its path and query.
std::string OriginOf(const std::string& url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return url;
    return url.substr(0, url.find('/', schemeEnd + 3));
}

// Where the peer's certificate was checked against, as the user configured it.
std::string TrustedCertificatesText(const SessionOptions& options) {
    if (!options.caFile.empty()) return "the certificates in " + options.caFile;
    if (!options.caPath.empty()) return "the certificates in the folder " + options.caPath;
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
        return "the certificates in " + std::string(file) + " (SSL_CERT_FILE)";
    }
    return "the system's trusted certificates";
}

// Where the certificates a connection checks its peer against are read from here: the configured file or
// folder, else the file OpenSSL's own variable names (as for every other OpenSSL program; libcurl's
// compiled-in bundle would ignore it), else libcurl's compiled-in bundle.
struct TrustSource {
    std::string path;
    bool folder = false;
};

TrustSource TrustSourceOf(const SessionOptions& options) {
    if (!options.caFile.empty()) return {options.caFile, false};
    if (!options.caPath.empty()) return {options.caPath, true};
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') return {file, false};
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    if (curl != nullptr && curl->age >= CURLVERSION_NINTH && curl->cainfo != nullptr) return {curl->cainfo, false};
    return {};
}

// The system's folder of certificates beside its file, which libcurl's OpenSSL looks issuers up in by path
// itself: the one OpenSSL's own variable names, else (null) libcurl's compiled-in folder. Certificates the
// connection was given replace the system's whole trust, its folder too.
const char* SystemTrustFolder(const SessionOptions& options) {
    if (!options.caFile.empty() || !options.caPath.empty()) return "";
    const char* folder = std::getenv("SSL_CERT_DIR");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

// libcurl's own words for a certificate problem, without its prefix.
std::string CertificateProblem(const std::string& detail) {
    constexpr std::string_view kPrefix = "SSL certificate problem: ";
    const std::size_t at = detail.find(kPrefix);
    return at == std::string::npos ? detail : detail.substr(at + kPrefix.size());
}

// A failed transfer in the user's terms. libcurl's code says what kind of failure it was; its error text
// and the socket's error number tell the cases apart that one code covers.
std::string FailureReason(CURLcode code, const std::string& detail, long osErrno, const std::string& url,
                          const std::string& host, const SessionOptions& options) {
    const std::string origin = OriginOf(url);
    const std::string viaProxy = options.proxyUrl.empty() ? "" : " through the proxy " + options.proxyUrl;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ECONNREFUSED) return "connection refused by " + origin + viaProxy;
            return "cannot connect to " + origin + viaProxy + ": " +
                   (osErrno != 0 ? std::string(std::strerror(static_cast<int>(osErrno))) : detail);
        case CURLE_COULDNT_RESOLVE_HOST: return "host name " + host + " of " + origin + " cannot be resolved";
        case CURLE_COULDNT_RESOLVE_PROXY: return "the proxy " + options.proxyUrl + " cannot be resolved";
        case CURLE_OPERATION_TIMEDOUT: return origin + " did not answer in time (" + detail + ")";
        case CURLE_SSL_CACERT_BADFILE:
            if (!options.caFile.empty()) return "trusted certificates file " + options.caFile + " cannot be read";
            if (!options.caPath.empty()) return "trusted certificates folder " + options.caPath + " cannot be read";
            return "the trusted certificates cannot be read (" + detail + ")";
        case CURLE_SSL_CERTPROBLEM: return "the client certificate cannot be used (" + detail + ")";
        case CURLE_PEER_FAILED_VERIFICATION:
            if (Contains(detail, "expired")) return "certificate of " + host + " has expired (" + origin + ")";
            if (Contains(detail, "not yet valid"))
                return "certificate of " + host + " is not yet valid (" + origin + ")";
            if (Contains(detail, "subject name") || Contains(detail, "host name")) {
                return "host name does not match the certificate of " + origin;
            }
            return "certificate of " + host + " is not trusted by " + TrustedCertificatesText(options) + " (" +
                   CertificateProblem(detail) + "); TrustedCerts names the CA file to trust";
        case CURLE_SSL_CONNECT_ERROR: return "TLS handshake with " + origin + " failed (" + detail + ")";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING: return "connection to " + origin + " broke off (" + detail + ")";
        default: return detail + " (" + origin + ")";
    }
}

bool HasHeaderNamed(const curl_slist* list, const char* name) {
    const std::size_t length = std::strlen(name);
    for (; list != nullptr; list = list->next) {
        if (strncasecmp(list->data, name, length) == 0 && (list->data[length] == ':' || list->data[length] == ';')) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t LastError() {
    return t_lastError;
}

void SetLastError(uint32_t code) {
    t_lastError = code;
    LastDetailText().clear();
    LastReasonText().clear();
    t_lastFailureWouldRepeat = false;
}

std::string LastErrorReason() {
    return LastReasonText();
}

bool LastFailureWouldRepeat() {
    return t_lastFailureWouldRepeat;
}

std::string ErrorText(uint32_t code) {
    std::string text;
    switch (code) {
        case kErrorNone: text = "The operation completed successfully."; break;
        case kErrorNotEnoughMemory: text = "Not enough memory resources are available."; break;
        case kErrorInvalidParameter: text = "The parameter is incorrect."; break;
        case kErrorTimeout: text = "The operation timed out."; break;
        case kErrorInternal: text = "An internal error occurred."; break;
        case kErrorInvalidUrl: text = "The URL is invalid."; break;
        case kErrorUnrecognizedScheme: text = "The URL does not use a recognized protocol."; break;
        case kErrorNameNotResolved: text = "The server name or address could not be resolved."; break;
        case kErrorInvalidOption: text = "An invalid option value was specified."; break;
        case kErrorOperationCancelled: text = "The operation was canceled."; break;
        case kErrorIncorrectHandleState: text = "The handle is in the wrong state for the requested operation."; break;
        case kErrorCannotConnect: text = "A connection with the server could not be established."; break;
        case kErrorConnectionError: text = "The connection with the server was terminated abnormally."; break;
        case kErrorSecureCertDateInvalid: text = "The certificate date is invalid or has expired."; break;
        case kErrorSecureCertCnInvalid: text = "The host name in the certificate is invalid or does not match."; break;
        case kErrorSecureInvalidCa: text = "The certificate authority is invalid or incorrect."; break;
        case kErrorInvalidServerResponse: text = "The server returned an invalid or unrecognized response."; break;
        case kErrorRedirectFailed: text = "The redirection failed."; break;
        case kErrorSecureChannelError: text = "An error occurred in the secure channel support."; break;
        case kErrorSecureFailure: text = "A security error occurred."; break;
        case kErrorHeaderSizeOverflow: text = "The header block is too large."; break;
        default: text = "Unknown error."; break;
    }
    if (code == t_lastError && !LastDetailText().empty()) text += " (" + LastDetailText() + ")";
    return text;
}

void CloseIdleConnections() {
    CloseIdleTransferHandles();
}

bool IsHttpVersionSupported(HttpVersion version) {
    EnsureCurlInitialised();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    switch (version) {
        case HttpVersion::Http1_1: return true;
        case HttpVersion::Http2: return (info->features & CURL_VERSION_HTTP2) != 0;
        case HttpVersion::Http3: return (info->features & CURL_VERSION_HTTP3) != 0;
    }
    return false;
}

Session::Session(SessionOptions options) : m_options(std::move(options)) {
    EnsureCurlInitialised();
}

Session::~Session() = default;

std::shared_ptr<const compat::tls::TrustedCertificates> Session::TrustedCertificatesOf(const std::string& path,
                                                                                      bool folder) {
    std::lock_guard<std::mutex> lock(m_trustMutex);
    if (m_trust == nullptr || m_trustPath != path || m_trustIsFolder != folder) {
        m_trust = folder ? compat::tls::LoadTrustedCertificateFolder(path) : compat::tls::LoadTrustedCertificateFile(path);
        m_trustPath = path;
        m_trustIsFolder = folder;
    }
    return m_trust;
}

Connection::Connection(Session& session, std::string host, uint16_t port)
    : m_session(session), m_host(std::move(host)), m_port(port) {}

Connection::~Connection() = default;

struct Request::State {
    Connection& connection;
    // Taken when the request is sent, handed back as soon as its transfer ends (the body may still be read
    // from what was kept): the connection then serves the next request at once.
    std::unique_ptr<TransferHandles> handles;
    std::string handlesKey;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string method;
    std::string url;
    BodyMode bodyMode = BodyMode::None;
    uint64_t bodySize = 0;
    curl_slist* headers = nullptr;
    bool verifyPeer;
    bool verifyHost;
    bool forbidReuse = false;
    bool followRedirects = false;
    std::string proxyUser;
    std::string proxyPassword;
    // The trusted certificates a new connection checks its peer against (null: none, the peer is not checked).
    std::shared_ptr<const compat::tls::TrustedCertificates> trustedCertificates;
    HttpVersion version = HttpVersion::Http1_1;
    bool sent = false;
    bool added = false;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    // Body upload: one caller block at a time.
    const char* uploadData = nullptr;
    std::size_t uploadLeft = 0;
    bool uploadEnd = false;
    bool uploadPaused = false;
    bool uploadAsked = false;
    bool uploadFinished = false;
    // A body handed over whole, which libcurl sends from here: the request's own copy, wiped with the request
    // (a sign-in's body carries its password).
    std::string wholeBody;

    // Response.
    std::string rawHeaders;
    int status = 0;
    bool headersDone = false;
    // Body bytes go straight into the buffer of a read waiting for them (target); bytes beyond it, or
    // received while no read waits, are kept in pending (a buffer kept from one request to the next).
    char* target = nullptr;
    std::size_t targetSize = 0;
    std::size_t targetFilled = 0;
    std::string pending;
    std::size_t pendingOffset = 0;
    bool receivePaused = false;
    // The Content-Length of the response so far (empty: none yet).
    std::string contentLength;
    // Why the response was refused while its header lines came (a redirect that would leak, a body framed two
    // ways); the transfer then ends with refusalCode and this text.
    std::string refusal;
    uint32_t refusalCode = kErrorNone;
    // The refusal lies in the answer itself, which every attempt would meet again.
    bool refusalWouldRepeat = false;
    // What the header and trailer lines of the answer brought so far.
    AnswerHeadLimit headLimit;
    // The proxy's answer to CONNECT while it comes (it is never the response).
    bool inTunnelAnswer = false;
    std::string tunnelAnswer;

    bool done = false;
    CURLcode result = CURLE_OK;
    // What the handles told of the ended transfer, kept once they are handed back.
    long osErrno = 0;
    // Why the transfer could not open a socket: libcurl reports that as a failed connect and keeps no error
    // number of it (its own may still be an earlier transfer's), yet a process out of descriptors has to hear
    // so.
    int socketErrno = 0;
    long httpVersion = 0;
    std::string remoteAddress;
    bool connected = false;
    // Whether this transfer opened a connection of its own (rather than taking one kept).
    bool openedSocket = false;
    // What the connection's TLS layer tells of this transfer (its peer's closure alert) and how it stops it.
    TlsConnectionWatch tls;
    // Where the peer's silence counts from: its last byte, or the start of the caller's wait when that is later.
    // The per-read time-out bounds a wait for the peer, never the caller's time away from the transfer (an
    // application that pauses between fetches leaves the rest of the body unread meanwhile).
    Clock::time_point quietSince = Clock::now();
    long receiveTimeoutMs = 0;
    std::function<bool()> aborted;
    std::function<void()> answerBytesArrived;
    std::optional<Clock::time_point> deadline;
    // Whether the wait EndOfWait ended last was ended by the per-read time-out rather than the deadline (both end
    // it with kErrorTimeout): asked again, the clock could tell otherwise at the deadline's instant.
    bool quietTooLong = false;
    // Whether TLS records were read since the transfer's last byte: frames that bring no byte.
    bool recordsWithoutBytes = false;

    explicit State(Connection& c) : connection(c), pending(ReceiveBuffers().Take()) {
        const SessionOptions& options = c.GetSession().Options();
        verifyPeer = options.verifyPeer;
        verifyHost = options.verifyHost;
        // A wait that ends while the connection is read without pause ends the transfer there, as a refusal.
        // Past the per-read time-out, the records read meanwhile brought the transfer no byte: an answer that
        // sends such frames would send them again to every attempt.
        tls.StopWhen([this] {
            recordsWithoutBytes = true;
            std::string reason;
            const uint32_t ended = EndOfWait(reason);
            if (ended != kErrorNone) RefuseOnce(ended, std::move(reason));
            return ended != kErrorNone;
        });
        // Every byte the peer sends is progress, a header line's before the line is whole.
        tls.WhenBytesArrive([this] { AnswerBytesArrived(); });
    }
    std::size_t PendingBytes() const { return pending.size() - pendingOffset; }
    void DropConsumedPending() {
        if (PendingBytes() > 0) return;
        pending.clear();
        pendingOffset = 0;
    }
    void ResumeReceiving() {
        if (!receivePaused) return;
        receivePaused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    void Progress() { quietSince = Clock::now(); }
    void AnswerBytesArrived() {
        recordsWithoutBytes = false;
        Progress();
        if (answerBytesArrived) answerBytesArrived();
    }
    void StartWaiting() {
        quietSince = Clock::now();
        recordsWithoutBytes = false;
    }
    // The first refusal of the transfer, for a wait that EndOfWait ended (`reason` as it said): past the per-read
    // time-out, the records read meanwhile brought the transfer no byte, and would to every attempt.
    void RefuseOnce(uint32_t ended, std::string reason) {
        if (!refusal.empty()) return;
        refusal = std::move(reason);
        refusalCode = ended;
        if (quietTooLong) refusal += " but frames that bring no byte";
        refusalWouldRepeat = quietTooLong;
    }
    long IdleMs() const {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quietSince).count());
    }
    // The per-read limit starts once the request is on its way; connecting has its own limit.
    void NoteWhetherConnected() {
        if (connected) return;
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer > 0 || uploadAsked || !rawHeaders.empty()) {
            connected = true;
            Progress();
        }
    }
    bool PastDeadline() const { return deadline && Clock::now() >= *deadline; }
    // How long a wait may last before the deadline is due, at most `slice`.
    long WaitWithinDeadline(long slice) const {
        if (!deadline) return slice;
        return static_cast<long>(compat::thread::TimeLeftWithin(*deadline, std::chrono::milliseconds(slice)).count());
    }
    // Why the caller's wait for this transfer ends now, kErrorNone while it goes on: the request's deadline
    // passed, the server sent nothing for the per-read time-out, or the abort check says so.
    uint32_t EndOfWait(std::string& reason) {
        NoteWhetherConnected();
        quietTooLong = false;
        if (PastDeadline()) {
            reason = "the deadline of the call passed before " + OriginOf(url) + " had answered";
            return kErrorTimeout;
        }
        if (connected && receiveTimeoutMs > 0 && IdleMs() >= receiveTimeoutMs) {
            quietTooLong = true;
            reason = OriginOf(url) + " sent nothing for " + std::to_string(receiveTimeoutMs) + " ms";
            return kErrorTimeout;
        }
        if (aborted && aborted()) {
            reason = "the request was cancelled";
            return kErrorOperationCancelled;
        }
        return kErrorNone;
    }
    void RecordFailure() {
        if (!refusal.empty()) {
            SetLastError(refusalCode);
            LastDetailText() = refusal;
            LastReasonText() = refusal;
            t_lastFailureWouldRepeat = refusalWouldRepeat || refusalCode == kErrorInvalidServerResponse ||
                                       refusalCode == kErrorHeaderSizeOverflow;
            return;
        }
        SetLastError(MapCurlError(result, errorBuffer));
        LastDetailText() = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        LastReasonText() = FailureReason(result, LastDetailText(), socketErrno != 0 ? socketErrno : osErrno, url,
                                         connection.Host(), connection.GetSession().Options());
    }
};

namespace {

void Tell(const Request::State& s, TransportEvent event, const std::string& text = {}, long long number = 0) {
    const auto& events = s.connection.GetSession().Options().events;
    if (events) events(event, text, number);
}

std::string AddressText(const curl_sockaddr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (address.family == AF_INET) bytes = &reinterpret_cast<const sockaddr_in&>(address.addr).sin_addr;
    if (address.family == AF_INET6) bytes = &reinterpret_cast<const sockaddr_in6&>(address.addr).sin6_addr;
    return bytes != nullptr && inet_ntop(address.family, bytes, text, sizeof(text)) != nullptr ? text : "";
}

// Opens a socket as libcurl itself would, keeping the error number when none can be had. A socket opened is
// a new connection: its host name was resolved to the address just before.
curl_socket_t OpenSocket(void* userData, curlsocktype, curl_sockaddr* address) {
    auto& s = *static_cast<Request::State*>(userData);
    const std::string at = AddressText(*address);
    Tell(s, TransportEvent::ResolvingName, s.connection.Host());
    Tell(s, TransportEvent::NameResolved, at);
    Tell(s, TransportEvent::ConnectingToServer, at);
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    s.socketErrno = socket == CURL_SOCKET_BAD ? errno : 0;
    s.openedSocket = socket != CURL_SOCKET_BAD;
    // An alert read meanwhile came from a kept connection libcurl found closed.
    s.tls.ForgetClosureAlert();
    return socket;
}

// Called once the connection (new or kept) is ready and before the request goes out.
int OnConnectionReady(void* userData, char* primaryAddress, char*, int, int) {
    auto& s = *static_cast<Request::State*>(userData);
    if (s.openedSocket) Tell(s, TransportEvent::ConnectedToServer, primaryAddress != nullptr ? primaryAddress : "");
    Tell(s, TransportEvent::SendingRequest);
    return CURL_PREREQFUNC_OK;
}

size_t OnReadBody(char* buffer, size_t size, size_t count, void* userData) {
    auto* state = static_cast<Request::State*>(userData);
    state->uploadAsked = true;
    if (state->uploadLeft > 0) {
        const std::size_t n = std::min(size * count, state->uploadLeft);
        std::memcpy(buffer, state->uploadData, n);
        state->uploadData += n;
        state->uploadLeft -= n;
        state->Progress();
        return n;
    }
    if (state->uploadEnd) {
        state->uploadFinished = true;
        return 0;
    }
    state->uploadPaused = true;
    return CURL_READFUNC_PAUSE;
}

bool HasBody(const Request::State& s) {
    return s.bodyMode != BodyMode::None && s.method != "HEAD";
}

bool IsFollowedStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The value of the first header line of a response's that has the name (given with its colon, in lower case);
// empty when there is none.
std::string HeaderValueIn(const std::string& rawHeaders, std::string_view nameAndColon) {
    std::size_t start = 0;
    while (start < rawHeaders.size()) {
        std::size_t end = rawHeaders.find('\n', start);
        if (end == std::string::npos) end = rawHeaders.size();
        std::string_view line(rawHeaders.data() + start, end - start);
        if (line.size() > nameAndColon.size() &&
            strncasecmp(line.data(), nameAndColon.data(), nameAndColon.size()) == 0) {
            line.remove_prefix(nameAndColon.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            return std::string(line);
        }
        start = end + 1;
    }
    return {};
}

std::string LocationOf(const std::string& rawHeaders) {
    return HeaderValueIn(rawHeaders, "location:");
}

RedirectAttempt RedirectAttemptOf(const Request::State& s) {
    RedirectAttempt attempt;
    char* current = nullptr;
    curl_easy_getinfo(s.easy, CURLINFO_EFFECTIVE_URL, &current);
    attempt.from = current != nullptr ? current : s.url;
    attempt.location = LocationOf(s.rawHeaders);
    attempt.signedRequest = HasHeaderNamed(s.headers, "authorization");
    attempt.carriesSecrets = HasHeaderNamed(s.headers, "x-vlr-security-token") || HasHeaderNamed(s.headers, "cookie");
    attempt.hasBody = HasBody(s);
    return attempt;
}

// The value of a header line, without its blanks and line end.
std::string_view HeaderValueOf(std::string_view line) {
    line.remove_prefix(std::min(line.size(), line.find(':') + 1));
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

// Notes the length a Content-Length line gives (a list of one value repeated counts as that value); false
// when it differs from the one given before: then the body's end cannot be known, whichever is believed.
bool KeepsOneContentLength(std::string_view line, std::string& seen) {
    constexpr std::string_view kName = "content-length:";
    if (line.size() < kName.size() || strncasecmp(line.data(), kName.data(), kName.size()) != 0) return true;
    std::string_view values = HeaderValueOf(line);
    while (!values.empty()) {
        const std::size_t comma = values.find(',');
        std::string_view value = values.substr(0, comma);
        values = comma == std::string_view::npos ? std::string_view() : values.substr(comma + 1);
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        value = value.substr(0, value.find_last_not_of(" \t") + 1);
        if (seen.empty()) {
            seen = value;
        } else if (value != seen) {
            return false;
        }
    }
    return true;
}

std::string NoStatusLine(const Request::State& s) {
    return "the response of " + OriginOf(s.url) + " has no status line; it cannot be read";
}

// libcurl hands this callback the proxy's answers to CONNECT as well as the server's responses, and both begin
// with a status line. It parses a response's status line before handing it over, which it never does for a
// CONNECT answer: a status line that leaves no response code begins the proxy's answer.
bool BeginsTunnelAnswer(const Request::State& s) {
    long responseCode = 0;
    return curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &responseCode) == CURLE_OK && responseCode == 0;
}

// One line of the proxy's answer to CONNECT: a 2xx answer opens the tunnel and is no response of the server's,
// any other ends the transfer, naming the proxy (its 403 or 407 is not the service's).
size_t OnTunnelAnswerLine(Request::State& s, std::string_view line) {
    if (line != "\r\n" && line != "\n") {
        if (s.tunnelAnswer.size() < kMaxTunnelAnswerBytes) s.tunnelAnswer.append(line);
        return line.size();
    }
    s.inTunnelAnswer = false;
    long connectCode = 0;
    curl_easy_getinfo(s.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    const std::string statusLine = s.tunnelAnswer.substr(0, s.tunnelAnswer.find_first_of("\r\n"));
    s.tunnelAnswer.clear();
    if (connectCode >= 200 && connectCode < 300) {
        // The server's answer that follows is counted on its own.
        s.headLimit.Restart();
        return line.size();
    }
    const SessionOptions& options = s.connection.GetSession().Options();
    s.refusal = "the proxy " + (options.proxyUrl.empty() ? std::string("of the environment") : options.proxyUrl) +
                " refused the tunnel to " + OriginOf(s.url) + " (" + statusLine + ")";
    s.refusalCode = kErrorCannotConnect;
    return 0;
}

size_t OnHeaderLine(char* buffer, size_t size, size_t count, void* userData) {
    auto* state = static_cast<Request::State*>(userData);
    const std::size_t length = size * count;
    const std::string_view line(buffer, length);
    state->AnswerBytesArrived();
    if (!state->headLimit.Admit(line)) {
        state->refusal = "the response of " + OriginOf(state->url) + " brought " + state->headLimit.PassedLimit() +
                         " (trailers included); it cannot be read";
        state->refusalCode = kErrorHeaderSizeOverflow;
        return 0;
    }
    if (state->inTunnelAnswer) return OnTunnelAnswerLine(*state, line);
    if (line.rfind("HTTP/", 0) == 0 && BeginsTunnelAnswer(*state)) {
        state->inTunnelAnswer = true;
        return OnTunnelAnswerLine(*state, line);
    }
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (an interim 1xx or a followed redirect came before it).
        state->rawHeaders.assign(line);
        state->contentLength.clear();
        state->headersDone = false;
        const std::size_t space = line.find(' ');
        state->status = space != std::string_view::npos ? std::atoi(std::string(line.substr(space + 1, 3)).c_str()) : 0;
        return length;
    }
    if (state->headersDone) return length;  // trailers of a chunked body
    if (line == "\r\n" || line == "\n") {
        if (state->status == 0) {
            // libcurl took a first line for the status line that this reader does not read as one (it takes
            // "HTTP/" without regard to case): there is no status to answer with.
            state->refusal = NoStatusLine(*state);
            state->refusalCode = kErrorInvalidServerResponse;
            return 0;
        }
        const bool interim = state->status >= 100 && state->status < 200;
        const bool followed = state->followRedirects && IsFollowedStatus(state->status) &&
                              !LocationOf(state->rawHeaders).empty();
        if (interim) Tell(*state, TransportEvent::IntermediateResponse, {}, state->status);
        if (followed) {
            // Checked before libcurl makes the next request: a refusal ends the transfer here (a header
            // callback that takes fewer bytes than it was given fails the transfer).
            state->refusal = RedirectRefusal(RedirectAttemptOf(*state));
            if (!state->refusal.empty()) {
                state->refusalCode = kErrorRedirectFailed;
                return 0;
            }
        }
        if (followed) {
            Tell(*state, TransportEvent::Redirect, LocationOf(state->rawHeaders));
            state->headLimit.Restart();
        }
        if (!interim && !followed) {
            state->headersDone = true;
            Tell(*state, TransportEvent::ResponseReceived, {}, static_cast<long long>(state->rawHeaders.size() + length));
        }
        return length;
    }
    if (!KeepsOneContentLength(line, state->contentLength)) {
        state->refusal = "the response of " + OriginOf(state->url) +
                         " gives its body two different lengths (Content-Length " + state->contentLength + " and " +
                         std::string(HeaderValueOf(line)) + "); it cannot be read";
        state->refusalCode = kErrorInvalidServerResponse;
        return 0;
    }
    state->rawHeaders.append(line);
    return length;
}

size_t OnBodyData(char* buffer, size_t size, size_t count, void* userData) {
    auto* state = static_cast<Request::State*>(userData);
    const std::size_t length = size * count;
    const std::size_t room = state->targetSize - state->targetFilled;
    // With no read's buffer to fill, one network read is kept and the transfer waits: the rest of the body
    // then goes straight into the buffer of the next read instead of through a copy here.
    if (room == 0 && state->PendingBytes() > 0) {
        state->receivePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t direct = std::min(room, length);
    if (direct > 0) {
        std::memcpy(state->target + state->targetFilled, buffer, direct);
        state->targetFilled += direct;
    }
    state->pending.append(buffer + direct, length - direct);
    state->headersDone = true;
    state->AnswerBytesArrived();
    return length;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* userData) {
    auto* state = static_cast<Request::State*>(userData);
    // Of header and body data only their sizes are told: they may carry secrets.
    if (type == CURLINFO_HEADER_OUT) Tell(*state, TransportEvent::RequestSent, {}, static_cast<long long>(size));
    if (type != CURLINFO_TEXT) return 0;
    if (std::string_view(data, size).rfind("Closing connection", 0) == 0) {
        Tell(*state, TransportEvent::ConnectionClosing);
        Tell(*state, TransportEvent::ConnectionClosed);
    }
    const auto& trace = state->connection.GetSession().Options().trace;
    if (trace) {
        std::string text(data, size);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        trace(text);
    }
    return 0;
}

bool StartTransfer(Request::State& s) {
    if (curl_multi_add_handle(s.multi, s.easy) != CURLM_OK) {
        SetLastError(kErrorInternal);
        return false;
    }
    s.added = true;
    s.Progress();
    return true;
}

// A body handed over whole: the request keeps a copy, which libcurl sends right behind the request head.
bool StartWholeBody(Request::State& s, const char* data, std::size_t length) {
    // libcurl would add a form content type to a posted body the caller gave none for; an empty
    // "Content-Type:" line keeps it out, as it stays out of a streamed body.
    if (!HasHeaderNamed(s.headers, "content-type")) {
        curl_slist* grown = curl_slist_append(s.headers, "Content-Type:");
        if (grown == nullptr) {
            SetLastError(kErrorNotEnoughMemory);
            return false;
        }
        s.headers = grown;
        curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headers);
    }
    s.wholeBody.assign(data, length);
    curl_easy_setopt(s.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(s.easy, CURLOPT_POSTFIELDS, s.wholeBody.c_str());
    s.uploadEnd = true;
    s.uploadFinished = true;
    return StartTransfer(s);
}

// A body written block by block, each block taken by the read callback.
bool StartStreamedBody(Request::State& s) {
    curl_easy_setopt(s.easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(s.easy, CURLOPT_READFUNCTION, OnReadBody);
    curl_easy_setopt(s.easy, CURLOPT_READDATA, &s);
    curl_easy_setopt(s.easy, CURLOPT_INFILESIZE_LARGE,
                     s.bodyMode == BodyMode::Sized ? static_cast<curl_off_t>(s.bodySize) : curl_off_t{-1});
    return StartTransfer(s);
}

std::string BracketedHost(const std::string& host) {
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

// Whether a fault of the peer's chain is one of an authority the trust does not hold: an issuer not found, or a
// certificate that issues itself.
bool IsUnknownAuthority(int error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return true;
        default: return false;
    }
}

// Passes a chain whose only fault is an unknown authority; every other fault (an expired certificate, a wrong
// signature, a wrong purpose) still fails it. The fault passed over is cleared, since libcurl reads the
// verdict again after the handshake.
int AcceptUnknownAuthority(int verified, X509_STORE_CTX* context) {
    if (verified == 1 || !IsUnknownAuthority(X509_STORE_CTX_get_error(context))) return verified;
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
}

// A new connection's TLS context: its trusted certificates are those of the request's file or folder, looked
// up per issuer, and its check passes over an unknown authority when the session says so. Its connections report
// to the watch of the transfer that reads them.
CURLcode PrepareTlsContext(CURL*, void* sslContext, void* state) {
    const auto& s = *static_cast<const Request::State*>(state);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    WatchConnectionsOf(context);
    if (s.verifyPeer && s.connection.GetSession().Options().acceptUnknownAuthority) {
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, AcceptUnknownAuthority);
    }
    if (s.trustedCertificates == nullptr || s.trustedCertificates->index == nullptr) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    return compat::tls::AddTrustedCertificateLookup(store, s.trustedCertificates->index) ? CURLE_OK
                                                                                  : CURLE_SSL_CACERT_BADFILE;
}

// Everything that decides whether a connection made for one request may carry another: where it goes and how
// it is made and checked. The proxy credentials go in as a hash: the key outlives the request. The trust goes
// in as the reading its certificates came from, not as the path named: a file replaced since (another CA in
// its place) is another reading, and a connection or TLS session checked against the old one is not taken
// over (a resumed session would pass without the new trust ever seeing the server's certificate).
std::string HandlesKey(const Request::State& s) {
    const SessionOptions& o = s.connection.GetSession().Options();
    std::string key;
    const auto add = [&key](const std::string& field) {
        key += std::to_string(field.size());
        key += ':';
        key += field;
    };
    add(s.url.substr(0, s.url.find('/', s.url.find("://") + 3)));
    add(o.proxyUrl);
    add(o.noProxy);
    add(o.caFile);
    add(o.caPath);
    add(o.proxyCaFile);
    add(o.proxyCaPath);
    add(o.clientCertificateFile);
    add(o.clientKeyFile);
    add(std::to_string(std::hash<std::string>{}(s.proxyUser + '\n' + s.proxyPassword)));
    add(std::to_string(s.trustedCertificates != nullptr ? s.trustedCertificates->reading : 0));
    key += o.useSystemProxy ? 'S' : '-';
    key += s.verifyPeer ? 'P' : '-';
    key += s.verifyHost ? 'H' : '-';
    key += o.acceptUnknownAuthority ? 'U' : '-';
    key += o.restrictToTls12AndLater ? 'T' : '-';
    key += o.tcpKeepAlive ? 'K' : '-';
    return key;
}

// Ends the request's hold on its handles: what is still asked of them afterwards is kept, the transfer leaves
// its multi handle (an unfinished one closes its connection), and the handles go back to the idle ones.
void ReleaseHandles(Request::State& s) {
    if (s.handles == nullptr) return;
    curl_easy_getinfo(s.easy, CURLINFO_OS_ERRNO, &s.osErrno);
    curl_easy_getinfo(s.easy, CURLINFO_HTTP_VERSION, &s.httpVersion);
    char* address = nullptr;
    if (curl_easy_getinfo(s.easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address != nullptr) {
        s.remoteAddress = address;
    }
    const compat::crypto::OpenSslEntry entry;
    // Once the process is exiting, an unfinished transfer's connection is not closed (that would enter OpenSSL):
    // its handles are left to the process's end.
    if (!entry.Admitted()) static_cast<void>(s.handles.release());
    if (s.added && entry.Admitted()) curl_multi_remove_handle(s.multi, s.easy);
    s.receivePaused = false;
    s.uploadPaused = false;
    s.easy = nullptr;
    s.multi = nullptr;
    ReturnTransferHandles(s.handlesKey, std::move(s.handles));
}

}  // namespace

Request::Request(Connection& connection, const std::string& method, const std::string& objectName, bool secure) {
    m_state = std::make_unique<State>(connection);
    m_state->method = method;
    m_state->url = std::string(secure ? "https" : "http") + "://" + BracketedHost(connection.Host()) + ":" +
                   std::to_string(connection.Port()) + objectName;
}

Request::~Request() {
    // A transfer left unfinished closes its connection (libcurl never reuses one stopped mid-reply).
    ReleaseHandles(*m_state);
    curl_slist_free_all(m_state->headers);
    ReceiveBuffers().Give(std::move(m_state->pending));
    OPENSSL_cleanse(m_state->wholeBody.data(), m_state->wholeBody.size());
}

void Request::SetBody(BodyMode mode, uint64_t size) {
    m_state->bodyMode = mode;
    m_state->bodySize = size;
}

void Request::SetVerifyPeer(bool verifyPeer, bool verifyHost) {
    m_state->verifyPeer = verifyPeer;
    m_state->verifyHost = verifyHost;
}

void Request::SetForbidReuse(bool forbid) {
    m_state->forbidReuse = forbid;
}

void Request::SetFollowRedirects(bool follow) {
    m_state->followRedirects = follow;
}

namespace {

// libcurl takes a credential as a C string: one holding a zero byte would go out cut short, so it is refused.
bool IsSendableCredential(const std::string& text) {
    if (text.find('\0') == std::string::npos) return true;
    SetLastError(kErrorInvalidParameter);
    return false;
}

}  // namespace

bool Request::SetProxyUserName(const std::string& user) {
    if (!IsSendableCredential(user)) return false;
    m_state->proxyUser = user;
    return true;
}

bool Request::SetProxyPassword(const std::string& password) {
    if (!IsSendableCredential(password)) return false;
    m_state->proxyPassword = password;
    return true;
}

bool Request::SetHttpVersion(HttpVersion version) {
    if (!IsHttpVersionSupported(version)) {
        SetLastError(kErrorInvalidOption);
        return false;
    }
    m_state->version = version;
    return true;
}

void Request::SetAbortCheck(std::function<bool()> aborted) {
    m_state->aborted = std::move(aborted);
}

void Request::WhenAnswerBytesArrive(std::function<void()> arrived) {
    m_state->answerBytesArrived = std::move(arrived);
}

void Request::SetDeadline(std::chrono::steady_clock::time_point end) {
    m_state->deadline = end;
}

bool Request::AddHeaders(const std::string& block) {
    const std::string_view text(block);
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        switch (CurlHeaderLine(text.substr(start, end - start), line)) {
            case HeaderLine::kUnsafe:
                SetLastError(kErrorInvalidParameter);
                return false;
            case HeaderLine::kNone:
                break;
            case HeaderLine::kLine: {
                curl_slist* grown = curl_slist_append(m_state->headers, line.c_str());
                if (grown == nullptr) {
                    SetLastError(kErrorNotEnoughMemory);
                    return false;
                }
                m_state->headers = grown;
                break;
            }
        }
        start = end + 2;
    }
    return true;
}

bool Request::Send() {
    State& s = *m_state;
    const Connection& connection = s.connection;
    const SessionOptions& options = connection.GetSession().Options();
    const TrustSource source = s.verifyPeer ? TrustSourceOf(options) : TrustSource{};
    s.trustedCertificates =
        source.path.empty() ? nullptr : connection.GetSession().TrustedCertificatesOf(source.path, source.folder);
    if (s.handles == nullptr && !s.sent) {
        s.handlesKey = HandlesKey(s);
        s.handles = TakeTransferHandles(s.handlesKey);
        s.easy = s.handles->FreshEasy();
        s.multi = s.handles->multi;
    }
    if (s.easy == nullptr || s.multi == nullptr || s.handles->share == nullptr) {
        SetLastError(kErrorInternal);
        return false;
    }
    if (!options.refusal.empty()) {
        SetLastError(kErrorInvalidUrl);
        LastDetailText() = options.refusal;
        LastReasonText() = options.refusal;
        return false;
    }
    CURL* easy = s.easy;
    // A fresh easy handle: the live connection of the slot is the multi handle's, its TLS sessions the share's.
    curl_easy_setopt(easy, CURLOPT_SHARE, s.handles->share);
    curl_easy_setopt(easy, CURLOPT_URL, s.url.c_str());
    // The path goes out as the caller signed it: dot segments stay.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A transfer that ends while its name is still being looked up (a time-out, a cancel, a name server that
    // never answers) leaves the lookup's thread to finish alone: libcurl would otherwise wait for the system's
    // resolver to give up, some 10 s past the caller's deadline.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, s.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &s);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &s);
    if (!options.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());

    if (s.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (HasBody(s)) {
        // How the body goes out is settled by the first block written (WriteData).
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.method.c_str());
    } else if (s.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.method.c_str());
    }
    // libcurl adds "Expect: 100-continue" to some uploads on its own; only the caller decides that here.
    if (!HasHeaderNamed(s.headers, "expect")) s.headers = curl_slist_append(s.headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, s.headers);

    long connectTimeout = connection.connectTimeoutMs >= 0 ? connection.connectTimeoutMs : options.connectTimeoutMs;
    if (connectTimeout > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeout);
    s.receiveTimeoutMs = connection.receiveTimeoutMs >= 0 ? connection.receiveTimeoutMs : options.receiveTimeoutMs;

    if (!options.proxyUrl.empty() && compat::http::MatchesBypassPattern(connection.Host(), options.bypassPatterns)) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else if (!options.proxyUrl.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, options.proxyUrl.c_str());
        // Always set: without it libcurl would take the no_proxy environment instead of the configured list.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, options.noProxy.c_str());
        if (!s.proxyUser.empty() || !s.proxyPassword.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, s.proxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    } else if (!options.useSystemProxy) {
        // An empty proxy also turns off the proxy environment variables.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, s.verifyPeer ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, s.verifyHost ? 2L : 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, s.verifyPeer ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, s.verifyHost ? 2L : 0L);
    if (options.restrictToTls12AndLater) {
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    }
    // Only the reading here opens the trusted file or folder: libcurl is handed what was read, or nothing.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    // Each connection's store is its own: a store libcurl kept for later connections would keep the
    // certificates looked up in a file since rewritten.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (const char* systemFolder = SystemTrustFolder(options)) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, *systemFolder != '\0' ? systemFolder : nullptr);
    }
    if (const compat::tls::TrustedCertificates* trust = s.trustedCertificates.get()) {
        if (!trust->refusal.empty()) {
            SetLastError(kErrorSecureFailure);
            LastReasonText() = std::string(source.folder ? "trusted certificates folder " : "trusted certificates file ") +
                               source.path + " cannot be read (" + trust->refusal + ")";
            LastDetailText() = LastReasonText();
            return false;
        }
        if (trust->index == nullptr) {
            // The request holds the text for as long as libcurl may read it.
            curl_blob blob{const_cast<char*>(trust->text.data()), trust->text.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    // A new connection's TLS context looks issuers up in the certificates read, checks as asked, and notes the
    // peer's closure alert.
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, PrepareTlsContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &s);
    if (!options.proxyCaFile.empty()) curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, options.proxyCaFile.c_str());
    if (!options.proxyCaPath.empty()) curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, options.proxyCaPath.c_str());
    if (!options.clientCertificateFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSLCERT, options.clientCertificateFile.c_str());
        curl_easy_setopt(easy, CURLOPT_SSLKEY, options.clientKeyFile.c_str());
    }

    if (options.tcpKeepAlive) {
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, std::max(1L, options.tcpKeepAliveIdleMs / 1000));
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, std::max(1L, options.tcpKeepAliveIntervalMs / 1000));
    }
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, s.forbidReuse ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, s.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // The redirect check refuses the step down from https as well; libcurl is told the same.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, s.url.rfind("https:", 0) == 0 ? "https" : "http,https");
    long version = CURL_HTTP_VERSION_1_1;
    if (s.version == HttpVersion::Http2) version = CURL_HTTP_VERSION_2TLS;
    if (s.version == HttpVersion::Http3) version = CURL_HTTP_VERSION_3;
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, version);
    if (options.events) {
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnectionReady);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &s);
    }
    if (options.trace || options.events) {
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &s);
    }

    s.sent = true;
    // A request with a body goes out with its first body block (or at the end of an empty body): the
    // request head and a small body then leave together, and the server is not asked to wait in between.
    return HasBody(s) || StartTransfer(s);
}

uint64_t Request::WriteData(const char* data, std::size_t length) {
    State& s = *m_state;
    if (!s.sent || !HasBody(s)) {
        SetLastError(kErrorIncorrectHandleState);
        return 0;
    }
    if (!s.added) {
        if (s.bodyMode == BodyMode::Sized && length == s.bodySize) {
            // The whole body in one block: the transport keeps a copy and sends it with the request head.
            return StartWholeBody(s, data, length) ? length : 0;
        }
        if (!StartStreamedBody(s)) return 0;
    } else if (s.uploadFinished) {
        // More than the announced body.
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    s.uploadData = data;
    s.uploadLeft = length;
    if (s.uploadPaused) {
        s.uploadPaused = false;
        curl_easy_pause(s.easy, CURLPAUSE_CONT);
    }
    const bool ok = Pump([&s] { return s.uploadLeft == 0; });
    if (!ok) {
        if (s.done && s.result != CURLE_OK) {
            s.RecordFailure();
        } else if (s.done) {
            SetLastError(kErrorConnectionError);  // the server answered before taking the whole body
        }
        return 0;
    }
    return length;
}

bool Request::EndBody() {
    State& s = *m_state;
    s.uploadEnd = true;
    if (s.sent && !s.added && HasBody(s) && !StartStreamedBody(s)) return false;
    if (s.uploadPaused) {
        s.uploadPaused = false;
        curl_easy_pause(s.easy, CURLPAUSE_CONT);
    }
    const bool ok = Pump([&s] { return s.uploadFinished || s.headersDone; });
    if (s.done && s.result != CURLE_OK) {
        s.RecordFailure();
        return false;
    }
    return ok || s.done;
}

bool Request::ReceiveResponse() {
    State& s = *m_state;
    if (s.bodyMode != BodyMode::None && !s.uploadEnd) s.uploadEnd = true;
    if (s.sent && !s.added && HasBody(s) && !StartStreamedBody(s)) return false;
    if (!s.added) {
        SetLastError(kErrorIncorrectHandleState);
        return false;
    }
    if (s.uploadPaused) {
        s.uploadPaused = false;
        curl_easy_pause(s.easy, CURLPAUSE_CONT);
    }
    const bool ok = Pump([&s] { return s.headersDone; });
    if (s.headersDone) return true;
    if (s.done) {
        // A transfer libcurl ended well whose response never showed a status line this reader knows (the
        // connection closed inside the head) has no answer to give: it fails by name, not with no error.
        if (s.result == CURLE_OK && s.status == 0 && s.refusal.empty()) {
            s.refusal = NoStatusLine(s);
            s.refusalCode = kErrorInvalidServerResponse;
        }
        if (s.result != CURLE_OK || s.status == 0) {
            s.RecordFailure();
            return false;
        }
        return true;
    }
    return ok;
}

int Request::StatusCode() const {
    return m_state->status;
}

const std::string& Request::RawHeaders() const {
    return m_state->rawHeaders;
}

bool Request::QueryDataAvailable(std::size_t& available) {
    State& s = *m_state;
    available = 0;
    if (s.PendingBytes() > 0) {
        available = s.PendingBytes();
        return true;
    }
    if (s.done) {
        if (s.result == CURLE_OK) return true;
        s.RecordFailure();
        return false;
    }
    // Nothing kept and the transfer goes on: waiting here would keep the next network read for the read that
    // follows, a second copy of every byte. The read waits instead, with the bytes going straight into its
    // buffer, and tells the body's end (0 bytes) or failure itself.
    available = kUnkeptBodyReadSize;
    return true;
}

bool Request::ReadData(char* buffer, std::size_t size, std::size_t& read) {
    State& s = *m_state;
    read = 0;
    if (s.PendingBytes() > 0) {
        read = std::min(size, s.PendingBytes());
        std::memcpy(buffer, s.pending.data() + s.pendingOffset, read);
        s.pendingOffset += read;
        return true;
    }
    if (size == 0) return true;
    // Nothing kept: the bytes the transfer receives now go straight into the caller's buffer.
    s.DropConsumedPending();
    s.target = buffer;
    s.targetSize = size;
    s.targetFilled = 0;
    s.ResumeReceiving();
    const bool ok = Pump([&s] { return s.targetFilled > 0; });
    read = s.targetFilled;
    s.target = nullptr;
    s.targetSize = 0;
    s.targetFilled = 0;
    if (read > 0) return true;
    if (s.done && s.result != CURLE_OK) {
        s.RecordFailure();
        return false;
    }
    return ok || s.done;
}

std::string Request::RemoteAddress() const {
    if (m_state->easy == nullptr) return m_state->remoteAddress;
    char* address = nullptr;
    if (curl_easy_getinfo(m_state->easy, CURLINFO_PRIMARY_IP, &address) != CURLE_OK || address == nullptr) return {};
    return address;
}

std::string Request::ProtocolUsed() const {
    long version = m_state->httpVersion;
    if (m_state->easy != nullptr && curl_easy_getinfo(m_state->easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK) {
        return "Unknown";
    }
    switch (version) {
        case CURL_HTTP_VERSION_1_0:
        case CURL_HTTP_VERSION_1_1: return "1.1 or 1.0";
        case CURL_HTTP_VERSION_2_0: return "2.0";
        case CURL_HTTP_VERSION_3: return "3.0";
        default: return "Unknown";
    }
}

bool Request::Pump(const std::function<bool()>& ready) {
    State& s = *m_state;
    s.StartWaiting();
    for (;;) {
        if (ready()) return true;
        if (s.done) return ready();
        int running = 0;
        {
            const compat::crypto::OpenSslEntry entry;
            if (!entry.Admitted()) {
                SetLastError(kErrorOperationCancelled);
                LastReasonText() = "the request was cut off: the process is exiting";
                return false;
            }
            const WatchingOnThisThread watching(s.tls);
            const CURLMcode performed = curl_multi_perform(s.multi, &running);
            if (performed != CURLM_OK) {
                SetLastError(kErrorInternal);
                return false;
            }
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(s.multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == s.easy) {
                s.done = true;
                s.result = message->data.result;
                // A transfer stopped while its connection was read never ends well, however the reading ended.
                if (s.result == CURLE_OK && !s.refusal.empty()) s.result = CURLE_ABORTED_BY_CALLBACK;
                if (s.result == CURLE_OK && EndedByAnUnannouncedClose(s.easy, s.tls)) {
                    s.result = CURLE_PARTIAL_FILE;
                    std::snprintf(s.errorBuffer, sizeof(s.errorBuffer), "%s", kUnannouncedCloseReason);
                }
                if (s.result != CURLE_OK && s.refusal.empty() && AnswerHeadLimit::IsTrailerLineRefusal(s.errorBuffer)) {
                    s.refusal = "the response of " + OriginOf(s.url) + " brought " +
                                AnswerHeadLimit::PassedTrailerLineLimit() + "; it cannot be read";
                    s.refusalCode = kErrorHeaderSizeOverflow;
                }
            }
        }
        if (s.done) ReleaseHandles(s);
        if (ready()) return true;
        if (s.done) return ready();
        std::string reason;
        if (const uint32_t ended = s.EndOfWait(reason); ended != kErrorNone) {
            // The per-read time-out may pass between two reads of the connection rather than inside one: records
            // that brought no byte meanwhile make it the same refusal.
            if (s.quietTooLong && s.recordsWithoutBytes) {
                s.RefuseOnce(ended, std::move(reason));
                s.RecordFailure();
                return false;
            }
            SetLastError(ended);
            LastReasonText() = reason;
            return false;
        }
        long wait = s.WaitWithinDeadline(kPollSliceMs);
        if (s.connected && s.receiveTimeoutMs > 0) wait = std::min(wait, s.receiveTimeoutMs - s.IdleMs());
        curl_multi_poll(s.multi, nullptr, 0, static_cast<int>(std::max(1L, wait)), nullptr);
    }
}

}  // namespace compat::http
