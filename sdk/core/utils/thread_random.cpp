#include "sdk/core/utils/thread_random.h"

#include "compat/thread/fork_handlers.h"

#include <mutex>
#include <random>

#include <unistd.h>

namespace Zuro::Utils {
namespace {

struct ThreadGenerator {
    bool seeded = false;
    std::mt19937 generator;
};

thread_local ThreadGenerator t_generator;

// Seeds every thread's generator. A forked child starts with a copy of both the parent's process-wide generator
// and, in its one thread, the forking thread's own: drawn on as they are, the child would give the very numbers
// the parent gives next (and every child of the same parent the same ones), so the child seeds both anew.
struct ProcessGenerator {
    std::mutex mutex;
    std::mt19937 generator{std::random_device{}()};
    compat::thread::ForkRegistration fork_registration{compat::thread::LockAroundForkHandlers(mutex, [this] {
        generator.seed(std::random_device{}());
        t_generator.seeded = false;
        mutex.unlock();
    })};
};

ProcessGenerator& TheProcessGenerator() {
    // Never destroyed: threads may draw while the process exits.
    static auto* const process = new ProcessGenerator();
    return *process;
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
    ProcessGenerator& process = TheProcessGenerator();
    uint32_t next;
    {
        std::lock_guard<std::mutex> lock(process.mutex);
        next = static_cast<uint32_t>(process.generator());
    }
    return next ^ HashThreadId(static_cast<uint32_t>(gettid()));
}

uint32_t NextThreadRandom() {
    ThreadGenerator& own = t_generator;
    if (!own.seeded) {
        own.generator.seed(MakeThreadSeed());
        own.seeded = true;
    }
    return static_cast<uint32_t>(own.generator());
}

}  // namespace Zuro::Utils
