/*
 * Checks the SAML sign-in from the XML to the issued credentials, with loopback HTTP peers giving
 * canned answers in place of Tokara and Lochmere. The first two tests run only the reading of
 * roles from a document. The others use the SamlSignIn fixture, which feeds a fixed response
 * through GetZUROCredentials and then looks at the credentials, at the error text or at the
 * requests the peers recorded. Tests change the shared settings step by step, so the order of the
 * statements within a test matters.
 */
#include "src/lib/auth/saml/saml_credentials_provider.h"

#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/secrets/live_secrets.h"
#include "sdk/core/utils/xml/xml_serializer.h"
#include "src/lib/auth/base/testing/credentials_answers.h"
#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"
#include "src/lib/auth/saml/saml_response.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two roles and one identity provider, so that a test can tell which role was taken. Where the
// order matters, B stands before A in the document.
constexpr const char* kSamlRoleA = "qrid:zuro:wardix::123456789012:role/Analyst";
constexpr const char* kSamlRoleB = "qrid:zuro:wardix::123456789012:role/Admin";
constexpr const char* kSamlIdp = "qrid:zuro:wardix::123456789012:saml-provider/Corp";

// An empty prefix gives the same elements without a namespace prefix, to show that both spellings
// are read. Values go in without XML escaping, so they must not hold "<" or "&".
std::string SamlRoleAttribute(const std::vector<std::string>& values, const std::string& prefix = "saml2:") {
    std::string xml = "<" + prefix + "Attribute Name=\"" + kSamlRoleAttributeName + "\">";
    for (const std::string& value : values)
        xml += "<" + prefix + "AttributeValue>" + value + "</" + prefix + "AttributeValue>";
    return xml + "</" + prefix + "Attribute>";
}

// Declares the samlp and saml2 prefixes and inserts the attributes as raw XML, so a test can pass
// several attributes, other elements or deep nesting.
std::string SamlDocument(const std::string& attributes) {
    return "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\"><saml2:Assertion "
           "xmlns:saml2=\"urn:oasis:names:tc:SAML:2.0:assertion\"><saml2:AttributeStatement>" +
           attributes + "</saml2:AttributeStatement></saml2:Assertion></samlp:Response>";
}

// Makes the same two calls with the same arguments as GetZUROCredentialsWithSaml, without Base64,
// size limit or service. The parse result is not checked, so the document has to be well formed.
std::vector<SamlRole> SamlRolesOf(const std::string& document) {
    const auto parsed = Zuro::Utils::Xml::XmlDocument::CreateFromXmlString(document);
    std::vector<std::string> values;
    GetXmlAttributeValues(parsed.GetRootElement(), "Attribute", "Name", kSamlRoleAttributeName, values, true, 0);
    return MapRolesToPrincipals(values);
}

TEST(SamlResponse, EveryRoleAttributeIsReadInDocumentOrder) {
    // The value looks like a role and provider pair but sits under another attribute name: the
    // name decides what is read, not the look of the value.
    const std::string other =
        "<Attribute Name=\"https://zuro.com/SAML/Attributes/RoleSessionName\"><V>"
        "qrid:x:role/NotARole," +
        std::string(kSamlIdp) + "</V></Attribute>";
    const std::string document = SamlDocument(
        // A matching attribute without children first: the attributes after it are read all the same.
        "<saml2:Attribute Name=\"" + std::string(kSamlRoleAttributeName) + "\"/>" + other +
        SamlRoleAttribute({std::string(kSamlIdp) + "," + kSamlRoleB}) +
        SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp, "three,pieces,here", "no-comma",
                           std::string(kSamlRoleB) + ",," + kSamlIdp + "-2"},
                          ""));

    const std::vector<SamlRole> roles = SamlRolesOf(document);

    // Five values are read and two roles come out. "three,pieces,here" and "no-comma" make no
    // pair, while the empty piece in "B,,provider-2" does not count, so that value still is one.
    // Role and provider may come in either order. B keeps the first place from its first mention
    // even though its later mention replaces the principal.
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles[0].role, kSamlRoleB);
    EXPECT_EQ(roles[0].principal, std::string(kSamlIdp) + "-2");  // named again later: the later principal
    EXPECT_EQ(roles[1].role, kSamlRoleA);
    EXPECT_EQ(roles[1].principal, kSamlIdp);
}

TEST(SamlResponse, NestingDepthIsBounded) {
    // The XML parser itself stops at 100 levels, so the walk's own bound is seen from a walk that starts deep.
    const auto parsed = Zuro::Utils::Xml::XmlDocument::CreateFromXmlString(
        "<root><e><e>" + SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp}) + "</e></e></root>");
    ASSERT_TRUE(parsed.WasParseSuccessful());
    // Each call starts with an empty list, so the result counts the values of that walk alone.
    const auto walk = [&](int starting_depth) {
        std::vector<std::string> values;
        GetXmlAttributeValues(parsed.GetRootElement(), "Attribute", "Name", kSamlRoleAttributeName, values, true,
                              starting_depth);
        return values.size();
    };
    // The values lie four levels below the root: depth 100 is the deepest the walk accepts.
    EXPECT_EQ(walk(96), 1u);
    // Starting at 97, the two e elements are at 98 and 99, the Attribute at 100 and the
    // AttributeValue at 101, one level too deep. The exception is caught by hand so that its text
    // can be compared.
    try {
        walk(97);
        FAIL() << "no depth limit";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SAML response XML structure exceeds maximum allowed depth");
    }
}

// A provider whose identity provider hands over a fixed response.
class FixedSamlProvider : public SamlCredentialsProvider {
public:
    // The response has to be Base64 text already, since the base class decodes it; an empty string
    // plays an identity provider that returned nothing.
    FixedSamlProvider(const ConnectionSettings& settings, std::string response)
        : SamlCredentialsProvider(settings), response_(std::move(response)) {}
    std::string GetSamlAssertion() override { return response_; }
    void ValidateConnectionParameters() override {}

private:
    std::string response_;
};

// The expiry lies far ahead, so the credentials still count as fresh when a test asks for them a
// second time.
constexpr const char* kSamlIssued =
    "<AssumeRoleWithSAMLResponse><AssumeRoleWithSAMLResult><Credentials><AccessKeyId>SKIDSAML</AccessKeyId>"
    "<SecretAccessKey>secret</SecretAccessKey><SessionToken>token</SessionToken>"
    "<Expiration>2099-01-01T00:00:00Z</Expiration></Credentials></AssumeRoleWithSAMLResult>"
    "</AssumeRoleWithSAMLResponse>";

class SamlSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.Set("ZuroRegion", "us-east-1");
        // Sends the exchange to the loopback peer instead of the real service.
        settings_.Set("TokaraEndpointOverride", token_service_.Url());
    }

    // The form fields of the one request that reached the token service.
    Zuro::Utils::Json::JsonValue TokenServiceForm() const {
        // Kept in a named variable because list is only a view into it and would dangle if the
        // value were a temporary.
        const Zuro::Utils::Json::JsonValue requests(token_service_.Requests());
        Zuro::Utils::Json::JsonValue form;
        const auto list = requests.View().AsArray();
        // Any other count fails the test and gives back an empty form, so list[0] is never read
        // from an empty array.
        if (list.GetLength() != 1) {
            ADD_FAILURE() << "requests: " << list.GetLength();
            return form;
        }
        // Values are not percent-decoded, which is why the tests compare with text such as
        // "qrid%3Azuro".
        for (const std::string& pair : Split(list[0].GetString("body"))) {
            const std::size_t equals = pair.find('=');
            form.WithString(pair.substr(0, equals), pair.substr(equals + 1));
        }
        return form;
    }

    // "a=1&b=2" gives "a=1" and "b=2"; an empty body gives one empty string.
    static std::vector<std::string> Split(const std::string& body) {
        std::vector<std::string> pairs;
        std::size_t start = 0;
        // The loop has no condition of its own: the last piece is added first and the break
        // follows. For that piece end is npos, and substr cuts the oversized length down to what
        // is left.
        for (std::size_t end = body.find('&');; end = body.find('&', start)) {
            pairs.push_back(body.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return pairs;
    }

    // Condenses one sign-in to a string: the error's text, or "signed in". Each call builds a new
    // provider, so settings changed between two calls take effect and no credentials cached by an
    // earlier call can hide an exchange.
    std::string Failure(const std::string& document) {
        FixedSamlProvider provider(settings_, document.empty() ? "" : Base64EncodeString(document));
        try {
            provider.GetZUROCredentials();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "signed in";
    }

    // Declared first, so the SDK is initialised before the other members are built and shut down
    // after they are gone.
    ZuroSdkInitializer sdk_;
    ConnectionSettings settings_;
    // The XML is placed into a JSON string as it is, which works because kSamlIssued holds no
    // double quote or backslash.
    LoopbackHttpPeer token_service_{std::string(R"([{"status": 200, "body": ")") + kSamlIssued + "\"}]"};
};

TEST_F(SamlSignIn, TheFirstGrantedRoleIsAssumedUnsignedWithTheResponseAsSent) {
    settings_.Set("duration", "3600");
    // B is named first, so Admin in the form below shows that the first role was taken.
    const std::string response = Base64EncodeString(SamlDocument(
        SamlRoleAttribute({std::string(kSamlRoleB) + "," + kSamlIdp, std::string(kSamlRoleA) + "," + kSamlIdp})));
    FixedSamlProvider provider(settings_, response);

    const Zuro::Auth::ZUROCredentials credentials = provider.GetZUROCredentials();

    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "SKIDSAML");
    EXPECT_EQ(credentials.GetSessionToken(), "token");
    const Zuro::Utils::Json::JsonValue form = TokenServiceForm();
    const Zuro::Utils::Json::JsonView fields = form.View();
    EXPECT_EQ(fields.GetString("Action"), "AssumeRoleWithSAML");
    EXPECT_EQ(fields.GetString("RoleQrid"), "qrid%3Azuro%3Awardix%3A%3A123456789012%3Arole%2FAdmin");
    EXPECT_EQ(fields.GetString("PrincipalQrid"), "qrid%3Azuro%3Awardix%3A%3A123456789012%3Asaml-provider%2FCorp");
    EXPECT_EQ(fields.GetString("DurationSeconds"), "3600");
    // Only its presence is checked, as the value is percent-encoded here; the Lochmere test
    // compares the whole text, which its JSON body carries unencoded.
    EXPECT_FALSE(fields.GetString("SAMLAssertion").empty());
    const Zuro::Utils::Json::JsonValue requests(token_service_.Requests());
    EXPECT_FALSE(requests.View().AsArray()[0].GetObject("headers").ValueExists("authorization"));

    // Cached until they near their expiry: no second exchange.
    provider.GetZUROCredentials();
    EXPECT_EQ(Zuro::Utils::Json::JsonValue(token_service_.Requests()).View().AsArray().GetLength(), 1u);
}

TEST_F(SamlSignIn, PreferredRoleAndDurationsThatAreNotSent) {
    // A is the second role in the document, so Analyst in the form can only come from the setting.
    // Its value also names the provider before the role.
    settings_.Set("preferred_role", kSamlRoleA);
    // A number that is not above 0 leaves DurationSeconds out of the request instead of sending
    // it.
    settings_.Set("duration", "-5");
    FixedSamlProvider provider(
        settings_, Base64EncodeString(SamlDocument(SamlRoleAttribute(
                       {std::string(kSamlRoleB) + "," + kSamlIdp, std::string(kSamlIdp) + "," + kSamlRoleA}))));
    provider.GetZUROCredentials();
    const Zuro::Utils::Json::JsonValue form = TokenServiceForm();
    EXPECT_EQ(form.View().GetString("RoleQrid"), "qrid%3Azuro%3Awardix%3A%3A123456789012%3Arole%2FAnalyst");
    EXPECT_FALSE(form.View().ValueExists("DurationSeconds"));
}

TEST_F(SamlSignIn, AResponseOfExactlyOneMebibyteIsRead) {
    std::string document = SamlDocument(SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp}));
    // The comment marks "<!--" and "-->" take 4 and 3 bytes, hence the 7; the filler makes up the
    // rest to 1048576.
    const std::string padding = "<!--" + std::string(1048576 - document.size() - 7, 'p') + "-->";
    // Goes in just before the root's closing tag, so the document stays well formed and the role
    // attribute is untouched.
    document.insert(document.size() - std::string("</samlp:Response>").size(), padding);
    ASSERT_EQ(document.size(), 1048576u);
    // The added space in the second call makes 1048577 bytes and is harmless after the root
    // element, so size alone can be the reason for the refusal.
    EXPECT_EQ(Failure(document), "signed in");
    EXPECT_EQ(Failure(document + " "), "SAML response exceeds maximum allowed size");
}

// A response over the size is refused before it is held: holding makes every line of the process masked
// against it, at a cost that grows with its length.
TEST_F(SamlSignIn, AResponseOverTheSizeIsNeverHeld) {
    // The text is no XML either, but the size check comes before the parser and is what refuses
    // it.
    FixedSamlProvider provider(settings_, Base64EncodeString(std::string(1048577, 'p')));
    EXPECT_THROW(provider.GetZUROCredentials(), std::runtime_error);
    EXPECT_FALSE(Zuro::Utils::Secrets::AnyLive()) << "the refused response is live";
}

TEST_F(SamlSignIn, FailuresNameWhatWasWrong) {
    const std::string granted = SamlDocument(SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp}));
    EXPECT_EQ(Failure(""), "Received empty SAML response");
    EXPECT_EQ(Failure(SamlDocument(SamlRoleAttribute({"no-comma"}))), "No role found in SAML assertion");
    // The message comes from the XML parser, so the test asks only that the sign-in fails and does
    // not fix the wording.
    EXPECT_NE(Failure("<unclosed>"), "signed in");
    std::string deep = SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp});
    // 120 extra levels go beyond the 100 that both the parser and the role walk allow; either may
    // be the one that refuses.
    for (int i = 0; i < 120; ++i) deep = "<e>" + deep + "</e>";
    EXPECT_NE(Failure(SamlDocument(deep)), "signed in");

    // The document grants only A, so asking for B has to fail and must not fall back to the first
    // role.
    settings_.Set("preferred_role", kSamlRoleB);
    EXPECT_EQ(Failure(granted), std::string("Preferred role not found in the SAML assertion:") + kSamlRoleB);
    // Put back so that the cases below get past the choice of role and reach the service.
    settings_.Set("preferred_role", "");

    const LoopbackHttpPeer refusing(
        R"([{"status": 400, "body": "<ErrorResponse><Error><Type>Sender</Type><Code>InvalidIdentityToken</Code>)"
        R"(<Message>bad assertion</Message></Error></ErrorResponse>"}])");
    // Failure builds its provider from the settings at the time of the call, so the next sign-in
    // goes to this peer. The expected text joins the step, the service's code, its message and the
    // HTTP status.
    settings_.Set("TokaraEndpointOverride", refusing.Url());
    EXPECT_EQ(Failure(granted),
              "Failed to assume role with Tokara: InvalidIdentityToken: bad assertion (HTTP response code: 400)");

    // The service's XML text is read as it was meant: its references are no part of what it said.
    const LoopbackHttpPeer quoting(
        R"([{"status": 400, "body": "<ErrorResponse><Error><Type>Sender</Type><Code>InvalidIdentityToken</Code>)"
        R"(<Message>typed p*~&apos;!()&#233;+%&amp;=;w &lt;b&gt;</Message></Error></ErrorResponse>"}])");
    // In the expected text &apos; has become a quote mark, &#233; the two UTF-8 bytes C3 A9, &amp;
    // a plain ampersand, and &lt;b&gt; reads <b>.
    settings_.Set("TokaraEndpointOverride", quoting.Url());
    EXPECT_EQ(Failure(granted), "Failed to assume role with Tokara: InvalidIdentityToken: typed p*~'!()\xC3\xA9+%&=;w "
                                "<b> (HTTP response code: 400)");
}

TEST_F(SamlSignIn, WithLochmereTheRoleIsAssumedUnsignedAtTheLakePermissionService) {
    // Two answers, used in order: the first sign-in gets the keys, the Failure call at the end
    // gets the 403.
    const LoopbackHttpPeer lake(
        R"([{"status": 200, "headers": {"content-type": "application/json"}, "body": "{\"AccessKeyId\": )"
        R"(\"SKIDLAKE\", \"SecretAccessKey\": \"lake-secret\", \"SessionToken\": \"lake-token\", )"
        R"(\"Expiration\": 4070908800}"},)"
        R"( {"status": 403, "headers": {"content-type": "application/json", "x-vlrn-errortype": )"
        R"("AccessDeniedException"}, "body": "{\"message\": \"not for you\"}"}])");
    settings_.Set("LochmereEnabled", "1");
    settings_.Set("LochmereEndpointOverride", lake.Url());
    settings_.Set("duration", "1800");
    const std::string response =
        Base64EncodeString(SamlDocument(SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp})));
    // Wrapped in lines, as a tool may print it: the line breaks are no part of the assertion sent.
    FixedSamlProvider provider(settings_, response.substr(0, 40) + "\r\n" + response.substr(40) + "\n");

    const Zuro::Auth::ZUROCredentials credentials = provider.GetZUROCredentials();

    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "SKIDLAKE");
    EXPECT_EQ(credentials.GetSessionToken(), "lake-token");
    // This service gives the expiry as a number of seconds since 1970; 4070908800 is the start of
    // 2099 in UTC.
    EXPECT_EQ(credentials.GetExpiration().Seconds(), 4070908800);
    const Zuro::Utils::Json::JsonValue requests(lake.Requests());
    ASSERT_EQ(requests.View().AsArray().GetLength(), 1u);
    const Zuro::Utils::Json::JsonView call = requests.View().AsArray()[0];
    EXPECT_EQ(call.GetString("path"), "/AssumeDecoratedRoleWithSAML");
    EXPECT_FALSE(call.GetObject("headers").ValueExists("authorization"));
    const Zuro::Utils::Json::JsonValue body(call.GetString("body"));
    // Compared with the unwrapped text: the provider was given line breaks after 40 characters and
    // at the end, and neither may reach the service.
    EXPECT_EQ(body.View().GetString("SAMLAssertion"), response);
    EXPECT_EQ(body.View().GetString("RoleQrid"), kSamlRoleA);
    EXPECT_EQ(body.View().GetString("PrincipalQrid"), kSamlIdp);
    EXPECT_EQ(body.View().GetInteger("DurationSeconds"), 1800);
    // Tokara's peer was running the whole time and got nothing, which shows that LochmereEnabled
    // replaces that exchange and does not add to it.
    EXPECT_EQ(Zuro::Utils::Json::JsonValue(token_service_.Requests()).View().AsArray().GetLength(), 0u);

    // A refusal names the service's error; the token service is never asked instead.
    EXPECT_EQ(Failure(SamlDocument(SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp}))),
              "Failed to assume decorated role with Lochmere: AccessDeniedException: not for you (HTTP response code: "
              "403)");
    EXPECT_EQ(Zuro::Utils::Json::JsonValue(token_service_.Requests()).View().AsArray().GetLength(), 0u);
}

// An answer that names no usable key fails the sign-in with what it lacked, at either service, instead of
// handing the connection keys that sign nothing.
TEST_F(SamlSignIn, AnAnswerWithoutAUsableKeyFailsTheSignIn) {
    const std::string granted = SamlDocument(SamlRoleAttribute({std::string(kSamlRoleA) + "," + kSamlIdp}));
    // The result lands inside a JSON string, so it has to be escaped for JSON already.
    const auto token_service_answer = [](const std::string& result) {
        return std::string(R"([{"status": 200, "body": "<AssumeRoleWithSAMLResponse><AssumeRoleWithSAMLResult>)") +
               result + R"(</AssumeRoleWithSAMLResult></AssumeRoleWithSAMLResponse>"}])";
    };
    // SessionToken follows directly, so the members passed in have to end with a comma; their
    // quotes are escaped because the body is itself a JSON string.
    const auto lake_answer = [](const std::string& members) {
        return std::string(R"([{"status": 200, "headers": {"content-type": "application/json"}, "body": "{)") +
               members + R"(\"SessionToken\": \"lake-token\", \"Expiration\": 4070908800}"}])";
    };
    // The first case is the control: a complete answer in the same shape signs in, so the others
    // fail because of the key part they lack.
    const struct {
        const char* name;
        std::string answers;
        std::string outcome;
    } cases[] = {
        {"lake: keys", lake_answer(R"(\"AccessKeyId\": \"SKIDLAKE\", \"SecretAccessKey\": \"s\", )"),
         "signed in"},
        {"lake: no access key id", lake_answer(R"(\"SecretAccessKey\": \"s\", )"),
         "Failed to assume decorated role with Lochmere: the answer carried no AccessKeyId"},
        {"lake: an empty secret",
         lake_answer(R"(\"AccessKeyId\": \"SKIDLAKE\", \"SecretAccessKey\": \"\", )"),
         "Failed to assume decorated role with Lochmere: the answer carried no SecretAccessKey"},
    };
    for (const auto& c : cases) {
        // A new peer for each case, alive until the sign-in has ended. Its address differs each
        // time, so the override is set again in each round.
        const LoopbackHttpPeer service(c.answers);
        settings_.Set("LochmereEnabled", "1");
        settings_.Set("LochmereEndpointOverride", service.Url());
        EXPECT_EQ(Failure(granted), c.outcome) << c.name;
    }
    // Without this the cases below would still go to Lochmere, at a peer that no longer exists.
    settings_.Set("LochmereEnabled", "0");
    // Runs the shared set of credential answers against Tokara; the expected text is built from
    // what each answer lacks, and its name is printed when a case fails.
    for (const CredentialsAnswer& answer : CredentialsAnswers()) {
        const LoopbackHttpPeer service(token_service_answer(answer.credentials));
        settings_.Set("TokaraEndpointOverride", service.Url());
        EXPECT_EQ(Failure(granted), ExpectedOutcome("Failed to assume role with Tokara", answer.lacks)) << answer.name;
    }
}

}  // namespace
