/*
 * Drives proxy strategies by hand, with no sockets: a strategy creates a negotiator, and the tests
 * call that negotiator's function table the way a proxy connection would. For a tunnel, one step
 * is a CONNECT transform followed by the proxy's answer, after which the retry directive tells
 * whether to stop, go on with the same connection or open a new one. That order matters, because
 * the answer to one CONNECT decides what the next transform does. Forwarding negotiators are
 * handed plain requests instead. Token callbacks are faked by a small struct passed as user data,
 * so tests can choose tokens and errors and see which challenges arrived.
 */
#include "runtime/http/proxy_strategy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/http/http.h"
#include "runtime/http/proxy.h"

namespace {

// What one CONNECT transform did: the error it reported (0 when it continued) and the authorization added.
struct ConnectStepResult {
    // Stays false when the transform reports an error, so a test can tell a refusal from a CONNECT
    // that needs no header.
    bool continued = false;
    int error_code = 0;
    // Full header value including its scheme. Empty means that no Proxy-Authorization header was
    // found.
    std::string authorization;
};

// Runs one transform on a fresh request and then reads the header back from that request. Both
// callbacks write into the local result, so the transform has to finish within the call for the
// returned values to mean anything.
ConnectStepResult RunConnectStep(zuro_http_proxy_negotiator* negotiator) {
    zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
    ConnectStepResult result;
    // The first callback is the failure path and the second the success path. They capture nothing
    // so that they convert to plain function pointers; the result travels as user data instead.
    negotiator->vtable->connect_request_transform(
        negotiator, request,
        [](zuro_http_message*, int error_code, void* user_data) {
            static_cast<ConnectStepResult*>(user_data)->error_code = error_code;
        },
        [](zuro_http_message*, void* user_data) { static_cast<ConnectStepResult*>(user_data)->continued = true; },
        &result);
    zuro_byte_cursor value{};
    if (zuro_http_headers_get(zuro_http_message_get_headers(request), zuro_byte_cursor_from_c_str("Proxy-Authorization"),
                              &value) == ZURO_OP_SUCCESS) {
        // The cursor carries a length and points at the request's header text, so the text is
        // copied before the request is released.
        result.authorization.assign(reinterpret_cast<const char*>(value.ptr), value.len);
    }
    zuro_http_message_release(request);
    return result;
}

// A proxy's answer to one CONNECT, as the proxy connection passes it on.
void AnswerConnect(zuro_http_proxy_negotiator* negotiator, int status, const char* challenge = nullptr) {
    // Both hooks may be null in a negotiator's table, so each is checked before use. Headers go
    // before the status: a strategy that needs the challenge must have it by the time the 407 is
    // judged.
    if (challenge != nullptr && negotiator->vtable->on_incoming_headers != nullptr) {
        // The name is in lower case here while the tests look up "Proxy-Authorization" in mixed
        // case; a negotiator must match header names without regard to case.
        zuro_http_header header{zuro_byte_cursor_from_c_str("proxy-authenticate"), zuro_byte_cursor_from_c_str(challenge),
                                ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE};
        negotiator->vtable->on_incoming_headers(negotiator, ZURO_HTTP_HEADER_BLOCK_MAIN, &header, 1);
    }
    if (negotiator->vtable->on_status != nullptr) negotiator->vtable->on_status(negotiator, status);
}

// Takes a plain int as type, so that a test can also pass values which no basic strategy accepts.
// The caller owns the returned reference, or gets null on refusal.
zuro_http_proxy_strategy* NewBasic(int type, const char* user, const char* password) {
    zuro_http_proxy_strategy_basic_auth_options options{type, zuro_byte_cursor_from_c_str(user),
                                                        zuro_byte_cursor_from_c_str(password)};
    return zuro_http_proxy_strategy_new_basic_auth(zuro_default_allocator(), &options);
}

// Token sources standing in for a security package: they answer with fixed texts or fail as told.
struct FakeTokenSource {
    // Null makes Token return no string at all, which is independent of the error code below.
    const char* token = "credential-token";
    int error_code = 0;
    // Copies of the challenges in the order they were answered, so a test can check both their
    // text and how often Answer ran.
    std::vector<std::string> challenges_seen;

    // Static with the object as user data, to fit a C callback. The error code is written even
    // when a token is returned, which lets a test produce both at once.
    static zuro_string* Token(void* user_data, int* out_error_code) {
        auto* self = static_cast<FakeTokenSource*>(user_data);
        *out_error_code = self->error_code;
        return self->token == nullptr ? nullptr : zuro_string_new_from_c_str(zuro_default_allocator(), self->token);
    }
    // Echoes the challenge in its answer. With "NTLM server-challenge" it returns "answer-to:NTLM
    // server-challenge", which proves that the captured text reached the callback unchanged.
    static zuro_string* Answer(void* user_data, const zuro_byte_cursor* challenge, int* out_error_code) {
        auto* self = static_cast<FakeTokenSource*>(user_data);
        self->challenges_seen.emplace_back(reinterpret_cast<const char*>(challenge->ptr), challenge->len);
        *out_error_code = 0;
        std::string answer = "answer-to:" + self->challenges_seen.back();
        return zuro_string_new_from_c_str(zuro_default_allocator(), answer.c_str());
    }
    // The options hold this object's address, so the source has to outlive the strategies and
    // negotiators that may still call it.
    zuro_http_proxy_strategy_tunneling_ntlm_options NtlmOptions() { return {Token, Answer, this}; }
};

// Forwarding has no CONNECT step, so the negotiator works on each request by itself and has no
// reason to ask for a retry.
TEST(ProxyStrategyTest, ForwardingBasicAddsItsHeaderToEveryRequestAndIdentityNothing) {
    struct Case {
        zuro_http_proxy_strategy* strategy;
        // Null means the request must leave without the header. With user "user" and an empty
        // password the encoded text is "user:", colon included.
        const char* expected;
    } cases[] = {
        {NewBasic(ZURO_HTTP_PROXY_TYPE_FORWARD, "user", ""), "Basic dXNlcjo="},
        {NewBasic(ZURO_HTTP_PROXY_TYPE_FORWARD, "proxy-user", "pa:ss"), "Basic cHJveHktdXNlcjpwYTpzcw=="},
        {zuro_http_proxy_strategy_new_forward_identity(zuro_default_allocator()), nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.strategy, nullptr);
        EXPECT_EQ(c.strategy->proxy_connection_type, ZURO_HTTP_PROXY_TYPE_FORWARD);
        zuro_http_proxy_negotiator* negotiator =
            zuro_http_proxy_strategy_create_negotiator(c.strategy, zuro_default_allocator());
        zuro_http_proxy_strategy_release(c.strategy);  // the negotiator keeps what it needs
        // The second round shows that the transform keeps no "already used" state, unlike the
        // tunnelling negotiators, which refuse a second CONNECT.
        for (int request_number = 0; request_number < 2; ++request_number) {
            zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
            ASSERT_EQ(negotiator->vtable->forward_request_transform(negotiator, request), 0);
            zuro_byte_cursor value{};
            bool present = zuro_http_headers_get(zuro_http_message_get_headers(request),
                                                 zuro_byte_cursor_from_c_str("Proxy-Authorization"), &value) == 0;
            EXPECT_EQ(present, c.expected != nullptr);
            if (present) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.ptr), value.len), c.expected);
            }
            zuro_http_message_release(request);
        }
        EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(negotiator), ZURO_HPNRD_STOP);
        zuro_http_proxy_negotiator_release(negotiator);
    }
}

// A single tunnelling strategy has one attempt. After a 407 there is nothing else to try, so the
// directive is to stop and a further transform fails instead of sending the same credentials
// again.
TEST(ProxyStrategyTest, ATunnellingNegotiatorPreparesOneConnectAndRefusesASecond) {
    FakeTokenSource source;
    zuro_http_proxy_strategy_tunneling_negotiate_options negotiate{FakeTokenSource::Token, &source};
    zuro_http_proxy_strategy_tunneling_ntlm_options ntlm = source.NtlmOptions();
    struct Case {
        const char* name;
        zuro_http_proxy_strategy* strategy;
        // Empty for identity, which continues without adding a header; RunConnectStep reports a
        // missing header in the same way.
        const char* authorization;
    } cases[] = {
        {"identity", zuro_http_proxy_strategy_new_tunnel_identity(zuro_default_allocator()), ""},
        {"basic", NewBasic(ZURO_HTTP_PROXY_TYPE_TUNNEL, "u", "p"), "Basic dTpw"},
        {"negotiate", zuro_http_proxy_strategy_new_tunneling_negotiate(zuro_default_allocator(), &negotiate),
         "Negotiate credential-token"},
        {"ntlm credential", zuro_http_proxy_strategy_new_tunneling_ntlm_credential(zuro_default_allocator(), &ntlm),
         "NTLM credential-token"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.strategy, nullptr) << c.name;
        zuro_http_proxy_negotiator* negotiator =
            zuro_http_proxy_strategy_create_negotiator(c.strategy, zuro_default_allocator());
        ConnectStepResult first = RunConnectStep(negotiator);
        EXPECT_TRUE(first.continued) << c.name;
        EXPECT_EQ(first.authorization, c.authorization) << c.name;
        // No challenge is passed, so the refusal is judged by its status alone.
        AnswerConnect(negotiator, 407);
        EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(negotiator), ZURO_HPNRD_STOP) << c.name;
        ConnectStepResult second = RunConnectStep(negotiator);
        EXPECT_FALSE(second.continued) << c.name;
        EXPECT_EQ(second.error_code, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED) << c.name;
        zuro_http_proxy_negotiator_release(negotiator);
        zuro_http_proxy_strategy_release(c.strategy);
    }
}

// Covers the combinations of token and error. No token and no error still fails, with the unknown
// error; a reported error is passed on as it is; and an error wins over a token returned along
// with it.
TEST(ProxyStrategyTest, TokenFailuresEndTheStepWithTheSourcesError) {
    struct Case {
        const char* token;
        int error_code;
        int expected;
    } cases[] = {
        {nullptr, 0, ZURO_ERROR_UNKNOWN},
        {nullptr, ZURO_ERROR_HTTP_PROXY_STRATEGY_TOKEN_RETRIEVAL_FAILURE,
         ZURO_ERROR_HTTP_PROXY_STRATEGY_TOKEN_RETRIEVAL_FAILURE},
        {"token", ZURO_ERROR_INVALID_STATE, ZURO_ERROR_INVALID_STATE},
    };
    for (const Case& c : cases) {
        FakeTokenSource source;
        source.token = c.token;
        source.error_code = c.error_code;
        zuro_http_proxy_strategy_tunneling_negotiate_options options{FakeTokenSource::Token, &source};
        zuro_http_proxy_strategy* strategy =
            zuro_http_proxy_strategy_new_tunneling_negotiate(zuro_default_allocator(), &options);
        zuro_http_proxy_negotiator* negotiator = zuro_http_proxy_strategy_create_negotiator(strategy, zuro_default_allocator());
        ConnectStepResult step = RunConnectStep(negotiator);
        EXPECT_FALSE(step.continued);
        EXPECT_EQ(step.error_code, c.expected);
        // A failed step must not leave a half-prepared request behind, so the token "token" from
        // the last case may not show up in a header.
        EXPECT_EQ(step.authorization, "");
        zuro_http_proxy_negotiator_release(negotiator);
        zuro_http_proxy_strategy_release(strategy);
    }
}

// The handshake takes two CONNECTs: the credential step sends the first token, the proxy refuses
// with a challenge, and the second step answers that challenge.
TEST(ProxyStrategyTest, NtlmAnswersTheChallengeCapturedFromTheRefusalOnTheSameConnection) {
    FakeTokenSource source;
    zuro_http_proxy_strategy_tunneling_ntlm_options options = source.NtlmOptions();
    zuro_http_proxy_strategy* ntlm = zuro_http_proxy_strategy_new_tunneling_ntlm(zuro_default_allocator(), &options);
    {
        // Alone, it has no challenge to answer.
        zuro_http_proxy_negotiator* alone = zuro_http_proxy_strategy_create_negotiator(ntlm, zuro_default_allocator());
        EXPECT_EQ(RunConnectStep(alone).error_code, ZURO_ERROR_HTTP_PROXY_STRATEGY_NTLM_CHALLENGE_TOKEN_MISSING);
        zuro_http_proxy_negotiator_release(alone);
    }
    zuro_http_proxy_strategy* credential =
        zuro_http_proxy_strategy_new_tunneling_ntlm_credential(zuro_default_allocator(), &options);
    // Order matters: the credential step provokes the challenge that the answering step needs.
    zuro_http_proxy_strategy* steps[] = {credential, ntlm};
    zuro_http_proxy_strategy* sequence = zuro_http_proxy_strategy_new_tunneling_sequence(zuro_default_allocator(), steps, 2);
    // The sequence holds its own references to the steps, so the test can give up its own before
    // creating the negotiator.
    zuro_http_proxy_strategy_release(credential);
    zuro_http_proxy_strategy_release(ntlm);
    ASSERT_NE(sequence, nullptr);
    zuro_http_proxy_negotiator* negotiator = zuro_http_proxy_strategy_create_negotiator(sequence, zuro_default_allocator());
    zuro_http_proxy_strategy_release(sequence);

    EXPECT_EQ(RunConnectStep(negotiator).authorization, "NTLM credential-token");
    AnswerConnect(negotiator, 407, "NTLM server-challenge");
    // The next step answers a challenge bound to this connection, so the directive keeps it open,
    // whereas a refused basic step asks for a new one.
    EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(negotiator), ZURO_HPNRD_CURRENT_CONNECTION);
    ConnectStepResult second = RunConnectStep(negotiator);
    EXPECT_TRUE(second.continued);
    // The source receives the whole header value, scheme included, and the strategy puts its own
    // "NTLM " in front of the answer. That is why the scheme appears twice.
    EXPECT_EQ(second.authorization, "NTLM answer-to:NTLM server-challenge");
    ASSERT_EQ(source.challenges_seen.size(), 1u);
    AnswerConnect(negotiator, 200);
    // A 200 ends the negotiation, although the sequence went through a 407 before.
    EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(negotiator), ZURO_HPNRD_STOP);
    zuro_http_proxy_negotiator_release(negotiator);
}

TEST(ProxyStrategyTest, ASequenceMovesToItsNextStrategyOnANewConnectionUntilNoneRemain) {
    FakeTokenSource failing;
    failing.token = nullptr;
    zuro_http_proxy_strategy_tunneling_negotiate_options negotiate{FakeTokenSource::Token, &failing};
    // A refused password, a token source that fails locally and a last password: the sequence must
    // get past both kinds of failure.
    zuro_http_proxy_strategy* steps[] = {
        NewBasic(ZURO_HTTP_PROXY_TYPE_TUNNEL, "first", "wrong"),
        zuro_http_proxy_strategy_new_tunneling_negotiate(zuro_default_allocator(), &negotiate),
        NewBasic(ZURO_HTTP_PROXY_TYPE_TUNNEL, "second", "right"),
    };
    zuro_http_proxy_strategy* sequence = zuro_http_proxy_strategy_new_tunneling_sequence(zuro_default_allocator(), steps, 3);
    for (zuro_http_proxy_strategy* step : steps) zuro_http_proxy_strategy_release(step);
    zuro_http_proxy_negotiator* negotiator = zuro_http_proxy_strategy_create_negotiator(sequence, zuro_default_allocator());
    zuro_http_proxy_strategy_release(sequence);

    EXPECT_EQ(RunConnectStep(negotiator).authorization, "Basic Zmlyc3Q6d3Jvbmc=");
    AnswerConnect(negotiator, 407);
    EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(negotiator), ZURO_HPNRD_NEW_CONNECTION);
    // A step that fails while strategies remain is worth another attempt.
    EXPECT_EQ(RunConnectStep(negotiator).error_code, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED_RETRYABLE);
    // No answer was fed in here. The failed transform by itself moves the sequence on, so the next
    // call already uses the third strategy.
    EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(negotiator), ZURO_HPNRD_NEW_CONNECTION);
    EXPECT_EQ(RunConnectStep(negotiator).authorization, "Basic c2Vjb25kOnJpZ2h0");
    AnswerConnect(negotiator, 407);
    EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(negotiator), ZURO_HPNRD_STOP);
    // With the steps used up, the error is the final one rather than the retryable one seen in the
    // middle of the sequence.
    EXPECT_EQ(RunConnectStep(negotiator).error_code, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED);
    zuro_http_proxy_negotiator_release(negotiator);
}

// Each refused constructor returns null and sets the invalid argument error, while the release
// functions and the directive query accept null.
TEST(ProxyStrategyTest, ConstructorsRefuseMissingOrMismatchedArguments) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_http_proxy_strategy* forward = zuro_http_proxy_strategy_new_forward_identity(allocator);
    zuro_http_proxy_strategy* tunnel = zuro_http_proxy_strategy_new_tunnel_identity(allocator);
    zuro_http_proxy_strategy* with_forward[] = {tunnel, forward};
    // The bad entry comes second in both arrays, so checking the first step alone would not catch
    // it.
    zuro_http_proxy_strategy* with_null[] = {tunnel, nullptr};
    zuro_http_proxy_strategy_tunneling_negotiate_options no_callback{nullptr, nullptr};
    struct Case {
        const char* name;
        // The makers capture nothing and therefore convert to function pointers; the shared arrays
        // and options are handed in as parameters.
        zuro_http_proxy_strategy* (*make)(zuro_http_proxy_strategy**, zuro_http_proxy_strategy**,
                                          zuro_http_proxy_strategy_tunneling_negotiate_options*);
    } cases[] = {
        {"basic of type 0", [](auto, auto, auto) { return NewBasic(ZURO_HTTP_PROXY_TYPE_AUTO, "u", "p"); }},
        {"basic of type 3", [](auto, auto, auto) { return NewBasic(3, "u", "p"); }},
        {"basic without options",
         [](auto, auto, auto) { return zuro_http_proxy_strategy_new_basic_auth(zuro_default_allocator(), nullptr); }},
        {"identity without allocator", [](auto, auto, auto) { return zuro_http_proxy_strategy_new_tunnel_identity(nullptr); }},
        {"negotiate without callback",
         [](auto, auto, zuro_http_proxy_strategy_tunneling_negotiate_options* options) {
             return zuro_http_proxy_strategy_new_tunneling_negotiate(zuro_default_allocator(), options);
         }},
        {"sequence with a forwarding step",
         [](zuro_http_proxy_strategy** steps, auto, auto) {
             return zuro_http_proxy_strategy_new_tunneling_sequence(zuro_default_allocator(), steps, 2);
         }},
        {"sequence with a missing step",
         [](auto, zuro_http_proxy_strategy** steps, auto) {
             return zuro_http_proxy_strategy_new_tunneling_sequence(zuro_default_allocator(), steps, 2);
         }},
    };
    for (const Case& c : cases) {
        // Clears the error left by the previous case, which would otherwise let a constructor pass
        // without setting its own.
        zuro_reset_error();
        EXPECT_EQ(c.make(with_forward, with_null, &no_callback), nullptr) << c.name;
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT) << c.name;
    }
    EXPECT_EQ(zuro_http_proxy_strategy_create_negotiator(tunnel, nullptr), nullptr);
    EXPECT_EQ(zuro_http_proxy_strategy_create_negotiator(nullptr, allocator), nullptr);
    zuro_http_proxy_strategy_release(nullptr);
    zuro_http_proxy_negotiator_release(nullptr);
    EXPECT_EQ(zuro_http_proxy_negotiator_get_retry_directive(nullptr), ZURO_HPNRD_STOP);
    // The refused sequences must have left these references alone, since the tunnel strategy was
    // used again above and both are released here.
    zuro_http_proxy_strategy_release(forward);
    zuro_http_proxy_strategy_release(tunnel);
}

}  // namespace
