#include "sdk/core/http/windows/win_http_sync_http_client.h"

#include "compat/http/http_transport.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/http/windows/win_connection_pool_mgr.h"
#include "sdk/core/http/windows/win_http_status_trace.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>

namespace Zuro::Http {
namespace {

using Utils::StringUtils;

constexpr const char* kTag = "WinHttpSyncHttpClient";
constexpr int kProtocolFlagHttp2 = 1;
constexpr int kProtocolFlagHttp3 = 2;

bool IsAddressOrPattern(const std::string& entry) {
    if (entry.find_first_of("*<:") != std::string::npos) return true;
    return entry.find_first_not_of("0123456789./") == std::string::npos;
}

}  // namespace

std::string WinHttpSyncHttpClient::BuildProxyBypassList(const std::vector<std::string>& nonProxyHosts) {
    std::vector<std::string> entries;
    for (const auto& host : nonProxyHosts) {
        std::string trimmed = StringUtils::Trim(host);
        if (!trimmed.empty()) entries.push_back(std::move(trimmed));
    }
    if (entries.size() == 1 && entries.front() == "*") return "*";
    std::string list;
    for (const auto& entry : entries) {
        if (entry == "*") continue;
        if (!list.empty()) list += ';';
        if (IsAddressOrPattern(entry)) {
            list += entry;
        } else {
            const std::string name = entry.front() == '.' ? entry.substr(1) : entry;
            list += name + ";*." + name;
        }
    }
    return list;
}

namespace {

// Whether a bypass entry says what libcurl's no-proxy list can: a host name (matched with its sub-domains),
// an address or a network. "*.name" beside "name" is said by "name" alone.
bool IsCurlNoProxyEntry(const std::string& entry, const std::vector<std::string>& all) {
    if (entry.rfind("*.", 0) == 0) {
        return std::find(all.begin(), all.end(), entry.substr(2)) != all.end();
    }
    return entry.find_first_of("*<") == std::string::npos;
}

}  // namespace

std::string WinHttpSyncHttpClient::ToCurlNoProxyList(const std::string& bypassList) {
    if (bypassList == "*") return "*";
    const std::vector<std::string> all = StringUtils::Split(bypassList, ';');
    std::vector<std::string> entries;
    for (const auto& entry : all) {
        if (!IsCurlNoProxyEntry(entry, all)) continue;
        const std::string said = entry.rfind("*.", 0) == 0 ? entry.substr(2) : entry;
        if (std::find(entries.begin(), entries.end(), said) == entries.end()) entries.push_back(said);
    }
    return StringUtils::Join(',', entries);
}

std::vector<std::string> WinHttpSyncHttpClient::BypassPatternsOf(const std::string& bypassList) {
    if (bypassList == "*") return {};
    const std::vector<std::string> all = StringUtils::Split(bypassList, ';');
    std::vector<std::string> patterns;
    for (const auto& entry : all) {
        if (!IsCurlNoProxyEntry(entry, all)) patterns.push_back(entry);
    }
    return patterns;
}

std::vector<int> WinHttpSyncHttpClient::GetProtocolFlagsForVersion(int version) {
    switch (version) {
        case 0:
        case 6: return {kProtocolFlagHttp2 | kProtocolFlagHttp3, kProtocolFlagHttp2};
        case 1:
        case 2: return {};
        case 3:
        case 4: return {kProtocolFlagHttp2};
        case 5:
            ZURO_LOGSTREAM_WARN("WinHttpHttp2",
                                "Unable to set HTTP/2 with Prior Knowledge on WinHTTP, enabling regular HTTP2");
            return {kProtocolFlagHttp2};
        case 7: ZURO_LOGSTREAM_WARN("WinHttpHttp2", "Unable to set HTTP3 only on WinHTTP"); return {kProtocolFlagHttp3};
        default:
            ZURO_LOGSTREAM_WARN("WinHttpHttp2", "Unable to map requested HTTP Version: (raw enum value) "
                                                    << version << " defaulting to WINHTTP_PROTOCOL_FLAG_HTTP2");
            return {kProtocolFlagHttp2};
    }
}

WinHttpSyncHttpClient::WinHttpSyncHttpClient(const Client::ClientConfiguration& config)
    : m_usingProxy(!config.proxyHost.empty()),
      m_verifySSL(config.verifySSL),
      m_noClientCertificate(config.noClientCertificate),
      m_httpVersion(static_cast<int>(config.httpVersion)) {
    using Client::FollowRedirectsPolicy;
    m_allowRedirects =
        config.followRedirects == FollowRedirectsPolicy::NEVER
            ? false
            : !(config.followRedirects == FollowRedirectsPolicy::DEFAULT && config.region == "zuro-global");
    m_traceEnabled = config.enableHttpClientTrace;
    ZURO_LOGSTREAM_INFO(kTag, "Creating http client with user agent "
                                  << config.userAgent << " with max connections " << config.maxConnections
                                  << " request timeout " << config.requestTimeoutMs << ",and connect timeout "
                                  << config.connectTimeoutMs);
    compat::http::SessionOptions options;
    options.userAgent = config.userAgent;
    options.useSystemProxy = config.allowSystemProxy;
    if (m_usingProxy) {
        // The proxy user name is an account detail: it is masked like the password.
        ZURO_LOGSTREAM_INFO(kTag, "Http Client is using a proxy. Setting up proxy with settings scheme "
                                      << SchemeMapper::ToString(config.proxyScheme) << ", host " << config.proxyHost
                                      << ", port " << config.proxyPort << ", username "
                                      << (config.proxyUserName.empty() ? "" : kSecretMask));
        const std::string proxyText = StringUtils::ToUpper(SchemeMapper::ToString(config.scheme)) + "=" +
                                      SchemeMapper::ToString(config.proxyScheme) + "://" + config.proxyHost + ":" +
                                      std::to_string(config.proxyPort);
        ZURO_LOGSTREAM_DEBUG(kTag, "Adding proxy host string to winhttp " << proxyText);
        SetProxyAddress(config, options);
        std::vector<std::string> hosts;
        for (std::size_t i = 0; i < config.nonProxyHosts.GetLength(); ++i) hosts.push_back(config.nonProxyHosts[i]);
        const std::string bypass = BuildProxyBypassList(hosts);
        if (!bypass.empty()) {
            ZURO_LOGSTREAM_DEBUG(kTag, "Adding proxy bypass list to winhttp " << bypass);
            options.noProxy = ToCurlNoProxyList(bypass);
            options.bypassPatterns = BypassPatternsOf(bypass);
        }
        m_proxyUserName = config.proxyUserName;
        m_proxyPassword = config.proxyPassword;
    }
    if (m_traceEnabled) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Enabling WinHttp traces");
        options.trace = [](const std::string& text) { ZURO_LOGSTREAM_TRACE("WinHttp", text); };
        options.events = TraceTransportEvent;
    }
    options.connectTimeoutMs = config.connectTimeoutMs;
    options.receiveTimeoutMs = config.requestTimeoutMs;
    options.verifyPeer = m_verifySSL;
    options.verifyHost = m_verifySSL;
    // Turning certificate checks off is no reason to accept the older protocols as well: they are
    // refused whether or not the peer is verified.
    options.restrictToTls12AndLater = true;
    // Trusted certificates given by the connection (TrustedCerts) replace the system's store.
    options.caFile = config.caFile;
    options.caPath = config.caPath;
    options.proxyCaFile = config.proxyCaFile;
    options.proxyCaPath = config.proxyCaPath;
    if (config.enableTcpKeepAlive) {
        options.tcpKeepAlive = true;
        options.tcpKeepAliveIdleMs = config.requestTimeoutMs != 0 ? config.requestTimeoutMs : 3000;
        options.tcpKeepAliveIntervalMs =
            config.tcpKeepAliveIntervalMs != 0 ? static_cast<long>(config.tcpKeepAliveIntervalMs) : 30000;
    }
    m_session = std::make_unique<compat::http::Session>(std::move(options));
    SetOpenHandle(m_session.get());
    ZURO_LOGSTREAM_DEBUG(kTag, "API handle " << static_cast<const void*>(m_session.get()));
    SetConnectionPoolManager(Zuro::New<WinHttpConnectionPoolMgr>(
        kTag, m_session.get(), config.maxConnections, config.requestTimeoutMs, config.connectTimeoutMs,
        config.enableTcpKeepAlive, config.tcpKeepAliveIntervalMs));
    if (GetConnectionPoolManager() == nullptr) {
        ZURO_LOGSTREAM_FATAL(kTag,
                             "Failed to open WinHttp session, last error: " << compat::http::kErrorNotEnoughMemory);
        ZURO_LOGSTREAM_FLUSH();
        SetInitializationFailed(true);
    }
}

WinHttpSyncHttpClient::~WinHttpSyncHttpClient() {
    // Connections go first: they refer to the session.
    Zuro::Delete(GetConnectionPoolManager());
    SetConnectionPoolManager(nullptr);
    SetOpenHandle(nullptr);
}

bool WinHttpSyncHttpClient::ApplyHttpProtocolFlags(compat::http::Request* handle) const {
    const std::vector<int> candidates = GetProtocolFlagsForVersion(m_httpVersion);
    if (candidates.empty()) return handle->SetHttpVersion(compat::http::HttpVersion::Http1_1);
    for (int flags : candidates) {
        const auto version =
            (flags & kProtocolFlagHttp3) != 0 ? compat::http::HttpVersion::Http3 : compat::http::HttpVersion::Http2;
        if (handle->SetHttpVersion(version)) return true;
        LogWinHttpError("WinHttpSetOption");
        ZURO_LOGSTREAM_ERROR("WinHttpHttp2", "Failed to set WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL to "
                                                 << flags
                                                 << " on WinHttp handle: " << static_cast<const void*>(handle));
    }
    return false;
}

compat::http::Request* WinHttpSyncHttpClient::OpenRequest(const std::shared_ptr<HttpRequest>& request,
                                                          compat::http::Handle* connection,
                                                          const std::ostringstream& objectName) const {
    compat::http::Request* hHttpRequest = NewTransportRequest(*request, connection, objectName.str());
    if (hHttpRequest == nullptr) return nullptr;
    Trace(WinHttpStatus::HandleCreated);
    if (m_usingProxy) SetProxyCredentials(*hHttpRequest, m_proxyUserName, m_proxyPassword, GetLogTag(), LogWinHttpError);
    if (!m_verifySSL) hHttpRequest->SetVerifyPeer(false, false);
    if (!GetConnectionPoolManager()->GetEnableTcpKeepAlive()) hHttpRequest->SetForbidReuse(true);
    hHttpRequest->SetFollowRedirects(m_allowRedirects);
    ApplyHttpProtocolFlags(hHttpRequest);
    return hHttpRequest;
}

void WinHttpSyncHttpClient::DoAddHeaders(compat::http::Request* hHttpRequest, const std::string& headerStr) const {
    if (!hHttpRequest->AddHeaders(headerStr)) {
        LogWinHttpError("WinHttpAddRequestHeaders");
        ZURO_LOGSTREAM_ERROR(
            GetLogTag(), "Failed to add HTTP request headers: " << MaskHeaderBlockForLog(headerStr)
                                                                << ", with error code: " << compat::http::LastError());
    }
}

bool WinHttpSyncHttpClient::DoSendRequest(compat::http::Request* hHttpRequest) const {
    const bool sent = hHttpRequest->Send();
    if (!sent) {
        LogWinHttpError("WinHttpSendRequest");
        TraceFailure(kSendRequestCall);
        return false;
    }
    Trace(WinHttpStatus::SendRequestComplete);
    return true;
}

uint64_t WinHttpSyncHttpClient::DoWriteData(compat::http::Request* hHttpRequest, char* streamBuffer, uint64_t bytesRead,
                                            bool /*isChunked: the transport frames chunks*/) const {
    const uint64_t written = hHttpRequest->WriteData(streamBuffer, static_cast<std::size_t>(bytesRead));
    if (written == 0) {
        LogWinHttpError("WinHttpWriteData");
        TraceFailure(kWriteDataCall);
    } else {
        Trace(WinHttpStatus::WriteComplete, static_cast<long long>(written));
    }
    return written;
}

uint64_t WinHttpSyncHttpClient::DoWriteEndOfChunk(compat::http::Request* hHttpRequest) const {
    if (!hHttpRequest->EndBody()) {
        LogWinHttpError("WinHttpWriteData");
        TraceFailure(kWriteDataCall);
        return 0;
    }
    return 5;  // "0\r\n\r\n"
}

bool WinHttpSyncHttpClient::DoReceiveResponse(compat::http::Request* hHttpRequest) const {
    Trace(WinHttpStatus::ReceivingResponse);
    if (!hHttpRequest->ReceiveResponse()) {
        TraceFailure(kReceiveResponseCall);
        return false;
    }
    Trace(WinHttpStatus::HeadersAvailable);
    return true;
}

bool WinHttpSyncHttpClient::DoQueryHeaders(compat::http::Request* hHttpRequest, std::shared_ptr<HttpResponse>& response,
                                           std::stringstream& ss, uint64_t& read) const {
    return QueryTransportHeaders(hHttpRequest, *response, ss, read);
}

bool WinHttpSyncHttpClient::DoQueryDataAvailable(compat::http::Request* hHttpRequest, uint64_t& available) const {
    std::size_t count = 0;
    const bool ok = hHttpRequest->QueryDataAvailable(count);
    available = count;
    if (ok) {
        Trace(WinHttpStatus::DataAvailable, static_cast<long long>(count));
    } else {
        TraceFailure(kQueryDataAvailableCall);
    }
    return ok;
}

bool WinHttpSyncHttpClient::DoReadData(compat::http::Request* hHttpRequest, char* body, uint64_t size,
                                       uint64_t& read) const {
    std::size_t count = 0;
    const bool ok = hHttpRequest->ReadData(body, static_cast<std::size_t>(size), count);
    read = count;
    if (ok) {
        Trace(WinHttpStatus::ReadComplete, static_cast<long long>(count));
    } else {
        TraceFailure(kReadDataCall);
    }
    return ok;
}

void WinHttpSyncHttpClient::Trace(WinHttpStatus status, long long number) const {
    if (!m_traceEnabled) return;
    WinHttpStatusInformation information;
    information.number = number;
    TraceWinHttpStatus(status, information);
}

void WinHttpSyncHttpClient::TraceFailure(long long call) const {
    if (!m_traceEnabled) return;
    WinHttpStatusInformation information;
    information.error = compat::http::LastError();
    information.failedCall = call;
    information.tlsFlags = TlsFailureFlagsOf(information.error);
    if (information.tlsFlags != 0) TraceWinHttpStatus(WinHttpStatus::SecureFailure, information);
    TraceWinHttpStatus(WinHttpStatus::RequestError, information);
}

std::string WinHttpSyncHttpClient::GetActualHttpVersionUsed(compat::http::Request* hHttpRequest) const {
    return hHttpRequest->ProtocolUsed();
}

}  // namespace Zuro::Http
