#pragma once

#include "src/lib/odbc_handles/handle_call_gate.h"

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
#include <utility>
#include <variant>

class OdbcHandle;
class Environment;
class Connection;
class Statement;
class Descriptor;

// A call admitted on a handle (HandleRegistry::Admit): the handle stays whole while this lives, since a free
// refuses to take a handle a call is inside (HandleCallGate).
template <typename Handle>
class HandleCall {
public:
    HandleCall() noexcept = default;
    HandleCall(Handle* object, HandleCallGate* gate) noexcept : object_(object), gate_(gate) {}
    HandleCall(HandleCall&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), gate_(std::exchange(other.gate_, nullptr)) {}
    HandleCall& operator=(HandleCall&&) = delete;
    ~HandleCall() {
        if (gate_ != nullptr) gate_->Leave();
    }

    explicit operator bool() const noexcept { return object_ != nullptr; }
    Handle& operator*() const noexcept { return *object_; }

private:
    Handle* object_ = nullptr;
    HandleCallGate* gate_ = nullptr;
};

// The registry of every live handle of the process (not owning) and the environments the application
// allocated (owning). Every exported call is admitted on its handle here.
//
// Lock order: environment-map mutex, then an environment's own mutex, then a registry shard's mutex. A shard's
// mutex is held for one map operation and nothing is called under it. Every call looks its handle up, so the
// registry is split into shards by handle address and looked up under a shared lock: calls on different
// handles proceed in parallel.
//
// Built on first use and never destroyed: a thread may still allocate, use and free handles while the process
// exits. The environments the application never freed are left to the operating system; an exit hook logs
// how many.
class HandleRegistry {
public:
    // Index of a registry entry is the handle's kind: environment 0, connection 1, statement 2, descriptor 3.
    using HandleReference = std::variant<Environment*, Connection*, Statement*, Descriptor*>;

    // Inline: every exported call asks for it.
    static HandleRegistry& Instance() noexcept {
        static HandleRegistry* const registry = new HandleRegistry();
        return *registry;
    }

    Environment* allocateEnvironment();
    void deallocateEnvironment(SQLHANDLE handle);

    std::optional<Environment*> GetEnvironment(SQLHANDLE handle) const { return Find<Environment>(handle); }
    std::optional<Connection*> GetConnection(SQLHANDLE handle) const { return Find<Connection>(handle); }
    std::optional<Statement*> GetStatement(SQLHANDLE handle) const { return Find<Statement>(handle); }
    std::optional<Descriptor*> GetDescriptor(SQLHANDLE handle) const { return Find<Descriptor>(handle); }

    // Each gives the handle its call gate.
    void RegisterHandle(Environment& environment);
    void RegisterHandle(Connection& connection);
    void RegisterHandle(Statement& statement);
    void RegisterHandle(Descriptor& descriptor);
    // Forgets the handle and retires its gate: calls asked for it from now on are refused.
    void UnregisterHandle(const OdbcHandle& handle);

    // Admits a call on the handle of the given kind the value names; empty when it names none (or one a free
    // has taken meanwhile). Waits while a free is taking the handle and may still give up.
    template <typename Handle>
    HandleCall<Handle> Admit(SQLHANDLE handle) {
        // An application calls on the same handle over and over (a fetch loop): each thread remembers the
        // last handle of each kind it was admitted on, and the gate's generation says whether it still holds.
        struct Remembered {
            SQLHANDLE handle = nullptr;
            Handle* object = nullptr;
            HandleCallGate* gate = nullptr;
            uint64_t generation = 0;
        };
        thread_local Remembered remembered;
        if (handle != nullptr && remembered.handle == handle &&
            remembered.gate->Enter(remembered.generation) == HandleCallGate::Admission::kAdmitted) {
            return HandleCall<Handle>(remembered.object, remembered.gate);
        }
        while (true) {
            const std::optional<Entry> entry = Lookup(handle);
            if (!entry) return {};
            Handle* const* object = std::get_if<Handle*>(&entry->reference);
            if (object == nullptr) return {};
            switch (entry->gate->Enter(entry->generation)) {
                case HandleCallGate::Admission::kAdmitted:
                    remembered = Remembered{handle, *object, entry->gate, entry->generation};
                    return HandleCall<Handle>(*object, entry->gate);
                case HandleCallGate::Admission::kClosing: entry->gate->WaitWhileClosing(entry->generation); break;
                // Destroyed since the look-up: the value may name a new handle now.
                case HandleCallGate::Admission::kGone: break;
            }
        }
    }

    // The handle of the given kind the value names, if any, without admitting a call: for a call admitted on
    // another handle that only checks the value, or that the application keeps from being freed meanwhile.
    template <typename Handle>
    std::optional<Handle*> Find(SQLHANDLE handle) const {
        const std::optional<Entry> entry = Lookup(handle);
        if (!entry) return std::nullopt;
        Handle* const* object = std::get_if<Handle*>(&entry->reference);
        if (object == nullptr) return std::nullopt;
        return *object;
    }

    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

private:
    HandleRegistry() noexcept;
    ~HandleRegistry() = delete;

    struct Entry {
        HandleReference reference;
        HandleCallGate* gate;
        // The gate's generation while it serves this handle.
        uint64_t generation;
    };

    void Register(OdbcHandle& handle, HandleReference reference);
    std::optional<Entry> Lookup(SQLHANDLE handle) const {
        const RegistryShard& shard = ShardOf(handle);
        std::shared_lock<std::shared_mutex> lock(shard.mutex);
        const auto found = shard.handles.find(handle);
        if (found == shard.handles.end()) return std::nullopt;
        return found->second;
    }
    // The exit hook: closes OpenSSL to the driver's threads, then logs the environments left to the operating
    // system.
    static void EndAtExit() noexcept;

    // One part of the registry on its own cache line, so that threads working on handles of different
    // shards never touch the same lock word.
    struct alignas(64) RegistryShard {
        mutable std::shared_mutex mutex;
        std::unordered_map<SQLHANDLE, Entry> handles;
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
    std::mutex environments_mutex_;
    std::unordered_map<SQLHANDLE, std::unique_ptr<Environment>> environments_;
    // The map's size, for the exit hook, which must not wait for a free under way.
    std::atomic<std::size_t> environment_count_{0};
};
