#pragma once

#include "runtime/io/client_bootstrap.h"

// Event loops (one unless asked for more), a host resolver and a client bootstrap over them, as the SDK start-up makes them.
namespace runtime_testing {

class ClientStack {
public:
    explicit ClientStack(size_t event_loops = 1);
    ~ClientStack();
    ClientStack(const ClientStack&) = delete;
    ClientStack& operator=(const ClientStack&) = delete;

    zuro_client_bootstrap* Bootstrap() const { return bootstrap_; }
    zuro_event_loop_group* Group() const { return group_; }

private:
    zuro_event_loop_group* group_ = nullptr;
    zuro_host_resolver* resolver_ = nullptr;
    zuro_client_bootstrap* bootstrap_ = nullptr;
};

}  // namespace runtime_testing
