#include <gtest/gtest.h>

#include "runtime/auth/auth.h"

namespace {

// The credential sources' tests run with zuro-c-auth started, as the SDK start-up leaves it. It is stopped once,
// after every test: its clean-up stops the HTTP library with it, which tests of other folders use too.
class AuthLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { zuro_auth_library_init(nullptr); }
    void TearDown() override { zuro_auth_library_clean_up(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AuthLibraryEnvironment);

}  // namespace
