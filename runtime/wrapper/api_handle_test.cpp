// The handle's process-wide defaults: made once on first request, shared, and gone with the handle.
#include "runtime/wrapper/api_handle.h"

#include "runtime/common/allocator.h"
#include "runtime/common/common.h"
#include "runtime/http/http.h"
#include "runtime/wrapper/io.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(bootstraps[0]->HostResolver(), resolver);
        EXPECT_EQ(resolver->Group(), ApiHandle::GetOrCreateStaticDefaultEventLoopGroup());
        EXPECT_EQ(bootstraps[0]->Group(), resolver->Group());
        EXPECT_EQ(resolver->MaxHosts(), 1U);
        EXPECT_EQ(resolver->MaxTtlSeconds(), 8U);
        EXPECT_EQ(resolver->Group()->ThreadCount(), 0U);
        bootstrapSeen = bootstraps[0];
    }
    EXPECT_TRUE(bootstrapSeen.expired()) << "the handle's destruction releases the defaults";
    EXPECT_EQ(ApiAllocator(), nullptr);
}

TEST_F(ApiHandleTest, AHandleWhoseDefaultsWereNeverAskedForStillStopsCleanly) {
    { ApiHandle handle(zuro_default_allocator()); }
    EXPECT_EQ(ApiAllocator(), nullptr);
    ApiHandle again(zuro_default_allocator());
    EXPECT_TRUE(ApiHandle::GetOrCreateStaticDefaultEventLoopGroup());
}

}  // namespace
