#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A network peer from tests/peers run as a child process: it prints "key=value" lines (at least "port")
// and then "ready", and stops when its standard input closes.
namespace runtime_testing {

class PeerProcess {
public:
    // Runs Debian's python3 with the script (a path below tests/peers) and the arguments.
    PeerProcess(const std::string& script, const std::vector<std::string>& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return ready_; }
    uint16_t Port() const { return port_; }
    // A value the peer printed before "ready" (empty when absent).
    std::string Value(const std::string& key) const;

private:
    int pid_ = -1;
    int stdin_ = -1;
    uint16_t port_ = 0;
    bool ready_ = false;
    std::map<std::string, std::string> values_;
};

// The repository's root: LUMARA_SOURCE_DIR (set by ctest), else found from this file's path.
std::string SourceRoot();

}  // namespace runtime_testing
