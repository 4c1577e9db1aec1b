#pragma once

#include <cstdio>
#include <string>

// Python's own HTTP server (http.server of /usr/bin/python3) on a free port of 127.0.0.1, as the peer of the
// sign-in flows' HTTP traffic. It gives the scripted answers in turn, then echoes each request as JSON
// ({"method", "path", "headers", "body"}, header names lower-cased) with the status the path names when
// it is "/status/<n>", else 200. It keeps every request but its own control calls.
class LoopbackHttpPeer {
public:
    // `answers_json`: a JSON list of {"status", "body", "headers"?: {name: value}}.
    explicit LoopbackHttpPeer(const std::string& answers_json = "[]");
    ~LoopbackHttpPeer();
    LoopbackHttpPeer(const LoopbackHttpPeer&) = delete;
    LoopbackHttpPeer& operator=(const LoopbackHttpPeer&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path = "") const;
    // The JSON list of the requests that arrived.
    std::string Requests() const;

private:
    std::string Control(const std::string& path) const;

    FILE* process_ = nullptr;
    std::string base_;
};
