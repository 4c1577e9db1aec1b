#include "compat/http/transfer_handles.h"

#include "compat/crypto/openssl_exit_gate.h"
#include "compat/thread/fork_handlers.h"

#include <chrono>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace compat::http {
namespace {

using Clock = std::chrono::steady_clock;

// Enough for the few connections an application keeps busy at once; each idle one holds a socket.
constexpr std::size_t kMaxIdle = 8;
// Servers close connections idle for about a minute; older ones would fail their next request.
constexpr auto kMaxIdleTime = std::chrono::seconds(50);

struct IdleHandles {
    std::string key;
    std::unique_ptr<TransferHandles> handles;
    Clock::time_point since;
};

class IdlePool {
public:
    IdlePool()
        : m_forkRegistration(
              compat::thread::LockAroundForkHandlers(m_mutex, [this] { ForsakeTheParentsConnections(); })) {}

    std::unique_ptr<TransferHandles> Take(const std::string& key) {
        // Closed outside the lock, when this goes: closing a TLS connection writes to its socket.
        std::vector<IdleHandles> expired;
        std::unique_ptr<TransferHandles> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            DropExpired(expired);
            // The most recently used first: its connection is the likeliest to be alive.
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
                if (it->key == key) {
                    taken = std::move(it->handles);
                    m_idle.erase(std::next(it).base());
                    break;
                }
            }
        }
        return taken;
    }

    void Return(const std::string& key, std::unique_ptr<TransferHandles> handles) {
        std::vector<IdleHandles> expired;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            DropExpired(expired);
            m_idle.push_back(IdleHandles{key, std::move(handles), Clock::now()});
            if (m_idle.size() > kMaxIdle) {
                expired.push_back(std::move(m_idle.front()));
                m_idle.erase(m_idle.begin());
            }
        }
    }

    void CloseAll() {
        // Closed outside the lock, when this goes.
        std::vector<IdleHandles> idle;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            idle.swap(m_idle);
        }
    }

private:
    void DropExpired(std::vector<IdleHandles>& expired) {
        // The oldest come first: the expired ones are a prefix.
        const Clock::time_point limit = Clock::now() - kMaxIdleTime;
        auto end = m_idle.begin();
        while (end != m_idle.end() && end->since < limit) ++end;
        std::move(m_idle.begin(), end, std::back_inserter(expired));
        m_idle.erase(m_idle.begin(), end);
    }

    // The lock is free on both sides of a fork; the child lets it go only once it forsook the parent's
    // connections.
    // In a forked child, with the mutex held since the fork. The idle connections' sockets and TLS states are
    // the parent's too: a request of the child on one would interleave its bytes and TLS records with the
    // parent's, and closing one would send the TLS closure alert over the parent's connection. The child leaves
    // them alone (it neither uses nor closes them) and makes connections of its own.
    void ForsakeTheParentsConnections() {
        for (IdleHandles& idle : m_idle) m_parents.push_back(idle.handles.release());
        m_idle.clear();
        m_mutex.unlock();
    }

    std::mutex m_mutex;
    std::vector<IdleHandles> m_idle;  // oldest first
    // The parent's handles a forked child inherited: never used, never closed.
    std::vector<TransferHandles*> m_parents;
    // Declared last: the handlers reach every member above.
    compat::thread::ForkRegistration m_forkRegistration;
};

IdlePool& Pool() {
    // Never destroyed: closing connections while the process exits could run after OpenSSL's own clean-up.
    static IdlePool* pool = new IdlePool;
    return *pool;
}

}  // namespace

TransferHandles::TransferHandles() : easy(curl_easy_init()), multi(curl_multi_init()), share(curl_share_init()) {
    // One connection per handle pair: the one its transfers reuse.
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    if (share != nullptr) {
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

TransferHandles::~TransferHandles() {
    // Closing the connection enters OpenSSL: once the process is exiting, the handles are left to its end.
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return;
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (share != nullptr) curl_share_cleanup(share);
}

CURL* TransferHandles::FreshEasy() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    easy = curl_easy_init();
    return easy;
}

std::unique_ptr<TransferHandles> TakeTransferHandles(const std::string& key) {
    if (auto idle = Pool().Take(key)) return idle;
    return std::make_unique<TransferHandles>();
}

void ReturnTransferHandles(const std::string& key, std::unique_ptr<TransferHandles> handles) {
    if (handles == nullptr || handles->easy == nullptr || handles->multi == nullptr || handles->share == nullptr) return;
    Pool().Return(key, std::move(handles));
}

void CloseIdleTransferHandles() {
    Pool().CloseAll();
}

}  // namespace compat::http
