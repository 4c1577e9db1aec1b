#pragma once

#include <ios>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

namespace Zuro::Utils::Stream::Testing {

// Gives its text, then fails the way a broken file or socket does. A rewindable one can be positioned
// within its text, as a file body can be for a retry; otherwise every seek fails, as on a socket.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text, bool rewindable = false)
        : m_text(std::move(text)), m_rewindable(rewindable) {
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("device gone"); }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        if (!m_rewindable || dir != std::ios_base::beg) return pos_type(off_type(-1));
        return seekpos(pos_type(off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (!m_rewindable) return pos_type(off_type(-1));
        setg(m_text.data(), m_text.data() + off_type(pos), m_text.data() + m_text.size());
        return pos;
    }

private:
    std::string m_text;
    bool m_rewindable;
};

class FailingStream : public std::iostream {
public:
    explicit FailingStream(std::string text, bool rewindable = false)
        : std::iostream(nullptr), m_buffer(std::move(text), rewindable) {
        rdbuf(&m_buffer);
    }

private:
    FailingBuffer m_buffer;
};

}  // namespace Zuro::Utils::Stream::Testing
