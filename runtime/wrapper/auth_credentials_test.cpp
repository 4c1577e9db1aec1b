/*
 * Checks how credentials records are made and what their getters give back, for key, bearer-token
 * and key-pair credentials. A refused construction shows up as an object without a record, or as a
 * null pointer from the factories, with the reason in the runtime's last error, so the tests reset
 * that error before they provoke a refusal. The key-pair tests compare private scalars to show
 * what the derivation depends on. The last test reads the process-wide secret registry, so its
 * secret texts are ones that the other tests do not use.
 */
#include "runtime/wrapper/auth_credentials.h"

#include "runtime/cal/ecc.h"
#include "runtime/common/error.h"
#include "runtime/common/secret_registry.h"
#include "runtime/testing/trace_capture.h"
#include "runtime/wrapper/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Zuro::Crt::Auth;

// A key pair made from a private scalar holds that scalar; its public coordinates are left to be derived.
std::string PrivateKey(const zuro_ecc_key_pair* keyPair) {
    // The scalar is raw bytes and may contain zeros, so the string is built from pointer and
    // length instead of as a C string.
    return std::string(reinterpret_cast<const char*>(keyPair->priv_d.buffer), keyPair->priv_d.len);
}

TEST(RuntimeCredentials, KeyMaterialWithoutAnIdOrASecretHoldsNothing) {
    const struct {
        const char* accessKeyId;
        const char* secret;
    } cases[] = {{"", "secret"}, {"AKID", ""}, {"", ""}};
    for (const auto& c : cases) {
        // Without the reset, the error raised in one round would still be there in the next, and
        // the check below would pass even if that construction raised nothing.
        zuro_reset_error();
        const Credentials credentials(c.accessKeyId, c.secret, "token", 1234);
        EXPECT_EQ(Zuro::Crt::LastError(), ZURO_ERROR_INVALID_ARGUMENT) << c.accessKeyId << "/" << c.secret;
        EXPECT_FALSE(credentials.HasRecord());
        EXPECT_TRUE(credentials.GetAccessKeyId().empty());
        EXPECT_TRUE(credentials.GetSecretAccessKey().empty());
        EXPECT_TRUE(credentials.GetSessionToken().empty());
        // The constructor was given 1234, so a zero here shows that a refused construction drops
        // the expiry along with the texts.
        EXPECT_EQ(credentials.GetExpirationTimepointInSeconds(), 0U);
    }
    // A zero-length id that still points somewhere is no id either.
    const std::string id = "AKID";
    EXPECT_FALSE(Credentials(std::string_view(id.data(), 0), "secret", "", 1).HasRecord());

    // An empty session token is allowed, unlike an empty id or secret: the record exists and the
    // token reads back as empty.
    const Credentials keys("AKID", "secret", "", 1234, "123456789012");
    ASSERT_TRUE(keys.HasRecord());
    EXPECT_EQ(keys.GetKind(), CredentialsKind::Keys);
    EXPECT_TRUE(keys.GetSessionToken().empty());
    EXPECT_EQ(keys.GetAccountId(), "123456789012");
    EXPECT_EQ(keys.GetExpirationTimepointInSeconds(), 1234U);
}

TEST(RuntimeCredentials, TokenCredentialsHoldOnlyTheirToken) {
    const auto token = Credentials::FromToken("bearer-token", 99);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->GetKind(), CredentialsKind::Token);
    EXPECT_EQ(token->GetToken(), "bearer-token");
    EXPECT_EQ(token->GetExpirationTimepointInSeconds(), 99U);
    EXPECT_TRUE(token->GetAccessKeyId().empty() && token->GetSecretAccessKey().empty());
    // Having no access key id is not enough to count as anonymous, since a bearer token is still
    // an identity.
    EXPECT_FALSE(token->IsAnonymous());

    zuro_reset_error();
    EXPECT_FALSE(Credentials::FromToken("", 99));
    EXPECT_EQ(Zuro::Crt::LastError(), ZURO_ERROR_INVALID_ARGUMENT);
}

TEST(RuntimeCredentials, KeyPairCredentialsCarryTheSourcesIdTokenAndExpiryAndADerivedKey) {
    const auto keys = std::make_shared<Credentials>("AKIDZUROKEY", "secret", "session-token", 4321);
    const auto pair = Credentials::NewEccFromCredentials(*keys);
    ASSERT_TRUE(pair);
    // A count of one means that the derived credentials took what they need out of the source and
    // hold no reference to it.
    EXPECT_EQ(keys.use_count(), 1) << "the source keeps only its own owners";
    EXPECT_EQ(pair->GetKind(), CredentialsKind::KeyPair);
    EXPECT_EQ(pair->GetAccessKeyId(), "AKIDZUROKEY");
    EXPECT_EQ(pair->GetSessionToken(), "session-token");
    EXPECT_TRUE(pair->GetSecretAccessKey().empty());
    EXPECT_EQ(pair->GetExpirationTimepointInSeconds(), 4321U);
    // This has to be an ASSERT, because PrivateKey dereferences the pointer further down.
    ASSERT_NE(pair->GetEccKeyPair(), nullptr);
    EXPECT_EQ(keys->GetEccKeyPair(), nullptr);

    // The same id and secret give the same key; another id gives another; key-pair credentials share theirs.
    const auto again = Credentials::NewEccFromCredentials(Credentials("AKIDZUROKEY", "secret", "", 0));
    const auto other = Credentials::NewEccFromCredentials(Credentials("AKIDOTHER", "secret", "", 0));
    ASSERT_TRUE(again && other);
    // A private scalar for a 256-bit curve takes 32 bytes. The size check also keeps the
    // comparisons below from passing on two empty strings.
    EXPECT_EQ(PrivateKey(pair->GetEccKeyPair()).size(), 32U);
    // The second source had an empty session token and an expiry of 0, against "session-token" and
    // 4321 in the first, so equal scalars show that neither value enters the derivation.
    EXPECT_EQ(PrivateKey(again->GetEccKeyPair()), PrivateKey(pair->GetEccKeyPair()));
    EXPECT_NE(PrivateKey(other->GetEccKeyPair()), PrivateKey(pair->GetEccKeyPair()));
    const auto shared = Credentials::NewEccFromCredentials(*pair);
    ASSERT_TRUE(shared);
    // The pointers are compared, not the key bytes: credentials that already hold a key pair pass
    // on that same object and derive nothing.
    EXPECT_EQ(shared->GetEccKeyPair(), pair->GetEccKeyPair());
    EXPECT_EQ(shared->GetSessionToken(), "session-token");
}

TEST(RuntimeCredentials, CredentialsWithoutAnAccessKeyIdGiveNoKeyPair) {
    // Three different ways to lack an access key id: a record holding just a token, anonymous
    // credentials, and default-constructed credentials.
    const std::shared_ptr<Credentials> sources[] = {Credentials::FromToken("bearer-token", 0), Credentials::Anonymous(),
                                                    std::make_shared<Credentials>()};
    for (const auto& source : sources) {
        // A new capture for each source ensures that the message found below was logged by this
        // round's call.
        runtime_testing::TraceCapture trace;
        zuro_reset_error();
        EXPECT_FALSE(Credentials::NewEccFromCredentials(*source));
        EXPECT_EQ(Zuro::Crt::LastError(), ZURO_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(trace.Text().find("Provided credentials do not have a valid access_key_id or ecc_key"),
                  std::string::npos)
            << trace.Text();
    }
}

// The values live in the process's secret registry, for the sinks to mask.
std::vector<std::string> LiveSecrets() {
    std::vector<std::string> live;
    zuro_secrets_visit(
        [](const zuro_secret_view* values, size_t count, void* context) {
            // A lambda passed as a plain function pointer cannot capture, so the vector to fill
            // arrives through the context argument.
            auto& out = *static_cast<std::vector<std::string>*>(context);
            // The bytes are copied out so that the caller can compare them after the visit has
            // ended.
            for (size_t i = 0; i < count; ++i) out.emplace_back(values[i].bytes, values[i].length);
            return 1;
        },
        &live);
    return live;
}

// Takes a new snapshot on each call and matches whole values, so a text registered merely as part
// of a longer one does not count as live.
bool IsLive(const std::string& value) {
    const std::vector<std::string> live = LiveSecrets();
    return std::find(live.begin(), live.end(), value) != live.end();
}

// Whichever source made a record (keys, a bearer token, the key-pair form of keys), its secret texts are live
// secrets while the record exists, and no longer: a refusal quoting them in any form is masked while a source
// or a cache keeps the record. The key id is no secret.
TEST(RuntimeCredentials, SecretTextsAreLiveWhileTheRecordExists) {
    {
        // The secret and the token contain characters such as '/', '+', '&' and '<', which change
        // when a text is URL-encoded or XML-escaped.
        const auto keys = std::make_shared<Credentials>("AKIDRUNTIMEHELD", "rt-held-secret/+=9", "rt-held-token&'<9",
                                                        UINT64_MAX);
        const auto token = Credentials::FromToken("rt-held-bearer-token-9", UINT64_MAX);
        const auto keyPair = Credentials::NewEccFromCredentials(*keys);
        ASSERT_TRUE(keys->HasRecord() && token && keyPair);
        for (const char* held : {"rt-held-secret/+=9", "rt-held-token&'<9", "rt-held-bearer-token-9"}) {
            EXPECT_TRUE(IsLive(held)) << held;
        }
        EXPECT_FALSE(IsLive("AKIDRUNTIMEHELD"));
    }
    // The three owners went out of scope with the block above. The key-pair credentials carry the
    // same session token as their source, so that token may disappear only after both records are
    // gone.
    for (const char* released : {"rt-held-secret/+=9", "rt-held-token&'<9", "rt-held-bearer-token-9"}) {
        EXPECT_FALSE(IsLive(released)) << released;
    }
}

}  // namespace
