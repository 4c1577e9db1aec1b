#include "runtime/http/testing/http1_sample_answers.h"

#include <algorithm>
#include <cctype>

namespace runtime_testing {

std::string HeaderOf(const HeaderList& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return {};
}

ServerReply SampleAnswer(const ServerRequest& request) {
    ServerReply reply;
    const std::string& path = request.path;
    if (path == "/hello") {
        reply.headers = {{"Content-Length", "5"}};
        reply.body = "hello";
    } else if (path == "/echo") {
        reply.body = request.method + ":" + request.body + ":" + HeaderOf(request.headers, "X-Trailer");
        reply.headers = {{"Content-Length", std::to_string(reply.body.size())}};
    } else if (path == "/head") {
        reply.headers = {{"Content-Length", "100"}};
    } else if (path == "/204") {
        reply.status = 204;
    } else if (path == "/304") {
        reply.status = 304;
        reply.headers = {{"Content-Length", "7"}};
    } else if (path == "/chunks") {
        reply.headers = {{"Transfer-Encoding", "chunked"}};
        reply.write_chunks = true;
        reply.chunks = {{"hello ", {{"a", "b"}}}, {std::string(3000, 'c'), {}}, {"world", {{"k", "v"}, {"k2", "v2"}}}};
        reply.last_chunk_extensions = {{"last", "1"}};
        reply.trailer = {{"X-Checksum", "42"}};
    } else if (path == "/big") {
        reply.body = std::string(4096, 'b');
        reply.headers = {{"Content-Length", "4096"}};
    } else if (path == "/close" || path == "/close-listed") {
        reply.headers = {{"Content-Length", "3"}, {"Connection", path == "/close" ? "close" : "keep-alive, Close"}};
        reply.body = "bye";
    } else {
        reply.status = 404;
        reply.headers = {{"Content-Length", "0"}};
    }
    return reply;
}

}  // namespace runtime_testing
