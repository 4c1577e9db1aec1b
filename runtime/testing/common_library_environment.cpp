#include <gtest/gtest.h>

#include "runtime/common/allocator.h"
#include "runtime/common/common.h"

namespace {

// Every runtime test runs with zuro-c-common started, as the SDK start-up leaves it.
class CommonLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { zuro_common_library_init(zuro_default_allocator()); }
    void TearDown() override { zuro_common_library_clean_up(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CommonLibraryEnvironment);

}  // namespace
