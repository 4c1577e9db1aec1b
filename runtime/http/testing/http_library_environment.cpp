#include <gtest/gtest.h>

#include "runtime/common/allocator.h"
#include "runtime/http/http.h"

namespace {

// The HTTP tests run with zuro-c-http started, as the SDK start-up leaves it.
class HttpLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { zuro_http_library_init(zuro_default_allocator()); }
    void TearDown() override { zuro_http_library_clean_up(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HttpLibraryEnvironment);

}  // namespace
