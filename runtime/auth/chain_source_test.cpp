// The chain of sources: order, fall-through on failures and refusals, and the pinned member.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/scripted_source.h"
#include "runtime/common/error.h"
#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::ScriptedSource;
using Answers = std::vector<ScriptedSource::Answer>;

constexpr int kFailure = ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE;

class ChainSourceTest : public ::testing::Test {
protected:
    static std::string KeyOf(const ICredentialsProvider& source, int* error = nullptr) {
        const auto [credentials, code] = FetchCredentials(source);
        if (error != nullptr) *error = code;
        return credentials ? std::string(credentials->GetAccessKeyId()) : std::string();
    }
};

TEST_F(ChainSourceTest, MembersAreAskedInOrderUntilOneAnswers) {
    const auto first = std::make_shared<ScriptedSource>(Answers{{"", UINT64_MAX, kFailure}});
    const auto second = std::make_shared<ScriptedSource>(Answers{{"AKIDSECOND"}});
    const auto third = std::make_shared<ScriptedSource>(Answers{{"AKIDTHIRD"}});
    const auto chain = MakeChainSource({{first, second, third}, false});
    EXPECT_EQ(KeyOf(*chain), "AKIDSECOND");
    EXPECT_EQ(KeyOf(*chain), "AKIDSECOND");
    EXPECT_EQ(first->Requests(), 2) << "without reuse every request starts at the first member";
    EXPECT_EQ(third->Requests(), 0);
}

TEST_F(ChainSourceTest, EveryMemberFailingGivesTheLastFailure) {
    const auto first = std::make_shared<ScriptedSource>(Answers{{"", UINT64_MAX, kFailure}});
    const auto last =
        std::make_shared<ScriptedSource>(Answers{{"", UINT64_MAX, ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT}});
    int error = 0;
    EXPECT_EQ(KeyOf(*MakeChainSource({{first, last}, false}), &error), "");
    EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT);
}

// The caller gets another identity than the configuration named first when a member fails and a later one
// answers: the log says which failed and why, and which answered. A member with nothing set up (the
// environment without its variables) is no failure.
TEST_F(ChainSourceTest, AMemberThatFailsBeforeAnotherAnswersIsNamedAtWarn) {
    const auto profile = std::make_shared<ScriptedSource>(Answers{{"", UINT64_MAX, kFailure}});
    const auto environment =
        std::make_shared<ScriptedSource>(Answers{{"", UINT64_MAX, ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT}});
    const auto container = std::make_shared<ScriptedSource>(Answers{{"AKIDCONTAINER"}});
    runtime_testing::TraceCapture capture;
    ChainSourceOptions options{{profile, environment, container}, false, {"profile", "environment", "container"}};
    EXPECT_EQ(KeyOf(*MakeChainSource(options)), "AKIDCONTAINER");
    const std::string logged = capture.Text();
    EXPECT_NE(
        logged.find("Credentials provider chain member #1 (profile) failed with error " + std::to_string(kFailure) +
                    " (" + zuro_error_name(kFailure) + "); member #3 (container) answered instead\n"),
        std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("member #2 (environment) failed"), std::string::npos) << logged;
    // Unnamed members are known by their position.
    capture.Clear();
    EXPECT_EQ(KeyOf(*MakeChainSource({{profile, container}, false})), "AKIDCONTAINER");
    EXPECT_NE(capture.Text().find("member #1 failed with error"), std::string::npos) << capture.Text();
}

// A member that refuses a request never calls back; the chain moves on instead of leaving its caller waiting.
TEST_F(ChainSourceTest, ARefusingMemberIsPassedOver) {
    class Refusing : public ICredentialsProvider {
    public:
        bool GetCredentials(const OnCredentialsResolved&) const override { return false; }
    };
    const auto last = std::make_shared<ScriptedSource>(Answers{{"AKIDLAST"}});
    EXPECT_EQ(KeyOf(*MakeChainSource({{std::make_shared<Refusing>(), last}, false})), "AKIDLAST");
}

TEST_F(ChainSourceTest, AReusedMemberAloneAnswersLaterRequests) {
    const auto first = std::make_shared<ScriptedSource>(Answers{{"", UINT64_MAX, kFailure}, {"AKIDFIRST"}});
    const auto second = std::make_shared<ScriptedSource>(Answers{{"AKIDSECOND"}, {"", UINT64_MAX, kFailure}});
    const auto chain = MakeChainSource({{first, second}, true});
    EXPECT_EQ(KeyOf(*chain), "AKIDSECOND");
    int error = 0;
    EXPECT_EQ(KeyOf(*chain, &error), "") << "the pinned member failing fails the request";
    EXPECT_EQ(error, kFailure);
    EXPECT_EQ(first->Requests(), 1) << "the first member is not asked again once the second is pinned";
    EXPECT_EQ(second->Requests(), 2);
}

TEST_F(ChainSourceTest, AnEmptyChainRefusesRequests) {
    const auto chain = MakeChainSource({{}, true});
    ASSERT_TRUE(chain);
    bool called = false;
    EXPECT_FALSE(chain->GetCredentials([&](std::shared_ptr<Credentials>, int) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_INDEX);
    EXPECT_FALSE(MakeChainSource({{nullptr}, false}));
}

}  // namespace
