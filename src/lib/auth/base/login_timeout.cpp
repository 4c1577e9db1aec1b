#include "src/lib/auth/base/login_timeout.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <utility>

thread_local const LoginTimeoutScope::Bound* LoginTimeoutScope::current_ = nullptr;

LoginTimeoutScope::LoginTimeoutScope(std::chrono::seconds login_timeout)
    : bound_{std::chrono::steady_clock::now() + login_timeout, login_timeout}, outer_(current_) {
    if (login_timeout.count() <= 0) return;
    current_ = &bound_;
    sdk_deadline_.emplace(bound_.end);
}

LoginTimeoutScope::~LoginTimeoutScope() {
    current_ = outer_;
}

SignInWait::SignInWait(std::chrono::milliseconds own_limit, std::string what)
    : limit_(own_limit), what_(std::move(what)) {
    const LoginTimeoutScope::Bound* bound = LoginTimeoutScope::Current();
    if (bound == nullptr) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(bound->end - std::chrono::steady_clock::now());
    if (left >= own_limit) return;
    limit_ = std::max(left, std::chrono::milliseconds(0));
    login_timeout_ = bound->login_timeout;
    if (limit_.count() == 0) ThrowLoginTimeoutExpired();
}

long long SignInWait::LimitSeconds() const {
    return std::chrono::ceil<std::chrono::seconds>(limit_).count();
}

void SignInWait::ThrowIfLoginTimeout() const {
    if (IsBoundByLoginTimeout()) ThrowLoginTimeoutExpired();
}

namespace {

std::string LoginTimeoutExpiredText(std::chrono::seconds login_timeout, const std::string& what) {
    return "Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT (" + std::to_string(login_timeout.count()) +
           " s) ended before " + what + " finished.";
}

}  // namespace

void ThrowLoginTimeoutExpired(std::chrono::seconds login_timeout, const std::string& what) {
    ThrowSqlException(LoginTimeoutExpiredText(login_timeout, what), "HYT00");
}

void ThrowIfLoginTimeoutPassed(const std::string& what) {
    const LoginTimeoutScope::Bound* bound = LoginTimeoutScope::Current();
    if (bound != nullptr && std::chrono::steady_clock::now() >= bound->end) {
        ThrowLoginTimeoutExpired(bound->login_timeout, what);
    }
}

std::string LoginTimeoutInPlaceOf(const std::exception& failure, const std::string& what) {
    const LoginTimeoutScope::Bound* bound = LoginTimeoutScope::Current();
    if (bound == nullptr || std::chrono::steady_clock::now() < bound->end) return {};
    const auto* sql_failure = dynamic_cast<const SqlException*>(&failure);
    if (sql_failure != nullptr && sql_failure->GetSqlState() == "HYT00") return {};
    LOG_ERROR("LoginTimeoutInPlaceOf",
              lumara::log_part::Concat("The login time-out ended ", what, ", which failed: ", failure.what()));
    return LoginTimeoutExpiredText(bound->login_timeout, what);
}

std::string SignInWait::LoginTimeoutMessage() const {
    return IsBoundByLoginTimeout() ? LoginTimeoutExpiredText(login_timeout_, what_) : std::string();
}

void SignInWait::ThrowLoginTimeoutExpired() const {
    ::ThrowLoginTimeoutExpired(login_timeout_, what_);
}
