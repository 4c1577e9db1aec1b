/*
 * Builds one libcurl session and a connection pool on top of it from the client configuration,
 * then supplies the per-request steps that the base class's MakeRequest drives. The constructor
 * settles the proxy, certificate and redirect choices; OpenRequest puts the redirect choice and
 * the proxy login onto a new request and asks for HTTP/2. The Do... overrides hand their work to
 * the request handle and fit its types and results to what the base class expects. The pool holds
 * the session by raw pointer, so teardown has to delete the pool before the session goes.
 */
#include "sdk/core/http/windows/win_inet_sync_http_client.h"

#include "compat/http/http_transport.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/http/windows/win_connection_pool_mgr.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Http {
namespace {

using Utils::StringUtils;

constexpr const char* kTag = "WinInetSyncHttpClient";

}  // namespace

WinINetSyncHttpClient::WinINetSyncHttpClient(const Client::ClientConfiguration& config)
    : m_usingProxy(!config.proxyHost.empty()) {
    using Client::FollowRedirectsPolicy;
    // maxConnections and both time-outs are not session options here: they go to the connection
    // pool manager further down.
    ZURO_LOGSTREAM_INFO(kTag, "Creating http client with user agent "
                                  << config.userAgent << " with max connections " << config.maxConnections
                                  << ", request timeout " << config.requestTimeoutMs << ",and connect timeout "
                                  << config.connectTimeoutMs);
    // NEVER turns redirects off in every region. DEFAULT turns them off for "zuro-global" alone:
    // there the inner test is true and its negation false, while DEFAULT with another region gives
    // true. Other policies give true whatever the region.
    m_allowRedirects =
        config.followRedirects == FollowRedirectsPolicy::NEVER
            ? false
            : !(config.followRedirects == FollowRedirectsPolicy::DEFAULT && config.region == "zuro-global");
    compat::http::SessionOptions options;
    options.userAgent = config.userAgent;
    if (m_usingProxy) {
        // The user name is shown as the mask when one is set and as nothing when it is empty, so
        // the log tells whether a login is configured without revealing it.
        ZURO_LOGSTREAM_INFO(kTag, "Http Client is using a proxy. Setting up proxy with settings scheme "
                                      << SchemeMapper::ToString(config.proxyScheme) << ", host " << config.proxyHost
                                      << ", port " << config.proxyPort << ", username "
                                      << (config.proxyUserName.empty() ? "" : kSecretMask) << ".");
        const std::string proxyText = StringUtils::ToUpper(SchemeMapper::ToString(config.scheme)) + "=" +
                                      SchemeMapper::ToString(config.proxyScheme) + "://" + config.proxyHost + ":" +
                                      std::to_string(config.proxyPort);
        ZURO_LOGSTREAM_DEBUG(kTag, "Adding proxy host string to wininet " << proxyText);
        // A proxy host that cannot be used does not stop construction: it is recorded as a refusal
        // in the options, which travel into the session.
        SetProxyAddress(config, options);
        // Kept in the client because the login is set on single requests in OpenRequest, not on
        // the session.
        m_proxyUserName = config.proxyUserName;
        m_proxyPassword = config.proxyPassword;
    }
    if (!config.verifySSL) {
        // An unknown authority and a host name the certificate does not name are let through; an expired or
        // otherwise faulty certificate is not.
        ZURO_LOGSTREAM_WARN(kTag, "Turning ssl unknown ca verification off.");
        options.acceptUnknownAuthority = true;
        options.verifyHost = false;
    }
    // Trusted certificates given by the connection (TrustedCerts) replace the system's store.
    options.caFile = config.caFile;
    options.caPath = config.caPath;
    options.proxyCaFile = config.proxyCaFile;
    options.proxyCaPath = config.proxyCaPath;
    // The options are moved away here, so whatever the session is to know must be set above this
    // line.
    m_session = std::make_unique<compat::http::Session>(std::move(options));
    SetOpenHandle(m_session.get());
    ZURO_LOGSTREAM_DEBUG(kTag, "API handle " << static_cast<const void*>(m_session.get()));
    SetConnectionPoolManager(Zuro::New<WinINetConnectionPoolMgr>(
        kTag, m_session.get(), config.maxConnections, config.requestTimeoutMs, config.connectTimeoutMs,
        config.enableTcpKeepAlive, config.tcpKeepAliveIntervalMs));
    // A missing pool manager is reported through this flag, as the constructor returns no result;
    // MakeRequest also tests the pointer before it acquires a connection.
    if (GetConnectionPoolManager() == nullptr) SetInitializationFailed(true);
}

// Members are destroyed after this body and before the base destructor. Leaving the pool manager
// to the base class would therefore delete it after m_session, whose pointer it was given.
// Clearing the pointer keeps the base destructor from deleting the manager a second time.
WinINetSyncHttpClient::~WinINetSyncHttpClient() {
    Zuro::Delete(GetConnectionPoolManager());
    SetConnectionPoolManager(nullptr);
    SetOpenHandle(nullptr);
}

// A refused HTTP/2 setting does not fail the request: the version is set to HTTP/1.1 instead and
// the request goes on.
void WinINetSyncHttpClient::EnableHttp2(compat::http::Request* handle) const {
    if (handle->SetHttpVersion(compat::http::HttpVersion::Http2)) {
        ZURO_LOGSTREAM_DEBUG("WinINetHttp2",
                             "HTTP/2 enabled on WinInet handle: " << static_cast<const void*>(handle) << ".");
    } else {
        ZURO_LOGSTREAM_ERROR("WinINetHttp2", "Failed to enable HTTP/2 on WinInet handle: "
                                                 << static_cast<const void*>(handle) << ". Falling back to HTTP/1.1.");
        handle->SetHttpVersion(compat::http::HttpVersion::Http1_1);
    }
}

compat::http::Request* WinINetSyncHttpClient::OpenRequest(const std::shared_ptr<HttpRequest>& request,
                                                          compat::http::Handle* connection,
                                                          const std::ostringstream& objectName) const {
    compat::http::Request* hHttpRequest = NewTransportRequest(*request, connection, objectName.str());
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), "HttpOpenRequestA returned handle " << static_cast<const void*>(hHttpRequest));
    // NewTransportRequest gives null when the handle is not a connection; leaving here keeps the
    // settings below from dereferencing it, and MakeRequest reports the failure.
    if (hHttpRequest == nullptr) return nullptr;
    hHttpRequest->SetFollowRedirects(m_allowRedirects);
    if (m_usingProxy) SetProxyCredentials(*hHttpRequest, m_proxyUserName, m_proxyPassword, GetLogTag());
    EnableHttp2(hHttpRequest);
    return hHttpRequest;
}

void WinINetSyncHttpClient::DoAddHeaders(compat::http::Request* hHttpRequest, const std::string& headerStr) const {
    if (!hHttpRequest->AddHeaders(headerStr)) {
        ZURO_LOGSTREAM_ERROR(
            GetLogTag(), "Failed to add HTTP request headers: " << MaskHeaderBlockForLog(headerStr)
                                                                << ", with error code: " << compat::http::LastError());
    }
}

bool WinINetSyncHttpClient::DoSendRequest(compat::http::Request* hHttpRequest) const {
    return hHttpRequest->Send();
}

uint64_t WinINetSyncHttpClient::DoWriteData(compat::http::Request* hHttpRequest, char* streamBuffer, uint64_t bytesRead,
                                            bool /*isChunked: the transport frames chunks*/) const {
    return hHttpRequest->WriteData(streamBuffer, static_cast<std::size_t>(bytesRead));
}

uint64_t WinINetSyncHttpClient::DoWriteEndOfChunk(compat::http::Request* hHttpRequest) const {
    // WriteRequestBody reads zero as failure and charges a non-zero result to the write limiter as
    // bytes sent.
    return hHttpRequest->EndBody() ? 5 : 0;
}

bool WinINetSyncHttpClient::DoReceiveResponse(compat::http::Request* hHttpRequest) const {
    return hHttpRequest->ReceiveResponse();
}

bool WinINetSyncHttpClient::DoQueryHeaders(compat::http::Request* hHttpRequest, std::shared_ptr<HttpResponse>& response,
                                           std::stringstream& ss, uint64_t& read) const {
    // The whole header block, whatever its size.
    return QueryTransportHeaders(hHttpRequest, *response, ss, read);
}

bool WinINetSyncHttpClient::DoQueryDataAvailable(compat::http::Request* hHttpRequest, uint64_t& available) const {
    // The transport fills a std::size_t by reference while the base class works with uint64_t,
    // hence the local. The count is copied out on failure too, so callers judge by the result
    // first.
    std::size_t count = 0;
    const bool ok = hHttpRequest->QueryDataAvailable(count);
    available = count;
    return ok;
}

bool WinINetSyncHttpClient::DoReadData(compat::http::Request* hHttpRequest, char* body, uint64_t size,
                                       uint64_t& read) const {
    std::size_t count = 0;
    const bool ok = hHttpRequest->ReadData(body, static_cast<std::size_t>(size), count);
    read = count;
    return ok;
}

}  // namespace Zuro::Http
