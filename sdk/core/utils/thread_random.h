#pragma once

#include <cstdint>

namespace Zuro::Utils {

// Non-cryptographic random numbers for back-off jitter and invocation ids. Each thread draws from its own
// Mersenne Twister, so drawing takes no lock; only the seeding of a thread's generator does.
uint32_t NextThreadRandom();

// A seed for the calling thread: the next output of the process-wide generator mixed with a hash of the
// thread's id, so that threads seeded in the same instant still differ.
uint32_t MakeThreadSeed();

// 64-bit FNV-1a over the id's four bytes, least significant first, cut to 32 bits.
uint32_t HashThreadId(uint32_t threadId);

}  // namespace Zuro::Utils
