#pragma once

#include <chrono>
#include <string>

// The connect's login time-out (SQL_ATTR_LOGIN_TIMEOUT) as the bound of the sign-in waits that have limits
// of their own. A connect with a login time-out holds a LoginTimeoutScope on its thread while it signs in and
// reaches the service; a sign-in wait run on that thread takes the shorter of its own limit and what is left
// of the login time-out. A renewal of the credentials after the connect runs outside any scope and keeps
// its own limits.

struct SignInWaitLimit {
    std::chrono::milliseconds wait;  // never negative; 0 once the login time-out has passed
    // The login time-out ends the wait before its own limit would: running out is the connect's HYT00.
    bool is_login_timeout = false;
    std::chrono::seconds login_timeout{0};  // the connect's, for the message
};

// The limit of a sign-in wait whose own limit is `own_limit`, on the calling thread.
SignInWaitLimit LimitSignInWait(std::chrono::milliseconds own_limit);

// Throws HYT00 "Login timeout expired: <what> did not finish within SQL_ATTR_LOGIN_TIMEOUT (<n> s)."
[[noreturn]] void ThrowLoginTimeoutExpired(const SignInWaitLimit& limit, const std::string& what);

class LoginTimeoutScope {
public:
    // 0 seconds: the connect has no login time-out (the scope bounds nothing).
    explicit LoginTimeoutScope(std::chrono::seconds login_timeout);
    ~LoginTimeoutScope();
    LoginTimeoutScope(const LoginTimeoutScope&) = delete;
    LoginTimeoutScope& operator=(const LoginTimeoutScope&) = delete;

private:
    struct Bound {
        std::chrono::steady_clock::time_point end;
        std::chrono::seconds login_timeout;
    };
    friend SignInWaitLimit LimitSignInWait(std::chrono::milliseconds own_limit);
    static thread_local const Bound* current_;

    Bound bound_;
    const Bound* outer_;
};
