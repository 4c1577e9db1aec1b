#pragma once

#include "compat/thread/fork_guarded_mutex.h"
#include "compat/tls/trusted_certificate_file.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// What came of reading each source of trust a process names (a file or a folder of certificates), kept while
// the source stays as it was read: one reading per source for the whole process, as long as no one changes it.
namespace compat::tls {

// A reading that takes nothing from its source, for `reason`.
inline std::shared_ptr<const TrustedCertificates> TrustRefused(std::string reason) {
    auto refused = std::make_shared<TrustedCertificates>();
    refused->refusal = std::move(reason);
    return refused;
}

// `Stamp` is what tells that a source changed since it was read (a file's identity, a folder's listing); two
// stamps compare with ==. A leaf lock: under it a reading is only looked up or put in, and one replaced is let go
// after it.
template <class Stamp>
class TrustReadCache {
public:
    // What was read of `path` when it looked as `stamp` says; null when it was not read so.
    std::shared_ptr<const TrustedCertificates> Find(const std::string& path, const Stamp& stamp) {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(m_mutex);
        auto it = m_reads.find(path);
        return it != m_reads.end() && it->second.stamp == stamp ? it->second.read : nullptr;
    }

    void Keep(const std::string& path, Stamp stamp, std::shared_ptr<const TrustedCertificates> read) {
        std::map<std::string, Reading> forgotten;
        Reading kept{std::move(stamp), std::move(read)};
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(m_mutex);
        // A process names few sources of trust; one that keeps naming new ones starts over.
        if (m_reads.size() >= kMaxSources) forgotten.swap(m_reads);
        std::swap(m_reads[path], kept);
    }

private:
    static constexpr std::size_t kMaxSources = 16;
    struct Reading {
        Stamp stamp;
        std::shared_ptr<const TrustedCertificates> read;
    };
    compat::thread::ForkGuardedMutex m_mutex;
    std::map<std::string, Reading> m_reads;
};

}  // namespace compat::tls
