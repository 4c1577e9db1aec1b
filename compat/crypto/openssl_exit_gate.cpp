#include "compat/crypto/openssl_exit_gate.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace compat::crypto {
namespace {

// Long enough for a call that is only computing (a handshake's key exchange, a digest); a call blocked on the
// network (a blocking transfer) is not waited for to its end.
constexpr auto kLongestWaitForCallsInside = std::chrono::milliseconds(500);
constexpr auto kWaitStep = std::chrono::milliseconds(1);

// Plain atomics, constant-initialised and trivially destructible: they stay whole to the process's end.
std::atomic<bool> closed{false};
std::atomic<int> inside{0};

}  // namespace

// Sequentially consistent on both sides: an entry counts itself in before it looks at the door, and the exit
// closes the door before it counts who is inside, so that each sees the other's step.
OpenSslEntry::OpenSslEntry() noexcept {
    inside.fetch_add(1);
    admitted_ = !closed.load();
    if (!admitted_) inside.fetch_sub(1);
}

OpenSslEntry::~OpenSslEntry() {
    if (admitted_) inside.fetch_sub(1);
}

void CloseOpenSslForTheExit() noexcept {
    closed.store(true);
    const auto deadline = std::chrono::steady_clock::now() + kLongestWaitForCallsInside;
    while (inside.load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kWaitStep);
}

}  // namespace compat::crypto
