#pragma once

#include "sdk/core/http/windows/win_http_status_trace.h"
#include "sdk/core/http/windows/win_sync_http_client.h"

#include <memory>
#include <string>
#include <vector>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Http {

// The default transport: the WinHTTP client's option, proxy, TLS, keep-alive, HTTP-version, time-out and
// trace decisions, carried out by the libcurl transport of compat/http.
class WinHttpSyncHttpClient : public WinSyncHttpClient {
public:
    explicit WinHttpSyncHttpClient(const Client::ClientConfiguration& config);
    ~WinHttpSyncHttpClient() override;

    bool IsBuiltInClient() const override { return true; }
    const char* GetLogTag() const override { return "WinHttpSyncHttpClient"; }

    // "host;*.host" per host name, addresses and networks as given, "*" alone for every host.
    static std::string BuildProxyBypassList(const std::vector<std::string>& nonProxyHosts);
    // The entries of the list that libcurl's no-proxy form can say, in that form.
    static std::string ToCurlNoProxyList(const std::string& bypassList);
    // The entries it cannot ('*' patterns, "<local>"), which the transport matches itself.
    static std::vector<std::string> BypassPatternsOf(const std::string& bypassList);
    // Candidates tried in order for an HTTP version setting; empty means HTTP/1.1 without any option.
    static std::vector<int> GetProtocolFlagsForVersion(int version);

protected:
    compat::http::Request* OpenRequest(const std::shared_ptr<HttpRequest>& request, compat::http::Handle* connection,
                                       const std::ostringstream& objectName) const override;
    void DoAddHeaders(compat::http::Request* hHttpRequest, const std::string& headerStr) const override;
    uint64_t DoWriteData(compat::http::Request* hHttpRequest, char* streamBuffer, uint64_t bytesRead,
                         bool isChunked) const override;
    uint64_t DoWriteEndOfChunk(compat::http::Request* hHttpRequest) const override;
    bool DoReceiveResponse(compat::http::Request* hHttpRequest) const override;
    bool DoQueryHeaders(compat::http::Request* hHttpRequest, std::shared_ptr<HttpResponse>& response,
                        std::stringstream& ss, uint64_t& read) const override;
    bool DoSendRequest(compat::http::Request* hHttpRequest) const override;
    bool DoQueryDataAvailable(compat::http::Request* hHttpRequest, uint64_t& available) const override;
    bool DoReadData(compat::http::Request* hHttpRequest, char* body, uint64_t size, uint64_t& read) const override;
    std::string GetActualHttpVersionUsed(compat::http::Request* hHttpRequest) const override;

private:
    // The calls a request error names in its trace line.
    static constexpr long long kReceiveResponseCall = 1;
    static constexpr long long kQueryDataAvailableCall = 2;
    static constexpr long long kReadDataCall = 3;
    static constexpr long long kWriteDataCall = 4;
    static constexpr long long kSendRequestCall = 5;

    bool ApplyHttpProtocolFlags(compat::http::Request* handle) const;
    // Status notifications of the trace, when it is on.
    void Trace(WinHttpStatus status, long long number = 0) const;
    void TraceFailure(long long call) const;

    bool m_usingProxy = false;
    bool m_verifySSL = true;
    // Kept as configured: this client gives its requests no client certificate, so there is none to withhold.
    [[maybe_unused]] bool m_noClientCertificate = false;
    int m_httpVersion = 4;
    std::string m_proxyUserName;
    std::string m_proxyPassword;
    std::unique_ptr<compat::http::Session> m_session;
};

// Logs a transport failure with the WinHTTP symbolic name of the thread's last error.
void LogWinHttpError(const char* operation);

}  // namespace Zuro::Http
