#include "sdk/core/auth/runtime_request_signer.h"

#include <mutex>

namespace Zuro::Client {
namespace {

std::mutex& SlotMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<RuntimeRequestSigner>& Slot() {
    static std::shared_ptr<RuntimeRequestSigner> signer;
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
