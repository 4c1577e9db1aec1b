#pragma once

// An object of each thread's own that a call into this library reaches (a last error's text, a buffer kept
// from one conversion to the next), alive for as long as its thread may call.
//
// A `thread_local` object with a destructor is not: the C library's exit() destroys the exiting thread's
// objects first and only then runs the program's exit handlers, and an exit handler that calls into the library
// on the main thread would use them freed. Here each thread's object lives on the heap, reached through a
// pthread key whose destructor frees it when its thread ends (the thread function returns, or pthread_exit).
// exit() runs no key destructor: the exiting thread's object stays for its exit handlers, and the process's end
// takes its memory. A thread that never asks makes nothing.
//
// Why the key alone holds the object, with no `thread_local` pointer beside it: the C library clears a thread's
// value of the key before it calls the key's destructor, so a call that reaches the object again after that
// (from the object's own destructor, or from another library's key destructor that runs later) makes a new one
// instead of reaching the freed one, and the C library frees that one in its next round of key destructors.
// The key's value is also where LeakSanitizer looks for the objects of threads still running.
//
// Declare one with constant initialisation (namespace scope or a block-scope `static`): it then has neither a
// constructor that runs at start-up nor a destructor that runs at exit.
//
//     constinit static compat::thread::PerThread<std::u16string> converted;
//     std::u16string& units = converted.Get();
//
// The key is made on first use and never deleted: the library is never unloaded (it is linked -z nodelete), and
// a key deleted while threads hold values would leave those values unfreed.

#include <pthread.h>

#include <atomic>
#include <new>
#include <type_traits>

namespace compat::thread {

// The key of one kind of per-thread object, made on first use by whichever thread asks first.
class ThreadEndKey {
public:
    constexpr explicit ThreadEndKey(void (*free_at_thread_end)(void*)) noexcept : free_(free_at_thread_end) {}
    ThreadEndKey(const ThreadEndKey&) = delete;
    ThreadEndKey& operator=(const ThreadEndKey&) = delete;

    // The key in `key`; false when the process has no key left to make it.
    bool Get(pthread_key_t& key) noexcept;

private:
    void (*const free_)(void*);
    // The key plus one; 0 until it is made.
    std::atomic<unsigned> key_plus_one_{0};
};

template <typename T>
class PerThread {
    static_assert(std::is_nothrow_default_constructible_v<T> && std::is_nothrow_destructible_v<T>);

public:
    constexpr PerThread() noexcept = default;
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    // This thread's object, made (value-initialised) at the thread's first ask. Throws std::bad_alloc when it
    // cannot be made.
    T& Get() {
        T* object = TryGet();
        if (object == nullptr) throw std::bad_alloc();
        return *object;
    }

    // This thread's object, or null when it cannot be made (memory or keys short): for a caller that can do
    // without it, such as a cache.
    T* TryGet() noexcept {
        pthread_key_t key;
        if (!key_.Get(key)) return nullptr;
        if (void* object = pthread_getspecific(key)) return static_cast<T*>(object);
        T* made = new (std::nothrow) T();
        if (made != nullptr && pthread_setspecific(key, made) != 0) {
            delete made;
            made = nullptr;
        }
        return made;
    }

private:
    static void FreeAtThreadEnd(void* object) noexcept { delete static_cast<T*>(object); }

    ThreadEndKey key_{&FreeAtThreadEnd};
};

}  // namespace compat::thread
