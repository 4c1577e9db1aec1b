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

// Readies the request's body for a reader that reads it through before it is sent (a digest of it): a
// body still read from a source that cannot seek back is read to its end into its copy, and a stream over
// that copy takes its place, so that the reader and then the send both read it from its start. False when
// the source failed before its end: no digest of it and no send could be of the whole body.
bool MakeBodyRereadable(HttpRequest& request);

}  // namespace Zuro::Http
