#pragma once
// What the sign-in benchmarks share: the connect each of their iterations makes, the connection string built
// from values, the callback port a browser sign-in listens on, and a home folder of the run's own for the
// credential-cache files (a token cached by an earlier run was issued by a service that no longer knows it).

#include "odbc_bench_session.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace bench {

// Connect, SELECT 1 with its row fetched, disconnect.
inline void ConnectAndSelectOne(const std::string& connection_string) {
    OdbcSession session(connection_string);
    Check(SQLExecDirect(session.Statement(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS),
          SQL_HANDLE_STMT, session.Statement(), "SQLExecDirect");
    Check(SQLFetch(session.Statement()), SQL_HANDLE_STMT, session.Statement(), "SQLFetch");
}

// "Key=value;" for every value, in key order.
inline std::string ConnectionText(const std::map<std::string, std::string>& values) {
    std::string text;
    for (const auto& [key, value] : values) text += key + "=" + value + ";";
    return text;
}

// A port of 127.0.0.1 that nobody listens on now, for a browser sign-in's callback.
inline std::string FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0) close(probe);
    if (!bound) throw std::runtime_error("no free port for the sign-in's callback");
    return std::to_string(ntohs(address.sin_port));
}

// Points HOME at a new folder under /tmp named after the program and returns it; throws when none can be made.
inline std::string UsePrivateHome(const std::string& program) {
    std::string folder = "/tmp/" + program + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error(program + ": no home folder of its own");
    setenv("HOME", folder.c_str(), 1);
    return folder;
}

}  // namespace bench
