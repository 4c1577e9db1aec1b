#include <gtest/gtest.h>

#include "runtime/common/allocator.h"
#include "runtime/io/io.h"

namespace {

// The network tests run with zuro-c-io started, as the SDK start-up leaves it.
class IoLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { zuro_io_library_init(zuro_default_allocator()); }
    void TearDown() override { zuro_io_library_clean_up(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new IoLibraryEnvironment);

}  // namespace
