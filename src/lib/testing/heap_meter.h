#pragma once

#include <cstdint>

namespace testing_support {

// Measures the heap memory that the calling thread takes while the meter lives: the highest number of
// bytes held at once by blocks allocated on this thread since the meter was made. Memory allocated by
// other threads is not counted. One meter at a time per thread.
class HeapMeter {
public:
    HeapMeter();
    ~HeapMeter();
    HeapMeter(const HeapMeter&) = delete;
    HeapMeter& operator=(const HeapMeter&) = delete;

    int64_t PeakBytes() const;
    int64_t Allocations() const;
};

}  // namespace testing_support
