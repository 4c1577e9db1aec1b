#include "src/lib/catalog/reused_response_bodies.h"

#include "compat/http/kept_buffers.h"
#include "sdk/core/memory/zuro_memory.h"

#include <cstddef>
#include <sstream>
#include <utility>

namespace lumara::catalog {
namespace {

constexpr const char* kAllocationTag = "ReusedResponseBodies";

// An in-memory body over a kept string. The string's whole capacity is the put area, so a reply that fits
// is written into it without growing it.
class ReusedBodyStream : public std::iostream {
public:
    ReusedBodyStream()
        : std::iostream(nullptr), buffer_(CatalogResponseBodies().Take(), std::ios_base::in | std::ios_base::out) {
        rdbuf(&buffer_);
    }
    ~ReusedBodyStream() override {
        rdbuf(nullptr);
        CatalogResponseBodies().Give(std::move(buffer_).str());
    }
    ReusedBodyStream(const ReusedBodyStream&) = delete;
    ReusedBodyStream& operator=(const ReusedBodyStream&) = delete;

private:
    std::stringbuf buffer_;
};

}  // namespace

Zuro::Utils::Stream::ResponseStreamFactory ReusedResponseBodies() {
    return [] { return Zuro::New<ReusedBodyStream>(kAllocationTag); };
}

compat::http::KeptBuffers& CatalogResponseBodies() {
    // A listing page is tens of kilobytes; a few calls run at once at most. Never destroyed: a response may
    // be released while the process exits.
    static compat::http::KeptBuffers* bodies = new compat::http::KeptBuffers(4, std::size_t{1} << 20);
    return *bodies;
}

}  // namespace lumara::catalog
