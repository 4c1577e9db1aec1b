/*
 * Loads compiled endpoint rules from fixture files, resolves requests against them and compares
 * each result as one line of text. Load wraps the engine in a smart pointer and Resolve turns a
 * parameter list into a request context, walks the rules and flattens the endpoint. Many failure
 * tests take a good blob and overwrite bytes at fixed offsets, so they depend on the exact layout
 * of the fixtures. The engine keeps views into its blob, so the byte vector has to outlive it in
 * every test that goes on to use the engine.
 */
#include "runtime/sdkutils/endpoints_bdd_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/endpoints_types.h"
#include "runtime/sdkutils/partitions.h"
#include "runtime/sdkutils/private/endpoints_bdd_engine_impl.h"
#include "runtime/sdkutils/sdkutils.h"
#include "runtime/sdkutils/testing/endpoints_fixtures.h"
#include "runtime/sdkutils/testing/endpoints_test_support.h"

namespace {

using sdkutils_testing::CapturingLogger;
using sdkutils_testing::Cursor;
using sdkutils_testing::LoadFixture;
using sdkutils_testing::Text;

// Gives back the one reference that the smart pointer owns. The engine itself lives on if
// something else still holds a reference.
struct EngineDeleter {
    void operator()(zuro_endpoints_bdd_engine* engine) const { zuro_endpoints_bdd_engine_release(engine); }
};
using EnginePtr = std::unique_ptr<zuro_endpoints_bdd_engine, EngineDeleter>;

// One request's parameters, in the order a client would add them.
struct Param {
    std::string name;
    std::string text;
    // Any value from 0 up makes this a boolean parameter and `text` is then ignored; the default
    // of -1 makes it a string.
    int flag = -1;  // 0 or 1 for a boolean parameter
};

// What a resolution gave: "url <url>", "error <text>", or "failed <error name>".
struct Resolution {
    // Always set. The two fields below are filled only for a "url" outcome and stay empty for
    // errors and failures.
    std::string outcome;
    std::string properties;
    std::map<std::string, std::vector<std::string>> headers;
};

// Each test gets its own partitions. The engine takes a reference of its own, so releasing the
// fixture's reference afterwards does not depend on the engines being gone.
class BddEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        partitions_ = zuro_partitions_config_new_from_string(zuro_default_allocator(), zuro_partitions_builtin_json());
        ASSERT_NE(partitions_, nullptr);
    }
    void TearDown() override { zuro_partitions_config_release(partitions_); }

    // Passes a view of the vector, not a copy, so the caller must keep the blob alive and
    // unchanged for as long as it uses the engine. The pointer is null when the blob is refused.
    EnginePtr Load(const std::vector<uint8_t>& blob) {
        return EnginePtr(zuro_endpoints_bdd_engine_new_from_blob(
            zuro_default_allocator(), zuro_byte_cursor_from_array(blob.data(), blob.size()), partitions_));
    }

    // Builds a new context for every call and touches no fixture state, which lets several threads
    // call it on one engine at once.
    static Resolution Resolve(const zuro_endpoints_bdd_engine* engine, const std::vector<Param>& params) {
        zuro_allocator* allocator = zuro_default_allocator();
        zuro_endpoints_request_context* context = zuro_endpoints_request_context_new(allocator);
        for (const Param& param : params) {
            if (param.flag >= 0) {
                zuro_endpoints_request_context_add_boolean(allocator, context, Cursor(param.name), param.flag == 1);
            } else {
                zuro_endpoints_request_context_add_string(allocator, context, Cursor(param.name), Cursor(param.text));
            }
        }
        Resolution resolution;
        zuro_endpoints_resolved_endpoint* resolved = nullptr;
        if (zuro_endpoints_bdd_engine_resolve(engine, context, &resolved) != ZURO_OP_SUCCESS) {
            // The error is read straight after the failed call, before the releases below could
            // run anything that sets another one.
            resolution.outcome = std::string("failed ") + zuro_error_name(zuro_last_error());
        } else if (zuro_endpoints_resolved_endpoint_get_type(resolved) == ZURO_ENDPOINTS_RESOLVED_ERROR) {
            zuro_byte_cursor error{};
            zuro_endpoints_resolved_endpoint_get_error(resolved, &error);
            // Text makes a string of its own here, because the cursor must not be used once the
            // endpoint is released below.
            resolution.outcome = "error " + Text(error);
        } else {
            zuro_byte_cursor url{};
            zuro_byte_cursor properties{};
            const zuro_hash_table* headers = nullptr;
            zuro_endpoints_resolved_endpoint_get_url(resolved, &url);
            zuro_endpoints_resolved_endpoint_get_properties(resolved, &properties);
            zuro_endpoints_resolved_endpoint_get_headers(resolved, &headers);
            resolution.outcome = "url " + Text(url);
            resolution.properties = Text(properties);
            for (zuro_hash_iter iter = zuro_hash_iter_begin(headers); !zuro_hash_iter_done(&iter);
                 zuro_hash_iter_next(&iter)) {
                auto* values = static_cast<const zuro_array_list*>(iter.element.value);
                // Indexing creates the entry, so a header without values would still show up in
                // the map with an empty list.
                auto& out =
                    resolution
                        .headers[Text(zuro_byte_cursor_from_string(static_cast<const zuro_string*>(iter.element.key)))];
                for (size_t i = 0; i < zuro_array_list_length(values); ++i) {
                    // The list holds pointers to strings, so get_at fills in a pointer and the
                    // text is then copied out of the string it points to.
                    zuro_string* value = nullptr;
                    zuro_array_list_get_at(values, &value, i);
                    out.push_back(Text(zuro_byte_cursor_from_string(value)));
                }
            }
        }
        // After a failed resolve `resolved` is still null, so this call relies on release
        // accepting null.
        zuro_endpoints_resolved_endpoint_release(resolved);
        zuro_endpoints_request_context_release(context);
        return resolution;
    }

    zuro_partitions_config* partitions_ = nullptr;
};

Param Str(const std::string& name, const std::string& text) {
    return Param{name, text, -1};
}
// A false flag is sent as an explicit false, which is not the same as leaving the parameter out.
Param Flag(const std::string& name, bool flag) {
    return Param{name, "", flag ? 1 : 0};
}

TEST_F(BddEngineTest, WorkedExampleLoadsWithItsSlotsAndRegisters) {
    std::vector<uint8_t> blob = LoadFixture("host_rules.bin");
    // Other tests patch this fixture by byte offset; a different size would mean that those
    // offsets no longer fit.
    ASSERT_EQ(blob.size(), 116u);
    CapturingLogger log;
    // Has to exist before Load, since the line it looks for is logged while loading.
    EnginePtr engine = Load(blob);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(log.Contains("BDD engine loaded: 1 params, 1 conditions, 3 results, 2 nodes"));

    EXPECT_EQ(Text(engine->version), "1.0");
    // The blob carries two results, but three are loaded: the engine puts a "No matching rule"
    // result of its own in front. Its text takes expression 2, after the function and its argument
    // and before the expressions of the blob's own results.
    ASSERT_EQ(engine->expr_count, 5);
    EXPECT_EQ(engine->conditions[0].fn_expr, 0);
    EXPECT_EQ(engine->exprs[0].type, ZURO_ENDPOINTS_EXPR_FUNCTION);
    // Arguments are held as indexes into `exprs`, so 1 means the expression right after the
    // function.
    EXPECT_EQ(engine->exprs[0].e.function.argv[0], 1);
    EXPECT_EQ(engine->exprs[1].type, ZURO_ENDPOINTS_EXPR_REFERENCE);
    // References hold a register number instead of a name. It must equal what the lookup by name
    // returns below, or the condition would read another variable.
    EXPECT_EQ(engine->exprs[1].e.reference.reg, 1);
    EXPECT_EQ(Text(engine->exprs[2].e.string), "No matching rule");
    EXPECT_EQ(engine->exprs[3].type, ZURO_ENDPOINTS_EXPR_REFERENCE);
    EXPECT_EQ(engine->exprs[4].type, ZURO_ENDPOINTS_EXPR_STRING);
    EXPECT_EQ(Text(engine->exprs[4].e.string), "Host is required");
    EXPECT_EQ(zuro_bdd_engine_find_register(engine.get(), Cursor("Host")), 1);
    // The node data starts on a 4-byte boundary of the blob and is used in place.
    EXPECT_EQ(engine->owned_nodes, nullptr);
}

// Compares the complete file with bytes written out by hand. The walk tests and the table of
// malformed blobs count on this layout, so a change here means that their offsets have to be
// worked out again.
TEST_F(BddEngineTest, CompilerWritesTheWorkedExampleByteForByte) {
    // The table is 27 bytes long: 3 for "1.0", 4 for "Host", 16 for "Host is required" and two
    // separators of 2. Names are found by offset and length, so "Host" is at 5 with length 4, and
    // the separators carry no meaning for the loader.
    const std::string strings = "1.0$$Host$$Host is required";
    std::vector<uint8_t> expected = {0x52, 0x44, 0x50, 0x45, 0x1b, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), strings.begin(), strings.end());
    for (uint8_t byte : std::initializer_list<uint8_t>{
             0x00, 0x00, 0x03, 0x00,                                                  // version
             0x01, 0x00, 0x01, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              // P = 1: string Host
             0x01, 0x00, 0x10, 0x00, 0x01, 0x00, 0x04, 0x05, 0x00, 0x04, 0x00, 0x00,  // isSet(Host)
             0x02, 0x00, 0x20, 0x04, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x00, 0x21, 0x01, 0x0b, 0x00, 0x10, 0x00,                    // results
             0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00,  // root, M, L, K
             0xff, 0xff, 0xff, 0xff, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
             0x00, 0x00, 0x00, 0x00, 0x01, 0xe1, 0xf5, 0x05, 0x02, 0xe1, 0xf5, 0x05}) {
        expected.push_back(byte);
    }
    EXPECT_EQ(LoadFixture("host_rules.bin"), expected);
}

TEST_F(BddEngineTest, StringReferencesAndTemplates) {
    // The version reference may end exactly at the end of the string table.
    std::vector<uint8_t> blob = LoadFixture("host_rules.bin");
    // Byte 37 is the length of the version string, normally 3. The string starts at 0, so 27
    // reaches exactly the end of the table; 28 is refused in the table of malformed blobs.
    blob[37] = 27;
    EnginePtr engine = Load(blob);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(Text(engine->version), "1.0$$Host$$Host is required");

    // A string with "{" anywhere is a template, any other a plain string.
    std::vector<uint8_t> features = LoadFixture("features_rules.bin");
    EnginePtr features_engine = Load(features);
    ASSERT_NE(features_engine, nullptr);
    int templates = 0;
    int plain = 0;
    for (uint16_t i = 0; i < features_engine->expr_count; ++i) {
        const zuro_endpoints_expr& expr = features_engine->exprs[i];
        if (expr.type == ZURO_ENDPOINTS_EXPR_TEMPLATE) {
            ++templates;
            // Templates and plain strings keep their text in the same member, so only the type
            // tells the evaluator whether braces have to be filled in.
            EXPECT_NE(Text(expr.e.string).find('{'), std::string::npos);
        } else if (expr.type == ZURO_ENDPOINTS_EXPR_STRING) {
            ++plain;
            EXPECT_EQ(Text(expr.e.string).find('{'), std::string::npos);
        }
    }
    // Without these counts the loop would also pass if the loader had produced no strings at all.
    EXPECT_EQ(templates, 3);
    EXPECT_GT(plain, 8);
}

TEST_F(BddEngineTest, WorkedExampleResolves) {
    std::vector<uint8_t> blob = LoadFixture("host_rules.bin");
    EnginePtr engine = Load(blob);
    ASSERT_NE(engine, nullptr);
    Resolution set = Resolve(engine.get(), {Str("Host", "https://h.example")});
    // The URL of this rule is a bare reference to Host, so the parameter's value comes back
    // unchanged.
    EXPECT_EQ(set.outcome, "url https://h.example");
    EXPECT_EQ(set.properties, "");
    EXPECT_TRUE(set.headers.empty());
    EXPECT_EQ(Resolve(engine.get(), {}).outcome, "error Host is required");
    // Names the ruleset does not know are ignored.
    EXPECT_EQ(Resolve(engine.get(), {Str("Other", "x")}).outcome, "error Host is required");
}

// The nodes are read in place only when they are aligned for 32-bit access. Here the blob starts
// one byte into its buffer, which moves the node data off its 4-byte boundary, and the engine has
// to read from a copy of its own.
TEST_F(BddEngineTest, UnalignedNodeDataGivesTheSameNodes) {
    std::vector<uint8_t> blob = LoadFixture("host_rules.bin");
    std::vector<uint8_t> shifted(blob.size() + 1);
    std::memcpy(shifted.data() + 1, blob.data(), blob.size());
    zuro_byte_cursor unaligned = zuro_byte_cursor_from_array(shifted.data() + 1, blob.size());
    EnginePtr aligned_engine = Load(blob);
    EnginePtr engine(zuro_endpoints_bdd_engine_new_from_blob(zuro_default_allocator(), unaligned, partitions_));
    ASSERT_NE(engine, nullptr);
    // The counterpart of the worked example, where this pointer is null because the blob's own
    // bytes are used.
    ASSERT_NE(engine->owned_nodes, nullptr);
    ASSERT_EQ(engine->node_count, aligned_engine->node_count);
    for (uint32_t i = 0; i < engine->node_count; ++i) {
        EXPECT_EQ(engine->nodes[i].condition, aligned_engine->nodes[i].condition);
        EXPECT_EQ(engine->nodes[i].high, aligned_engine->nodes[i].high);
        EXPECT_EQ(engine->nodes[i].low, aligned_engine->nodes[i].low);
    }
    EXPECT_EQ(Resolve(engine.get(), {Str("Host", "h")}).outcome, "url h");
}

// Uses memcpy because the offsets need not be aligned: the root is at 81. The caller must keep
// offset + 4 within the blob; nothing is checked here.
void PutI32(std::vector<uint8_t>& blob, size_t offset, int32_t value) {
    std::memcpy(blob.data() + offset, &value, sizeof(value));
}

// Every blob here loads and fails, or changes its answer, only during the walk. Host is always
// set, so the condition of node 1 holds and the patched high branch is the one taken.
TEST_F(BddEngineTest, WalkFailures) {
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        const char* outcome;
    };
    // Offsets of the worked example: 81 the root; node 1 at 104 (condition, high, low).
    for (const Case& c : {
             Case{"root 1", 81, 1, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED"},
             Case{"root -1", 81, -1, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED"},
             Case{"high reaches the terminal", 108, 1, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED"},
             Case{"result past the last", 108, 100000003, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED"},
             Case{"node past the last", 108, 9, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED"},
             Case{"condition past the last", 104, 1, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED"},
             Case{"negative condition", 104, -3, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED"},
             Case{"most negative reference", 108, INT32_MIN, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED"},
             Case{"high reference 0", 108, 0, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED"},
             Case{"no-match result", 108, 100000000, "error No matching rule"},
             Case{"inverted root", 81, -2, "error Host is required"},
         }) {
        // Loaded anew for each case, so that patches do not add up.
        std::vector<uint8_t> blob = LoadFixture("host_rules.bin");
        PutI32(blob, c.offset, c.value);
        EnginePtr engine = Load(blob);
        ASSERT_NE(engine, nullptr) << c.what;
        EXPECT_EQ(Resolve(engine.get(), {Str("Host", "h")}).outcome, c.outcome) << c.what;
    }
}

TEST_F(BddEngineTest, DefaultsAssignmentsInversionPropertiesAndHeaders) {
    std::vector<uint8_t> blob = LoadFixture("features_rules.bin");
    EnginePtr engine = Load(blob);
    ASSERT_NE(engine, nullptr);

    // UseFIPS is required with default false; Stage has a default but is not required, so it stays unset;
    // the condition storing StoredBucket keeps a none value; the inverted reference sends a set Region on.
    Resolution endpoint = Resolve(engine.get(), {Str("Region", "xa-1")});
    EXPECT_EQ(endpoint.outcome, "url https://xa-1.example");
    // The region is filled in deep inside the JSON text, while the braces of the JSON itself come
    // through as they are.
    EXPECT_EQ(endpoint.properties, R"({"authSchemes":[{"name":"sigv4","signingRegion":"xa-1"}]})");
    // Of two headers with one name, the later one stays.
    EXPECT_EQ(endpoint.headers,
              (std::map<std::string, std::vector<std::string>>{{"x-region", {"xa-1"}}, {"x-dup", {"b", "c"}}}));

    // This region fits no rule. The walk ends on the built-in no-match result, which is an error
    // endpoint and not a failed call.
    EXPECT_EQ(Resolve(engine.get(), {Str("Region", "xb-2")}).outcome, "error No matching rule");
    EXPECT_EQ(Resolve(engine.get(), {Str("Region", "xa-1"), Flag("UseFIPS", true)}).outcome,
              "error FIPS was requested");
    // With the first request above, this shows that Stage counts as set only when the request
    // supplies it; its default alone does not.
    EXPECT_EQ(Resolve(engine.get(), {Str("Stage", "beta")}).outcome, "error Stage is set");
    // The text is built from StoredBucket, so it also shows that a value stored by a condition can
    // be read later by the result that the walk reaches.
    EXPECT_EQ(Resolve(engine.get(), {Str("Bucket", "bk")}).outcome, "error Stored bucket bk");

    // The URL is a reference to the unset Bucket: not a string.
    CapturingLogger log;
    EXPECT_EQ(Resolve(engine.get(), {}).outcome, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED");
    EXPECT_TRUE(log.Contains("Failed to resolve templated url."));
}

TEST_F(BddEngineTest, RequiredParameterWithoutValueOrDefault) {
    std::vector<uint8_t> blob = LoadFixture("required_rules.bin");
    EnginePtr engine = Load(blob);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(Resolve(engine.get(), {Str("Needed", "n")}).outcome, "url n");
    CapturingLogger log;
    // A missing required parameter has an error code of its own, different from the one for a
    // result that cannot be evaluated.
    EXPECT_EQ(Resolve(engine.get(), {}).outcome, "failed ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_INIT_FAILED");
    EXPECT_TRUE(log.Contains("No value or default for required parameter."));
}

// Shows which check wins when several apply. The first two cases also lack a Region, yet they
// report the conflict with the custom endpoint, so "Missing Region" is reached only when no
// Endpoint was given.
TEST_F(BddEngineTest, RegionalRulesFollowTheirDecisionOrder) {
    std::vector<uint8_t> blob = LoadFixture("regional_rules.bin");
    EnginePtr engine = Load(blob);
    ASSERT_NE(engine, nullptr);
    struct Case {
        std::vector<Param> params;
        const char* outcome;
    };
    // FIPS adds "-fips" to the service name, dual stack swaps the domain, and the cn-north-1 case
    // needs both at once. mars-1 ends with the same domain as us-east-1, and us-isof-west-7 gets
    // the domain of its own partition.
    for (const Case& c : std::vector<Case>{
             {{Str("Endpoint", "https://custom"), Flag("UseFIPS", true)},
              "error Invalid Configuration: FIPS and custom endpoint are not supported"},
             {{Str("Endpoint", "https://custom"), Flag("UseDualStack", true)},
              "error Invalid Configuration: Dualstack and custom endpoint are not supported"},
             {{Str("Endpoint", "https://custom"), Str("Region", "us-east-1")}, "url https://custom"},
             {{}, "error Invalid Configuration: Missing Region"},
             {{Str("Region", "us-east-1")}, "url https://svc.us-east-1.zuroapis.com"},
             {{Str("Region", "us-east-1"), Flag("UseFIPS", true)}, "url https://svc-fips.us-east-1.zuroapis.com"},
             {{Str("Region", "us-east-1"), Flag("UseDualStack", true)}, "url https://svc.us-east-1.api.zuro"},
             {{Str("Region", "cn-north-1"), Flag("UseDualStack", true), Flag("UseFIPS", true)},
              "url https://svc-fips.cn-north-1.api.zurowebservices.com.cn"},
             {{Str("Region", "us-isof-west-7")}, "url https://svc.us-isof-west-7.isof.zuroapis.gov"},
             {{Str("Region", "mars-1")}, "url https://svc.mars-1.zuroapis.com"},
         }) {
        EXPECT_EQ(Resolve(engine.get(), c.params).outcome, c.outcome);
    }
}

// Resolving takes a const engine, and everything that changes during a request is created inside
// the call. Four threads with 200 requests each would bring out state shared between requests as
// wrong URLs, or as a race under a thread sanitizer.
TEST_F(BddEngineTest, ConcurrentResolutionsShareOneEngine) {
    std::vector<uint8_t> blob = LoadFixture("regional_rules.bin");
    EnginePtr engine = Load(blob);
    ASSERT_NE(engine, nullptr);
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts, so each thread writes only to its own
    // element and no lock is needed.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is copied because the loop goes on changing it while the threads run; the engine and
        // the counters are shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (Resolve(engine.get(), {Str("Region", "us-west-2")}).outcome !=
                    "url https://svc.us-west-2.zuroapis.com") {
                    ++mismatches[t];
                }
            }
        });
    }
    // All threads must be done before the counters are read and before the engine and its blob go
    // out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// Each distinct variable takes a register, and 128 is the most an engine accepts.
TEST_F(BddEngineTest, RegisterLimit) {
    std::vector<uint8_t> fits = LoadFixture("registers_128.bin");
    EnginePtr engine = Load(fits);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(Resolve(engine.get(), {Str("P", "p")}).outcome, "url https://p");

    std::vector<uint8_t> too_many = LoadFixture("registers_129.bin");
    CapturingLogger log;
    EXPECT_EQ(Load(too_many), nullptr);
    // Not the invalid-argument error that malformed blobs get: this ruleset is too large for this
    // build, which a caller can tell apart from damaged data.
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_RULESET);
    EXPECT_TRUE(log.Contains("Too many unique variables in ruleset. Increase ZURO_BDD_MAX_REGS."));
}

// The accepted side of the limits: 2048 expressions and 32 levels of nesting load, while 2049 and
// 33 are among the malformed blobs below. Keep both sides in step when a limit changes.
TEST_F(BddEngineTest, LimitsThatFitLoad) {
    for (const char* name : {"expressions_2048.bin", "nested_32.bin", "features_rules.bin", "large_rules.bin"}) {
        std::vector<uint8_t> blob = LoadFixture(name);
        EXPECT_NE(Load(blob), nullptr) << name;
    }
}

// Malformed blobs: each must be refused with an error, never read out of bounds or loop.
struct Malformed {
    // Used only as the message of a failed check, to show which row it was.
    const char* what;
    const char* fixture;
    // Byte patches: offset, value (for a search, the offset is that of the first match of `find`).
    std::vector<std::pair<size_t, uint8_t>> patches;
    int error;
    // Null means that only the error code is checked and no log line.
    const char* line;
    // Empty for most rows, whose offsets then count from the start of the blob.
    std::vector<uint8_t> find = {};
};

class BddEngineRejects : public BddEngineTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(BddEngineRejects, Blob) {
    const Malformed& bad = GetParam();
    std::vector<uint8_t> blob = LoadFixture(bad.fixture);
    size_t base = 0;
    if (!bad.find.empty()) {
        auto found = std::search(blob.begin(), blob.end(), bad.find.begin(), bad.find.end());
        // Stops the test before patching; without a match the offsets would count from the end of
        // the blob and write outside it.
        ASSERT_NE(found, blob.end()) << bad.what;
        base = static_cast<size_t>(found - blob.begin());
    }
    for (const auto& [offset, value] : bad.patches) blob[base + offset] = value;
    // Created after patching and before loading, so it holds only what the refusal itself logged.
    CapturingLogger log;
    EXPECT_EQ(Load(blob), nullptr) << bad.what;
    EXPECT_EQ(zuro_last_error(), bad.error) << bad.what;
    if (bad.line != nullptr) {
        EXPECT_TRUE(log.Contains(bad.line)) << bad.what;
    }
}

const int kInvalid = ZURO_ERROR_INVALID_ARGUMENT;

// Each row breaks one rule, and the log line names the section where loading stopped. The
// parameter name starts at 5, so length 23 ends at 28, one past the 27-byte string table. Two
// nodes need 24 bytes, so 23 is refused. A node count with all bits set must not wrap when
// multiplied by 12. Writing 2 into the high branch of node 1 makes it refer to itself, and a walk
// would never end. The last row finds an array header by its bytes and raises its count from 8 to
// 9.
INSTANTIATE_TEST_SUITE_P(
    Table, BddEngineRejects,
    ::testing::Values(
        Malformed{"bad magic", "host_rules.bin", {{0, 'X'}}, kInvalid, "Failed to validate magic number"},
        Malformed{"string table longer than the blob",
                  "host_rules.bin",
                  {{4, 0xff}},
                  kInvalid,
                  "Failed to load string table"},
        Malformed{"version one past the string table", "host_rules.bin", {{37, 28}}, kInvalid, nullptr},
        Malformed{"no parameters", "host_rules.bin", {{39, 0}}, kInvalid, "Failed to load parameters"},
        Malformed{"unknown parameter type", "host_rules.bin", {{41, 4}}, kInvalid, "Failed to load parameters"},
        Malformed{"parameter name past the string table",
                  "host_rules.bin",
                  {{44, 23}},
                  kInvalid,
                  "Failed to load parameters"},
        Malformed{"no conditions", "host_rules.bin", {{49, 0}}, kInvalid, "Failed to load conditions"},
        Malformed{"condition tag", "host_rules.bin", {{51, 0x11}}, kInvalid, "Failed to load conditions"},
        Malformed{"function id 15", "host_rules.bin", {{52, 15}}, kInvalid, "Failed to load conditions"},
        Malformed{"six arguments", "host_rules.bin", {{53, 6}}, kInvalid, "Failed to load conditions"},
        Malformed{"65535 arguments", "host_rules.bin", {{53, 0xff}, {54, 0xff}}, kInvalid, "Failed to load conditions"},
        Malformed{"unknown expression tag", "host_rules.bin", {{55, 9}}, kInvalid, "Unknown value tag: 9"},
        Malformed{"unknown variable",
                  "host_rules.bin",
                  {{56, 0}, {58, 3}},
                  kInvalid,
                  "Reference to unknown variable in bytecode. Bytecode is malformed."},
        Malformed{"result kind", "host_rules.bin", {{63, 0x22}}, kInvalid, "Failed to load results"},
        Malformed{"result count past the data", "host_rules.bin", {{61, 0xff}}, kInvalid, "Failed to load results"},
        Malformed{"node bytes not 12 per node", "host_rules.bin", {{89, 23}}, kInvalid, "Failed to load nodes"},
        Malformed{"no nodes", "host_rules.bin", {{85, 0}, {89, 0}}, kInvalid, "Failed to load nodes"},
        Malformed{"node count overflowing 12 times",
                  "host_rules.bin",
                  {{85, 0xff}, {86, 0xff}, {87, 0xff}, {88, 0xff}},
                  kInvalid,
                  "Failed to load nodes"},
        Malformed{"padding past the end", "host_rules.bin", {{91, 0xff}}, kInvalid, "Failed to load nodes"},
        Malformed{"cycle of nodes", "cycle_rules.bin", {}, kInvalid, "Failed to load nodes"},
        Malformed{"root reference 0", "host_rules.bin", {{81, 0}, {82, 0}, {83, 0}, {84, 0}}, kInvalid, "Failed to load nodes"},
        Malformed{"node pointing at itself",
                  "host_rules.bin",
                  {{108, 2}, {109, 0}, {110, 0}, {111, 0}},
                  kInvalid,
                  "Failed to load nodes"},
        Malformed{"2049 expressions", "expressions_2049.bin", {}, kInvalid, "Failed to load results"},
        Malformed{"expressions nested 33 deep", "nested_33.bin", {}, kInvalid, "Failed to load conditions"},
        Malformed{"array of 9 elements",
                  "features_rules.bin",
                  {{1, 9}},
                  kInvalid,
                  "Failed to load conditions",
                  {0x06, 0x08, 0x00}}));

TEST_F(BddEngineTest, EveryTruncationIsRefused) {
    for (const char* name : {"host_rules.bin", "features_rules.bin", "regional_rules.bin"}) {
        std::vector<uint8_t> blob = LoadFixture(name);
        // Every length from 0 to one byte short of the full blob, so the cut falls at least once
        // inside every field. At length 0 the vector is empty and its data pointer may be null.
        for (size_t length = 0; length < blob.size(); ++length) {
            // A copy of exactly `length` bytes, so that the sanitizer sees any read past its end.
            std::vector<uint8_t> prefix(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(length));
            EnginePtr engine = Load(prefix);
            EXPECT_EQ(engine, nullptr) << name << " cut at " << length;
            // The error is the same wherever the cut falls, so callers need not know which section
            // was incomplete.
            EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
        }
    }
}

// Null goes through both calls and comes back as null, so callers may pass an engine that was
// never created.
TEST_F(BddEngineTest, ReleaseAcceptsNullAndCountsReferences) {
    EXPECT_EQ(zuro_endpoints_bdd_engine_acquire(nullptr), nullptr);
    EXPECT_EQ(zuro_endpoints_bdd_engine_release(nullptr), nullptr);
    std::vector<uint8_t> blob = LoadFixture("host_rules.bin");
    // Takes the pointer out of the smart pointer, so from here on the test has to give back the
    // reference itself.
    zuro_endpoints_bdd_engine* engine = Load(blob).release();
    EXPECT_EQ(zuro_endpoints_bdd_engine_acquire(engine), engine);
    zuro_endpoints_bdd_engine_release(engine);
    // One reference was added and one given back, so the first is still held and the engine must
    // still work. The release after this drops the last one.
    EXPECT_EQ(Resolve(engine, {Str("Host", "h")}).outcome, "url h");
    zuro_endpoints_bdd_engine_release(engine);
}

}  // namespace
