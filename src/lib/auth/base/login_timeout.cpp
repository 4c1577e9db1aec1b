#include "src/lib/auth/base/login_timeout.h"

#include "src/lib/core/sql_exception.h"

#include <algorithm>

thread_local const LoginTimeoutScope::Bound* LoginTimeoutScope::current_ = nullptr;

LoginTimeoutScope::LoginTimeoutScope(std::chrono::seconds login_timeout)
    : bound_{std::chrono::steady_clock::now() + login_timeout, login_timeout}, outer_(current_) {
    if (login_timeout.count() > 0) current_ = &bound_;
}

LoginTimeoutScope::~LoginTimeoutScope() {
    current_ = outer_;
}

SignInWaitLimit LimitSignInWait(std::chrono::milliseconds own_limit) {
    const LoginTimeoutScope::Bound* bound = LoginTimeoutScope::current_;
    if (bound == nullptr) return {own_limit};
    const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(bound->end - std::chrono::steady_clock::now()),
                               std::chrono::milliseconds(0));
    if (left >= own_limit) return {own_limit};
    return {left, true, bound->login_timeout};
}

void ThrowLoginTimeoutExpired(const SignInWaitLimit& limit, const std::string& what) {
    ThrowSqlException("Login timeout expired: " + what + " did not finish within SQL_ATTR_LOGIN_TIMEOUT (" +
                          std::to_string(limit.login_timeout.count()) + " s).",
                      "HYT00");
}
