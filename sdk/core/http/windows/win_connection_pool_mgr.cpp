#include "sdk/core/http/windows/win_connection_pool_mgr.h"

#include "compat/http/http_transport.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <algorithm>

namespace Zuro::Http {
namespace {

std::string EndpointKey(const std::string& host, uint16_t port) {
    return host + ":" + std::to_string(port);
}

}  // namespace

WinConnectionPoolMgr::WinConnectionPoolMgr(compat::http::Session* iOpenHandle, unsigned maxConnectionsPerHost,
                                           long requestTimeout, long connectTimeout, bool enableTcpKeepAlive,
                                           unsigned long tcpKeepAliveIntervalMs)
    : m_iOpenHandle(iOpenHandle),
      m_maxConnectionsPerHost(maxConnectionsPerHost),
      m_requestTimeoutMs(requestTimeout),
      m_connectTimeoutMs(connectTimeout),
      m_enableTcpKeepAlive(enableTcpKeepAlive),
      m_tcpKeepAliveIntervalMs(tcpKeepAliveIntervalMs) {
    ZURO_LOGSTREAM_INFO("ConnectionPoolMgr",
                        "Creating connection pool mgr with handle "
                            << static_cast<const void*>(iOpenHandle) << ", and max connections per host "
                            << maxConnectionsPerHost << ", request timeout " << requestTimeout
                            << " ms, and connect timeout in " << connectTimeout << " ms, "
                            << (enableTcpKeepAlive ? "enabling" : "disabling") << " TCP keep-alive.");
}

WinConnectionPoolMgr::~WinConnectionPoolMgr() {
    if (!m_hostConnections.empty()) {
        ZURO_LOGSTREAM_WARN("ConnectionPoolMgr", "Connection pool manager clearing with host connections not empty!");
    }
    m_hostConnections.clear();
}

compat::http::Handle* WinConnectionPoolMgr::AcquireConnectionForHost(const std::string& host, uint16_t port) {
    const std::string key = EndpointKey(host, port);
    ZURO_LOGSTREAM_INFO(GetLogTag(), "Attempting to acquire connection for " << key);
    HostConnectionContainer* container = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_hostConnectionsMutex);
        const auto found = m_hostConnections.find(key);
        if (found == m_hostConnections.end()) {
            ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Pool doesn't exist for endpoint, creating...");
            container = Zuro::New<HostConnectionContainer>(GetLogTag());
            if (container == nullptr) return nullptr;
            container->port = port;
            m_hostConnections.emplace(key, container);
        } else {
            ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Pool found, reusing");
            container = found->second;
        }
    }

    bool haveFreeHandle;
    {
        std::lock_guard<std::mutex> lock(container->listMutex);
        haveFreeHandle = !container->hostConnections.empty() && !container->shuttingDown;
    }
    if (!haveFreeHandle) {
        ZURO_LOGSTREAM_DEBUG(GetLogTag(),
                             "Pool has no available existing connections for endpoint, attempting to grow pool.");
        CheckAndGrowPool(host, *container);
    }

    {
        // Nothing will ever be released into a pool that holds no handle at all. Pools never shrink, so
        // the answer cannot change before the wait below.
        std::lock_guard<std::mutex> growth(m_containerLock);
        if (container->currentPoolSize == 0) {
            ZURO_LOGSTREAM_ERROR(GetLogTag(), "No connection can be created for endpoint " << key << ".");
            return nullptr;
        }
    }
    std::unique_lock<std::mutex> lock(container->listMutex);
    container->connectionAvailable.wait(
        lock, [container] { return !container->hostConnections.empty() || container->shuttingDown; });
    if (container->hostConnections.empty()) return nullptr;
    compat::http::Handle* handle = container->hostConnections.back();
    container->hostConnections.pop_back();
    lock.unlock();
    ZURO_LOGSTREAM_INFO(GetLogTag(), "Connection now available, continuing.");
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Returning connection handle " << static_cast<const void*>(handle));
    return handle;
}

bool WinConnectionPoolMgr::CheckAndGrowPool(const std::string& host, HostConnectionContainer& connectionContainer) {
    std::lock_guard<std::mutex> growth(m_containerLock);
    if (connectionContainer.currentPoolSize >= m_maxConnectionsPerHost) {
        ZURO_LOGSTREAM_INFO("WinConnectionContainer", "Pool cannot be grown any further, already at max size.");
        return false;
    }
    const unsigned current = std::max(connectionContainer.currentPoolSize, 1u);
    const unsigned toAdd = std::min(m_maxConnectionsPerHost - connectionContainer.currentPoolSize, current * 2);
    unsigned created = 0;
    for (; created < toAdd; ++created) {
        compat::http::Handle* handle = CreateNewConnection(host, connectionContainer);
        if (handle == nullptr) {
            ZURO_LOGSTREAM_ERROR("WinConnectionContainer",
                                 "CreateNewConnection failed to allocate Win Http connection handles.");
            break;
        }
        std::lock_guard<std::mutex> lock(connectionContainer.listMutex);
        connectionContainer.hostConnections.push_back(handle);
        connectionContainer.connectionAvailable.notify_one();
    }
    ZURO_LOGSTREAM_INFO("WinConnectionContainer", "Pool grown by " << created);
    connectionContainer.currentPoolSize += created;
    return created > 0;
}

void WinConnectionPoolMgr::ReleaseConnectionForHost(const std::string& host, uint16_t port,
                                                    compat::http::Handle* connection) {
    if (connection == nullptr) return;
    const std::string key = EndpointKey(host, port);
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Releasing connection to endpoint " << key);
    HostConnectionContainer* container = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_hostConnectionsMutex);
        const auto found = m_hostConnections.find(key);
        if (found != m_hostConnections.end()) container = found->second;
    }
    if (container == nullptr) return;
    std::lock_guard<std::mutex> lock(container->listMutex);
    container->hostConnections.push_back(connection);
    container->connectionAvailable.notify_one();
}

unsigned WinConnectionPoolMgr::GetPoolSize(const std::string& host, uint16_t port) {
    HostConnectionContainer* container = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_hostConnectionsMutex);
        const auto found = m_hostConnections.find(EndpointKey(host, port));
        if (found != m_hostConnections.end()) container = found->second;
    }
    if (container == nullptr) return 0;
    std::lock_guard<std::mutex> growth(m_containerLock);
    return container->currentPoolSize;
}

void WinConnectionPoolMgr::DoCleanup() {
    ZURO_LOGSTREAM_INFO(GetLogTag(), "Cleaning up connection pool mgr.");
    std::lock_guard<std::mutex> mapLock(m_hostConnectionsMutex);
    for (const auto& hostAndContainer : m_hostConnections) {
        HostConnectionContainer* container = hostAndContainer.second;
        std::list<compat::http::Handle*> handles;
        {
            std::unique_lock<std::mutex> lock(container->listMutex);
            container->shuttingDown = true;
            container->connectionAvailable.notify_all();
            container->connectionAvailable.wait(
                lock, [container] { return container->hostConnections.size() >= container->currentPoolSize; });
            handles.swap(container->hostConnections);
            container->connectionAvailable.notify_one();
        }
        for (compat::http::Handle* handle : handles) {
            ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Closing handle " << static_cast<const void*>(handle));
            DoCloseHandle(handle);
        }
        Zuro::Delete(container);
    }
    m_hostConnections.clear();
}

namespace {

compat::http::Handle* NewConnection(compat::http::Session* session, const std::string& host, uint16_t port,
                                    long connectTimeout, long requestTimeout) {
    if (session == nullptr) {
        compat::http::SetLastError(compat::http::kErrorIncorrectHandleState);
        return nullptr;
    }
    auto* connection = new compat::http::Connection(*session, host, port);
    connection->connectTimeoutMs = connectTimeout;
    connection->receiveTimeoutMs = requestTimeout;
    return connection;
}

}  // namespace

WinHttpConnectionPoolMgr::~WinHttpConnectionPoolMgr() {
    DoCleanup();
}

void WinHttpConnectionPoolMgr::DoCloseHandle(compat::http::Handle* handle) const {
    delete handle;
}

compat::http::Handle* WinHttpConnectionPoolMgr::CreateNewConnection(
    const std::string& host, HostConnectionContainer& connectionContainer) const {
    return NewConnection(GetOpenHandle(), host, connectionContainer.port, GetConnectTimeout(), GetRequestTimeout());
}

WinINetConnectionPoolMgr::~WinINetConnectionPoolMgr() {
    DoCleanup();
}

void WinINetConnectionPoolMgr::DoCloseHandle(compat::http::Handle* handle) const {
    delete handle;
}

compat::http::Handle* WinINetConnectionPoolMgr::CreateNewConnection(
    const std::string& host, HostConnectionContainer& connectionContainer) const {
    return NewConnection(GetOpenHandle(), host, connectionContainer.port, GetConnectTimeout(), GetRequestTimeout());
}

}  // namespace Zuro::Http
