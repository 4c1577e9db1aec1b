#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/json/skipped_members.h"
#include "sdk/core/utils/json/json_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Zuro::Utils::Array;
using Zuro::Utils::Json::JsonValue;
using Zuro::Utils::Json::cJSON_TOLMEX;
using Zuro::Utils::Json::cJSON_TOLMEX_Delete;
using Zuro::Utils::Json::cJSON_TOLMEX_ParseWithLengthOpts;
using Zuro::Utils::Json::JsonView;

// The SDK's grammar is more lenient than RFC 8259: services send raw control bytes inside strings, and
// numbers are read as the C locale's text-to-double form reads them.
TEST(JsonParser, AcceptsTheSdkGrammar) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"{}", true},
        {"[]", true},
        {"  {\"a\" : [1, 2.5, -0.0, true, false, null]}  ", true},
        {"\"\\u00e9\"", true},
        {"\"\\ud83d\\ude00\"", true},
        {"01", true},
        {"-.5", true},
        {"+1", false},
        {"1.", true},
        {".5", false},
        {"1.5e", false},
        {"1e5", true},
        {"-0", true},
        {"-", false},
        {"--1", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"[1 2]", false},
        {"\"\\x\"", false},
        {"\"a\tb\"", true},
        {"\"a\x01\x1f\"", true},
        {"\"\\u12zz\"", false},
        {"\f1", true},
        {"[1,\x01\x1f"
         "2]",
         true},
        {"1 x", false},
        {"tru", false},
        {"nul", false},
        {"[", false},
        {"]", false},
        {"{\"a\":{\"b\":[]}}", true},
        {"\"abc", false},
        {"\"abc\\", false},
        {"123456789012345678901234567890", true},
        {"1E+2", true},
        {"-1e-2", true},
        {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", true},
        {"[1,\n2]", true},
        {"{\"\":0}", true},
        {"\"\x7f\"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonValue(std::string(c.text)).WasParseSuccessful(), c.valid) << c.text;
    }
    // A raw tab in a service's text arrives as it was sent.
    EXPECT_EQ(JsonValue(std::string("{\"m\":\"a\tb\"}")).View().GetString("m"), "a\tb");
    EXPECT_EQ(JsonValue(std::string("01")).View().AsInteger(), 1);
    EXPECT_EQ(JsonValue(std::string("-.5")).View().AsDouble(), -0.5);
}

// Without a terminating NUL the end of the buffer is the only limit: a string that ends in a backslash
// there has no closing quote.
TEST(JsonParser, LengthBoundedStringsNeedTheirClosingQuote) {
    for (const std::string text : {"\"abc\\", "[\"abc\\", "{\"k\\"}) {
        const char* end = nullptr;
        cJSON_TOLMEX* parsed = cJSON_TOLMEX_ParseWithLengthOpts(text.data(), text.size(), &end, false);
        EXPECT_EQ(parsed, nullptr) << text;
        cJSON_TOLMEX_Delete(parsed);
    }
    const std::string whole = "\"a\\\"\"";
    cJSON_TOLMEX* parsed = cJSON_TOLMEX_ParseWithLengthOpts(whole.data(), whole.size(), nullptr, false);
    ASSERT_NE(parsed, nullptr);
    EXPECT_STREQ(parsed->valuestring, "a\"");
    cJSON_TOLMEX_Delete(parsed);
}

// Leading zeros are read, but a kept integer text is printed back without them: it must stay JSON.
TEST(JsonNumbers, KeptTextsAreJsonNumbers) {
    EXPECT_EQ(JsonValue(std::string("[00012345678901, -0009007199254740993, 0]")).View().WriteCompact(),
              "[12345678901,-9007199254740993,0]");
    EXPECT_EQ(JsonValue(std::string("[12345678901e]")).WasParseSuccessful(), false);
}

TEST(JsonParser, ErrorMessagesPointAtTheFailure) {
    const JsonValue empty(std::string(""));
    EXPECT_FALSE(empty.WasParseSuccessful());
    EXPECT_EQ(empty.GetErrorMessage(), "Failed to parse JSON at: ");
    const JsonValue trailing(std::string("{} x"));
    EXPECT_EQ(trailing.GetErrorMessage(), "Failed to parse JSON at: x");
    std::istringstream stream("[1,]");
    EXPECT_EQ(JsonValue(stream).GetErrorMessage(), "Failed to parse JSON. Invalid input at: ]");
}

// A stream body is read whole whatever its size and however its buffer hands the bytes over: the document
// parsed from the stream is the one parsed from the same text.
TEST(JsonParser, StreamsParseAsTheirWholeText) {
    // Hands its text over a few bytes at a time, as a network body's buffer may.
    class TrickleBuffer : public std::streambuf {
    public:
        explicit TrickleBuffer(std::string text) : m_text(std::move(text)) {}

    protected:
        int_type underflow() override {
            if (m_at == m_text.size()) return traits_type::eof();
            const std::size_t count = std::min<std::size_t>(7, m_text.size() - m_at);
            char* start = m_text.data() + m_at;
            setg(start, start, start + count);
            m_at += count;
            return traits_type::to_int_type(*start);
        }

    private:
        std::string m_text;
        std::size_t m_at = 0;
    };
    std::string text = "{\"TableMetadataList\":[";
    for (int i = 0; i < 2000; ++i) {
        if (i > 0) text += ',';
        text += "{\"Name\":\"t_" + std::to_string(i) + "\u00e9\",\"Columns\":[{\"Name\":\"c\",\"Type\":\"int\"}]}";
    }
    text += "],\"NextToken\":\"x\"}";
    ASSERT_GT(text.size(), 3u * 16384u);
    const std::string expected = JsonValue(text).View().WriteCompact();
    ASSERT_FALSE(expected.empty());
    std::istringstream whole(text);
    EXPECT_EQ(JsonValue(whole).View().WriteCompact(), expected);
    TrickleBuffer trickle(text);
    std::istream trickled(&trickle);
    EXPECT_EQ(JsonValue(trickled).View().WriteCompact(), expected);
    std::istringstream cut(text.substr(0, text.size() - 1));
    EXPECT_FALSE(JsonValue(cut).WasParseSuccessful());
}

// Skipped members read as null and everything else as a whole parse reads it; their text must still end where
// the grammar says (texts closed, brackets paired, within the nesting limit), or the document fails.
TEST(JsonParser, SkippedMembersReadAsNullAndStillMustEnd) {
    using Zuro::Utils::Json::SkippedMembersScope;
    const std::string listing =
        R"({"TableMetadataList":[{"Name":"a","Columns":[{"Name":"x]}\"{","Type":"int"}],"TableType":"T",)"
        R"("PartitionKeys":[]},{"Name":"b","Columns":{"k":[1,-2.5e3,true,null,"\\"]},"PartitionKeys":7}],)"
        R"("NextToken":"t","Nested":{"Columns":"c"}})";
    const std::string whole = JsonValue(listing).View().WriteCompact();
    {
        const SkippedMembersScope skip({"Columns", "PartitionKeys"});
        const JsonValue skipped(listing);
        ASSERT_TRUE(skipped.WasParseSuccessful()) << skipped.GetErrorMessage();
        EXPECT_EQ(skipped.View().WriteCompact(),
                  R"({"TableMetadataList":[{"Name":"a","Columns":null,"TableType":"T","PartitionKeys":null},)"
                  R"({"Name":"b","Columns":null,"PartitionKeys":null}],"NextToken":"t","Nested":{"Columns":null}})");
        std::istringstream stream(listing);
        EXPECT_EQ(JsonValue(stream).View().WriteCompact(), skipped.View().WriteCompact());

        const std::string deep = "{\"Columns\":" + std::string(1000, '[') + std::string(1000, ']') + "}";
        const std::string broken[] = {
            R"({"Columns":"open})",        R"({"Columns":[1,2})",     R"({"Columns":[}]})",
            R"({"Columns":{"k" 1}})",      R"({"Columns":})",         R"({"Columns":[1,]})",
            R"({"Columns":"a\"})",         deep,
        };
        for (const std::string& text : broken) EXPECT_FALSE(JsonValue(text).WasParseSuccessful()) << text;
    }
    EXPECT_EQ(JsonValue(listing).View().WriteCompact(), whole);
    EXPECT_NE(whole.find(R"("Columns":[{"Name":"x]}\"{")"), std::string::npos) << whole;
}

// The scan of a skipped value accepts and refuses what a whole parse accepts and refuses, whatever its shape
// and spacing: the whole parse is the reference for every value here.
TEST(JsonParser, SkippedValueScanAgreesWithTheWholeParse) {
    using Zuro::Utils::Json::SkippedMembersScope;
    std::vector<std::string> accepted = {
        "7", "-2.5e3", "true", "null", R"("")", R"("a\"b")", R"("a\\")", R"("a\\\\\"\\")", "[]", "{}",
        " [ ] ", "[[],{},[[]],{\"a\":{}}]", "{ \"a\" : [ 1 , \"x\" , { \"b\" : null } ] , \"c\" : { } }",
        "[\n\t{\"Name\":\"c_00\",\"Type\":\"int\"},\r\n {\"Name\":\"c_01\",\"Type\":\"array<struct<a:int>>\"}]",
        "{\"]\":\"}\",\"[\":[\"{\",\"\\\\\"]}", std::string(999, '[') + std::string(999, ']'),
    };
    std::vector<std::string> refused = {
        "", "]", "[", "{", "[1", "[1 2]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{\"a\" 1}",
        "[1,]", "\"open", "\"a\\\"", "[\"a\\", "{\"a\":1]", "[1}", std::string(1000, '[') + std::string(1000, ']'),
    };
    // Texts whose escapes and ends fall at every place of a 20-byte text.
    for (std::size_t n = 0; n < 20; ++n) {
        const std::string head = "\"" + std::string(n, 'x');
        accepted.push_back(head + "\\\"" + std::string(19 - n, 'y') + "\"");
        accepted.push_back(head + "\\\\\"");
        refused.push_back(head + "\\\"");
        refused.push_back(head + "\\");
    }
    const auto document = [](const std::string& value) { return "{\"Columns\":" + value + ",\"After\":1}"; };
    for (const std::string& value : accepted) {
        ASSERT_TRUE(JsonValue(document(value)).WasParseSuccessful()) << value;
        const SkippedMembersScope skip({"Columns"});
        const JsonValue skipped(document(value));
        ASSERT_TRUE(skipped.WasParseSuccessful()) << value << ": " << skipped.GetErrorMessage();
        EXPECT_EQ(skipped.View().WriteCompact(), R"({"Columns":null,"After":1})") << value;
    }
    // Refused inside the document and where the value is the last of the text.
    for (const std::string& value : refused) {
        for (const std::string& text : {document(value), "{\"Columns\":" + value}) {
            EXPECT_FALSE(JsonValue(text).WasParseSuccessful()) << text;
            const SkippedMembersScope skip({"Columns"});
            EXPECT_FALSE(JsonValue(text).WasParseSuccessful()) << text;
        }
    }
}

using ParsedDocument = std::unique_ptr<cJSON_TOLMEX, decltype(&cJSON_TOLMEX_Delete)>;

// `text` parsed from a block of exactly its size (a read past its end is a sanitizer report), the members
// named "Columns" skipped when `skip` is set; null when it does not parse.
ParsedDocument ParseExactly(std::string_view text, bool skip) {
    using Zuro::Utils::Json::SkippedMembersScope;
    const auto block = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), block.get());
    std::optional<SkippedMembersScope> scope;
    if (skip) scope.emplace(std::initializer_list<std::string_view>{"Columns"});
    return {cJSON_TOLMEX_ParseWithLengthOpts(block.get(), text.size(), nullptr, false), &cJSON_TOLMEX_Delete};
}

// Where a text ends, read one byte at a time: past its closing quote, a backslash taking the byte after it;
// npos when it never closes. The reference for the search that steps over many bytes at once.
std::size_t PlainTextEnd(const std::string& text, std::size_t at) {
    while (at < text.size()) {
        if (text[at] == '"') return at + 1;
        at += text[at] == '\\' ? 2 : 1;
    }
    return std::string::npos;
}

// Texts of every length up to 40 with a quote or an escape at every place, and texts holding any byte value,
// in a skipped member and in a built one, whole and cut at every byte of the skipped member: both end where
// a byte-by-byte reading ends the text, and a built text without escapes reads as its bytes.
TEST(JsonParser, TextSearchAgreesWithAPlainByteByByteReading) {
    // 'n' after any backslash makes a valid escape: built and skipped texts are refused alike.
    const auto insertedEverywhere = [](std::initializer_list<const char*> insertions) {
        std::vector<std::string> texts;
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string plain(length, 'n');
            texts.push_back(plain);
            for (std::size_t at = 0; at < length; ++at) {
                for (const char* inserted : insertions) {
                    texts.push_back(plain.substr(0, at) + inserted + plain.substr(at));
                }
            }
        }
        return texts;
    };
    // These are also cut at every byte.
    std::vector<std::string> texts = insertedEverywhere({"\\", "\\\""});
    const std::size_t cutTexts = texts.size();
    for (std::string& text : insertedEverywhere({"\"", "\\\\", "\\u00e9"})) texts.push_back(std::move(text));
    // Every byte value at every place of a 40-byte text: its first bytes are read one at a time, the next
    // sixteen at once, the last eight in a second step or one at a time at the end of the input.
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string text(40, 'n');
            text[at] = static_cast<char>(byte);
            texts.push_back(text);
        }
    }
    const std::string head = R"({"Columns":")";
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const std::string& text = texts[index];
        const bool closes = PlainTextEnd(text + '"', 0) == text.size() + 1;
        // The member after the text is found only where the text really ends.
        const std::string document = head + text + R"(","After":7})";
        const ParsedDocument skipped = ParseExactly(document, true);
        ASSERT_EQ(skipped != nullptr, closes) << text;
        if (skipped != nullptr) {
            const cJSON_TOLMEX* after = Zuro::Utils::Json::cJSON_TOLMEX_GetObjectItemCaseSensitive(skipped.get(), "After");
            ASSERT_NE(after, nullptr) << text;
            EXPECT_EQ(after->valueint, 7) << text;
        }
        const ParsedDocument built = ParseExactly(document, false);
        ASSERT_EQ(built != nullptr, closes) << text;
        if (built != nullptr && text.find('\\') == std::string::npos) {
            EXPECT_EQ(std::string(built->child->valuestring), text.substr(0, text.find('\0'))) << text;
        }
        if (index >= cutTexts) continue;
        // Cut anywhere from the text's first byte to just past its closing quote.
        for (std::size_t cut = head.size(); cut <= head.size() + text.size() + 2; ++cut) {
            const std::string_view prefix = std::string_view(document).substr(0, cut);
            ASSERT_EQ(ParseExactly(prefix, true), nullptr) << prefix;
            ASSERT_EQ(ParseExactly(prefix, false), nullptr) << prefix;
        }
    }
}

// A member is skipped when its whole name, as the document's look-ups compare it, is a skipped name: near
// names (one with a NUL after it among them) are built, escaped spellings are skipped. Each name is checked
// in a block of exactly its document's size, so a comparison reading past the name is a report.
TEST(JsonParser, SkippedNamesMatchAsTheLookUpsReadThem) {
    const struct {
        std::string name;  // as written in the document
        bool skipped;
    } cases[] = {
        {"Columns", true}, {"Col\\u0075mns", true},   {"Columns\\u0000x", false}, {std::string("Columns\0x", 9), false},
        {"Column", false}, {"ColumnsX", false},       {"columns", false},        {"", false},
        {"C", false},      {"\\u0000Columns", false}, {"Columns ", false},       {"PartitionKeys", false},
    };
    for (const auto& [name, skipped] : cases) {
        const std::string document = "{\"" + name + "\":[1],\"After\":2}";
        const ParsedDocument parsed = ParseExactly(document, true);
        ASSERT_NE(parsed, nullptr) << name;
        const cJSON_TOLMEX* member = parsed->child;
        ASSERT_NE(member, nullptr) << name;
        EXPECT_EQ(member->type, skipped ? Zuro::Utils::Json::cJSON_TOLMEX_NULL : Zuro::Utils::Json::cJSON_TOLMEX_Array)
            << name;
        ASSERT_NE(member->next, nullptr) << name;
        EXPECT_EQ(member->next->valueint, 2) << name;
    }
}

TEST(JsonParser, NestingLimitIsOneThousand) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(JsonValue(nested(1000)).WasParseSuccessful());
    EXPECT_FALSE(JsonValue(nested(1001)).WasParseSuccessful());
    const auto objects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "{\"a\":";
        text += "1";
        text += std::string(depth, '}');
        return text;
    };
    EXPECT_TRUE(JsonValue(objects(1000)).WasParseSuccessful());
    EXPECT_FALSE(JsonValue(objects(1001)).WasParseSuccessful());
}

TEST(JsonParser, StringEscapesDecodeToUtf8) {
    EXPECT_EQ(JsonValue(std::string("\"\\u00e9\"")).View().AsString(), "\xC3\xA9");
    EXPECT_EQ(JsonValue(std::string("\"\\ud83d\\ude00\"")).View().AsString(), "\xF0\x9F\x98\x80");
    EXPECT_FALSE(JsonValue(std::string("\"\\ude00\"")).WasParseSuccessful());
    EXPECT_FALSE(JsonValue(std::string("\"\\ud83dx\"")).WasParseSuccessful());
    // The byte-order mark is stepped over only when a value follows it.
    EXPECT_EQ(JsonValue(std::string("\xEF\xBB\xBF"
                                    "7"))
                  .View()
                  .AsInteger(),
              7);
    EXPECT_FALSE(JsonValue(std::string("\xEF\xBB\xBF")).WasParseSuccessful());
}

TEST(JsonNumbers, LargeIntegersKeepTheirText) {
    const JsonValue doc(std::string(R"({"a":2147483647,"b":2147483648,"c":-2147483649,"d":-2147483648,)"
                                    R"("e":4.5e9,"f":45e8,"g":12345678901234567890123,"h":9007199254740993,)"
                                    R"("i":1e10,"j":3.0,"k":5})"));
    ASSERT_TRUE(doc.WasParseSuccessful());
    EXPECT_EQ(doc.View().WriteCompact(),
              R"({"a":2147483647,"b":2147483648,"c":-2147483649,"d":-2147483648,"e":4500000000,"f":45e8,)"
              R"("g":12345678901234567890123,"h":9007199254740993,"i":1e10,"j":3,"k":5})");
    const JsonView view = doc.View();
    EXPECT_EQ(view.GetInt64("h"), 9007199254740993LL);
    EXPECT_EQ(view.GetInt64("g"), INT64_MAX);
    EXPECT_NEAR(view.GetDouble("g"), 1.2345678901234568e22, 1e7);
    EXPECT_EQ(view.GetInt64("i"), 10000000000LL);
    EXPECT_EQ(view.GetInt64("k"), 5);
    EXPECT_EQ(view.GetInteger("b"), 2147483647);
    EXPECT_TRUE(view.GetObject("b").IsIntegerType());
    EXPECT_FALSE(view.GetObject("i").IsIntegerType());
    EXPECT_TRUE(view.GetObject("i").IsFloatingPointType());
    EXPECT_TRUE(view.GetObject("j").IsIntegerType());
    EXPECT_EQ(JsonValue(std::string("99999999999999999999")).View().AsInt64(), INT64_MAX);
    EXPECT_EQ(JsonValue(std::string("1e400")).View().WriteCompact(), "1e400");
}

TEST(JsonPrinter, NumberForms) {
    JsonValue doc;
    doc.WithInt64("big", 9007199254740993LL)
        .WithInt64("small", 7)
        .WithInteger("i", 3)
        .WithDouble("tenth", 0.1)
        .WithDouble("huge", 1e21)
        .WithDouble("sum", 0.1 + 0.2)
        .WithDouble("third", 1.0 / 3.0)
        .WithDouble("almostOne", 1.0000000000000002)
        .WithDouble("nan", std::numeric_limits<double>::quiet_NaN())
        .WithDouble("inf", std::numeric_limits<double>::infinity());
    EXPECT_EQ(doc.View().WriteCompact(),
              R"({"big":9007199254740993,"small":7,"i":3,"tenth":0.1,"huge":1e+21,"sum":0.3,)"
              R"("third":0.33333333333333331,"almostOne":1,"nan":null,"inf":null})");
}

TEST(JsonPrinter, StringsAndLayout) {
    JsonValue inner;
    inner.WithInteger("a", 1);
    JsonValue outer;
    outer.WithObject("o", std::move(inner));
    EXPECT_EQ(outer.View().WriteReadable(), "{\n\t\"o\":\t{\n\t\t\"a\":\t1\n\t}\n}");
    JsonValue text;
    text.WithString("s", std::string("q\"b\\/\x01\n\xC3\xA9"));
    EXPECT_EQ(text.View().WriteCompact(), "{\"s\":\"q\\\"b\\\\/\\u0001\\n\xC3\xA9\"}");
    const JsonValue array(std::string("[1,[2,3],{}]"));
    EXPECT_EQ(array.View().WriteReadable(), "[1, [2, 3], {\n\t}]");
    EXPECT_EQ(JsonView().WriteCompact(true), "{}");
    EXPECT_EQ(JsonView().WriteCompact(false), "");
    EXPECT_EQ(JsonView().WriteReadable(true), "{\n}\n");
}

TEST(JsonValue, BuildersReplaceInPlace) {
    JsonValue doc;
    doc.WithString("k", "a").WithBool("z", true).WithString("k", "b");
    EXPECT_EQ(doc.View().WriteCompact(), R"({"k":"b","z":true})");
    doc.WithString("z", "last");
    EXPECT_EQ(doc.View().WriteCompact(), R"({"k":"b","z":"last"})");
    Array<JsonValue> elements(2);
    elements[0].AsString("x");
    elements[1].WithInteger("n", 1);
    doc.WithArray("list", std::move(elements));
    EXPECT_EQ(doc.View().WriteCompact(), R"({"k":"b","z":"last","list":["x",{"n":1}]})");
    JsonValue empty;
    doc.WithObject("empty", empty);
    EXPECT_EQ(doc.View().GetObject("empty").WriteCompact(), "{}");
}

TEST(JsonView, AccessorsByKind) {
    const JsonValue doc(std::string(R"({"n":1,"s":"true","t":true,"nul":null,"a":1,"a":2,"arr":[1,"x"]})"));
    const JsonView view = doc.View();
    EXPECT_EQ(view.GetString("n"), "");
    EXPECT_FALSE(view.GetBool("s"));
    EXPECT_TRUE(view.GetBool("t"));
    EXPECT_FALSE(view.ValueExists("nul"));
    EXPECT_TRUE(view.KeyExists("nul"));
    EXPECT_FALSE(view.KeyExists("missing"));
    JsonView found;
    ASSERT_TRUE(view.FindValue("a", found));
    EXPECT_EQ(found.AsInteger(), 2);
    for (const char* absent : {"nul", "missing", "A"}) {
        EXPECT_FALSE(view.FindValue(absent, found)) << absent;
        EXPECT_EQ(found.AsInteger(), 2) << absent;
    }
    EXPECT_FALSE(view.GetObject("arr").FindValue("x", found));
    const auto all = view.GetAllObjects();
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(all.at("a").AsInteger(), 2);
    const auto arr = view.GetArray("arr");
    ASSERT_EQ(arr.GetLength(), 2u);
    EXPECT_EQ(arr[1].AsString(), "x");
    EXPECT_EQ(view.GetInteger("missing"), 0);
    JsonValue copy(doc);
    JsonValue fromView;
    fromView = view.GetObject("arr");
    EXPECT_EQ(fromView.View().WriteCompact(), R"([1,"x"])");
    JsonValue moved(std::move(copy));
    EXPECT_EQ(moved.View().GetInteger("n"), 1);
}

// Names that share their first bytes, prefixes of one another, the empty name, a name holding a NUL and
// repeated names: a member is found by its whole name, the last of a repeated one.
TEST(JsonView, MembersAreFoundByTheirWholeName) {
    const JsonValue doc(std::string(
        R"({"Columns":1,"CreateTime":2,"Column":3,"":4,"C":5,"Columns":6,"Cr":7,"N\u0000x":8,"Name":9})"));
    const struct {
        const char* name;
        int found;  // 0: absent
    } cases[] = {
        {"Columns", 6}, {"CreateTime", 2}, {"Column", 3}, {"", 4}, {"C", 5}, {"Cr", 7}, {"Name", 9},
        {"Col", 0}, {"ColumnsX", 0}, {"c", 0}, {"CreateTim", 0}, {"Na", 0}, {"x", 0}, {"N", 0},
    };
    for (const auto& [name, found] : cases) {
        JsonView value;
        EXPECT_EQ(doc.View().FindValue(name, value), found != 0) << name;
        if (found != 0) {
            EXPECT_EQ(value.AsInteger(), found) << name;
        }
    }
}

// JSON allows U+0000 inside texts and names. A reader that cuts them there reads another reply than every
// other reader does: a secret cut short, or a member "State\u0000" taken for "State". Texts keep their NUL
// bytes (escaped, or raw as the lenient grammar reads them) through look-ups, copies and printing.
TEST(JsonView, TextsAndNamesKeepTheirNulBytes) {
    const std::string nul(1, '\0');
    const struct {
        std::string document;
        std::string path;  // members separated by "/"; the last one's text is read
        std::string text;
    } cases[] = {
        {R"({"Status":{"State\u0000":"SUCCEEDED","State":"FAILED"}})", "Status/State", "FAILED"},
        {R"({"Status":{"State":"FAILED","State\u0000":"SUCCEEDED"}})", "Status/State", "FAILED"},
        {R"({"Status":{"State\u0000":"SUCCEEDED"}})", "Status/State", ""},
        {R"({"Status":{"State\u0000":"SUCCEEDED"}})", "Status/State" + nul, "SUCCEEDED"},
        {R"({"SecretAccessKey":"abc\u0000def"})", "SecretAccessKey", "abc" + nul + "def"},
        {R"({"SecretAccessKey":"\u0000"})", "SecretAccessKey", nul},
        {"{\"State" + nul + "\":\"SUCCEEDED\",\"State\":\"FAILED\"}", "State", "FAILED"},
        {"{\"Key\":\"abc" + nul + "def\"}", "Key", "abc" + nul + "def"},
    };
    for (const auto& [document, path, text] : cases) {
        std::istringstream stream(document);
        const JsonValue parsed[] = {JsonValue(document), JsonValue(stream)};
        for (const JsonValue& value : parsed) {
            ASSERT_TRUE(value.WasParseSuccessful()) << document;
            JsonView view = value.View();
            std::string rest = path;
            for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
                view = view.GetObject(rest.substr(0, slash));
            }
            EXPECT_EQ(view.GetString(rest), text) << document;
            EXPECT_EQ(JsonValue(view.Materialize()).View().GetString(rest), text) << document;
        }
    }
    const JsonValue parsed(std::string(R"({"k\u0000":"a\u0000b","n":["\u0000"]})"));
    EXPECT_EQ(parsed.View().WriteCompact(), R"({"k\u0000":"a\u0000b","n":["\u0000"]})");
    EXPECT_EQ(parsed.View().GetAllObjects().count("k" + nul), 1u);
    JsonValue built;
    built.WithString("s", "x" + nul + "y");
    EXPECT_EQ(built.View().WriteCompact(), R"({"s":"x\u0000y"})");
    EXPECT_EQ(JsonValue(built).View().GetString("s"), "x" + nul + "y");
}

// A repeated name reads as its last member, as JavaScript's JSON.parse and Python's json read it, through
// every look-up by name.
TEST(JsonView, RepeatedNamesReadAsTheirLastMember) {
    const JsonValue doc(std::string(R"({"State":"SUCCEEDED","n":null,"State":"FAILED","n":1,"v":1,"v":null})"));
    const JsonView view = doc.View();
    EXPECT_EQ(view.GetString("State"), "FAILED");
    EXPECT_EQ(view.GetObject("State").AsString(), "FAILED");
    EXPECT_EQ(view.GetAllObjects().at("State").AsString(), "FAILED");
    EXPECT_TRUE(view.ValueExists("n"));
    EXPECT_EQ(view.GetInteger("n"), 1);
    EXPECT_FALSE(view.ValueExists("v"));
    EXPECT_TRUE(view.KeyExists("v"));
}

// Whatever a text holds after a NUL byte is part of it: a document cannot end at a NUL and leave the rest
// unread.
TEST(JsonParser, TextAfterANulIsRead) {
    const std::string nul(1, '\0');
    EXPECT_FALSE(JsonValue(R"({"State":"SUCCEEDED"})" + nul + R"(,"State":"FAILED"})").WasParseSuccessful());
    EXPECT_TRUE(JsonValue(R"({"State":"SUCCEEDED"})" + nul + nul).WasParseSuccessful());
}

TEST(JsonTree, DuplicateAndReplaceKeepLinksRight) {
    using namespace Zuro::Utils::Json;
    cJSON_TOLMEX* object = cJSON_TOLMEX_ParseWithOpts(R"({"a":1,"b":2,"c":3})", nullptr, true);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(cJSON_TOLMEX_ReplaceItemInObjectCaseSensitive(object, "c", cJSON_TOLMEX_CreateString("z")));
    EXPECT_TRUE(cJSON_TOLMEX_AddItemToObject(object, "d", cJSON_TOLMEX_CreateNumber(4)));
    EXPECT_TRUE(cJSON_TOLMEX_ReplaceItemInObjectCaseSensitive(object, "a", cJSON_TOLMEX_CreateNull()));
    cJSON_TOLMEX* item = cJSON_TOLMEX_CreateBool(false);
    EXPECT_FALSE(cJSON_TOLMEX_ReplaceItemInObjectCaseSensitive(object, "missing", item));
    cJSON_TOLMEX_Delete(item);
    cJSON_TOLMEX* copy = cJSON_TOLMEX_Duplicate(object, true);
    char* printed = cJSON_TOLMEX_PrintUnformatted(copy);
    EXPECT_STREQ(printed, R"({"a":null,"b":2,"c":"z","d":4})");
    cJSON_TOLMEX_free(printed);
    EXPECT_EQ(cJSON_TOLMEX_GetArraySize(copy), 4);
    cJSON_TOLMEX_Delete(copy);
    cJSON_TOLMEX_Delete(object);
}

}  // namespace

namespace {

// A parsed document keeps its nodes in storage its root owns. Documents moved into others, members of a
// parsed document replaced or added, and whole documents placed in arrays must each be released exactly
// once (the sanitizer build reports a leak, a double release or a use after release).
TEST(JsonTree, ParsedDocumentsMoveAndChangeLikeBuiltOnes) {
    JsonValue outer(std::string(R"({"keep":"x","replace":{"deep":[1,2,3]},"big":12345678901234})"));
    ASSERT_TRUE(outer.WasParseSuccessful());
    outer.WithString("replace", "now a text").WithString("added", "y");
    outer.WithObject("inner", JsonValue(std::string(R"({"name":"n\u00e9","list":[{"a":1}]})")));
    Array<JsonValue> documents(2);
    documents[0] = JsonValue(std::string(R"(["p",{"q":null}])"));
    documents[1] = JsonValue(std::string(R"("alone")"));
    outer.WithArray("documents", std::move(documents));
    outer.WithObject("inner", JsonValue(std::string(R"({"second":true})")));
    EXPECT_EQ(outer.View().WriteCompact(),
              R"({"keep":"x","replace":"now a text","big":12345678901234,"added":"y","inner":{"second":true},)"
              R"("documents":[["p",{"q":null}],"alone"]})");
    const JsonValue copy(outer);
    EXPECT_EQ(copy.View().GetObject("documents").AsArray()[1].AsString(), "alone");

    // Failed parses leave nothing behind, whatever they had read.
    for (const char* text : {R"({"a":"b","c":[1,2,{"d":"e"})", R"({"a":"unterminated)", R"([1,2,])"}) {
        EXPECT_FALSE(JsonValue(std::string(text)).WasParseSuccessful()) << text;
    }
}

}  // namespace
