#include "compat/thread/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>

namespace compat::thread {
namespace {

// Counts the objects of its kind made and freed.
struct Counted {
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> freed{0};
    Counted() noexcept { ++made; }
    ~Counted() { ++freed; }
    std::string text;
};

static_assert(std::is_trivially_destructible_v<PerThread<Counted>>, "nothing of it runs at exit");

TEST(PerThread, EachThreadHasItsOwnObjectAndAThreadsEndFreesIt) {
    constinit static PerThread<Counted> objects;
    Counted& mine = objects.Get();
    mine.text = "main";
    const int made = Counted::made;
    const int freed = Counted::freed;

    const Counted* others = nullptr;
    std::thread([&] {
        Counted& own = objects.Get();
        own.text = "other";
        EXPECT_EQ(&objects.Get(), &own);
        others = &own;
    }).join();
    EXPECT_NE(others, &mine);
    EXPECT_EQ(Counted::made - made, 1);
    EXPECT_EQ(Counted::freed - freed, 1);
    EXPECT_EQ(&objects.Get(), &mine);
    EXPECT_EQ(mine.text, "main");

    // A thread that never asks makes nothing.
    std::thread([] {}).join();
    EXPECT_EQ(Counted::made - made, 1);
    EXPECT_EQ(Counted::freed - freed, 1);
}

// Asks for its own kind again while the thread's end frees it, as a call reaching the library from the object's
// destructor, or from another key's destructor, would.
struct AskedForWhenFreed {
    static PerThread<AskedForWhenFreed> objects;
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> freed{0};
    AskedForWhenFreed() noexcept { ++made; }
    ~AskedForWhenFreed() {
        if (++freed == 1) objects.Get().text = "asked for at the thread's end";
    }
    std::string text;
};
constinit PerThread<AskedForWhenFreed> AskedForWhenFreed::objects;

TEST(PerThread, AnObjectAskedForAtTheThreadsEndIsMadeAnewAndFreedToo) {
    std::thread([] { AskedForWhenFreed::objects.Get().text = "in use"; }).join();
    EXPECT_EQ(AskedForWhenFreed::made, 2);
    EXPECT_EQ(AskedForWhenFreed::freed, 2);
}

// The exit frees nothing of the exiting thread's: the program's exit handlers, which run after the C library
// has destroyed the thread's `thread_local` objects, still reach its object, whole.
constinit PerThread<Counted> exiting_threads;

void ReachTheExitingThreadsObject() {
    Counted& object = exiting_threads.Get();
    const bool whole = Counted::freed == 0 && object.text == "before the exit";
    object.text.assign(100, 'x');
    std::_Exit(whole ? 7 : 1);
}

TEST(PerThreadDeathTest, TheExitingThreadsObjectOutlivesTheExitForItsExitHandlers) {
    EXPECT_EXIT(
        {
            Counted::freed = 0;
            exiting_threads.Get().text = "before the exit";
            std::atexit(ReachTheExitingThreadsObject);
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace compat::thread
