#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime_testing {

// A read-only run of zero bytes of any size (gigabytes included) that costs little memory: one 64 MiB
// block of zeros mapped again and again into a contiguous range, its page tables filled at mapping time
// (page faults on a multi-gigabyte range are slow on virtual machines).
class ZeroPages {
public:
    explicit ZeroPages(size_t size);
    ~ZeroPages();
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_;
    size_t mapped_ = 0;
};

}  // namespace runtime_testing
