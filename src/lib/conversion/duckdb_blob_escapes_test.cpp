/*
 * Pins the decoder from both sides: texts that must decode to exact bytes, and texts that must
 * throw with SQL state 22018 and the message for their kind of fault.
 */
#include "src/lib/conversion/duckdb_blob_escapes.h"

#include <gtest/gtest.h>

#include <string>

#include "src/lib/conversion/testing/conversion_test_support.h"

using testing_support::StateOf;

namespace {

TEST(DuckDbBlobEscapesTest, DecodesPrintableTextAndEscapes) {
    // The explicit length 5 keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(DecodeDuckDbBlobEscapes("AB\\x00\\xFFz"), std::string("AB\x00\xFFz", 5));
    EXPECT_EQ(DecodeDuckDbBlobEscapes("\\x4a"), "\x4a");
    EXPECT_EQ(DecodeDuckDbBlobEscapes("\\x4A"), "\x4a");
    EXPECT_EQ(DecodeDuckDbBlobEscapes("\\x41"), "A");
    EXPECT_EQ(DecodeDuckDbBlobEscapes("\\x5C"), "\\");
    EXPECT_EQ(DecodeDuckDbBlobEscapes(""), "");
}

TEST(DuckDbBlobEscapesTest, RefusesBrokenEscapesAndUnprintableBytes) {
    const std::string backslash = "Binary column value contains a backslash that does not start a \\xHH escape.";
    const std::string unprintable =
        "Binary column value contains a byte that is not a printable character or a \\xHH escape.";
    auto message_of = [](const std::string& text) {
        try {
            DecodeDuckDbBlobEscapes(text);
        } catch (const SqlException& error) {
            EXPECT_EQ(error.GetSqlState(), "22018");
            return std::string(error.what());
        }
        // Reached only when nothing was thrown; the empty text matches neither message, so an
        // accepted bad input fails the comparison.
        return std::string();
    };
    // In order: capital X, one digit short, a non-hex digit, a lone backslash, a doubled
    // backslash.
    for (const char* text : {"\\X41", "ab\\x4", "\\x4G", "ab\\", "\\\\"})
        EXPECT_EQ(message_of(text), backslash) << text;
    for (const std::string& text : {std::string("a\tb"), std::string("\x80"), std::string("caf\xc3\xa9")}) {
        EXPECT_EQ(message_of(text), unprintable);
    }
}

}  // namespace
