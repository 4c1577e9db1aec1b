/*
 * Ties a heap-allocated body stream to the one ResponseStream that owns it. The owner writes its
 * own address into a storage word of the stream, and a callback on the stream's destruction uses
 * that word to empty the owner. Each change of owner therefore has to clear the word and set it
 * again along with the pointer.
 */
#include "sdk/core/utils/stream/response_stream.h"

#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Utils::Stream {
namespace {

// The per-stream storage word that points from a body stream back to its owner.
const int kOwnerSlot = std::ios_base::xalloc();

}  // namespace

DefaultUnderlyingStream::DefaultUnderlyingStream() : std::iostream(nullptr) {
    rdbuf(Zuro::New<std::stringbuf>("DefaultUnderlyingStream"));
}

// An iostream does not delete its buffer, so it is detached and freed here, under the type it was
// allocated with.
DefaultUnderlyingStream::~DefaultUnderlyingStream() {
    std::streambuf* buffer = rdbuf();
    rdbuf(nullptr);
    Zuro::Delete(static_cast<std::stringbuf*>(buffer));
}

ResponseStreamFactory DefaultResponseStreamFactory(const char* allocationTag) {
    // Captures the pointer and not the text, so the tag must outlive the factory.
    return [allocationTag] { return Zuro::New<DefaultUnderlyingStream>(allocationTag); };
}

ResponseStream::ResponseStream(const ResponseStreamFactory& factory) : m_underlyingStream(factory()) {
    RegisterStream();
}

ResponseStream::ResponseStream(std::iostream* underlyingStreamToManage) : m_underlyingStream(underlyingStreamToManage) {
    RegisterStream();
}

ResponseStream::ResponseStream(ResponseStream&& toMove) noexcept {
    // Has to come before the pointer is taken, as it reaches the stream through that pointer.
    toMove.DeregisterStream();
    m_underlyingStream = toMove.m_underlyingStream;
    toMove.m_underlyingStream = nullptr;
    RegisterStream();
}

ResponseStream& ResponseStream::operator=(ResponseStream&& toMove) noexcept {
    // Without this, a move onto itself would delete the body it is meant to keep.
    if (this == &toMove) return *this;
    ReleaseStream();
    toMove.DeregisterStream();
    m_underlyingStream = toMove.m_underlyingStream;
    toMove.m_underlyingStream = nullptr;
    RegisterStream();
    return *this;
}

ResponseStream::~ResponseStream() {
    ReleaseStream();
}

std::iostream& ResponseStream::GetUnderlyingStream() const {
    if (m_underlyingStream == nullptr) {
        ZURO_LOGSTREAM_FATAL("ResponseStream", "Unexpected nullptr m_underlyingStream");
        ZURO_LOGSTREAM_FLUSH();
        // Never destroyed: a call still running when the process exits may read it.
        static auto& fallbackStream = *new DefaultUnderlyingStream();
        return fallbackStream;
    }
    return *m_underlyingStream;
}

void ResponseStream::RegisterStream() {
    if (m_underlyingStream == nullptr) return;
    void*& owner = m_underlyingStream->pword(kOwnerSlot);
    // A null word means no owner is recorded, so a stream that changes owner gets the callback
    // again; repeated runs only null the same pointer.
    if (owner == nullptr) m_underlyingStream->register_callback(&ResponseStream::StreamCallback, kOwnerSlot);
    owner = this;
}

void ResponseStream::DeregisterStream() {
    if (m_underlyingStream != nullptr) m_underlyingStream->pword(kOwnerSlot) = nullptr;
}

void ResponseStream::ReleaseStream() {
    if (m_underlyingStream == nullptr) return;
    // With the word cleared first, the callback fired by the deletion finds no owner to touch.
    DeregisterStream();
    Zuro::Delete(m_underlyingStream);
    m_underlyingStream = nullptr;
}

void ResponseStream::StreamCallback(std::ios_base::event evt, std::ios_base& str, int idx) {
    if (evt != std::ios_base::erase_event) return;
    auto* owner = static_cast<ResponseStream*>(str.pword(idx));
    if (owner != nullptr) owner->m_underlyingStream = nullptr;
}

}  // namespace Zuro::Utils::Stream
