#pragma once

#include "sdk/core/auth/zuro_credentials.h"
#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

// The Credentials a token service answers with, as the XML of its result: whole, and with each part a sign-in
// needs missing. `lacks` is what a sign-in must say the answer carried no; empty for the whole one.
struct CredentialsAnswer {
    const char* name;
    std::string credentials;
    std::string lacks;
};

inline const std::vector<CredentialsAnswer>& CredentialsAnswers() {
    static const std::vector<CredentialsAnswer> answers = {
        {"keys",
         "<Credentials><AccessKeyId>AKID</AccessKeyId><SecretAccessKey>SECRET</SecretAccessKey>"
         "<SessionToken>TOKEN</SessionToken><Expiration>2099-01-01T00:00:00Z</Expiration></Credentials>",
         ""},
        {"no Credentials", "", "Credentials"},
        {"no access key id",
         "<Credentials><SecretAccessKey>SECRET</SecretAccessKey><SessionToken>T</SessionToken></Credentials>",
         "AccessKeyId"},
        {"an empty secret",
         "<Credentials><AccessKeyId>AKID</AccessKeyId><SecretAccessKey></SecretAccessKey></Credentials>",
         "SecretAccessKey"},
    };
    return answers;
}

// What a sign-in given an answer that lacks `lacks` must come to: "signed in", or its `failure` naming the part.
inline std::string ExpectedOutcome(const std::string& failure, const std::string& lacks) {
    return lacks.empty() ? "signed in" : failure + ": the answer carried no " + lacks;
}

// What a sign-in came to: "signed in" with the whole answer's keys, the text of the HY000 diagnostic it failed
// with, or what else it threw.
inline std::string SignInOutcome(const std::function<Zuro::Auth::ZUROCredentials()>& sign_in) {
    try {
        const Zuro::Auth::ZUROCredentials credentials = sign_in();
        EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKID");
        EXPECT_EQ(credentials.GetZUROSecretKey(), "SECRET");
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        return error.what();
    } catch (const std::exception& error) {
        return std::string("not a diagnostic: ") + error.what();
    }
    return "signed in";
}
