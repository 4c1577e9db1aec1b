#pragma once

#include "src/lib/core/sql_exception.h"

#include <string>
#include <utility>

// Sign-in failures that name the flow and the step they happened in ("Okta primary authentication at
// https://idp.example/api/v1/authn: " and the failure's own text), so that a network, TLS or answer failure
// while signing in reads as the identity provider's and is never taken for one of the query service.

// A failure already named by its step. A step around another passes it on unchanged, so a text is named once,
// by the innermost step.
class IdentityProviderStepError : public SqlException {
public:
    using SqlException::SqlException;
};

// The step's name with the address it talks to: "<step> at <address>", the address without its query and
// fragment (which may carry a one-time token or a code), and without any user information.
std::string StepAt(const std::string& step, const std::string& address);

// Inside a catch block: throws the failure being handled as an IdentityProviderStepError whose text is
// `step`, ": " and the failure's text, with the failure's SQLSTATE (HY000 for any other standard error); once
// the connect's login time-out has passed, as HYT00 "Login timeout expired: ..." naming the step instead. A
// failure already named, or one that is no standard error, is thrown on unchanged.
[[noreturn]] void RethrowNamingStep(const std::string& step);

// Runs one step of a sign-in flow: its result, or its failure named by `step`.
template <typename Action>
decltype(auto) RunIdentityProviderStep(const std::string& step, Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (...) {
        RethrowNamingStep(step);
    }
}
