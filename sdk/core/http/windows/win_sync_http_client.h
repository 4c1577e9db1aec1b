#pragma once

#include "sdk/core/http/http_client.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>

namespace compat::http {
class Handle;
class Request;
class Session;
struct SessionOptions;
}  // namespace compat::http

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Http {

class WinConnectionPoolMgr;

namespace Standard {
class StandardHttpResponse;
}  // namespace Standard

// The synchronous request loop shared by the WinHTTP and WinINet clients: take a pooled connection, open a
// request, add headers, send, stream the body out in blocks, receive, read status and headers, stream the
// body into the response's stream under the read limiter, check the length. It runs on the calling thread.
// The library-specific steps are the virtual operations below.
class WinSyncHttpClient : public HttpClient {
public:
    ~WinSyncHttpClient() override;

    std::shared_ptr<HttpResponse> MakeRequest(
        const std::shared_ptr<HttpRequest>& request, Utils::RateLimits::RateLimiterInterface* readLimiter = nullptr,
        Utils::RateLimits::RateLimiterInterface* writeLimiter = nullptr) const override;

    virtual const char* GetLogTag() const { return "WinSyncHttpClient"; }

    // The most bytes of one reply read into memory (a body whose stream is a string buffer): a larger reply
    // fails the request, unretried, instead of growing without end. The default, 512 MiB, is beyond any
    // real answer (a result page holds at most 1000 rows; a cell of a few hundred megabytes still fits).
    static constexpr uint64_t kDefaultBufferedReplyLimit = uint64_t{512} << 20;
    void SetBufferedReplyLimit(uint64_t bytes) { m_bufferedReplyLimit = bytes; }

protected:
    WinSyncHttpClient() = default;

    void SetOpenHandle(compat::http::Session* handle) { m_openHandle = handle; }
    compat::http::Session* GetOpenHandle() const { return m_openHandle; }
    void SetConnectionPoolManager(WinConnectionPoolMgr* connectionMgr) { m_connectionPoolMgr = connectionMgr; }
    WinConnectionPoolMgr* GetConnectionPoolManager() const { return m_connectionPoolMgr; }

    virtual void OverrideOptionsOnConnectionHandle(compat::http::Handle*) const {}
    virtual void OverrideOptionsOnRequestHandle(compat::http::Request*) const {}
    virtual compat::http::Request* OpenRequest(const std::shared_ptr<HttpRequest>& request,
                                               compat::http::Handle* connection,
                                               const std::ostringstream& objectName) const = 0;
    virtual void DoAddHeaders(compat::http::Request* hHttpRequest, const std::string& headerStr) const = 0;
    virtual uint64_t DoWriteData(compat::http::Request* hHttpRequest, char* streamBuffer, uint64_t bytesRead,
                                 bool isChunked) const = 0;
    virtual uint64_t DoWriteEndOfChunk(compat::http::Request* hHttpRequest) const = 0;
    virtual bool DoReceiveResponse(compat::http::Request* hHttpRequest) const = 0;
    virtual bool DoQueryHeaders(compat::http::Request* hHttpRequest, std::shared_ptr<HttpResponse>& response,
                                std::stringstream& ss, uint64_t& read) const = 0;
    virtual bool DoSendRequest(compat::http::Request* hHttpRequest) const = 0;
    virtual bool DoQueryDataAvailable(compat::http::Request* hHttpRequest, uint64_t& available) const = 0;
    virtual bool DoReadData(compat::http::Request* hHttpRequest, char* body, uint64_t size, uint64_t& read) const = 0;
    virtual std::string GetActualHttpVersionUsed(compat::http::Request* hHttpRequest) const = 0;

    // Opens a transport request for the loop's request, its body announced as the headers describe it.
    static compat::http::Request* NewTransportRequest(const HttpRequest& request, compat::http::Handle* connection,
                                                      const std::string& objectName);
    // Status, content type and the raw header block of the final response; false without headers.
    bool QueryTransportHeaders(compat::http::Request* hHttpRequest, HttpResponse& response, std::stringstream& ss,
                               uint64_t& read) const;

    bool m_allowRedirects = false;
    bool m_traceEnabled = false;

    // The proxy of a session, "scheme://host:port" from the configuration. A host that does not read as a
    // host alone (Http::ReadEndpointAuthority: user information, a port, escapes) names no single proxy: the
    // session then refuses every request rather than hand libcurl an address it would read as another host.
    static void SetProxyAddress(const Client::ClientConfiguration& config, compat::http::SessionOptions& options);
    // The proxy's user name and password on a request, each when not empty. A refused one is logged at Fatal
    // with the client's tag, after `logRefusal` (when given) has logged the library's error.
    static void SetProxyCredentials(compat::http::Request& request, const std::string& user,
                                    const std::string& password, const char* tag,
                                    void (*logRefusal)(const char* operation) = nullptr);

private:
    compat::http::Request* AllocateWindowsHttpRequest(const std::shared_ptr<HttpRequest>& request,
                                                      compat::http::Handle* connection) const;
    void AttachRequestHeaders(const std::shared_ptr<HttpRequest>& request, compat::http::Request* hHttpRequest) const;
    bool WriteRequestBody(const std::shared_ptr<HttpRequest>& request, compat::http::Request* hHttpRequest,
                          Utils::RateLimits::RateLimiterInterface* writeLimiter) const;
    bool ReadResponse(const std::shared_ptr<HttpRequest>& request, std::shared_ptr<HttpResponse>& response,
                      compat::http::Request* hHttpRequest, Utils::RateLimits::RateLimiterInterface* readLimiter) const;

    compat::http::Session* m_openHandle = nullptr;
    WinConnectionPoolMgr* m_connectionPoolMgr = nullptr;
    uint64_t m_bufferedReplyLimit = kDefaultBufferedReplyLimit;
};

// Copies bytes from a reader into an output stream, straight into the stream buffer's free put area where
// there is one, so that no whole-body copy is made.
class StreamBufProtectedWriter {
public:
    // reader(buffer, capacity, read) answers false on failure; notifier(count) after each block placed.
    using Reader = std::function<bool(char*, uint64_t, uint64_t&)>;
    using Notifier = std::function<void(uint64_t)>;
    // Throws std::invalid_argument for an empty reader or notifier. failed is set when the reader failed.
    static uint64_t Write(std::ostream& ostream, const Reader& reader, const Notifier& notifier, bool& failed);
};

}  // namespace Zuro::Http
