#include "runtime/common/secret_registry.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr char kParentsSecret[] = "parent-secret-held-across-the-fork";
constexpr char kChildsSecret[] = "child-secret-of-its-own";

// Holds the registry's lock a moment, as every log line's masking does, once it has said so.
int VisitForAMoment(const zuro_secret_view*, size_t, void* context) {
    auto& visiting = *static_cast<std::atomic<bool>*>(context);
    visiting = true;
    visiting.notify_one();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

// A child forked while a thread of the parent's reads the live secrets registers and releases its own: the fork
// waited for the reading to end. The parent's reader sleeps under the lock and waits after it, allocating
// nothing, so that it meets the fork in neither.
TEST(SecretRegistry, AChildForkedWhileAThreadReadsTheSecretsRegistersItsOwn) {
    ASSERT_EQ(zuro_secret_register(kParentsSecret, std::strlen(kParentsSecret)), 0);
    std::atomic<bool> visiting{false};
    std::atomic<bool> released{false};
    std::thread reader([&] {
        zuro_secrets_visit(VisitForAMoment, &visiting);
        released.wait(false);
    });
    visiting.wait(false);
    const int child = compat::thread::testing::RunInForkedChild(
        [] {
            if (zuro_secret_register(kChildsSecret, std::strlen(kChildsSecret)) != 0) return 1;
            zuro_secret_release(kChildsSecret, std::strlen(kChildsSecret));
            return 0;
        },
        std::chrono::seconds(2));
    EXPECT_EQ(child, 0);
    released = true;
    released.notify_one();
    reader.join();
    zuro_secret_release(kParentsSecret, std::strlen(kParentsSecret));
}

}  // namespace
