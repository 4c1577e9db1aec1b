#include "sdk/core/forgel/interceptor/interceptor_chain.h"

#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/forgel/interceptor/testing/empty_request.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using forgel::interceptor::Testing::EmptyRequest;
using forgel::interceptor::Interceptor;
using forgel::interceptor::InterceptorContext;
using forgel::interceptor::InterceptorList;
using forgel::interceptor::ModifyRequestOutcome;
using forgel::interceptor::ModifyResponseOutcome;
using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;
using Zuro::Http::HttpMethod;
using Zuro::Http::URI;

enum class Moment { Signing, Sending, Parsing };

// Writes its name into a shared journal at every hook and leaves a header behind, so a test sees which
// hooks ran, in which order, and on which object.
class JournalInterceptor : public Interceptor {
public:
    JournalInterceptor(std::string name, std::vector<std::string>& journal, std::optional<Moment> failAt = {})
        : m_name(std::move(name)), m_journal(journal), m_failAt(failAt) {}

    ModifyRequestOutcome AdjustBeforeSigning(InterceptorContext& context) override {
        return AdjustRequest(context, Moment::Signing, "signing");
    }
    ModifyRequestOutcome AdjustBeforeSending(InterceptorContext& context) override {
        return AdjustRequest(context, Moment::Sending, "sending");
    }
    ModifyResponseOutcome AdjustBeforeParsing(InterceptorContext& context) override {
        m_journal.push_back(m_name + ":parsing");
        if (m_failAt == Moment::Parsing) return Failure();
        context.GetIncomingResponse()->AddHeader("x-seen-by-" + m_name, "yes");
        return context.GetIncomingResponse();
    }

private:
    ModifyRequestOutcome AdjustRequest(InterceptorContext& context, Moment moment, const std::string& label) {
        m_journal.push_back(m_name + ":" + label);
        if (m_failAt == moment) return Failure();
        context.GetOutgoingRequest()->SetHeaderValue("x-seen-by-" + m_name, label);
        // A hook answering some other object must not replace what the pipeline carries on.
        return std::shared_ptr<Zuro::Http::HttpRequest>(std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(
            URI("https://other.example"), HttpMethod::HTTP_GET));
    }

    ZUROError<CoreErrors> Failure() const {
        return ZUROError<CoreErrors>(CoreErrors::VALIDATION, "", m_name + " refused", 0);
    }

    std::string m_name;
    std::vector<std::string>& m_journal;
    std::optional<Moment> m_failAt;
};

class InterceptorChain : public ::testing::Test {
protected:
    InterceptorList List(std::optional<Moment> firstFailsAt = {}) {
        return {std::make_shared<JournalInterceptor>("checksum", journal, firstFailsAt),
                std::make_shared<JournalInterceptor>("chunking", journal),
                std::make_shared<JournalInterceptor>("user-agent", journal)};
    }

    std::vector<std::string> journal;
    EmptyRequest modeled;
    InterceptorContext context{modeled};
    std::shared_ptr<Zuro::Http::HttpRequest> request = std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(
        URI("https://query.example"), HttpMethod::HTTP_POST);
};

TEST_F(InterceptorChain, EachPassRunsEveryHookInListOrderAndAnswersTheContextsOwnObject) {
    const InterceptorList interceptors = List();
    context.SetOutgoingRequest(request);

    ModifyRequestOutcome signing = RunBeforeSigning(interceptors, context);
    ASSERT_TRUE(signing.IsSuccess());
    EXPECT_EQ(signing.GetResult(), request);
    ModifyRequestOutcome sending = RunBeforeSending(interceptors, context);
    ASSERT_TRUE(sending.IsSuccess());
    EXPECT_EQ(sending.GetResult(), request);
    EXPECT_EQ(request->GetHeaderValue("x-seen-by-user-agent"), "sending");

    auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
    context.SetIncomingResponse(response);
    ModifyResponseOutcome parsing = RunBeforeParsing(interceptors, context);
    ASSERT_TRUE(parsing.IsSuccess());
    EXPECT_EQ(parsing.GetResult(), response);
    EXPECT_TRUE(response->HasHeader("x-seen-by-chunking"));

    EXPECT_EQ(journal, (std::vector<std::string>{"checksum:signing", "chunking:signing", "user-agent:signing",
                                                 "checksum:sending", "chunking:sending", "user-agent:sending",
                                                 "checksum:parsing", "chunking:parsing", "user-agent:parsing"}));
}

TEST_F(InterceptorChain, TheFirstFailureEndsThePassWithItsErrorAtEveryMoment) {
    for (Moment moment : {Moment::Signing, Moment::Sending, Moment::Parsing}) {
        journal.clear();
        const InterceptorList interceptors = List(moment);
        context.SetOutgoingRequest(request);
        context.SetIncomingResponse(std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request));

        bool success = true;
        std::string message;
        if (moment == Moment::Parsing) {
            auto outcome = RunBeforeParsing(interceptors, context);
            success = outcome.IsSuccess();
            message = outcome.GetErrorUnchecked().GetMessage();
        } else {
            auto outcome = moment == Moment::Signing ? RunBeforeSigning(interceptors, context)
                                                     : RunBeforeSending(interceptors, context);
            success = outcome.IsSuccess();
            message = outcome.GetErrorUnchecked().GetMessage();
        }
        EXPECT_FALSE(success);
        EXPECT_EQ(message, "checksum refused");
        EXPECT_EQ(journal.size(), 1U) << "the interceptors after a failing one are not asked";
    }
}

TEST_F(InterceptorChain, APassWithoutItsMessageFailsBeforeAnyHookRuns) {
    const InterceptorList interceptors = List();
    auto signing = RunBeforeSigning(interceptors, context);
    ASSERT_FALSE(signing.IsSuccess());
    EXPECT_EQ(signing.GetError().GetErrorType(), CoreErrors::VALIDATION);
    EXPECT_FALSE(signing.GetError().ShouldRetry());

    context.SetOutgoingRequest(request);
    EXPECT_FALSE(RunBeforeParsing(interceptors, context).IsSuccess()) << "no response has arrived";
    EXPECT_TRUE(journal.empty());
}

TEST_F(InterceptorChain, AnEmptyListAnswersTheContextsObject) {
    context.SetOutgoingRequest(request);
    auto outcome = RunBeforeSigning({}, context);
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult(), request);
}

}  // namespace
