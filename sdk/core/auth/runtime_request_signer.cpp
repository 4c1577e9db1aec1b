#include "sdk/core/auth/runtime_request_signer.h"

#include "compat/thread/fork_guarded_mutex.h"

#include <mutex>

namespace Zuro::Client {
namespace {

// A leaf lock: under it the signer is only copied or swapped; the one replaced goes after it.
compat::thread::ForkGuardedMutex& SlotMutex() {
    // Never destroyed: a call still running when the process exits may take it.
    static auto& mutex = *new compat::thread::ForkGuardedMutex();
    return mutex;
}

std::shared_ptr<RuntimeRequestSigner>& Slot() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& signer = *new std::shared_ptr<RuntimeRequestSigner>();
    return signer;
}

}  // namespace

void SetRuntimeRequestSigner(const std::shared_ptr<RuntimeRequestSigner>& signer) {
    std::shared_ptr<RuntimeRequestSigner> replaced = signer;
    const std::lock_guard<compat::thread::ForkGuardedMutex> lock(SlotMutex());
    Slot().swap(replaced);
}

std::shared_ptr<RuntimeRequestSigner> GetRuntimeRequestSigner() {
    const std::lock_guard<compat::thread::ForkGuardedMutex> lock(SlotMutex());
    return Slot();
}

}  // namespace Zuro::Client
