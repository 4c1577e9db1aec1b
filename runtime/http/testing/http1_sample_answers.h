#pragma once

#include <string>

#include "runtime/http/testing/http1_server_probe.h"

// What the HTTP/1.1 server tests answer, chosen by the request's path.
namespace runtime_testing {

// The value of the first header of that name (ignoring case), or empty.
std::string HeaderOf(const HeaderList& headers, const std::string& name);

// /hello: "hello" with its length; /echo: the method, the body and the value of X-Trailer (request trailers
// arrive as headers) joined by ':'; /head: a length of 100 and no body; /204 and /304 (with a length of 7);
// /chunks: chunks with extensions and a trailer, written with the chunk calls; /big: 4096 bytes; /close:
// "bye" with "Connection: close" (/close-listed: with "Connection: keep-alive, Close"); anything else 404.
ServerReply SampleAnswer(const ServerRequest& request);

}  // namespace runtime_testing
