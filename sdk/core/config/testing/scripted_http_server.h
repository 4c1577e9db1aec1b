#pragma once

#include "sdk/core/http/testing/test_server.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zuro::Config::Testing {

// One recorded request of the scripted server.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
};

// A local HTTP server on 127.0.0.1 answering from a script: a JSON object mapping "METHOD PATH" to a list
// of [status, body, {headers}, framing] answers, given in turn with the last one repeating (the framings in
// scripted_http_server.py). With `tls`, over HTTPS with the certificates of Http::Testing::MakeTestCertificates.
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(const std::string& scriptJson, bool tls = false);
    ~ScriptedHttpServer();
    std::string Url(const std::string& path = "") const;
    std::vector<RecordedRequest> Requests() const;

private:
    std::string m_scriptFile;
    bool m_tls;
    std::unique_ptr<Http::Testing::TestServer> m_server;
};

}  // namespace Zuro::Config::Testing
