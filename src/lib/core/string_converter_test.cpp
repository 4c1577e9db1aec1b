/*
 * Pins down how text crosses the driver's boundary: in from counted or zero-ended arguments,
 * between UTF-8 and UTF-16, out into bounded buffers, and through Base64. Refusals are compared as
 * one string, SQLSTATE and message together, so a change of wording fails here too. The output
 * tests read the result bits of the copy functions directly, then go through WriteStringOutput,
 * which turns those bits into a return code or a thrown 01004.
 */
#include "src/lib/core/string_converter.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

namespace {

// Flattens a refusal into "state message" so that one comparison checks both. Only SqlException is
// caught; another exception type escapes and fails the test.
std::string StateOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SqlException& error) {
        return error.GetSqlState() + " " + error.what();
    }
    return "no exception";
}

TEST(StringInput, LengthRulesForBothForms) {
    // The zero in the middle tells the two length rules apart: SQL_NTS stops at it, while a count
    // of 3 carries it along as data.
    const SQLCHAR ansi[] = {'a', 0, 'b', 'c', 0};
    EXPECT_EQ("a", SqlCharToString(ansi, SQL_NTS));
    EXPECT_EQ(std::string("a\0b", 3), SqlCharToString(ansi, 3));
    EXPECT_EQ("", SqlCharToString(ansi, 0));
    // SQL_NTS is itself negative (-3), so -1 shows that only that one value asks for a search for
    // the zero.
    EXPECT_EQ("", SqlCharToString(ansi, -1));
    EXPECT_EQ("", SqlCharToString(nullptr, 5));

    // Four units, the last two a surrogate pair, become 1 + 2 + 4 = 7 bytes of UTF-8.
    const char16_t wide[] = u"h\u00e9\U0001F600";
    EXPECT_EQ("h\xC3\xA9\xF0\x9F\x98\x80", SqlWcharToString(wide, SQL_NTS, "The text"));
    EXPECT_EQ("h", SqlWcharToString(wide, 1, "The text"));
    EXPECT_EQ("", SqlWcharToString(wide, 0, "The text"));
    EXPECT_EQ("", SqlWcharToString(wide, -1, "The text"));
    EXPECT_EQ("", SqlWcharToString(nullptr, SQL_NTS, "The text"));
}

TEST(StringInput, CatalogArgumentsMatchEverythingWhenAbsent) {
    EXPECT_EQ("%", CatalogArgToString(static_cast<const SQLCHAR*>(nullptr), SQL_NTS, "The name"));
    EXPECT_EQ("%", CatalogArgToString(static_cast<const char16_t*>(nullptr), SQL_NTS, "The name"));
    const SQLCHAR name[] = "t";
    // A name that is given but has length 0 stays empty; only a null pointer widens to "%".
    EXPECT_EQ("", CatalogArgToString(name, 0, "The name"));
    EXPECT_EQ("no exception", StateOf([] { ValidateCatalogIdentifiers(0, {nullptr}); }));
    EXPECT_EQ("HY009 Invalid use of null pointer", StateOf([&] { ValidateCatalogIdentifiers(1, {name, nullptr}); }));
}

TEST(StringConversion, InvalidSequencesRaiseTheirTexts) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    // The first two have the shape of valid sequences but decode to forbidden code points, an
    // overlong zero and the surrogate D800, so the code point is blamed and not a byte. E2
    // announces three bytes and only two are there; 41 after C3 is a plain letter where a
    // continuation byte must stand.
    for (const Case& test : std::vector<Case>{{"\xC0\x80", "Invalid UTF-8 code point"},
                                              {"\xED\xA0\x80", "Invalid UTF-8 code point"},
                                              {"\x80", "Invalid UTF-8 lead byte"},
                                              {"\xE2\x82", "Truncated UTF-8 sequence"},
                                              {"\xC3\x41", "Invalid UTF-8 continuation byte"}}) {
        EXPECT_EQ(std::string("HY000 ") + test.text, StateOf([&] { Utf8ToUtf16(test.bytes); }));
    }
    // No zero ends this array, so it is passed as a view with its count.
    const char16_t high_last[] = {u'a', 0xD800};
    EXPECT_EQ("HY000 Lone high surrogate in UTF-16 input", StateOf([&] { Utf16ToUtf8({high_last, 2}); }));
    const char16_t low_first[] = {0xDC00, u'a'};
    EXPECT_EQ("HY000 Lone low surrogate in UTF-16 input", StateOf([&] { Utf16ToUtf8({low_first, 2}); }));
}

// Text the service reads that is not text answers 22021 whichever width it came in, naming the subject and
// where it stops being text; the narrow refusal ends with the ways to send it.
TEST(StringConversion, TextForTheServiceThatIsNotTextIs22021) {
    // Positions count from 1: "a" is byte 1 and FF is byte 2.
    EXPECT_EQ(
        "22021 Parameter 3 is not UTF-8 (Invalid UTF-8 lead byte at byte 2): the driver reads narrow text as "
        "UTF-8; convert it, or send it as UTF-16 (SQL_C_WCHAR, or the functions whose names end in W).",
        StateOf([] { RequireUtf8Text("a\xFF", "Parameter 3"); }));
    // The extra advice is joined with "; " ahead of the closing full stop, so it is passed without
    // punctuation of its own.
    EXPECT_EQ(
        "22021 Parameter 3 is not UTF-8 (Invalid UTF-8 lead byte at byte 2): the driver reads narrow text as "
        "UTF-8; convert it, or send it as UTF-16 (SQL_C_WCHAR, or the functions whose names end in W); or "
        "else.",
        StateOf([] { RequireUtf8Text("a\xFF", "Parameter 3", "or else"); }));
    const char16_t high_last[] = {u'a', 0xD800};
    EXPECT_EQ(
        "22021 The text is not UTF-16 (Lone high surrogate in UTF-16 input at unit 2): every surrogate of a "
        "wide text comes with its other half.",
        StateOf([&] {
            Utf16TextToUtf8({high_last, 2}, "The text");
        }));
    EXPECT_EQ("a\xF0\x9F\x98\x80", Utf16TextToUtf8(u"a\U0001F600", "The text"));
    // Every wide argument meets the same rule: a name of a catalog function, counted or ended by a zero.
    const char16_t name[] = {u't', 0xDC00, 0};
    const std::string refusal = "22021 The table name is not UTF-16 (Lone low surrogate in UTF-16 input at unit 2)";
    // Both lengths cover the same two units, so the refusal must name unit 2 either way. Only the
    // start of the message is compared, which leaves out the advice after it.
    for (const SQLSMALLINT length : {SQLSMALLINT{SQL_NTS}, SQLSMALLINT{2}}) {
        EXPECT_EQ(refusal,
                  StateOf([&] { CatalogArgToString(name, length, "The table name"); }).substr(0, refusal.size()));
        EXPECT_EQ(refusal,
                  StateOf([&] { SqlWcharToString(name, length, "The table name"); }).substr(0, refusal.size()));
    }
}

TEST(StringOutput, NarrowCopyCutsTerminatesAndReportsTheFullLength) {
    struct Case {
        SQLSMALLINT buffer_length;
        std::string written;
        int truncated;
    };
    // One byte goes to the terminating zero: 4 holds three letters, 6 holds five, and 7 is the
    // exact fit for six.
    for (const Case& test : std::vector<Case>{{4, "abc", 1}, {6, "abcde", 1}, {7, "abcdef", 0}}) {
        SQLCHAR buffer[8];
        // Filled with a letter so that the zero ending the text below can only come from the copy.
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        SQLSMALLINT length = 0;
        EXPECT_EQ(test.truncated, CopyStringToBuffer(std::string("abcdef"), buffer, test.buffer_length, &length));
        EXPECT_EQ(test.written, reinterpret_cast<char*>(buffer));
        EXPECT_EQ(6, length);
    }
    SQLCHAR untouched[2] = {'x', 'x'};
    SQLSMALLINT length = 0;
    // Even an empty text counts as cut here, since a buffer of length 0 has no room for the zero.
    // Nothing is written, and the length is legal, unlike the negative one below.
    EXPECT_EQ(1, CopyStringToBuffer(std::string(), untouched, SQLSMALLINT{0}, &length));
    EXPECT_EQ('x', untouched[0]);
    EXPECT_EQ(0, length);
    EXPECT_EQ("HY090 Invalid string or buffer length",
              StateOf([&] { CopyStringToBuffer(std::string("a"), untouched, SQLSMALLINT{-1}, &length); }));
}

TEST(StringOutput, WideCopyNeverSplitsASurrogatePair) {
    const std::u16string text = u"abcd\U0001F600e";
    char16_t buffer[8] = {};
    SQLSMALLINT length = 0;
    // The text is seven units. Six leave room for five beside the zero, and the fifth would be the
    // high half of the pair, so the copy stops after four.
    EXPECT_EQ(1, CopyWideStringToBuffer(text, buffer, SQLSMALLINT{6}, &length, 1));
    EXPECT_EQ(std::u16string(u"abcd"), std::u16string(buffer));
    EXPECT_EQ(7, length);

    SQLINTEGER bytes = 0;
    // Eleven bytes hold five whole units, one of them the zero, so four letters arrive. The
    // reported length is in bytes as well: 7 units * 2 = 14.
    EXPECT_EQ(1, CopyWideStringToBuffer(std::u16string(u"abcdefg"), buffer, SQLINTEGER{11}, &bytes, 0));
    EXPECT_EQ(std::u16string(u"abcd"), std::u16string(buffer));
    EXPECT_EQ(14, bytes);
}

// The application's wide buffer may lie on any address.
TEST(StringOutput, WideCopyNeedsNoAlignment) {
    // The array is aligned for char16_t, so one byte past its start is certain to be misaligned.
    alignas(char16_t) unsigned char bytes[1 + 8 * sizeof(char16_t)] = {};
    auto* buffer = reinterpret_cast<char16_t*>(bytes + 1);
    SQLSMALLINT length = 0;
    EXPECT_EQ(1, CopyWideStringToBuffer(std::u16string(u"abcdefghij"), buffer, SQLSMALLINT{4}, &length, 1));
    // Read back through memcpy, because reading a char16_t through the misaligned pointer would be
    // undefined behaviour.
    char16_t written[4] = {};
    std::memcpy(written, bytes + 1, sizeof written);
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(written, 3));
    EXPECT_EQ(u'\0', written[3]);
}

TEST(StringOutput, WriteRaisesTruncationOnlyIntoAGivenBuffer) {
    SQLSMALLINT length = 0;
    // Without a buffer neither the cut nor the negative length matters, and the call just reports
    // the length. The outer parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(SQL_SUCCESS, (WriteStringOutput<SQLSMALLINT>{nullptr, -5, &length, 1, false}("abcdef")));
    EXPECT_EQ(6, length);

    SQLCHAR buffer[4];
    try {
        WriteStringOutput<SQLSMALLINT>{buffer, 4, &length, 1, false}("abcdef");
        FAIL() << "no truncation warning";
    } catch (const SqlException& warning) {
        EXPECT_EQ("01004", warning.GetSqlState());
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, warning.GetReturnCode());
        // The warning is thrown after the copy, so the cut text is already in the buffer.
        EXPECT_STREQ("abc", reinterpret_cast<char*>(buffer));
    }

    char16_t wide[8];
    SQLINTEGER wide_length = 0;
    // Three UTF-8 bytes become two units, reported as 4 because this target counts bytes.
    EXPECT_EQ(SQL_SUCCESS, (WriteStringOutput<SQLINTEGER>{wide, 16, &wide_length, 0, true}("h\xC3\xA9")));
    EXPECT_EQ(std::u16string(u"h\u00e9"), std::u16string(wide));
    EXPECT_EQ(4, wide_length);
}

// A 16-bit length cannot hold the length of a 40 KB text: the largest length it holds is reported, never
// a wrapped negative one, and the copy says it fell short.
TEST(StringOutput, LengthsBeyondSixteenBitsAreCappedAndFlagged) {
    // Wrapped into 16 bits, 40737 would read as 40737 - 65536 = -24799.
    const std::string text(40737, 'k');
    struct Case {
        const char* what;
        bool wide;
        int in_characters;
        SQLSMALLINT expected;
    };
    // The cap in bytes is 32766, not 32767, because a wide length in bytes stays a whole number of
    // two-byte units.
    for (const Case& c : {Case{"narrow", false, 0, 32767}, Case{"wide in characters", true, 1, 32767},
                          Case{"wide in bytes", true, 0, 32766}}) {
        SCOPED_TRACE(c.what);
        // Sized in units, so the same storage is large enough whether the 64 passed below counts
        // bytes or units.
        std::vector<char16_t> buffer(64);
        SQLSMALLINT length = 0;
        const int result =
            c.wide ? CopyWideStringToBuffer(Utf8ToUtf16(text), buffer.data(), SQLSMALLINT{64}, &length, c.in_characters)
                   : CopyStringToBuffer(text, reinterpret_cast<SQLCHAR*>(buffer.data()), SQLSMALLINT{64}, &length);
        EXPECT_EQ(c.expected, length);
        EXPECT_EQ(kTextCut | kLengthCapped, result);
        // Asking for the length alone is answered with the warning too: the length is not the text's.
        EXPECT_EQ("01004 String data, right-truncated", StateOf([&] {
                      WriteStringOutput<SQLSMALLINT>{nullptr, 0, &length, c.in_characters, c.wide}(text);
                  }));
        EXPECT_EQ(c.expected, length);
    }
    // A 32-bit length holds 40737, so the capped bit is gone and only the cut remains.
    SQLINTEGER wide_length = 0;
    EXPECT_EQ(kTextCut, CopyStringToBuffer(text, nullptr, SQLINTEGER{0}, &wide_length));
    EXPECT_EQ(40737, wide_length);
}

TEST(Base64Text, RoundTripAndRefusedText) {
    // The literal is broken after FF because the hex escape would otherwise take the "d" as
    // another digit. The explicit 5 keeps the bytes after the zero.
    const std::string bytes(
        "p\0w\xFF"
        "d",
        5);
    EXPECT_EQ("cAB3/2Q=", Base64EncodeString(bytes));
    EXPECT_EQ(bytes, Base64DecodeString("cAB3/2Q="));
    // Five characters are not a whole number of four-character groups, so the codec refuses them.
    EXPECT_EQ("", Base64DecodeString("abcde"));
    EXPECT_EQ("", Base64EncodeString(""));
}

}  // namespace
