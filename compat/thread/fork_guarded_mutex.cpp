#include "compat/thread/fork_guarded_mutex.h"

namespace compat::thread {

ForkGuardedMutex::ForkGuardedMutex() : registration_(LockAroundForkHandlers(mutex_), ForkTurn::kLeafLock) {}

}  // namespace compat::thread
