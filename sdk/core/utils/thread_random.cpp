#include "sdk/core/utils/thread_random.h"

#include <mutex>
#include <random>

#include <unistd.h>

namespace Zuro::Utils {
namespace {

std::mutex g_seedMutex;

std::mt19937& ProcessGenerator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

}  // namespace

uint32_t HashThreadId(uint32_t threadId) {
    uint64_t hash = 14695981039346656037ULL;
    for (int i = 0; i < 4; ++i) {
        hash ^= (threadId >> (8 * i)) & 0xFFu;
        hash *= 1099511628211ULL;
    }
    return static_cast<uint32_t>(hash);
}

uint32_t MakeThreadSeed() {
    std::mt19937& generator = ProcessGenerator();
    uint32_t next;
    {
        std::lock_guard<std::mutex> lock(g_seedMutex);
        next = static_cast<uint32_t>(generator());
    }
    return next ^ HashThreadId(static_cast<uint32_t>(gettid()));
}

uint32_t NextThreadRandom() {
    thread_local std::mt19937 generator{MakeThreadSeed()};
    return static_cast<uint32_t>(generator());
}

}  // namespace Zuro::Utils
