/*
 * Runs built-in functions of the endpoint rule language through the evaluator and compares the
 * rendered outcome with expected text. A test builds its expression from the inside out: the
 * harness turns literals and names into expression indices, Fn joins them into a call, and Eval
 * renders the result. Strings come back in double quotes, objects as JSON after "obj:", and a
 * missing value as "none". Failures are checked through Eval's optional ok flag, the last error
 * and the captured log. Names read through Ref need a Set call before Eval, or they count as
 * unset.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/common/error.h"
#include "runtime/sdkutils/private/endpoints_eval.h"
#include "runtime/sdkutils/sdkutils.h"
#include "runtime/sdkutils/testing/endpoints_eval_harness.h"

namespace {

using sdkutils_testing::CapturingLogger;
using sdkutils_testing::Cursor;
using sdkutils_testing::EvalHarness;

// An empty string still counts as set, so isSet separates a missing name from a blank value. The
// pair "ab" and "abc" would catch a comparison that stops at the shorter length.
TEST(EndpointsStdLib, IsSetNotAndEquality) {
    EvalHarness h;
    h.SetString("Empty", "");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_IS_SET, {h.Ref("Unset")})), "false");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_IS_SET, {h.Ref("Empty")})), "true");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_NOT, {h.Bool(false)})), "true");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_STRING_EQUALS, {h.Str("ab"), h.Str("ab")})), "true");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_STRING_EQUALS, {h.Str("ab"), h.Str("abc")})), "false");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_BOOLEAN_EQUALS, {h.Bool(false), h.Bool(false)})), "true");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_BOOLEAN_EQUALS, {h.Bool(true), h.Bool(false)})), "false");
}

TEST(EndpointsStdLib, Substring) {
    EvalHarness h;
    h.SetString("Owned", "abcdef");
    // Start is inclusive and stop exclusive. With reverse set, both count from the end: for
    // "abcdef" with 0 and 3 the range is [6-3, 6-0), which is "def".
    auto substring = [&](const std::string& input, double start, double stop, bool reverse) {
        return h.Eval(h.Fn(ZURO_ENDPOINTS_FN_SUBSTRING, {h.Str(input), h.Num(start), h.Num(stop), h.Bool(reverse)}));
    };
    EXPECT_EQ(substring("abcdef", 0, 3, false), "\"abc\"");
    EXPECT_EQ(substring("abcdef", 0, 3, true), "\"def\"");
    // Fractions are dropped, not rounded: 1.9 and 3.2 become 1 and 3.
    EXPECT_EQ(substring("abcdef", 1.9, 3.2, false), "\"bc\"");
    // An empty range gives none rather than an empty string, and a stop of 4 is not clamped to the
    // length 3.
    EXPECT_EQ(substring("abc", 2, 2, false), "none");
    EXPECT_EQ(substring("abc", 0, 4, false), "none");
    // The input holds bytes outside ASCII, which gives none even though the range covers just the
    // "a".
    EXPECT_EQ(substring("ab\xc3\xa9", 0, 1, false), "none");
    // Bounds below zero, or not numbers at all, select nothing rather than bytes outside the input.
    EXPECT_EQ(substring("abc", -1, 2, false), "none");
    EXPECT_EQ(substring("abc", -5, -2, true), "none");
    EXPECT_EQ(substring("abc", __builtin_nan(""), 2, false), "none");
    // 1e300 fits no integer type, so the bound has to be checked while it is still a double;
    // converting it first would be undefined.
    EXPECT_EQ(substring("abc", 0, 1e300, false), "none");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_SUBSTRING, {h.Ref("Owned"), h.Num(2), h.Num(4), h.Bool(false)})), "\"cd\"");
}

TEST(EndpointsStdLib, Split) {
    EvalHarness h;
    // The limit counts cuts, not parts: 1 cuts "a--b--c" once and leaves "b--c" whole, 2 cuts
    // twice, and 0 sets no bound.
    auto split = [&](const std::string& input, const std::string& delimiter, double limit) {
        return h.Eval(h.Fn(ZURO_ENDPOINTS_FN_SPLIT, {h.Str(input), h.Str(delimiter), h.Num(limit)}));
    };
    EXPECT_EQ(split("a--b--c", "--", 0), "[\"a\",\"b\",\"c\"]");
    EXPECT_EQ(split("a--b--c", "--", 1), "[\"a\",\"b--c\"]");
    EXPECT_EQ(split("a--b--c", "--", 2), "[\"a\",\"b\",\"c\"]");
    // Without a limit there is one more part than delimiters found, so empty input gives one empty
    // part, and adjacent or trailing delimiters give empty parts that are kept.
    EXPECT_EQ(split("", "--", 0), "[\"\"]");
    EXPECT_EQ(split("a----b", "--", 0), "[\"a\",\"\",\"b\"]");
    EXPECT_EQ(split("a--", "--", 0), "[\"a\",\"\"]");
    EXPECT_EQ(split("\xc3\xa9", "-", 0), "none");
    EXPECT_EQ(split("a-b", "", 0), "none");
    EXPECT_EQ(split("a-b", "-", -1), "none");
}

TEST(EndpointsStdLib, CoalesceIteAndGetAttr) {
    EvalHarness h;
    h.SetObject("O", R"({"a":{"b":["x","y"]},"n":2})");
    h.SetStrings("A", {"p", "q"});
    // The first argument that has a value wins; with unset ones alone, or no arguments, the result
    // is none.
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_COALESCE, {h.Ref("Unset"), h.Str("x")})), "\"x\"");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_COALESCE, {h.Ref("Unset"), h.Ref("Unset")})), "none");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_COALESCE, {})), "none");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_ITE, {h.Bool(true), h.Str("t"), h.Str("e")})), "\"t\"");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_ITE, {h.Bool(false), h.Str("t"), h.Str("e")})), "\"e\"");
    // Dots step through keys and brackets index arrays: "a.b[1]" goes to object a, its array b,
    // then the second element.
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Ref("O"), h.Str("a.b[1]")})), "\"y\"");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Ref("O"), h.Str("a")})), "obj:{\"b\":[\"x\",\"y\"]}");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Ref("O"), h.Str("n")})), std::to_string(2.0));
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Ref("O"), h.Str("a.b[7]")})), "none");
    // A negative index counts from the end: -2 plus the length 2 is 0, hence "p". Index 2 is one
    // past the last element.
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Ref("A"), h.Str("[-2]")})), "\"p\"");
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Ref("A"), h.Str("[2]")})), "none");

    // A path into a string is a failure, not just a missing value. The flag starts as true so that
    // an evaluation that never reports failure is caught.
    CapturingLogger log;
    bool ok = true;
    h.Eval(h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Str("text"), h.Str("a")}), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains("Invalid value type for pathing through. type: 2"));
}

TEST(EndpointsStdLib, UriEncodeAndParseUrl) {
    EvalHarness h;
    EXPECT_EQ(h.Eval(h.Fn(ZURO_ENDPOINTS_FN_URI_ENCODE, {h.Str("a b/c~-._")})), "\"a%20b%2Fc~-._\"");
    // normalizedPath ends in a slash, added if absent: "/a/b" becomes "/a/b/", an empty path
    // becomes "/", and "/x/" stays. The authority keeps its port and the brackets of an IPv6
    // address.
    auto parse = [&](const std::string& url) { return h.Eval(h.Fn(ZURO_ENDPOINTS_FN_PARSE_URL, {h.Str(url)})); };
    EXPECT_EQ(parse("https://example.com:8443/a/b"),
              "obj:{\"scheme\":\"https\",\"authority\":\"example.com:8443\",\"path\":\"/a/b\","
              "\"normalizedPath\":\"/a/b/\",\"isIp\":false}");
    EXPECT_EQ(parse("http://192.168.0.1"),
              "obj:{\"scheme\":\"http\",\"authority\":\"192.168.0.1\",\"path\":\"\",\"normalizedPath\":\"/\","
              "\"isIp\":true}");
    EXPECT_EQ(parse("http://[fe80::1%25en0]:80/x/"),
              "obj:{\"scheme\":\"http\",\"authority\":\"[fe80::1%25en0]:80\",\"path\":\"/x/\","
              "\"normalizedPath\":\"/x/\",\"isIp\":true}");
    EXPECT_EQ(parse("https://example.com/a?x=1"), "none");
    EXPECT_EQ(parse("ftp://example.com/a"), "none");
    EXPECT_EQ(parse("not a url"), "none");
}

TEST(EndpointsStdLib, HostLabelsAndBuckets) {
    EvalHarness h;
    // Without subdomains the text must be one label of 1 to 63 characters with no hyphen at either
    // end. With them, each piece between dots must pass, so the empty piece in "a..b" or after the
    // last dot of "a.b." fails.
    auto label = [&](const std::string& text, bool subdomains) {
        return h.Eval(h.Fn(ZURO_ENDPOINTS_FN_IS_VALID_HOST_LABEL, {h.Str(text), h.Bool(subdomains)}));
    };
    EXPECT_EQ(label("my-bucket", false), "true");
    for (const std::string& bad :
         {std::string("-abc"), std::string("abc-"), std::string("a.b"), std::string(64, 'a'), std::string("")}) {
        EXPECT_EQ(label(bad, false), "false") << bad;
    }
    EXPECT_EQ(label(std::string(63, 'a'), false), "true");
    EXPECT_EQ(label("a.b", true), "true");
    EXPECT_EQ(label("a..b", true), "false");
    EXPECT_EQ(label("a.b.", true), "false");

    // Bucket names are stricter than host labels: "ab" is too short, "MyBucket" has capitals, and
    // an IPv4-like name is refused even when dots are allowed.
    auto bucket = [&](const std::string& text, bool subdomains) {
        return h.Eval(h.Fn(ZURO_ENDPOINTS_FN_IS_VIRTUAL_HOSTABLE_STROVA_BUCKET, {h.Str(text), h.Bool(subdomains)}));
    };
    EXPECT_EQ(bucket("ab", false), "false");
    EXPECT_EQ(bucket("MyBucket", false), "false");
    EXPECT_EQ(bucket("192.168.1.1", true), "false");
    EXPECT_EQ(bucket("my.bucket", true), "true");
    EXPECT_EQ(bucket("my-bucket", false), "true");
}

TEST(EndpointsStdLib, ParseQrid) {
    EvalHarness h;
    // What follows the fifth colon is the resource, which is split again at slashes and colons, so
    // "res/x:y" gives three parts. Region and account may be empty, and empty resource parts are
    // kept.
    auto parse = [&](const std::string& text) { return h.Eval(h.Fn(ZURO_ENDPOINTS_FN_PARSE_QRID, {h.Str(text)})); };
    EXPECT_EQ(parse("qrid:zuro:svc:r1:123:res/x:y"),
              "obj:{\"partition\":\"zuro\",\"service\":\"svc\",\"region\":\"r1\",\"accountId\":\"123\","
              "\"resourceId\":[\"res\",\"x\",\"y\"]}");
    EXPECT_EQ(parse("qrid:zuro:svc:::res//"),
              "obj:{\"partition\":\"zuro\",\"service\":\"svc\",\"region\":\"\",\"accountId\":\"\","
              "\"resourceId\":[\"res\",\"\",\"\"]}");
    // The prefix is case-sensitive, and neither the partition nor the resource may be empty or
    // absent.
    EXPECT_EQ(parse("QRID:zuro:svc:r1:123:res"), "none");
    EXPECT_EQ(parse("qrid:zuro:svc:r1:123"), "none");
    EXPECT_EQ(parse("qrid::svc:r1:123:res"), "none");
    EXPECT_EQ(parse("qrid:zuro:svc:r1:123:"), "none");
}

TEST(EndpointsStdLib, PartitionOfARegion) {
    EvalHarness h;
    // The partition function returns an object, so getAttr is wrapped around it to compare just
    // the name.
    auto partition = [&](const std::string& region) {
        return h.Eval(
            h.Fn(ZURO_ENDPOINTS_FN_GET_ATTR, {h.Fn(ZURO_ENDPOINTS_FN_PARTITION, {h.Str(region)}), h.Str("name")}));
    };
    EXPECT_EQ(partition("us-east-1"), "\"zuro\"");
    EXPECT_EQ(partition("cn-north-1"), "\"zuro-cn\"");
    // Not named anywhere: found by pattern, else the default partition.
    EXPECT_EQ(partition("us-isof-west-9"), "\"zuro-iso-f\"");
    EXPECT_EQ(partition("eu-north-7"), "\"zuro\"");
    EXPECT_EQ(partition("mars-central-1"), "\"zuro\"");
    EXPECT_EQ(partition(std::string(60, 'x')), "\"zuro\"");
}

TEST(EndpointsStdLib, WrongArgumentCountsFailWithTheFunctionsOwnLine) {
    struct Case {
        int fn;
        const char* line;
    };
    for (const Case& c :
         {Case{ZURO_ENDPOINTS_FN_IS_SET, "Failed to resolve args for isSet."},
          Case{ZURO_ENDPOINTS_FN_NOT, "Failed to resolve args for not."},
          Case{ZURO_ENDPOINTS_FN_GET_ATTR, "Failed to resolve args for get attr."},
          Case{ZURO_ENDPOINTS_FN_SUBSTRING, "Failed to resolve args for substring."},
          Case{ZURO_ENDPOINTS_FN_STRING_EQUALS, "Failed to resolve stringEquals."},
          Case{ZURO_ENDPOINTS_FN_BOOLEAN_EQUALS, "Failed to resolve booleanEquals."},
          Case{ZURO_ENDPOINTS_FN_SPLIT, "Failed to resolve args for split."},
          Case{ZURO_ENDPOINTS_FN_ITE, "Failed to resolve ite."},
          Case{ZURO_ENDPOINTS_FN_URI_ENCODE, "Failed to resolve parameter to uri encode."},
          Case{ZURO_ENDPOINTS_FN_PARSE_URL, "Failed to resolve args for parse url."},
          Case{ZURO_ENDPOINTS_FN_IS_VALID_HOST_LABEL, "Failed to resolve args for is_valid_host_label."},
          Case{ZURO_ENDPOINTS_FN_PARTITION, "Failed to resolve arguments for partitions."},
          Case{ZURO_ENDPOINTS_FN_PARSE_QRID, "Failed to resolve parseQrid."},
          Case{ZURO_ENDPOINTS_FN_IS_VIRTUAL_HOSTABLE_STROVA_BUCKET,
               "Failed to resolve args for isVirtualHostableStrovaBucket."}}) {
        // A fresh harness and logger for each row keep one function's log line from satisfying
        // another's check.
        EvalHarness h;
        CapturingLogger log;
        bool ok = true;
        // One string expression is passed five times. Substring takes the most arguments of the
        // functions listed, four, so five is too many for each row.
        uint16_t six = h.Str("x");
        h.Eval(h.Fn(c.fn, {six, six, six, six, six}), &ok);
        EXPECT_FALSE(ok) << c.line;
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
}

// A string is not converted to a boolean. Two lines are logged: the argument check gives the type
// ids, 2 for the string passed and 3 for the boolean wanted, and the function adds its own.
TEST(EndpointsStdLib, ArgumentOfTheWrongKind) {
    EvalHarness h;
    CapturingLogger log;
    bool ok = true;
    h.Eval(h.Fn(ZURO_ENDPOINTS_FN_NOT, {h.Str("yes")}), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains("Unexpected arg type actual: 2 expected 3."));
    EXPECT_TRUE(log.Contains("Failed to resolve args for not."));
}

// Lookup is exact: "isset" fails on case alone. An unknown name gives -1, which callers must test
// for before using the id.
TEST(EndpointsStdLib, FunctionNamesMapToIds) {
    EXPECT_EQ(zuro_endpoints_function_id_from_name(Cursor("isSet")), ZURO_ENDPOINTS_FN_IS_SET);
    EXPECT_EQ(zuro_endpoints_function_id_from_name(Cursor("zuro.isVirtualHostableStrovaBucket")),
              ZURO_ENDPOINTS_FN_IS_VIRTUAL_HOSTABLE_STROVA_BUCKET);
    EXPECT_EQ(zuro_endpoints_function_id_from_name(Cursor("fooBar")), -1);
    EXPECT_EQ(zuro_endpoints_function_id_from_name(Cursor("isset")), -1);
}

}  // namespace
