#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/io/host_resolver.h"

// Stands in for the system resolver: answers what the test set, or fails with its error.
namespace runtime_testing {

class ScriptedDns {
public:
    using Answer = std::vector<std::pair<std::string, zuro_address_record_type>>;

    // A resolution configuration that asks this object (which must outlive every request made with it).
    zuro_host_resolution_config Config();
    void Set(Answer addresses);
    void Fail(int error);
    // From Hold() to Release(), a resolution waits, as for a name server that never answers. Release before the
    // resolver is destroyed: it waits for its threads.
    void Hold();
    void Release();
    int Calls();

    static int Resolve(zuro_allocator* allocator, const zuro_string* host, zuro_array_list* out, void* user_data);

private:
    std::mutex mutex_;
    Answer addresses_;
    std::condition_variable released_;
    bool held_ = false;
    int error_ = 0;
    int calls_ = 0;
};

}  // namespace runtime_testing
