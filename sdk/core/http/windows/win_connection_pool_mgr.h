#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace compat::http {
class Handle;
class Session;
}  // namespace compat::http

namespace Zuro::Http {

// Per endpoint (host and port), a pool of connection handles of one client's session. A request takes
// one handle exclusively and gives it back; the pool grows on demand (doubling, capped at the maximum
// per host) and a request that finds every handle busy waits for one. A pool that holds no handle and
// cannot grow fails the acquire at once instead of waiting for a release that cannot come.
class WinConnectionPoolMgr {
public:
    WinConnectionPoolMgr(compat::http::Session* iOpenHandle, unsigned maxConnectionsPerHost, long requestTimeout,
                         long connectTimeout, bool enableTcpKeepAlive, unsigned long tcpKeepAliveIntervalMs);
    virtual ~WinConnectionPoolMgr();
    WinConnectionPoolMgr(const WinConnectionPoolMgr&) = delete;
    WinConnectionPoolMgr& operator=(const WinConnectionPoolMgr&) = delete;

    // Null when no handle exists for the endpoint and none can be created, or when shutting down.
    compat::http::Handle* AcquireConnectionForHost(const std::string& host, uint16_t port);
    void ReleaseConnectionForHost(const std::string& host, uint16_t port, compat::http::Handle* connection);
    virtual void DoCloseHandle(compat::http::Handle* handle) const = 0;
    virtual const char* GetLogTag() const { return "ConnectionPoolMgr"; }

    bool GetEnableTcpKeepAlive() const { return m_enableTcpKeepAlive; }
    unsigned GetMaxConnectionsPerHost() const { return m_maxConnectionsPerHost; }
    long GetRequestTimeout() const { return m_requestTimeoutMs; }
    long GetConnectTimeout() const { return m_connectTimeoutMs; }
    // Handles created so far for an endpoint (free or in use).
    unsigned GetPoolSize(const std::string& host, uint16_t port);

    struct HostConnectionContainer {
        uint16_t port = 0;
        std::list<compat::http::Handle*> hostConnections;
        std::mutex listMutex;
        std::condition_variable connectionAvailable;
        std::atomic<bool> shuttingDown{false};
        unsigned currentPoolSize = 0;
    };

protected:
    virtual compat::http::Handle* CreateNewConnection(const std::string& host,
                                                      HostConnectionContainer& connectionContainer) const = 0;
    // Closes every pooled handle; waits until every handle handed out has come back.
    void DoCleanup();
    compat::http::Session* GetOpenHandle() const { return m_iOpenHandle; }

private:
    bool CheckAndGrowPool(const std::string& host, HostConnectionContainer& connectionContainer);

    compat::http::Session* m_iOpenHandle;
    std::map<std::string, HostConnectionContainer*> m_hostConnections;
    std::mutex m_hostConnectionsMutex;
    unsigned m_maxConnectionsPerHost;
    long m_requestTimeoutMs;
    long m_connectTimeoutMs;
    bool m_enableTcpKeepAlive;
    // Kept as configured: the session, not the pool, sets the keep-alive interval of its connections.
    [[maybe_unused]] unsigned long m_tcpKeepAliveIntervalMs;
    std::mutex m_containerLock;
};

class WinHttpConnectionPoolMgr : public WinConnectionPoolMgr {
public:
    using WinConnectionPoolMgr::WinConnectionPoolMgr;
    ~WinHttpConnectionPoolMgr() override;
    void DoCloseHandle(compat::http::Handle* handle) const override;
    const char* GetLogTag() const override { return "WinHttpConnectionPoolMgr"; }

protected:
    compat::http::Handle* CreateNewConnection(const std::string& host,
                                              HostConnectionContainer& connectionContainer) const override;
};

class WinINetConnectionPoolMgr : public WinConnectionPoolMgr {
public:
    using WinConnectionPoolMgr::WinConnectionPoolMgr;
    ~WinINetConnectionPoolMgr() override;
    void DoCloseHandle(compat::http::Handle* handle) const override;
    const char* GetLogTag() const override { return "WinInetConnectionPoolMgr"; }

protected:
    compat::http::Handle* CreateNewConnection(const std::string& host,
                                              HostConnectionContainer& connectionContainer) const override;
};

}  // namespace Zuro::Http
