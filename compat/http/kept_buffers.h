#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Byte buffers kept from one request to the next. A reply passes through buffers of tens of kilobytes;
// made anew and freed for every request, they sit at the top of the heap, and the C library then grows the
// heap and hands it back to the system once per request, every page of it faulted in again: for a listing
// of many small pages that costs more CPU than reading them. A kept buffer stays allocated and is handed,
// emptied, to the next request that asks.
namespace compat::http {

class KeptBuffers {
public:
    // Keeps at most `max_kept` buffers, none whose capacity exceeds `max_capacity` (one huge reply does not
    // pin its memory for the life of the process).
    KeptBuffers(std::size_t max_kept, std::size_t max_capacity);

    // A kept buffer (empty, its capacity kept), or a new empty one.
    std::string Take();
    // Keeps `buffer`, emptied, unless it is too large or enough are kept.
    void Give(std::string buffer);

    std::size_t KeptCount();
    std::size_t KeptCapacity();

private:
    const std::size_t m_maxKept;
    const std::size_t m_maxCapacity;
    std::mutex m_mutex;
    std::vector<std::string> m_kept;
};

// The buffers that hold received body bytes no read has taken yet.
KeptBuffers& ReceiveBuffers();

}  // namespace compat::http
