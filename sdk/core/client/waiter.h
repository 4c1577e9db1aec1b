#pragma once

namespace Zuro::Client {

// The waiting hook of a generated client, over the client itself. The driver polls its executions itself
// (with its own cancel and time-out checks), so a service's waiter adds neither state nor operations.
template <typename ClientT>
class Waiter {
protected:
    Waiter() = default;
    ~Waiter() = default;
};

}  // namespace Zuro::Client
