#pragma once

#include "sdk/core/http/windows/win_sync_http_client.h"

#include <memory>
#include <string>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Http {

// The second transport (httpLibOverride 2): the WinINet client's decisions, carried out by the libcurl
// transport. It asks for HTTP/2 always, sets no session time-outs, TLS protocol list, keep-alive option or
// trace, takes no bypass list and no system proxy, and relaxes certificate checks for the whole session.
class WinINetSyncHttpClient : public WinSyncHttpClient {
public:
    explicit WinINetSyncHttpClient(const Client::ClientConfiguration& config);
    ~WinINetSyncHttpClient() override;

    bool IsBuiltInClient() const override { return true; }
    const char* GetLogTag() const override { return "WinInetSyncHttpClient"; }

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
    std::string GetActualHttpVersionUsed(compat::http::Request*) const override { return "Unknown"; }

private:
    void EnableHttp2(compat::http::Request* handle) const;

    bool m_usingProxy = false;
    std::string m_proxyUserName;
    std::string m_proxyPassword;
    std::unique_ptr<compat::http::Session> m_session;
};

}  // namespace Zuro::Http
