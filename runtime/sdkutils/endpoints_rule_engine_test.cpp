/*
 * Exercises the rule engine from JSON text to resolved endpoint, and checks that malformed
 * rulesets are refused with the right error and log line. Most resolving tests go through one
 * helper, which parses, builds the engine and context, resolves, and flattens the outcome into a
 * string that a test can compare in one line. A prefix in that string tells a parse failure, a
 * resolve failure, an error rule and a URL apart. Rejection cases are rows of a table run through
 * a single parameterised test. Log capture has to start before the call whose lines are checked.
 */
#include "runtime/sdkutils/endpoints_rule_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/sdkutils/endpoints_types.h"
#include "runtime/sdkutils/partitions.h"
#include "runtime/sdkutils/sdkutils.h"
#include "runtime/sdkutils/testing/endpoints_test_support.h"

namespace {

using sdkutils_testing::CapturingLogger;
using sdkutils_testing::Cursor;
using sdkutils_testing::Text;

// Lets a unique_ptr give up one reference rather than free the ruleset, so an engine that still
// holds its own reference keeps it alive.
struct RulesetDeleter {
    void operator()(zuro_endpoints_ruleset* ruleset) const { zuro_endpoints_ruleset_release(ruleset); }
};
using RulesetPtr = std::unique_ptr<zuro_endpoints_ruleset, RulesetDeleter>;

// A failed parse gives an empty pointer, for which unique_ptr does not run the deleter; the reason
// is then in zuro_last_error().
RulesetPtr Parse(const std::string& json) {
    return RulesetPtr(zuro_endpoints_ruleset_new_from_string(zuro_default_allocator(), Cursor(json)));
}

// Resolves with string parameters and describes the outcome as "url ...", "error ..." or "failed <name>".
std::string Resolve(const std::string& json, const std::vector<std::pair<std::string, std::string>>& params,
                    std::string* properties = nullptr) {
    zuro_allocator* allocator = zuro_default_allocator();
    RulesetPtr ruleset = Parse(json);
    // Leaves before the partitions, engine and context exist, so there is nothing to release. The
    // "parse failed" prefix keeps this apart from "failed", which means that the ruleset parsed
    // but resolving did not succeed.
    if (ruleset == nullptr) return std::string("parse failed ") + zuro_error_name(zuro_last_error());
    zuro_partitions_config* partitions =
        zuro_partitions_config_new_from_string(allocator, zuro_partitions_builtin_json());
    zuro_endpoints_rule_engine* engine = zuro_endpoints_rule_engine_new(allocator, ruleset.get(), partitions);
    // The test's own reference goes as soon as the engine exists, so every resolve through this
    // helper also relies on the engine keeping the partitions alive for itself.
    zuro_partitions_config_release(partitions);

    zuro_endpoints_request_context* context = zuro_endpoints_request_context_new(allocator);
    for (const auto& [name, value] : params) {
        // The text of a value picks its type: {"UseFIPS", "true"} is added as a boolean,
        // {"Region", "us-east-1"} as a string. A string parameter holding the word "true"
        // therefore can't be expressed through this helper.
        if (value == "true" || value == "false") {
            zuro_endpoints_request_context_add_boolean(allocator, context, Cursor(name), value == "true");
        } else {
            zuro_endpoints_request_context_add_string(allocator, context, Cursor(name), Cursor(value));
        }
    }
    // Starts as null because it is released below on every path, including the one where resolving
    // fails.
    zuro_endpoints_resolved_endpoint* resolved = nullptr;
    std::string outcome;
    if (zuro_endpoints_rule_engine_resolve(engine, context, &resolved) != ZURO_OP_SUCCESS) {
        // The error is read at once, before the release calls below have a chance to change the
        // last error.
        outcome = std::string("failed ") + zuro_error_name(zuro_last_error());
    } else {
        zuro_byte_cursor text{};
        if (zuro_endpoints_resolved_endpoint_get_type(resolved) == ZURO_ENDPOINTS_RESOLVED_ERROR) {
            zuro_endpoints_resolved_endpoint_get_error(resolved, &text);
            outcome = "error " + Text(text);
        } else {
            zuro_endpoints_resolved_endpoint_get_url(resolved, &text);
            outcome = "url " + Text(text);
            // Properties are filled in for an endpoint outcome only; after an error rule or a
            // failure the caller's string keeps its old content.
            if (properties != nullptr) {
                zuro_endpoints_resolved_endpoint_get_properties(resolved, &text);
                *properties = Text(text);
            }
        }
    }
    zuro_endpoints_resolved_endpoint_release(resolved);
    zuro_endpoints_request_context_release(context);
    zuro_endpoints_rule_engine_release(engine);
    return outcome;
}

// Rule order carries the meaning here. An explicit Endpoint wins over everything, then comes the
// tree for a known Region, and the unconditional error catches what is left. Inside the tree the
// refusal of FIPS stands before the FIPS endpoint, and the plain endpoint comes last because,
// having no conditions, it would hide any rule placed after it.
const char* const kRegionalRuleset = R"({
  "version": "1.0",
  "serviceId": "svc",
  "parameters": {
    "Region": {"type": "string", "builtIn": "ZURO::Region", "documentation": "The region."},
    "UseFIPS": {"type": "boolean", "required": true, "default": false},
    "Endpoint": {"type": "string", "deprecated": {"message": "use X", "since": "1.1"}}
  },
  "rules": [
    {"type": "endpoint", "conditions": [{"fn": "isSet", "argv": [{"ref": "Endpoint"}]}],
     "endpoint": {"url": {"ref": "Endpoint"}}},
    {"type": "tree", "conditions": [{"fn": "isSet", "argv": [{"ref": "Region"}]},
                                    {"fn": "zuro.partition", "argv": [{"ref": "Region"}], "assign": "P"}],
     "rules": [
       {"type": "error", "documentation": "fips",
        "conditions": [{"fn": "booleanEquals", "argv": [{"ref": "UseFIPS"}, true]},
                       {"fn": "booleanEquals", "argv": [false, {"fn": "getAttr", "argv": [{"ref": "P"}, "supportsFIPS"]}]}],
        "error": "FIPS is not supported in {Region}"},
       {"type": "endpoint", "conditions": [{"fn": "booleanEquals", "argv": [{"ref": "UseFIPS"}, true]}],
        "endpoint": {"url": "https://svc-fips.{Region}.{P#dnsSuffix}",
                     "properties": {"authSchemes": [{"name": "sigv4", "signingRegion": "{Region}"}]},
                     "headers": {"x-fips": ["yes"]}}},
       {"type": "endpoint", "conditions": [], "endpoint": {"url": "https://svc.{Region}.{P#dnsSuffix}"}}
     ]},
    {"type": "error", "conditions": [], "error": "Invalid Configuration: Missing Region"}
  ]
})";

TEST(RuleEngine, ResolvesThroughTreesInOrder) {
    // Region is unset, yet this succeeds: the first rule matches before any rule that looks at
    // Region is reached.
    EXPECT_EQ(Resolve(kRegionalRuleset, {{"Endpoint", "https://custom"}}), "url https://custom");
    // UseFIPS takes its default of false, so both FIPS rules fail on their first condition and the
    // unconditional third rule of the tree gives the URL.
    EXPECT_EQ(Resolve(kRegionalRuleset, {{"Region", "us-east-1"}}), "url https://svc.us-east-1.zuroapis.com");
    std::string properties;
    // With UseFIPS true the error rule passes its first condition but fails its second, since the
    // partition of us-east-1 supports FIPS. Control moves on to the FIPS endpoint, whose
    // {P#dnsSuffix} becomes zuroapis.com.
    EXPECT_EQ(Resolve(kRegionalRuleset, {{"Region", "us-east-1"}, {"UseFIPS", "true"}}, &properties),
              "url https://svc-fips.us-east-1.zuroapis.com");
    // Templates inside properties are resolved too, and the spaces of the source JSON are gone
    // because the text is written out anew.
    EXPECT_EQ(properties, R"({"authSchemes":[{"name":"sigv4","signingRegion":"us-east-1"}]})");
    // Without Region the tree's isSet condition fails, so the tree is skipped as a whole and the
    // final error rule matches.
    EXPECT_EQ(Resolve(kRegionalRuleset, {}), "error Invalid Configuration: Missing Region");
}

TEST(RuleEngine, EmptyRulesetAndExhaustion) {
    // An empty rules array is valid to parse. The failure comes from resolving, which is why the
    // outcome starts with "failed" and not "parse failed".
    EXPECT_EQ(Resolve(R"({"version":"1.0","parameters":{},"rules":[]})", {}),
              "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_EMPTY_RULESET");

    // Once a tree's conditions hold, the rules after it are never tried.
    const char* tree_without_match = R"({"version":"1.0","parameters":{"A":{"type":"string"}},"rules":[
      {"type":"tree","conditions":[],"rules":[
        {"type":"error","conditions":[{"fn":"isSet","argv":[{"ref":"A"}]}],"error":"inner"}]},
      {"type":"error","conditions":[],"error":"later"}]})";
    CapturingLogger log;
    // The tree has no conditions, so it is entered; its single sub-rule needs A, which is unset.
    // The outcome is exhaustion, not "error later".
    EXPECT_EQ(Resolve(tree_without_match, {}), "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED");
    EXPECT_TRUE(log.Contains("All rules have been exhausted."));
}

TEST(RuleEngine, AssignedNamesAndTheirScope) {
    // A name assigned by a rule that then fails is gone for the next rule; a tree's names reach its sub-rules.
    const char* json = R"({"version":"1.0","parameters":{"A":{"type":"string"},"Flag":{"type":"string"}},"rules":[
      {"type":"error","conditions":[{"fn":"coalesce","argv":[{"ref":"A"}],"assign":"X"},
                                    {"fn":"isSet","argv":[{"ref":"Flag"}]}],"error":"first {X}"},
      {"type":"tree","conditions":[{"fn":"isSet","argv":[{"ref":"X"}]}],"rules":[
        {"type":"error","conditions":[],"error":"X survived"}]},
      {"type":"tree","conditions":[{"fn":"coalesce","argv":[{"ref":"A"},"dflt"],"assign":"Y"}],"rules":[
        {"type":"error","conditions":[],"error":"inner {Y}"}]}]})";
    // A is "a", so X becomes "a"; Flag is set as well, so the first rule matches and its template
    // reads X.
    EXPECT_EQ(Resolve(json, {{"A", "a"}, {"Flag", "f"}}), "error first a");
    // Without Flag the first rule fails after X was assigned. The second rule then finds X unset,
    // and the third assigns Y = "a", which its sub-rule can read.
    EXPECT_EQ(Resolve(json, {{"A", "a"}}), "error inner a");
    // With A unset, coalesce falls through to its literal second argument, so Y is "dflt".
    EXPECT_EQ(Resolve(json, {}), "error inner dflt");
}

TEST(RuleEngine, AssignmentShadowingAParameterFails) {
    // The condition itself yields "a"; what fails is storing it under A, a name already taken by
    // the parameter. The whole resolve fails, rather than just this rule.
    const char* json = R"({"version":"1.0","parameters":{"A":{"type":"string"}},"rules":[
      {"type":"error","conditions":[{"fn":"coalesce","argv":[{"ref":"A"}],"assign":"A"}],"error":"e"}]})";
    CapturingLogger log;
    EXPECT_EQ(Resolve(json, {{"A", "a"}}), "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED");
    EXPECT_TRUE(log.Contains("Assigned variable shadows existing one."));
}

TEST(RuleEngine, DefaultsAndRequiredParameters) {
    const char* json = R"({"version":"1.0","parameters":{
        "Req":{"type":"boolean","required":true,"default":false},
        "Opt":{"type":"string","default":"o"},
        "List":{"type":"stringArray","required":true,"default":["l0","l1"]}},
      "rules":[
        {"type":"error","conditions":[{"fn":"isSet","argv":[{"ref":"Opt"}]}],"error":"opt set"},
        {"type":"error","conditions":[{"fn":"booleanEquals","argv":[{"ref":"Req"},false]}],"error":"req {List#[1]}"}]})";
    // Opt has a default but isn't required, and its default is not applied: isSet finds nothing
    // and the first rule is passed over. Req and List are required, so theirs are. Indexing starts
    // at zero, so {List#[1]} over ["l0","l1"] gives "l1".
    EXPECT_EQ(Resolve(json, {}), "error req l1");
    EXPECT_EQ(Resolve(json, {{"Opt", "x"}}), "error opt set");

    // The rule has no conditions and would match any request, so the failure can only come from
    // setting up the parameters, which has an error code of its own.
    const char* missing = R"({"version":"1.0","parameters":{"Req":{"type":"string","required":true}},
      "rules":[{"type":"error","conditions":[],"error":"e"}]})";
    CapturingLogger log;
    EXPECT_EQ(Resolve(missing, {}), "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_INIT_FAILED");
    EXPECT_TRUE(log.Contains("No value or default for required parameter."));
}

TEST(RuleEngine, EndpointWithoutUrlIsEmpty) {
    // The outcome is a success with nothing after the "url " prefix, since the parser puts an
    // empty string in place of a missing url.
    EXPECT_EQ(
        Resolve(R"({"version":"1.0","parameters":{},"rules":[{"type":"endpoint","conditions":[],"endpoint":{}}]})", {}),
        "url ");
}

TEST(RuleEngine, ResolvedEndpointOutlivesTheRequestContext) {
    zuro_allocator* allocator = zuro_default_allocator();
    RulesetPtr ruleset = Parse(kRegionalRuleset);
    ASSERT_NE(ruleset, nullptr);
    zuro_partitions_config* partitions =
        zuro_partitions_config_new_from_string(allocator, zuro_partitions_builtin_json());
    zuro_endpoints_rule_engine* engine = zuro_endpoints_rule_engine_new(allocator, ruleset.get(), partitions);
    zuro_partitions_config_release(partitions);
    // Drops the test's last reference before the engine is used, so resolving works only if the
    // engine took its own.
    ruleset.reset();

    zuro_endpoints_request_context* context = zuro_endpoints_request_context_new(allocator);
    zuro_endpoints_request_context_add_string(allocator, context, Cursor("Endpoint"), Cursor("https://one"));
    zuro_endpoints_resolved_endpoint* resolved = nullptr;
    ASSERT_EQ(zuro_endpoints_rule_engine_resolve(engine, context, &resolved), ZURO_OP_SUCCESS);
    zuro_endpoints_request_context_add_string(allocator, context, Cursor("Endpoint"), Cursor("https://two"));
    zuro_endpoints_request_context_release(context);
    zuro_byte_cursor url{};
    zuro_endpoints_resolved_endpoint_get_url(resolved, &url);
    EXPECT_EQ(Text(url), "https://one");
    zuro_endpoints_resolved_endpoint_release(resolved);
    zuro_endpoints_rule_engine_release(engine);
}

// One rejected ruleset with the error code it must raise. `line` needs to be just one of the lines
// logged, because a failure inside nested nodes is reported again by the levels around it.
struct BadRuleset {
    const char* json;
    int error;
    const char* line;
};

class RuleEngineRejects : public ::testing::TestWithParam<BadRuleset> {};

TEST_P(RuleEngineRejects, Ruleset) {
    // Has to exist before Parse runs, or the lines logged during parsing would be missed.
    CapturingLogger log;
    EXPECT_EQ(Parse(GetParam().json), nullptr);
    EXPECT_EQ(zuro_last_error(), GetParam().error);
    EXPECT_TRUE(log.Contains(GetParam().line)) << GetParam().json;
}

// A missing version or a serviceId of the wrong kind raises the unsupported-ruleset code; the
// other rows expect the general parse code.
const int kParse = ZURO_ERROR_SDKUTILS_ENDPOINTS_PARSE_FAILED;
const int kUnsupportedRuleset = ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_RULESET;

// Parsing stops at the first fault, so each row is well formed up to the one being tested. Limits
// are exceeded by one: six arguments against 5, nine array elements against 8. The same fault can
// be pinned at two levels: isSet without argv is matched by the inner line when it is a condition,
// and by the outer "Failed to parse function." when it is a URL.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleEngineRejects,
    ::testing::Values(
        BadRuleset{"{", kParse, "Failed to parse provided string as json."},
        BadRuleset{R"({"parameters":{},"rules":[]})", kUnsupportedRuleset, "Failed to extract version."},
        BadRuleset{R"({"version":"1","serviceId":3,"parameters":{},"rules":[]})", kUnsupportedRuleset,
                   "Failed to extract serviceId."},
        BadRuleset{R"({"version":"1","rules":[]})", kParse, "Failed to extract parameters."},
        BadRuleset{R"({"version":"1","parameters":{"A":{"type":"number"}},"rules":[]})", kParse,
                   "Unexpected type for parameter."},
        BadRuleset{R"({"version":"1","parameters":{"A":{"type":"stringArray","default":["a",1]}},"rules":[]})", kParse,
                   "Unexpected type for default parameter value. String array parameter must have string elements"},
        BadRuleset{R"({"version":"1","parameters":{"A":{"type":"boolean","default":"x"}},"rules":[]})", kParse,
                   "Unexpected type for default parameter value."},
        BadRuleset{R"({"version":"1","parameters":{"A":{"type":"string","required":"yes"}},"rules":[]})", kParse,
                   "Unexpected type for required parameter field."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":{}})", kParse, "Unexpected type for rules node."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"x","conditions":[]}]})", kParse,
                   "Unexpected rule type."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"error","error":"e"}]})", kParse,
                   "Conditions node missing."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"error","conditions":[
                     {"fn":"fooBar","argv":[]}],"error":"e"}]})",
                   kParse, "Could not map function name to function type: fooBar"},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"error","conditions":[
                     {"fn":"coalesce","argv":[1,2,3,4,5,6]}],"error":"e"}]})",
                   kParse, "Too many elements: at most 5 are allowed."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"error","conditions":[
                     {"fn":"coalesce","argv":[[1,2,3,4,5,6,7,8,9]]}],"error":"e"}]})",
                   kParse, "Too many elements: at most 8 are allowed."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"error","conditions":[
                     {"fn":"isSet"}],"error":"e"}]})",
                   kParse, "No argv or unexpected type."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"error","conditions":[
                     {"fn":"isSet","argv":[{"ref":1}]}],"error":"e"}]})",
                   kParse, "Failed to parse ref."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"error","conditions":[
                     {"fn":"isSet","argv":[{"ref":"A"}],"assign":7}],"error":"e"}]})",
                   kParse, "Unexpected value for assign."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"endpoint","conditions":[],
                     "endpoint":{"url":"u","headers":{"h":"v"}}}]})",
                   kParse, "Unexpected format for header value."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"endpoint","conditions":[],
                     "endpoint":{"url":{"ref":1}}}]})",
                   kParse, "Failed to parse reference."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"endpoint","conditions":[],
                     "endpoint":{"url":{"fn":"isSet"}}}]})",
                   kParse, "Failed to parse function."},
        BadRuleset{R"({"version":"1","parameters":{},"rules":[{"type":"tree","conditions":[]}]})", kParse,
                   "Rules node is missing or unexpected type."}));

TEST(RuleEngine, DeeplyNestedExpressionsAreRefused) {
    std::string expr = R"({"ref":"A"})";
    // Each pass wraps the text in one more coalesce. The outermost call is the condition itself at
    // depth 0, so after 40 passes the reference would sit at depth 40; parsing gives up on
    // reaching depth 33.
    for (int i = 0; i < 40; ++i) expr = R"({"fn":"coalesce","argv":[)" + expr + "]}";
    std::string json = R"({"version":"1","parameters":{"A":{"type":"string"}},"rules":[{"type":"error",
        "conditions":[)" +
                       expr + R"(],"error":"e"}]})";
    CapturingLogger log;
    EXPECT_EQ(Parse(json), nullptr);
    EXPECT_EQ(zuro_last_error(), kParse);
    EXPECT_TRUE(log.Contains("Expressions nest deeper than 32."));
}

}  // namespace
