#pragma once

#include <functional>
#include <istream>
#include <sstream>

namespace Zuro::Utils::Stream {

// The default body of every response: an in-memory stream.
class DefaultUnderlyingStream : public std::iostream {
public:
    DefaultUnderlyingStream();
    ~DefaultUnderlyingStream() override;
    DefaultUnderlyingStream(const DefaultUnderlyingStream&) = delete;
    DefaultUnderlyingStream& operator=(const DefaultUnderlyingStream&) = delete;
};

using ResponseStreamFactory = std::function<std::iostream*()>;

// The factory a request or response falls back on when nobody chose where the body goes: a new
// in-memory stream, allocated under the caller's tag.
ResponseStreamFactory DefaultResponseStreamFactory(const char* allocationTag);

// Owns a response body stream (made with Zuro::New). A body stream that someone else destroys leaves its
// owner empty instead of dangling: the stream carries a pointer back to its owner, cleared on erase.
class ResponseStream {
public:
    ResponseStream() = default;
    explicit ResponseStream(const ResponseStreamFactory& factory);
    explicit ResponseStream(std::iostream* underlyingStreamToManage);
    ResponseStream(ResponseStream&& toMove) noexcept;
    ResponseStream& operator=(ResponseStream&& toMove) noexcept;
    ~ResponseStream();
    ResponseStream(const ResponseStream&) = delete;
    ResponseStream& operator=(const ResponseStream&) = delete;

    // Never null: without a stream, logs at Fatal and gives a shared empty stream.
    std::iostream& GetUnderlyingStream() const;
    bool HasStream() const { return m_underlyingStream != nullptr; }

private:
    void RegisterStream();
    void DeregisterStream();
    void ReleaseStream();
    static void StreamCallback(std::ios_base::event evt, std::ios_base& str, int idx);

    std::iostream* m_underlyingStream = nullptr;
};

}  // namespace Zuro::Utils::Stream
