#include "compat/http/kept_buffers.h"

#include <utility>

namespace compat::http {

KeptBuffers::KeptBuffers(std::size_t max_kept, std::size_t max_capacity)
    : m_maxKept(max_kept), m_maxCapacity(max_capacity) {}

std::string KeptBuffers::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kept.empty()) return {};
    std::string buffer = std::move(m_kept.back());
    m_kept.pop_back();
    return buffer;
}

void KeptBuffers::Give(std::string buffer) {
    if (buffer.capacity() > m_maxCapacity) return;
    buffer.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kept.size() < m_maxKept) m_kept.push_back(std::move(buffer));
}

std::size_t KeptBuffers::KeptCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept.size();
}

std::size_t KeptBuffers::KeptCapacity() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t capacity = 0;
    for (const std::string& buffer : m_kept) capacity += buffer.capacity();
    return capacity;
}

KeptBuffers& ReceiveBuffers() {
    // A received body waits here for at most one network read, a few tens of kilobytes (more only when a
    // paused transfer hands over what it held back); a few are in use at once (the query client and the
    // result streams of a connection). Never destroyed: a request may end while the process exits.
    static KeptBuffers* buffers = new KeptBuffers(8, std::size_t{256} << 10);
    return *buffers;
}

}  // namespace compat::http
