/*
 * Checks the endpoint evaluator from the outside: templates with placeholders and paths,
 * expressions, the truth of values, the request context and the getters of a resolved endpoint.
 * The template and expression tests first set variables on an EvalHarness and then compare the
 * text it returns. A failure shows in the ok flag, the last error or the lines held by a
 * CapturingLogger, so the logger has to exist before the call under test. The later tests call the
 * library functions directly and release the objects they create.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/sdkutils/endpoints_types.h"
#include "runtime/sdkutils/private/endpoints_eval.h"
#include "runtime/sdkutils/sdkutils.h"
#include "runtime/sdkutils/testing/endpoints_eval_harness.h"

namespace {

using sdkutils_testing::CapturingLogger;
using sdkutils_testing::Cursor;
using sdkutils_testing::EvalHarness;
using sdkutils_testing::Text;

// Plain mode reads the whole text as a template. In "a}}{X}b" the doubled brace gives one "}", X
// gives "v" and the tail "b" is copied, which makes "a}vb".
TEST(EndpointsTemplate, PlainModeBracesAndPlaceholders) {
    EvalHarness harness;
    harness.SetString("X", "v");
    EXPECT_EQ(harness.Template("a}}{X}b", false), "a}vb");
    // The piece after the last "{" is copied as it stands, and "{{" never looks anything up.
    EXPECT_EQ(harness.Template("{{X}", false), "{X}");
    // The first "}" closes the placeholder. The second belongs to the piece after it, where no
    // further "{" follows, so it passes without being doubled.
    EXPECT_EQ(harness.Template("{X}}", false), "v}");
    EXPECT_EQ(harness.Template("https://{X}.example/{X}", false), "https://v.example/v");
}

// A single "}" in front of a later "{" is an error, unlike the trailing one in "{X}}". Both cases
// have a logger and flag of their own, so a line logged by the first cannot satisfy the second.
TEST(EndpointsTemplate, BraceErrors) {
    EvalHarness harness;
    harness.SetString("X", "v");
    {
        CapturingLogger log;
        bool ok = true;
        harness.Template("a}{X}", false, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
        EXPECT_TRUE(log.Contains("Unmatched or unescaped closing curly."));
    }
    {
        CapturingLogger log;
        bool ok = true;
        harness.Template("a{X", false, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.Contains("Unmatched closing curly."));
    }
}

// In JSON mode the braces outside strings are structure and stay as they are. The outer "{" of the
// first text opens an object, while "{X}" inside the quoted value becomes "b".
TEST(EndpointsTemplate, JsonModeOnlyResolvesInsideStrings) {
    EvalHarness harness;
    harness.SetString("X", "b");
    EXPECT_EQ(harness.Template("{\"a\":\"{X}\"}", true), "{\"a\":\"b\"}");
    // An escaped quote does not end the string, so the placeholder after it still applies.
    EXPECT_EQ(harness.Template("{\"a\":\"q\\\"{X}\"}", true), "{\"a\":\"q\\\"b\"}");
    EXPECT_EQ(harness.Template("{\"a\":[{\"b\":\"{X}\"}]}", true), "{\"a\":[{\"b\":\"b\"}]}");
}

TEST(EndpointsTemplate, PathsThroughObjectsAndArrays) {
    EvalHarness harness;
    harness.SetObject("O", R"({"y":"v","t":true,"a":{"b":["x","y"]}})");
    harness.SetStrings("A", {"p", "q", "r"});
    EXPECT_EQ(harness.Template("{O#y}", false), "v");
    // The path goes to member a, then to b, then to index 1 of ["x","y"], which is "y".
    EXPECT_EQ(harness.Template("{O#a.b[1]}", false), "y");
    // A negative index counts from the end: -1 in a list of two is 2 - 1 = 1, so this finds "y"
    // again.
    EXPECT_EQ(harness.Template("{O#a.b[-1]}", false), "y");
    EXPECT_EQ(harness.Template("{A#[-1]}", false), "r");
    EXPECT_EQ(harness.Template("{A#[0]}", false), "p");

    struct Failure {
        const char* text;
        const char* line;
    };
    // The rows keep similar failures apart by their log line. Index 5 in the three-element A finds
    // nothing, so no string results, but -4 becomes 3 - 4 = -1 and is refused as an index. "{O#t}"
    // does find a value, yet it is a boolean, and a template accepts only strings.
    for (const Failure& failure : {
             Failure{"{O#t}", "Templated string didn't resolve to string"},
             Failure{"{A#[5]}", "Templated string didn't resolve to string"},
             Failure{"{A#[-4]}", "Unexpected negative index."},
             Failure{"{A#x}", "Could not parse index from template string."},
             Failure{"{O#a.c}", "Invalid path. c."},
             Failure{"{O#a.b[z]}", "Failed to parse index: [z]"},
             Failure{"{O}", "Unexpected type: must be string if pathing is not provided"},
             Failure{"{Missing}", "Templated value does not exist: Missing"},
             Failure{"{#y}", "Invalid value in template string."},
         }) {
        CapturingLogger log;
        bool ok = true;
        harness.Template(failure.text, false, &ok);
        EXPECT_FALSE(ok) << failure.text;
        EXPECT_TRUE(log.Contains(failure.line)) << failure.text;
    }
}

TEST(EndpointsEval, ExpressionKinds) {
    EvalHarness harness;
    harness.SetString("Region", "xa-1");
    EXPECT_EQ(harness.Eval(harness.Str("plain")), "\"plain\"");
    EXPECT_EQ(harness.Eval(harness.Str("{Region}.host")), "\"xa-1.host\"");
    // Numbers are held as doubles, so the expected text is that of 3.0, "3.000000", and not "3".
    EXPECT_EQ(harness.Eval(harness.Num(3)), std::to_string(3.0));
    EXPECT_EQ(harness.Eval(harness.Bool(false)), "false");
    EXPECT_EQ(harness.Eval(harness.Arr({harness.Str("a"), harness.Ref("Region")})), "[\"a\",\"xa-1\"]");
    // An unset variable reads as none; it is not a failure.
    EXPECT_EQ(harness.Eval(harness.Ref("Unset")), "none");

    bool ok = true;
    // No expression built above has this number, so evaluation must fail with the resolve error
    // instead of giving a value.
    harness.Eval(1000, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
}

// This is the rule that decides whether a condition of a ruleset holds. One value is reused, so
// each step sets the type together with the union member that belongs to it.
TEST(EndpointsEval, TruthOfValues) {
    zuro_endpoints_value value{};
    EXPECT_FALSE(zuro_endpoints_value_is_truthy(&value));
    value.type = ZURO_ENDPOINTS_VALUE_NONE;
    EXPECT_FALSE(zuro_endpoints_value_is_truthy(&value));
    value.type = ZURO_ENDPOINTS_VALUE_NUMBER;
    value.v.number = 0.0;
    EXPECT_FALSE(zuro_endpoints_value_is_truthy(&value));
    // NaN compares unequal to zero, so it counts as true although 0.0 does not.
    value.v.number = __builtin_nan("");
    EXPECT_TRUE(zuro_endpoints_value_is_truthy(&value));
    value.type = ZURO_ENDPOINTS_VALUE_STRING;
    value.v.string.text = Cursor("");
    EXPECT_TRUE(zuro_endpoints_value_is_truthy(&value));
}

// The second add changes the type as well as the value: Region goes from the string "a" to the
// boolean true, and a single entry remains.
TEST(EndpointsRequestContext, AddingANameAgainKeepsTheLaterValue) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_endpoints_request_context* context = zuro_endpoints_request_context_new(allocator);
    ASSERT_EQ(zuro_endpoints_request_context_add_string(allocator, context, Cursor("Region"), Cursor("a")), 0);
    ASSERT_EQ(zuro_endpoints_request_context_add_boolean(allocator, context, Cursor("Region"), true), 0);
    zuro_byte_cursor names[] = {Cursor("x"), Cursor("y")};
    ASSERT_EQ(zuro_endpoints_request_context_add_string_array(allocator, context, Cursor("List"), names, 2), 0);

    // A sorted map makes the comparison independent of the order in which the context hands out
    // its entries.
    std::map<std::string, std::string> seen;
    zuro_endpoints_request_context_for_each(
        context,
        [](zuro_byte_cursor name, const zuro_endpoints_value* value, void* user_data) {
            (*static_cast<std::map<std::string, std::string>*>(user_data))[Text(name)] = EvalHarness::Describe(*value);
            return 0;
        },
        &seen);
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"Region", "true"}, {"List", "[\"x\",\"y\"]"}}));
    zuro_endpoints_request_context_release(context);
}

// The kind given at creation decides which getters work; the others fail with an invalid-argument
// error instead of handing back an empty value.
TEST(EndpointsResolvedEndpoint, GettersOfTheOtherKindFail) {
    zuro_endpoints_resolved_endpoint* error =
        zuro_endpoints_resolved_endpoint_new(zuro_default_allocator(), ZURO_ENDPOINTS_RESOLVED_ERROR);
    zuro_byte_cursor url{};
    const zuro_hash_table* headers = nullptr;
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_get_url(error, &url), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_get_properties(error, &url), ZURO_OP_ERR);
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_get_headers(error, &headers), ZURO_OP_ERR);
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_get_error(error, &url), ZURO_OP_SUCCESS);
    // Acquire returns the same pointer and adds a second reference, so two releases follow: one
    // for this call and one for the creation.
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_acquire(error), error);
    // Release gives null even while a reference remains, so its result does not tell whether the
    // object is gone.
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_release(error), nullptr);
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_release(error), nullptr);

    zuro_endpoints_resolved_endpoint* endpoint =
        zuro_endpoints_resolved_endpoint_new(zuro_default_allocator(), ZURO_ENDPOINTS_RESOLVED_ENDPOINT);
    EXPECT_EQ(zuro_endpoints_resolved_endpoint_get_error(endpoint, &url), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_endpoints_resolved_endpoint_release(endpoint);
}

}  // namespace
