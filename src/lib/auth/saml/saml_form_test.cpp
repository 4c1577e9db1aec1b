#include "src/lib/auth/saml/saml_form.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const AssertionField kOktaField{"SAMLResponse", "value"};

std::string AssertionOr(const std::string& page, const char* failure) {
    try {
        return ExtractAssertion(page, kOktaField);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Assertion not found in HTML response.");
        return failure;
    }
}

TEST(SamlForm, RequestBodiesAreFormEncoded) {
    EXPECT_EQ(CreateRequestBody({}), "");
    EXPECT_EQ(CreateRequestBody({{"user name", "a b&c"}}), "user+name=a+b%26c");
    EXPECT_EQ(CreateRequestBody({{"a", "100% sure"}, {"b", "x+y=z"}}), "a=100%25+sure&b=x%2By%3Dz");
}

TEST(SamlForm, AssertionIsTheFirstNonEmptyValueAfterTheMarkerOnItsLine) {
    const struct {
        const char* name;
        std::string page;
        const char* expected;
    } cases[] = {
        {"hidden input", R"(<input type="hidden" name="SAMLResponse" value="PHNhbWw+"/>)", "PHNhbWw+"},
        {"first of two values", R"(<i name="SAMLResponse" value="one"/><i value="two"/>)", "one"},
        {"an empty value is passed over", R"(<i name="SAMLResponse" value="" value="kept">)", "kept"},
        {"a value before the marker is not read", R"(<i value="early" name="SAMLResponse">)", "none"},
        {"the value must be on the marker's line", "<i name=\"SAMLResponse\"\n value=\"next-line\">", "none"},
        {"a later marker on another line counts",
         "<i name=\"SAMLResponse\">\n<i name=\"SAMLResponse\" value=\"second\">", "second"},
        {"the value itself may run over lines", "<i name=\"SAMLResponse\" value=\"PHN\nhbWw\">", "PHN\nhbWw"},
        {"no marker", R"(<input name="RelayState" value="x">)", "none"},
        {"no closing quote", R"(<i name="SAMLResponse" value="open)", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(AssertionOr(c.page, "none"), c.expected) << c.name;
}

TEST(SamlForm, MegabytePagesAreScannedWithoutRunningOutOfStack) {
    // A one-line page of 2 MiB whose assertion stands at the very end, after a megabyte of other text on the
    // marker's line: what a recursive matcher of "SAMLResponse.+?value=..." fails on.
    const std::string assertion(512 * 1024, 'Q');
    std::string page = "<html><form><input name=\"SAMLResponse\" " + std::string(1024 * 1024, 'x') +
                       " value=\"" + assertion + "\"/>";
    for (int i = 0; i < 2000; ++i) page += "<input type=\"hidden\" name=\"f" + std::to_string(i) + "\" value=\"v\"/>";
    page += "</form></html>";
    EXPECT_EQ(ExtractAssertion(page, kOktaField), assertion);

    const std::vector<std::string> tags = ExtractInputTags(page);
    ASSERT_EQ(tags.size(), 2001u);
    EXPECT_EQ(ExtractAttributeValue(tags[2000], "name"), "f1999");
    EXPECT_EQ(ExtractAttributeValue(tags[0], "value").size(), assertion.size());

    EXPECT_EQ(AssertionOr(std::string(1024 * 1024, '<') + "SAMLResponse" + std::string(1024 * 1024, ' '), "none"),
              std::string("none"));
}

TEST(SamlForm, InputTagsInDocumentOrder) {
    const std::string page = "<form><input type=\"hidden\" name=\"a\" value=\"1\"/>\n<INPUT name=\"b\">"
                             "<input name=\"c\"\n value=\"3\"><input name=\"unclosed\"";
    const std::vector<std::string> tags = ExtractInputTags(page);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], "<input type=\"hidden\" name=\"a\" value=\"1\"/>");
    EXPECT_EQ(tags[1], "<input name=\"c\"\n value=\"3\">");
    EXPECT_TRUE(ExtractInputTags("<p>no form</p>").empty());
}

TEST(SamlForm, AttributeNamesAreMatchedWhole) {
    const struct {
        const char* tag;
        const char* name;
        const char* expected;
    } cases[] = {
        {R"(<input username="u" name="n">)", "name", "n"},
        {R"(<input data-name="d">)", "name", ""},
        {R"(<input name = "spaced" >)", "name", "spaced"},
        {R"(<input value="">)", "value", ""},
        {R"(<input type="text">)", "value", ""},
        {R"(<input value='single'>)", "value", ""},
        {R"(<input value=bare>)", "value", ""},
        {"<input name=\"broken\nline\" name=\"later\">", "name", "later"},
        {R"(<input name="a"/>)", "name", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractAttributeValue(c.tag, c.name), c.expected) << c.tag;
}

}  // namespace

namespace {

// The answer to a posted sign-in form: the assertion, or the failure's SQLSTATE and text.
std::string AnswerAfterSignIn(const std::string& page) {
    try {
        return ExtractAssertionAfterSignIn(page, kOktaField);
    } catch (const SqlException& error) {
        return error.GetSqlState() + " " + error.what();
    }
}

TEST(SamlForm, ASignInFormThatComesBackIsARefusalAndAnyOtherPageWithoutAnAssertionIsNot) {
    constexpr const char* kRefused =
        "28000 Could not authenticate the user: the identity provider refused the sign-in. Check UID and PWD.";
    const struct {
        const char* name;
        std::string page;
        std::string expected;
    } cases[] = {
        {"the assertion", R"(<input type="hidden" name="SAMLResponse" value="PHNhbWw+"/>)", "PHNhbWw+"},
        {"the form again", R"(<div>Incorrect user ID or password.</div><input name="Password" type="password"/>)",
         kRefused},
        {"a password field in capitals", R"(<input type="PASSWORD" name="pf.pass"/>)", kRefused},
        {"an assertion beside a password field",
         R"(<input type="password"/><input name="SAMLResponse" value="kept"/>)", "kept"},
        {"a page of another kind", "<html><body>moved</body></html>", "HY000 Assertion not found in HTML response."},
        {"a form without a password field", R"(<input type="text" name="user"/>)",
         "HY000 Assertion not found in HTML response."},
    };
    for (const auto& c : cases) EXPECT_EQ(AnswerAfterSignIn(c.page), c.expected) << c.name;
}

}  // namespace
