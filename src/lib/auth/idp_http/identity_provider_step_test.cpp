#include "src/lib/auth/idp_http/identity_provider_step.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

constexpr const char* kStep = "Okta primary authentication at https://idp.example/api/v1/authn";
constexpr const char* kInnerStep = "Okta passcode verification at https://idp.example/verify";

TEST(IdentityProviderStep, AFailureComesOutNamedByItsStepWithItsSqlState) {
    const struct {
        const char* name;
        void (*fail)();
        const char* step;
        const char* sql_state;
        const char* text;
    } cases[] = {
        {"driver error", [] { throw SqlException("Could not authenticate the user", "28000"); }, kStep, "28000",
         "Could not authenticate the user"},
        {"standard error", [] { throw std::invalid_argument("stoll"); }, kStep, "HY000", "stoll"},
        // The innermost step names a failure; the steps around it pass it on as it is.
        {"named inside",
         [] {
             RunIdentityProviderStep(kStep, [] {
                 RunIdentityProviderStep(kInnerStep, [] { throw std::runtime_error("timed out"); });
             });
         },
         kInnerStep, "HY000", "timed out"},
    };
    for (const auto& entry : cases) {
        try {
            RunIdentityProviderStep(kStep, [&] { entry.fail(); });
            ADD_FAILURE() << entry.name << ": no failure";
        } catch (const IdentityProviderStepError& failure) {
            EXPECT_EQ(failure.what(), std::string(entry.step) + ": " + entry.text) << entry.name;
            EXPECT_EQ(failure.GetSqlState(), entry.sql_state) << entry.name;
            EXPECT_EQ(failure.GetReturnCode(), SQL_ERROR) << entry.name;
        }
    }
}

TEST(IdentityProviderStep, ResultsPassThroughAndOtherThrownValuesAreLeftAlone) {
    EXPECT_EQ(RunIdentityProviderStep(kStep, [] { return std::string("session-token"); }), "session-token");
    EXPECT_THROW(RunIdentityProviderStep(kStep, [] { throw 7; }), int);
}

TEST(IdentityProviderStep, TheAddressShowsNeitherItsQueryNorItsUserInformation) {
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"https://idp.example/home/app/id?onetimetoken=secret", "https://idp.example/home/app/id"},
        {"https://idp.example:8443/token#code=secret", "https://idp.example:8443/token"},
        {"https://user:password@idp.example/authorize?state=1", "https://idp.example/authorize"},
        {"https://user@idp.example", "https://idp.example"},
        {"https://idp.example/people/a@b", "https://idp.example/people/a@b"},
        {"https://idp.example", "https://idp.example"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(StepAt("Step", entry.address), std::string("Step at ") + entry.shown) << entry.address;
    }
}

}  // namespace
