#include <gtest/gtest.h>

#include "runtime/common/allocator.h"
#include "runtime/sdkutils/sdkutils.h"

namespace {

// The endpoint engines need the library's error texts, log subjects and function-name table.
class SdkutilsLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { zuro_sdkutils_library_init(zuro_default_allocator()); }
    void TearDown() override { zuro_sdkutils_library_clean_up(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SdkutilsLibraryEnvironment);

}  // namespace
