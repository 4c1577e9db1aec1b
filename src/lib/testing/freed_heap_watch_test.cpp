#include "src/lib/testing/freed_heap_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using testing_support::FreedHeapWatch;

// Its base64 holds '+' and '/' at two of the three offsets, its form and URL encodings differ in its blank.
constexpr char kSecret[] = "fr~ed pw/+7=k>?";

std::string Widened(const std::string& text, std::size_t code_unit) {
    std::string wide;
    for (const char c : text) {
        wide += c;
        wide.append(code_unit - 1, '\0');
    }
    return wide;
}

std::string Utf16BigEndian(const std::string& text) {
    std::string wide;
    for (const char c : text) {
        wide += '\0';
        wide += c;
    }
    return wide;
}

// A block holding `bytes` amid other bytes, given back as it is (or wiped first). Made with no text of its own:
// the watch would count that too.
void Release(std::string_view bytes, bool wiped = false) {
    // Through a volatile pointer: the compiler may not leave out an allocation it cannot see used.
    char* volatile block = static_cast<char*>(std::malloc(bytes.size() + 2));
    block[0] = '<';
    std::memcpy(block + 1, bytes.data(), bytes.size());
    block[bytes.size() + 1] = '>';
    if (wiped) std::memset(block, 0, bytes.size() + 2);
    std::free(block);
}

// Every spelling the driver, the libraries it calls or the masking make of a secret, in every width: a freed
// block holding any of them, or a run of eight of its characters, keeps the secret.
TEST(FreedHeapWatch, SeesEveryFormOfTheSecretAndPiecesOfIt) {
    if (!FreedHeapWatch::Available()) GTEST_SKIP() << "the allocator reports no releases without AddressSanitizer";
    struct Case {
        const char* form;
        std::string bytes;
    };
    // Each holds a run that only its own form has.
    const Case cases[] = {
        {"as typed, UTF-8", kSecret},
        {"as typed, UTF-16", Widened(kSecret, 2)},
        {"as typed, UTF-32", Widened(kSecret, 4)},
        {"as typed, UTF-8", "a piece: pw/+7=k>"},
        {"percent-encoded, UTF-8", "fr~ed%20pw"},
        {"form-encoded, UTF-8", "fr~ed+pw%2F"},
        {"hex, UTF-8", "7e65642070"},
        {"upper-case hex, UTF-16", Widened("7E65642070", 2)},
        {"base64, UTF-8", "ZnJ+ZWQg"},
        {"base64 at offset 1, UTF-8", "Lys3PWs+P"},
        {"base64 at offset 2, UTF-32", Widened("mcn5lZCBwdy8rNz1rPj", 4)},
        {"base64url, UTF-16", Widened("ZnJ-ZWQg", 2)},
        {"base64url at offset 1, UTF-8", "Lys3PWs-P"},
        // Spellings only the masking makes: quoted-printable of every byte, the UTF-16BE that hex dumps of
        // wide strings show, a passcode's capitals as it reads them (without blanks).
        {"as the log masking spells it, UTF-8", "=66=72=7E=65"},
        {"as the log masking spells it, UTF-16", Utf16BigEndian("fr~ed pw")},
        {"as the log masking spells it, UTF-32", Widened("FR~EDPW/", 4)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.form);
        FreedHeapWatch watch(kSecret);
        Release(test.bytes);
        const auto blocks = watch.Blocks();
        ASSERT_EQ(1, watch.Hits());
        ASSERT_EQ(1U, blocks.size());
        EXPECT_EQ(test.form, blocks[0].form);
        EXPECT_EQ(test.bytes.size() + 2, blocks[0].size);
        EXPECT_FALSE(blocks[0].made_by_the_masking);
        EXPECT_FALSE(blocks[0].allocated_at.empty());
    }
}

TEST(FreedHeapWatch, PassesOverWipedBlocksAndShorterRuns) {
    if (!FreedHeapWatch::Available()) GTEST_SKIP() << "the allocator reports no releases without AddressSanitizer";
    FreedHeapWatch watch(kSecret);
    Release(kSecret, /*wiped=*/true);
    Release("w/+7=k>");              // seven characters of it
    Release(Widened("w/+7=k>", 4));  // the same, wide
    Release("66727e6");              // seven characters of its hex
    Release("f r ~ e d p w");
    EXPECT_EQ(0, watch.Hits()) << testing_support::DescribeFreedBlocks(watch.Blocks());
}

// A secret shorter than a piece counts only whole.
TEST(FreedHeapWatch, SeesAShortSecretOnlyWhole) {
    if (!FreedHeapWatch::Available()) GTEST_SKIP() << "the allocator reports no releases without AddressSanitizer";
    FreedHeapWatch watch("73925");
    Release("7392");
    EXPECT_EQ(0, watch.Hits());
    Release("code 73925");
    Release(Widened("73925", 2));
    EXPECT_EQ(2, watch.Hits());
}

}  // namespace
