#include "src/lib/auth/idp_http/identity_provider_step.h"

#include "src/lib/auth/base/login_timeout.h"

#include <exception>
#include <utility>

std::string StepAt(const std::string& step, const std::string& address) {
    std::string shown = address.substr(0, address.find_first_of("?#"));
    // "https://user:secret@host/..." shows as "https://host/...".
    const std::size_t authority = shown.find("://");
    if (authority != std::string::npos) {
        const std::size_t start = authority + 3;
        const std::size_t end = shown.find('/', start);
        const std::size_t at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= start) shown.erase(start, at + 1 - start);
    }
    return step + " at " + shown;
}

void RethrowNamingStep(const std::string& step) {
    // A step's requests end at the connect's login time-out: a step that failed once it had passed was ended by
    // it, whatever its request then met.
    const auto throw_if_login_timeout_ended = [&step](const std::exception& failure) {
        if (std::string ended = LoginTimeoutInPlaceOf(failure, step); !ended.empty()) {
            throw IdentityProviderStepError(std::move(ended), "HYT00", SQL_ERROR, 0);
        }
    };
    try {
        throw;
    } catch (const IdentityProviderStepError&) {
        throw;
    } catch (const SqlException& failure) {
        throw_if_login_timeout_ended(failure);
        throw IdentityProviderStepError(step + ": " + failure.what(), failure.GetSqlState(), failure.GetReturnCode(),
                                        failure.GetNativeError());
    } catch (const std::exception& failure) {
        throw_if_login_timeout_ended(failure);
        throw IdentityProviderStepError(step + ": " + failure.what(), "HY000", SQL_ERROR, 0);
    }
}
