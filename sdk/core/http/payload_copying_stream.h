#pragma once

#include <iosfwd>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace Zuro::Http {

class HttpRequest;

// What a request body that cannot seek back gave out so far, and whether that is all of it (its source
// reached its end).
struct PayloadCopy {
    std::string bytes;
    bool complete = false;
};

// A request body over a stream that cannot seek back (a pipe or a socket an application streams from):
// it reads the source once and keeps a copy of every byte it gave out, so that a retry can send the same
// body again. It cannot seek either, so its position reads as invalid, like its source's.
class PayloadCopyingStream : public std::iostream {
public:
    PayloadCopyingStream(std::shared_ptr<std::iostream> source, std::shared_ptr<PayloadCopy> copy);

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(std::shared_ptr<std::iostream> source, std::shared_ptr<PayloadCopy> copy);

    protected:
        int_type underflow() override;

    private:
        std::shared_ptr<std::iostream> m_source;
        std::shared_ptr<PayloadCopy> m_copy;
        char m_block[8192];
    };

    Buffer m_buffer;
};

// Whether a body stream can be read again from its start: it reports a valid read position.
bool CanRewind(std::iostream& body);

// The body a request sends from `body`: the body itself when there is none or it can be rewound, else a
// PayloadCopyingStream over it whose copy the request keeps (HttpRequest::GetPayloadCopy).
std::shared_ptr<std::iostream> WithPayloadCopy(HttpRequest& request, std::shared_ptr<std::iostream> body);

}  // namespace Zuro::Http
