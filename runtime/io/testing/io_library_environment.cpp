#include <gtest/gtest.h>

#include "runtime/common/allocator.h"
#include "runtime/common/thread.h"
#include "runtime/io/io.h"

namespace {

// The network tests run with zuro-c-io started, as the SDK start-up leaves it.
class IoLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { zuro_io_library_init(zuro_default_allocator()); }
    void TearDown() override { zuro_io_library_clean_up(); }
};

// Event-loop groups are torn down on threads of their own after their last release. Each test waits for
// those threads, so that no loop of one test still runs (and logs) while the next one swaps the logger.
class ManagedThreadJoiner : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { zuro_thread_join_all_managed(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new IoLibraryEnvironment);
const bool kJoinerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ManagedThreadJoiner);
    return true;
}();

}  // namespace
