#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace Zuro::Http::Testing {

// A request body like a pipe an application streams from: it gives its bytes once and refuses every
// seek, so its position reads -1.
class OneWayStream : public std::iostream {
public:
    explicit OneWayStream(const std::string& text) : std::iostream(nullptr), m_buffer(text) { rdbuf(&m_buffer); }

private:
    class Buffer : public std::stringbuf {
    public:
        using std::stringbuf::stringbuf;

    protected:
        pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return -1; }
        pos_type seekpos(pos_type, std::ios_base::openmode) override { return -1; }
    };

    Buffer m_buffer;
};

}  // namespace Zuro::Http::Testing
