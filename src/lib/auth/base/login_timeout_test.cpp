/*
 * Checks how sign-in waits and parts of a connect behave under the login time-out of their thread:
 * which limit a wait takes, when it refuses to begin, and when a failure turns into HYT00. Each
 * test opens its scope in a block of its own, so no bound outlives the test. Two tests sleep past
 * a one-second time-out, because the bound is a point on the real steady clock.
 */
#include "src/lib/auth/base/login_timeout.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SignInWait, TheShorterOfItsOwnLimitAndWhatIsLeftOfTheLoginTimeout) {
    EXPECT_EQ(SignInWait(120s, "a wait outside a connect").Limit(), 120s);
    {
        const LoginTimeoutScope none(0s);
        EXPECT_FALSE(SignInWait(120s, "a wait in a connect without a login time-out").IsBoundByLoginTimeout());
    }
    {
        const LoginTimeoutScope login_timeout(30s);
        const SignInWait bounded(120s, "a long wait");
        EXPECT_TRUE(bounded.IsBoundByLoginTimeout());
        // Time has run since the scope opened, so the limit is a little under 30 s; the 5 s of
        // slack is for a slow machine.
        EXPECT_GT(bounded.Limit(), 25s);
        EXPECT_LE(bounded.Limit(), 30s);
        // With 29.99 s left this still gives 30; it would give 29 once a full second had gone by.
        EXPECT_EQ(bounded.LimitSeconds(), 30);  // rounded up
        const SignInWait own(10s, "a short wait");
        EXPECT_FALSE(own.IsBoundByLoginTimeout());
        EXPECT_EQ(own.Limit(), 10s);
        EXPECT_NO_THROW(own.ThrowIfLoginTimeout());
        try {
            // Throws with almost 30 s left: what counts is which limit bound the wait, not whether
            // it has run out.
            bounded.ThrowIfLoginTimeout();
            ADD_FAILURE() << "no HYT00";
        } catch (const SqlException& error) {
            EXPECT_EQ(error.GetSqlState(), "HYT00");
            EXPECT_STREQ(error.what(), "Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT (30 s) ended before a long wait "
                                       "finished.");
        }
    }
    EXPECT_FALSE(SignInWait(120s, "a wait after the connect").IsBoundByLoginTimeout());
}

TEST(SignInWait, NoWaitBeginsOnceTheLoginTimeoutHasPassed) {
    const LoginTimeoutScope login_timeout(1s);
    // The scope stays open past its end, so the constructor itself must throw.
    std::this_thread::sleep_for(1100ms);
    EXPECT_THROW(SignInWait(120s, "the process /bin/true"), SqlException);
}

// A part of a connect that fails once the login time-out has passed was ended by it: its failure becomes that
// HYT00, one that already is stays as it is, and a failure with time left passes unchanged.
TEST(EndingAtLoginTimeout, AFailurePastTheLoginTimeoutIsItsHyt00) {
    const auto failing = [](const char* message, const char* state) {
        return [message, state]() -> int { ThrowSqlException(message, state); };
    };
    // Joins state and text in one string, so that one comparison checks both.
    const auto failure_of = [](const auto& action) -> std::string {
        try {
            EndingAtLoginTimeout("the request for a token", action);
        } catch (const SqlException& error) {
            return error.GetSqlState() + " " + error.what();
        }
        return "no failure";
    };
    EXPECT_EQ(failure_of(failing("refused", "28000")), "28000 refused");
    const LoginTimeoutScope login_timeout(1s);
    // Inside a scope with time left, the failure keeps its own state and text.
    EXPECT_EQ(failure_of(failing("refused", "28000")), "28000 refused");
    EXPECT_EQ(EndingAtLoginTimeout("the request for a token", [] { return 7; }), 7);
    std::this_thread::sleep_for(1050ms);
    EXPECT_EQ(failure_of(failing("Encountered network error when sending http request", "HY000")),
              "HYT00 Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT (1 s) ended before the request for a token "
              "finished.");
    EXPECT_EQ(failure_of(failing("Login timeout expired: it ended a wait", "HYT00")),
              "HYT00 Login timeout expired: it ended a wait");
}

}  // namespace
