#include "sdk/core/auth/runtime_request_signer.h"

#include <mutex>

namespace Zuro::Client {
namespace {

std::mutex& SlotMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<RuntimeRequestSigner>& Slot() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& signer = *new std::shared_ptr<RuntimeRequestSigner>();
    return signer;
}

}  // namespace

void SetRuntimeRequestSigner(const std::shared_ptr<RuntimeRequestSigner>& signer) {
    std::lock_guard<std::mutex> lock(SlotMutex());
    Slot() = signer;
}

std::shared_ptr<RuntimeRequestSigner> GetRuntimeRequestSigner() {
    std::lock_guard<std::mutex> lock(SlotMutex());
    return Slot();
}

}  // namespace Zuro::Client
