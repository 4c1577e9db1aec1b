/*
 * Tests loading of the partitions document and the placing of a region in a partition. Load turns
 * a JSON string into an owned configuration, and Outputs asks it for one region's printed outputs,
 * so most checks are a single string comparison. The lookup tests run through named regions,
 * patterns, the fallback partition and repeated ids. A table of malformed documents then checks
 * that loading returns null with the expected error code and log line.
 */
#include "runtime/sdkutils/partitions.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/sdkutils/private/partitions_lookup.h"
#include "runtime/sdkutils/sdkutils.h"
#include "runtime/sdkutils/testing/endpoints_test_support.h"

namespace {

using sdkutils_testing::CapturingLogger;
using sdkutils_testing::Cursor;
using sdkutils_testing::Text;

// Lets a smart pointer drop the reference, also when an ASSERT leaves the test early. A null
// pointer never gets here, because unique_ptr does not call its deleter for null.
struct PartitionsDeleter {
    void operator()(zuro_partitions_config* partitions) const { zuro_partitions_config_release(partitions); }
};
using PartitionsPtr = std::unique_ptr<zuro_partitions_config, PartitionsDeleter>;

PartitionsPtr Load(const std::string& json) {
    return PartitionsPtr(zuro_partitions_config_new_from_string(zuro_default_allocator(), Cursor(json)));
}

// Gives the outputs as text, or "<failed>" when the lookup fails. That marker is not valid JSON,
// so it can't be mistaken for real outputs.
std::string Outputs(const zuro_partitions_config* partitions, const std::string& region) {
    zuro_byte_cursor outputs{};
    if (zuro_partitions_resolve_region(partitions, Cursor(region), &outputs) != ZURO_OP_SUCCESS) return "<failed>";
    return Text(outputs);
}

// The raw string hands "\\-" to the JSON parser unchanged, and the parser reduces it to the "\-"
// that the pattern needs. The last partition has no regionRegex, so only its listed region can
// lead to it.
const char* const kTwoPartitions = R"({"version":"1.1","partitions":[
  {"id":"zuro","outputs":{"name":"zuro","supportsFIPS":true},"regionRegex":"^(xa|xb)\\-\\w+\\-\\d+$",
   "regions":{"xa-east-1":{},"xa-west-1":{"description":"West"},"xa-fips-1":{"supportsFIPS":false,"description":"F"}}},
  {"id":"other","outputs":{"name":"other","supportsFIPS":true},"regionRegex":"^yy\\-\\w+\\-\\d+$"},
  {"id":"unpatterned","outputs":{"name":"unpatterned"},"regions":{"zz-1":{}}}
]})";

TEST(Partitions, RegionsByNamePatternAndDefault) {
    PartitionsPtr partitions = Load(kTwoPartitions);
    ASSERT_NE(partitions, nullptr);
    EXPECT_EQ(Outputs(partitions.get(), "xa-east-1"), R"({"name":"zuro","supportsFIPS":true})");
    // A region with only a description shares its partition's outputs.
    EXPECT_EQ(Outputs(partitions.get(), "xa-west-1"), R"({"name":"zuro","supportsFIPS":true})");
    // The region's own false replaces the partition's true, while its description does not show up
    // in the outputs.
    EXPECT_EQ(Outputs(partitions.get(), "xa-fips-1"), R"({"name":"zuro","supportsFIPS":false})");
    // This region is listed nowhere; it fits "^yy\-\w+\-\d+$" with "north" and "3".
    EXPECT_EQ(Outputs(partitions.get(), "yy-north-3"), R"({"name":"other","supportsFIPS":true})");
    EXPECT_EQ(Outputs(partitions.get(), "zz-1"), R"({"name":"unpatterned"})");
    // No pattern matches and the partition without a pattern is never chosen by one.
    EXPECT_EQ(Outputs(partitions.get(), "zz-2"), R"({"name":"zuro","supportsFIPS":true})");
}

TEST(Partitions, BuiltInDocumentLoads) {
    PartitionsPtr partitions(
        zuro_partitions_config_new_from_string(zuro_default_allocator(), zuro_partitions_builtin_json()));
    ASSERT_NE(partitions, nullptr);
    EXPECT_NE(Outputs(partitions.get(), "cn-north-1").find("\"name\":\"zuro-cn\""), std::string::npos);
    EXPECT_NE(Outputs(partitions.get(), "us-gov-west-1").find("\"implicitGlobalRegion\":\"us-gov-west-1\""),
              std::string::npos);
}

TEST(Partitions, WithoutTheDefaultPartitionAnUnknownRegionFails) {
    PartitionsPtr partitions = Load(R"({"version":"1","partitions":[{"id":"p","outputs":{}}]})");
    ASSERT_NE(partitions, nullptr);
    // Created before the lookup so that it is in place when the failure is logged.
    CapturingLogger log;
    EXPECT_EQ(Outputs(partitions.get(), "nowhere"), "<failed>");
    EXPECT_TRUE(log.Contains("Failed to find partition info. nowhere"));
}

TEST(Partitions, ALaterPartitionOfTheSameIdReplacesTheEarlierOne) {
    // The first partition's regions keep the outputs they were read with.
    PartitionsPtr partitions = Load(R"({"version":"1","partitions":[
      {"id":"zuro","outputs":{"v":1},"regions":{"r1":{}}},
      {"id":"zuro","outputs":{"v":2},"regions":{"r2":{}}}]})");
    ASSERT_NE(partitions, nullptr);
    EXPECT_EQ(Outputs(partitions.get(), "r1"), R"({"v":1})");
    EXPECT_EQ(Outputs(partitions.get(), "r2"), R"({"v":2})");
    // Listed nowhere and without a pattern to match, r3 falls back to the partition "zuro", which
    // is by now the second entry.
    EXPECT_EQ(Outputs(partitions.get(), "r3"), R"({"v":2})");
}

// One row of the table: the document, the error code it must leave behind and a text the log must
// contain.
struct BadDocument {
    const char* json;
    int error;
    const char* line;
};

class PartitionsRejects : public ::testing::TestWithParam<BadDocument> {};

TEST_P(PartitionsRejects, Document) {
    CapturingLogger log;
    // The pointer is null, so destroying the temporary makes no release call between the failed
    // load and the reading of the last error.
    EXPECT_EQ(Load(GetParam().json), nullptr);
    EXPECT_EQ(zuro_last_error(), GetParam().error);
    EXPECT_TRUE(log.Contains(GetParam().line)) << GetParam().json;
}

const int kPartitionsParseFailed = ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED;

// The rows go deeper into the document one after another: syntax, version, partitions list, then
// the members of a partition. A version given as the number 1.1 counts as missing, and the last
// pattern is refused because it lacks the leading "^".
INSTANTIATE_TEST_SUITE_P(
    Table, PartitionsRejects,
    ::testing::Values(
        BadDocument{"{not json", kPartitionsParseFailed, "Failed to parse provided string as json."},
        BadDocument{R"({"partitions":[]})", ZURO_ERROR_SDKUTILS_PARTITIONS_UNSUPPORTED, "Failed to extract version."},
        BadDocument{R"({"version":1.1,"partitions":[]})", ZURO_ERROR_SDKUTILS_PARTITIONS_UNSUPPORTED,
                    "Failed to extract version."},
        BadDocument{R"({"version":"1.1"})", kPartitionsParseFailed, "Failed to parse partitions."},
        BadDocument{R"({"version":"1.1","partitions":[{"outputs":{}}]})", kPartitionsParseFailed, "Failed to extract id of partition."},
        BadDocument{R"({"version":"1.1","partitions":[{"id":"p"}]})", kPartitionsParseFailed,
                    "Failed to extract outputs of partition."},
        BadDocument{R"({"version":"1.1","partitions":[{"id":"p","outputs":{},"regionRegex":7}]})", kPartitionsParseFailed,
                    "Failed to parse region regex."},
        BadDocument{R"({"version":"1.1","partitions":[{"id":"p","outputs":{},"regionRegex":"xa\\-\\d+$"}]})", kPartitionsParseFailed,
                    "Unsupported regex pattern. Supported patterns must match the whole text."}));

}  // namespace
