#include "sdk/core/config/testing/scripted_http_server.h"

#include "sdk/core/utils/json/json_serializer.h"

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace Zuro::Config::Testing {

ScriptedHttpServer::ScriptedHttpServer(const std::string& scriptJson, bool tls) : m_tls(tls) {
    char pattern[] = "/tmp/zuro_script_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    m_scriptFile = pattern;
    std::ofstream(m_scriptFile) << scriptJson;
    std::vector<std::string> commandLine = {
        "/usr/bin/python3", Http::Testing::SourceRoot() + "/sdk/core/config/testing/scripted_http_server.py",
        m_scriptFile};
    if (tls) {
        const Http::Testing::TestCertificates& certificates = Http::Testing::MakeTestCertificates();
        commandLine.insert(commandLine.end(), {"--tls", certificates.certFile, certificates.keyFile});
    }
    m_server = std::make_unique<Http::Testing::TestServer>(Http::Testing::TestServer::Program{commandLine});
}

ScriptedHttpServer::~ScriptedHttpServer() {
    m_server.reset();
    std::remove(m_scriptFile.c_str());
    std::remove((m_scriptFile + ".log").c_str());
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
    return m_server->Url(path, m_tls);
}

std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
    std::vector<RecordedRequest> requests;
    std::ifstream log(m_scriptFile + ".log");
    std::string line;
    while (std::getline(log, line)) {
        const Utils::Json::JsonValue record(line);
        const Utils::Json::JsonView view = record.View();
        RecordedRequest request{view.GetString("method"), view.GetString("path"), {}};
        for (const auto& [name, value] : view.GetObject("headers").GetAllObjects()) {
            request.headers[name] = value.AsString();
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

}  // namespace Zuro::Config::Testing
