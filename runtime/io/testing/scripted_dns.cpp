/*
 * Plugs into a host resolver as its resolution function: the configuration carries a pointer to
 * this object, and a lookup takes its result from what the test set. One mutex guards that state
 * between the test's thread and the threads that resolve.
 */
#include "runtime/io/testing/scripted_dns.h"

#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"

namespace runtime_testing {

zuro_host_resolution_config ScriptedDns::Config() {
    zuro_host_resolution_config config{};
    zuro_host_resolution_config_init_default(&config);
    config.impl = Resolve;
    config.impl_data = this;
    return config;
}

void ScriptedDns::Set(Answer addresses) {
    std::lock_guard<std::mutex> lock(mutex_);
    addresses_ = std::move(addresses);
}

// The error takes precedence over any addresses and stays in force until Fail(0).
void ScriptedDns::Fail(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
}

void ScriptedDns::Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void ScriptedDns::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    released_.notify_all();
}

int ScriptedDns::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

int ScriptedDns::Resolve(zuro_allocator* allocator, const zuro_string* host, zuro_array_list* out, void* user_data) {
    auto* self = static_cast<ScriptedDns*>(user_data);
    std::unique_lock<std::mutex> lock(self->mutex_);
    // Counted before the wait, so Calls() shows a lookup that is still held.
    self->calls_ += 1;
    // Waiting gives up the mutex, so Set, Fail and Release can still run; a held lookup answers
    // with what is set when it wakes.
    self->released_.wait(lock, [self] { return !self->held_; });
    if (self->error_ != 0) return zuro_raise_error(self->error_);
    for (const auto& [text, type] : self->addresses_) {
        zuro_host_address address{};
        address.allocator = allocator;
        // The name is only echoed: whatever host is asked for, the addresses are the same.
        address.host = zuro_string_new_from_string(allocator, host);
        address.address = zuro_string_new_from_c_str(allocator, text.c_str());
        address.record_type = type;
        zuro_array_list_push_back(out, &address);
    }
    return ZURO_OP_SUCCESS;
}

}  // namespace runtime_testing
