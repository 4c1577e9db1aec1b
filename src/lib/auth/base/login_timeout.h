#pragma once

#include "compat/thread/call_deadline.h"
#include "src/lib/core/sql_exception.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

// The connect's login time-out (SQL_ATTR_LOGIN_TIMEOUT) as the bound of the sign-in waits that have limits
// of their own. A connect with a login time-out holds a LoginTimeoutScope on its thread while it signs in and
// reaches the service; a sign-in wait run on that thread takes the shorter of its own limit and what is left
// of the login time-out. A renewal of the credentials after the connect runs outside any scope and keeps
// its own limits. Every request sent meanwhile on that thread, the SDK's own included (a credential source's),
// ends at the login time-out too: the scope holds the SDK's call deadline, which the request loop and the retry
// loops keep.
class LoginTimeoutScope {
public:
    struct Bound {
        std::chrono::steady_clock::time_point end;
        std::chrono::seconds login_timeout;
    };

    // 0 seconds: the connect has no login time-out (the scope bounds nothing).
    explicit LoginTimeoutScope(std::chrono::seconds login_timeout);
    ~LoginTimeoutScope();
    LoginTimeoutScope(const LoginTimeoutScope&) = delete;
    LoginTimeoutScope& operator=(const LoginTimeoutScope&) = delete;

    // The login time-out of the connect this thread runs, or null outside one (or when it set none).
    static const Bound* Current() { return current_; }

private:
    static thread_local const Bound* current_;

    Bound bound_;
    const Bound* outer_;
    std::optional<compat::thread::CallDeadlineScope> sdk_deadline_;
};

// HYT00 "Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT (<n> s) ended before <what> finished."
[[noreturn]] void ThrowLoginTimeoutExpired(std::chrono::seconds login_timeout, const std::string& what);

// For a part of a connect that came to nothing (`what`, as that HYT00 names it): throws that HYT00 when the
// connect's login time-out has passed, since its requests ended there. Returns otherwise.
void ThrowIfLoginTimeoutPassed(const std::string& what);

// The requests of a connect end at its login time-out, and fail for whatever reason they then meet (a transfer
// cut short, no answer): a part of the connect that failed once the login time-out had passed was ended by it.
// For such a failure, when it is not that HYT00 already: the text of the HYT00 above, naming `what`, that takes
// its place (the failure's own text goes to the log). Empty otherwise.
std::string LoginTimeoutInPlaceOf(const std::exception& failure, const std::string& what);

// Runs one part of a connect: its result, or its failure, as the HYT00 above (naming `what`) when the login
// time-out ended it.
template <typename Action>
decltype(auto) EndingAtLoginTimeout(const std::string& what, Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (const SqlException& failure) {
        if (const std::string ended = LoginTimeoutInPlaceOf(failure, what); !ended.empty()) {
            ThrowSqlException(ended, "HYT00");
        }
        throw;
    }
}

// One sign-in wait (`what` waits: "the process /usr/bin/tool", "the browser sign-in") and its limit.
class SignInWait {
public:
    // Throws HYT00 at once when the connect's login time-out has already passed.
    SignInWait(std::chrono::milliseconds own_limit, std::string what);

    std::chrono::milliseconds Limit() const { return limit_; }
    // The limit in whole seconds, rounded up.
    long long LimitSeconds() const;
    // For a wait that ran out: throws HYT00 "Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT (<n> s) ended
    // before <what> finished." when the login time-out ended it; returns when its own limit did.
    void ThrowIfLoginTimeout() const;
    bool IsBoundByLoginTimeout() const { return login_timeout_.count() > 0; }
    // The text of that HYT00, or "" when the wait's own limit is the shorter.
    std::string LoginTimeoutMessage() const;

private:
    [[noreturn]] void ThrowLoginTimeoutExpired() const;

    std::chrono::milliseconds limit_;
    std::chrono::seconds login_timeout_{0};  // 0 when the wait's own limit is the shorter
    std::string what_;
};
