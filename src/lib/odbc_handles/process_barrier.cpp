#include "src/lib/odbc_handles/process_barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumara::process_barrier {

namespace {

long Membarrier(int command) noexcept {
    return syscall(SYS_membarrier, command, 0, 0);
}

}  // namespace

bool Available() noexcept {
    // The expedited form signals only the processors running this process's threads; the process must
    // register for it before its first use. Kernels before 4.14, or a sandbox that filters the call, leave
    // it out.
    static const bool available = [] {
        const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
        if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
        return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return available;
}

void Run() noexcept {
    // Cannot fail once the process is registered.
    Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}

}  // namespace lumara::process_barrier
