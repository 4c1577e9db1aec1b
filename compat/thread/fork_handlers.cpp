#include "compat/thread/fork_handlers.h"

#include <pthread.h>

#include <map>
#include <mutex>
#include <utility>

namespace compat::thread {
namespace {

// The process's registrations, run by the C library's own fork handlers.
class Registry {
public:
    // Never destroyed: a piece that lives for the whole process stays registered past the static destructors,
    // and a fork may come from an exit handler.
    static Registry& Instance() {
        static Registry* const registry = new Registry();
        return *registry;
    }

    unsigned long Add(ForkHandlers handlers, ForkTurn turn) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const unsigned long id = next_id_++;
        handlers_.emplace(Key{Rank(turn), id}, std::move(handlers));
        return id;
    }

    void Remove(ForkTurn turn, unsigned long id) {
        const std::lock_guard<std::mutex> lock(mutex_);
        handlers_.erase(Key{Rank(turn), id});
    }

private:
    Registry() { pthread_atfork(&Registry::Prepare, &Registry::Parent, &Registry::Child); }

    static void Prepare() {
        Registry& registry = Instance();
        registry.mutex_.lock();
        for (auto it = registry.handlers_.rbegin(); it != registry.handlers_.rend(); ++it) {
            if (it->second.prepare) it->second.prepare();
        }
    }

    static void Parent() {
        Registry& registry = Instance();
        for (auto& [id, handlers] : registry.handlers_) {
            if (handlers.parent) handlers.parent();
        }
        registry.mutex_.unlock();
    }

    static void Child() {
        Registry& registry = Instance();
        for (auto& [id, handlers] : registry.handlers_) {
            if (handlers.child) handlers.child();
        }
        registry.mutex_.unlock();
    }

    // The leaf locks rank below the pieces: walked backwards, the pieces are prepared first, each turn's latest
    // registration first; walked forwards, the leaf locks are resumed first.
    using Key = std::pair<int, unsigned long>;
    static int Rank(ForkTurn turn) { return turn == ForkTurn::kLeafLock ? 0 : 1; }

    // Held from the prepare step to the end of the parent's or the child's step: no registration comes or goes
    // while a fork is under way, and the child finds it free.
    std::mutex mutex_;
    std::map<Key, ForkHandlers> handlers_;  // by turn, then in the order of registration
    unsigned long next_id_ = 1;
};

}  // namespace

ForkRegistration::ForkRegistration(ForkHandlers handlers, ForkTurn turn)
    : turn_(turn), id_(Registry::Instance().Add(std::move(handlers), turn)) {}

ForkRegistration::~ForkRegistration() {
    Registry::Instance().Remove(turn_, id_);
}

}  // namespace compat::thread
