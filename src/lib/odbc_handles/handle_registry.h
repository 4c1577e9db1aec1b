#pragma once

#include <sql.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <variant>

class OdbcHandle;
class Environment;
class Connection;
class Statement;
class Descriptor;

// The registry of every live handle of the process (not owning) and the environments the application
// allocated (owning). Every exported call looks its handle up here.
//
// Lock order: environment-map mutex, then an environment's own mutex, then a registry shard's mutex. A shard's
// mutex is held for one map operation and nothing is called under it. Every call looks its handle up, so the
// registry is split into shards by handle address and looked up under a shared lock: calls on different
// handles proceed in parallel.
class HandleRegistry {
public:
    // Index of a registry entry is the handle's kind: environment 0, connection 1, statement 2, descriptor 3.
    using HandleReference = std::variant<Environment*, Connection*, Statement*, Descriptor*>;

    // Inline: every exported call asks for it.
    static HandleRegistry& Instance() noexcept {
        static HandleRegistry registry;
        return registry;
    }

    Environment* allocateEnvironment();
    void deallocateEnvironment(SQLHANDLE handle);

    std::optional<Environment*> GetEnvironment(SQLHANDLE handle) const { return Find<Environment>(handle); }
    std::optional<Connection*> GetConnection(SQLHANDLE handle) const { return Find<Connection>(handle); }
    std::optional<Statement*> GetStatement(SQLHANDLE handle) const { return Find<Statement>(handle); }
    std::optional<Descriptor*> GetDescriptor(SQLHANDLE handle) const { return Find<Descriptor>(handle); }

    void RegisterHandle(Environment& environment);
    void RegisterHandle(Connection& connection);
    void RegisterHandle(Statement& statement);
    void RegisterHandle(Descriptor& descriptor);
    void UnregisterHandle(const OdbcHandle& handle);

    // The handle of the given kind the value names, if any.
    template <typename Handle>
    std::optional<Handle*> Find(SQLHANDLE handle) const {
        // An application calls on the same handle over and over (a fetch loop): each thread remembers the
        // last handle of each kind it found, which holds while no handle has been registered or removed
        // since, and skips the shard's lock then. The generation is read before the look-up, so a change
        // during the look-up leaves the remembered entry stale.
        struct Remembered {
            SQLHANDLE handle = nullptr;
            Handle* object = nullptr;
            uint64_t generation = 0;
        };
        thread_local Remembered remembered;
        const uint64_t generation = registry_generation_.load(std::memory_order_acquire);
        if (handle != nullptr && remembered.handle == handle && remembered.generation == generation) {
            return remembered.object;
        }
        const RegistryShard& shard = ShardOf(handle);
        std::shared_lock<std::shared_mutex> lock(shard.mutex);
        const auto found = shard.handles.find(handle);
        if (found == shard.handles.end()) return std::nullopt;
        Handle* const* object = std::get_if<Handle*>(&found->second);
        if (object == nullptr) return std::nullopt;
        remembered = Remembered{handle, *object, generation};
        return *object;
    }

    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

private:
    HandleRegistry() noexcept;
    ~HandleRegistry();

    void Register(SQLHANDLE handle, HandleReference reference);

    // One part of the registry on its own cache line, so that threads working on handles of different
    // shards never touch the same lock word.
    struct alignas(64) RegistryShard {
        mutable std::shared_mutex mutex;
        std::unordered_map<SQLHANDLE, HandleReference> handles;
    };
    static constexpr std::size_t kRegistryShardBits = 4;

    const RegistryShard& ShardOf(SQLHANDLE handle) const noexcept {
        // Fibonacci hashing of the address: heap addresses differ in their middle bits.
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
        return registry_[(address * 0x9E3779B97F4A7C15ULL) >> (64 - kRegistryShardBits)];
    }
    RegistryShard& ShardOf(SQLHANDLE handle) noexcept {
        return const_cast<RegistryShard&>(static_cast<const HandleRegistry*>(this)->ShardOf(handle));
    }

    std::array<RegistryShard, std::size_t{1} << kRegistryShardBits> registry_;
    // Rises with every registration and removal, under the shard's lock; never 0.
    std::atomic<uint64_t> registry_generation_{1};
    std::mutex environments_mutex_;
    std::unordered_map<SQLHANDLE, std::unique_ptr<Environment>> environments_;
};
