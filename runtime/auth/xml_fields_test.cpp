// The fields of token-service answers read as any XML reader reads them: well-formed answers written in the
// ways XML allows give the same texts as the plain answer.
#include "runtime/auth/xml_fields.h"

#include "runtime/common/allocator.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Crt::Auth::ReadXmlFields;

// Paths start at the root element. The test reads them by position: index 0 is the access key id
// and index 1 the session token.
const std::vector<std::string> kFields = {
    "AssumeRoleResponse/AssumeRoleResult/Credentials/AccessKeyId",
    "AssumeRoleResponse/AssumeRoleResult/Credentials/SessionToken",
};

// The argument lands directly under AssumeRoleResult, so it must bring its own Credentials element
// for the paths in kFields to match. The root's xmlns attribute takes no part in those paths.
std::string CredentialsAnswer(const std::string& credentials) {
    return "<AssumeRoleResponse xmlns=\"https://tokara.zuro.example/doc/2011-06-15/\"><AssumeRoleResult>" +
           credentials + "</AssumeRoleResult></AssumeRoleResponse>";
}

TEST(XmlFields, WellFormedAnswersReadAsAnyXmlReaderReadsThem) {
    // Most rows vary the markup around the plain answer's values; the line end and reference rows
    // vary the texts too. In "t\r\r\nok" the first CR stands alone and the second pairs with the
    // LF, giving "t\n\nok". Inside the CDATA section "&amp;" stays as written while its CR and LF
    // still become one LF, and the comment after "k" adds nothing.
    const struct {
        const char* what;
        std::string document;
        const char* accessKeyId;
        const char* sessionToken;
    } cases[] = {
        {"plain", CredentialsAnswer("<Credentials><AccessKeyId>AKID</AccessKeyId><SessionToken>tok</SessionToken></Credentials>"),
         "AKID", "tok"},
        {"line feed, tab and carriage return inside start tags",
         CredentialsAnswer("<Credentials\n><AccessKeyId\t>AKID</AccessKeyId><SessionToken\r\n>tok</SessionToken></Credentials>"),
         "AKID", "tok"},
        {"white space before the end of closing tags",
         CredentialsAnswer("<Credentials><AccessKeyId>AKID</AccessKeyId ><SessionToken>tok</SessionToken\n></Credentials >"),
         "AKID", "tok"},
        {"\"/>\" and \">\" inside quoted attribute values",
         CredentialsAnswer("<Credentials note=\"a/>b\" other='c>'><AccessKeyId x=\"/>\">AKID</AccessKeyId>"
                "<SessionToken>tok</SessionToken></Credentials>"),
         "AKID", "tok"},
        {"attribute values holding spaces, around an \"=\" with spaces",
         CredentialsAnswer("<Credentials a = \"1 2 3 4 5 6 7 8 9 10 11\"><AccessKeyId>AKID</AccessKeyId>"
                "<SessionToken>tok</SessionToken></Credentials>"),
         "AKID", "tok"},
        {"CR and CRLF in texts read as LF",
         CredentialsAnswer("<Credentials><AccessKeyId>A\r\nK\rID</AccessKeyId><SessionToken>t\r\r\nok</SessionToken>"
                "</Credentials>"),
         "A\nK\nID", "t\n\nok"},
        {"references and CDATA sections",
         CredentialsAnswer("<Credentials><AccessKeyId>A&amp;K&#73;&#x44;&lt;&gt;&quot;&apos;</AccessKeyId>"
                "<SessionToken><![CDATA[t<o>&amp;\r\n]]>k<!-- comment --></SessionToken></Credentials>"),
         "A&KID<>\"'", "t<o>&amp;\nk"},
        {"an element of the same name, empty with attributes, inside a skipped one",
         CredentialsAnswer("<Skipped><Skipped a=\"1\"/><Skipped></Skipped></Skipped><Credentials><AccessKeyId>AKID</AccessKeyId>"
                "<SessionToken>tok</SessionToken></Credentials>"),
         "AKID", "tok"},
        {"an empty element written with \"/>\"",
         CredentialsAnswer("<Credentials><AccessKeyId>AKID</AccessKeyId><SessionToken/></Credentials>"), "AKID", ""},
        {"a tag inside a comment of the prolog",
         "<?xml version=\"1.0\"?><!-- > <Other><AssumeRoleResult> -->" +
             CredentialsAnswer("<Credentials><AccessKeyId>AKID</AccessKeyId><SessionToken>tok</SessionToken></Credentials>"),
         "AKID", "tok"},
    };
    for (const auto& c : cases) {
        const auto fields = ReadXmlFields(zuro_default_allocator(), c.document, kFields);
        // Records the refusal and goes on, so one bad row does not hide the results of the others
        // or reach the dereference below.
        if (!fields) {
            ADD_FAILURE() << c.what << ": refused";
            continue;
        }
        // A path that was not found reads "(absent)", which keeps it apart from an element that
        // was found empty: the "<SessionToken/>" row expects "".
        const auto read = [&](const std::string& path) {
            const auto found = fields->find(path);
            return found == fields->end() ? std::string("(absent)") : found->second;
        };
        EXPECT_EQ(read(kFields[0]), c.accessKeyId) << c.what;
        EXPECT_EQ(read(kFields[1]), c.sessionToken) << c.what;
    }
}

// A text no XML reader takes fails the answer rather than passing on as written.
TEST(XmlFields, ReferencesXmlDoesNotDefineFailTheAnswer) {
    // In order: an undefined name, zero, a surrogate, a reference without its semicolon, and a
    // CDATA section that is not ended.
    for (const char* text : {"A&unknown;", "A&#0;", "A&#xD800;", "A&amp", "<![CDATA[x"}) {
        // The session token is missing here too, but that alone would not fail the answer:
        // ReadXmlFields leaves a path it does not meet out of the map. The refusal comes from the
        // text.
        const std::string document =
            CredentialsAnswer(std::string("<Credentials><AccessKeyId>") + text + "</AccessKeyId></Credentials>");
        EXPECT_FALSE(ReadXmlFields(zuro_default_allocator(), document, kFields).has_value()) << text;
    }
}

}  // namespace
