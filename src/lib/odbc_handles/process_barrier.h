#pragma once

// A memory barrier run at once on every thread of the process that is running. A thread that needs its
// store ordered before its next load only rarely (a waiter announcing itself to a lock's owner) pays for
// it here, so that the thread that releases the lock on every call pays nothing.
namespace lumara::process_barrier {

// Whether the system offers the barrier to this process; registers the process for it on the first call.
bool Available() noexcept;

// Runs the barrier: when it returns, every thread of the process has passed a full memory barrier since it
// was called. Only after Available() answered true.
void Run() noexcept;

}  // namespace lumara::process_barrier
