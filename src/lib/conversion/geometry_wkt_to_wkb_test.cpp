/*
 * Checks the conversion on hand-written texts: exact bytes for accepted ones, the error state for
 * refused ones, the nesting limit and the rounding mode. Bytes are compared as hexadecimal text or
 * read back at fixed offsets. Those offsets follow from a 5-byte header of order mark and type
 * code.
 */
#include "src/lib/conversion/geometry_wkt_to_wkb.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>

#include "src/lib/conversion/testing/conversion_test_support.h"

using testing_support::StateOf;

namespace {

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

TEST(WktToWkbTest, WritesIsoWellKnownBinary) {
    EXPECT_EQ(Hex(ConvertWktToWkb("POINT (1 2)")), "0101000000000000000000F03F0000000000000040");
    EXPECT_EQ(Hex(ConvertWktToWkb("POINT EMPTY")), "0101000000000000000000F87F000000000000F87F");
    EXPECT_EQ(Hex(ConvertWktToWkb("LINESTRING EMPTY")), "010200000000000000");
    // 1 + 1000 is 0x3E9, so the low byte E9 comes first.
    EXPECT_EQ(Hex(ConvertWktToWkb("POINT Z (1 2 3)")).substr(0, 10), "01E9030000");
    EXPECT_EQ(ConvertWktToWkb("POINT ZM (1 2 3 4)").size(), 5u + 32u);
    EXPECT_EQ(Hex(ConvertWktToWkb("POINT ZM (1 2 3 4)")).substr(0, 10), "01B90B0000");
    const std::string polygon = ConvertWktToWkb("POLYGON ((0 0, 1 0, 1 1, 0 0))");
    // A header of 5 bytes, a ring count of 4 and a point count of 4 make 13; the 4 points of 16
    // bytes make 64.
    EXPECT_EQ(Hex(polygon.substr(0, 13)), "01030000000100000004000000");
    EXPECT_EQ(polygon.size(), 13u + 64u);
    EXPECT_EQ(Hex(ConvertWktToWkb("MULTIPOINT (1 2, 3 4)").substr(0, 14)), "0104000000020000000101000000");
    // Offset 9 skips the collection's header and count, showing that a member without its own Z
    // inherits it.
    EXPECT_EQ(Hex(ConvertWktToWkb("GEOMETRYCOLLECTION Z (POINT (1 2 3))").substr(9, 5)), "01E9030000");
}

TEST(WktToWkbTest, ReadsSpecialNumbers) {
    const std::string bytes = ConvertWktToWkb("POINT (-inf nan)");
    double x;
    double y;
    // The ordinates start after the header, and memcpy avoids an unaligned read.
    std::memcpy(&x, bytes.data() + 5, 8);
    std::memcpy(&y, bytes.data() + 13, 8);
    EXPECT_TRUE(std::isinf(x) && x < 0);
    EXPECT_TRUE(std::isnan(y));
}

TEST(WktToWkbTest, RefusesAnythingButTheCanonicalText) {
    for (const char* text : {"POINT(1 2)", "point (1 2)", "POINT (1  2)", "LINESTRING (1 2,3 4)", "POINT (1 2) ",
                             "POINTZ (1 2 3)", "POINT (1e400 0)", "POINT (+1 2)", "POINT (.5 2)", "POINT (1. 2)",
                             "POINT (1E5 2)", "POINT (0x10 2)", "MULTIPOINT ((1 2), (3 4))",
                             "GEOMETRYCOLLECTION Z (POINT M (1 2 3))", "POINT (1 2 3)", "", "TRIANGLE (1 2)"}) {
        EXPECT_EQ(StateOf([&] { ConvertWktToWkb(text); }), "22018") << text;
    }
}

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "GEOMETRYCOLLECTION (";
    text += "POINT (1 2)";
    for (int i = 0; i < depth; ++i) text += ")";
    return text;
}

TEST(WktToWkbTest, LimitsCollectionNesting) {
    // The innermost point counts as a level: within 100 collections it is parsed at depth 100,
    // which is the highest allowed.
    EXPECT_EQ(StateOf([] { ConvertWktToWkb(Nested(100)); }), "");
    EXPECT_EQ(StateOf([] { ConvertWktToWkb(Nested(101)); }), "22018");
}

TEST(WktToWkbTest, RoundsToNearestAndRestoresTheCallersMode) {
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    const std::string bytes = ConvertWktToWkb("POINT (0.1 0)");
    EXPECT_EQ(fegetround(), FE_UPWARD);
    // Goes back to nearest rounding so that tests that follow in this process are not affected.
    fesetround(FE_TONEAREST);
    double x;
    std::memcpy(&x, bytes.data() + 5, 8);
    EXPECT_EQ(x, 0.1);
}

}  // namespace
