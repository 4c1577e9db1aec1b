// The handle's process-wide defaults: made once on first request, shared, and gone with the handle.
#include "runtime/wrapper/api_handle.h"

#include "runtime/common/allocator.h"
#include "runtime/common/common.h"
#include "runtime/common/system_info.h"
#include "runtime/http/http.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/event_loop.h"
#include "runtime/wrapper/io.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace Zuro::Crt;

class ApiHandleTest : public ::testing::Test {
protected:
    // The handle stops the common, I/O and HTTP libraries with the others; the rest of the program expects
    // them started.
    void TearDown() override {
        zuro_common_library_init(zuro_default_allocator());
        zuro_http_library_init(zuro_default_allocator());
    }
};

TEST_F(ApiHandleTest, TheBootstrapFirstMakesEachDefaultOnceAndTheHandleReleasesThem) {
    std::weak_ptr<Io::ClientBootstrap> bootstrapSeen;
    {
        ApiHandle handle(zuro_default_allocator());
        EXPECT_EQ(ApiAllocator(), zuro_default_allocator());
        std::vector<std::shared_ptr<Io::ClientBootstrap>> bootstraps(4);
        std::vector<std::thread> askers;
        for (auto& bootstrap : bootstraps) {
            askers.emplace_back([&bootstrap] { bootstrap = ApiHandle::GetOrCreateStaticDefaultClientBootstrap(); });
        }
        for (auto& asker : askers) asker.join();
        ASSERT_TRUE(bootstraps[0]);
        for (const auto& bootstrap : bootstraps) EXPECT_EQ(bootstrap, bootstraps[0]);
        const auto resolver = ApiHandle::GetOrCreateStaticDefaultHostResolver();
        const auto group = ApiHandle::GetOrCreateStaticDefaultEventLoopGroup();
        ASSERT_TRUE(resolver && *resolver && group && *group && *bootstraps[0]);
        const zuro_client_bootstrap* runtimeBootstrap = bootstraps[0]->GetUnderlyingHandle();
        EXPECT_EQ(runtimeBootstrap->host_resolver, resolver->GetUnderlyingHandle());
        EXPECT_EQ(runtimeBootstrap->event_loop_group, group->GetUnderlyingHandle());
        EXPECT_EQ(runtimeBootstrap->host_resolver_config.max_ttl, 8U);
        EXPECT_EQ(resolver->GetConfig()->max_ttl, 8U);
        // Thread count 0: the I/O library's choice.
        EXPECT_EQ(zuro_event_loop_group_get_loop_count(group->GetUnderlyingHandle()),
                  zuro_event_loop_default_loop_count(zuro_system_info_processor_count()));
        bootstrapSeen = bootstraps[0];
    }
    EXPECT_TRUE(bootstrapSeen.expired()) << "the handle's destruction releases the defaults";
    EXPECT_EQ(ApiAllocator(), nullptr);
}

TEST_F(ApiHandleTest, AHandleWhoseDefaultsWereNeverAskedForStillStopsCleanly) {
    { ApiHandle handle(zuro_default_allocator()); }
    EXPECT_EQ(ApiAllocator(), nullptr);
    EXPECT_EQ(ApiHandle::GetOrCreateStaticDefaultClientBootstrap(), nullptr) << "no handle, no defaults";
    EXPECT_EQ(ApiHandle::GetOrCreateStaticDefaultHostResolver(), nullptr);
    ApiHandle again(zuro_default_allocator());
    EXPECT_TRUE(ApiHandle::GetOrCreateStaticDefaultEventLoopGroup());
}

// The parent's defaults run on event-loop threads a forked child does not have: the child's resolver is one of
// its own, which answers, and the parent keeps its own.
TEST_F(ApiHandleTest, AForkedChildMakesDefaultsOfItsOwn) {
    ApiHandle handle(zuro_default_allocator());
    const auto parents = ApiHandle::GetOrCreateStaticDefaultHostResolver();
    ASSERT_TRUE(parents && *parents);
    // The parent's loop threads are through their start before the fork: the sanitizer's allocator, which a
    // starting thread takes, would otherwise stay locked in the child.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int child = compat::thread::testing::RunInForkedChild(
        [&parents] {
            const auto own = ApiHandle::GetOrCreateStaticDefaultHostResolver();
            if (!own || own == parents) return 1;
            auto answered = std::make_shared<std::promise<int>>();
            auto answer = answered->get_future();
            const bool started = own->ResolveHost(
                "localhost", [answered](Io::HostResolver&, const std::vector<Io::HostAddress>&, int errorCode) {
                    answered->set_value(errorCode);
                });
            if (!started || answer.wait_for(std::chrono::seconds(3)) != std::future_status::ready) return 2;
            return answer.get() == 0 ? 0 : 3;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(child, 0);
    EXPECT_EQ(ApiHandle::GetOrCreateStaticDefaultHostResolver(), parents);
}

}  // namespace
