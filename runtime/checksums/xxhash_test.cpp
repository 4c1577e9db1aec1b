/*
 * Checks the hash objects against fixed digests and against the library's one-shot functions, then
 * compares the AVX2 and AVX-512 builds with the baseline. The fixture initialises the checksums
 * library before each test, as XXH3 updates need a selected build. Its Digest helper finalizes an
 * object into bytes and BigEndian lays out the expected numbers the same way, so one comparison
 * covers value, width and byte order.
 */
#include "runtime/checksums/xxhash.h"
#include "runtime/checksums/crc.h"
#include "runtime/checksums/xxh3_paths.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

#define XXH_STATIC_LINKING_ONLY
#include <gtest/gtest.h>
#include <xxhash.h>

#include <random>
#include <vector>

namespace {

class XxhashTest : public ::testing::Test {
protected:
    void SetUp() override { zuro_checksums_library_init(zuro_default_allocator()); }

    // Offers room for the widest digest and then cuts the vector to the bytes appended, so an
    // 8-byte digest can't pass for a 16-byte one. The object stays usable afterwards.
    static std::vector<uint8_t> Digest(zuro_xxhash* hash) {
        std::vector<uint8_t> out(16);
        zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out.data(), out.size());
        EXPECT_EQ(zuro_xxhash_finalize(hash, &buf), ZURO_OP_SUCCESS);
        out.resize(buf.len);
        return out;
    }

    // Takes the top byte first: from 0xEF46DB3751D8E999 a shift of 56 yields 0xEF and a shift of 0
    // yields 0x99. low is appended only when both is set.
    static std::vector<uint8_t> BigEndian(uint64_t high, uint64_t low, bool both) {
        std::vector<uint8_t> bytes;
        for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(high >> shift));
        if (both) {
            for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(low >> shift));
        }
        return bytes;
    }
};

std::vector<uint8_t> RandomBytes(size_t count) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 engine(7);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(engine());
    return bytes;
}

// No update is made, so this also covers finalizing a fresh object. The expected numbers are
// literals and do not come from the linked library.
TEST_F(XxhashTest, EmptyInputsGiveThePublishedValues) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_xxhash* h64 = zuro_xxhash64_new(allocator, 0);
    zuro_xxhash* h3 = zuro_xxhash3_64_new(allocator, 0);
    zuro_xxhash* h128 = zuro_xxhash3_128_new(allocator, 0);
    EXPECT_EQ(Digest(h64), BigEndian(0xEF46DB3751D8E999ULL, 0, false));
    EXPECT_EQ(Digest(h3), BigEndian(0x2D06800538D394C2ULL, 0, false));
    EXPECT_EQ(Digest(h128), BigEndian(0x99AA06D3014798D8ULL, 0x6001C324468D497FULL, true));
    zuro_xxhash_destroy(h64);
    zuro_xxhash_destroy(h3);
    zuro_xxhash_destroy(h128);
    zuro_xxhash_destroy(nullptr);
}

// Fed in uneven pieces, each object gives the library's one-shot value for the same bytes and seed.
TEST_F(XxhashTest, PiecewiseUpdatesMatchTheLibrary) {
    const auto data = RandomBytes(5000);
    zuro_allocator* allocator = zuro_default_allocator();
    // XXH3 switches method by length, so the list steps over its boundaries at 16, 128 and 240
    // bytes.
    for (size_t length : {0u, 1u, 3u, 16u, 17u, 128u, 129u, 240u, 241u, 1024u, 4999u}) {
        for (uint64_t seed : {0ULL, 1ULL, 0x9E3779B97F4A7C15ULL}) {
            zuro_xxhash* hashes[] = {zuro_xxhash64_new(allocator, seed), zuro_xxhash3_64_new(allocator, seed),
                                     zuro_xxhash3_128_new(allocator, seed)};
            for (zuro_xxhash* hash : hashes) {
                // Pieces grow as 1, 4, 13, 40, 121 and so on. For length 17 the updates take 1, 4
                // and the remaining 12 bytes; done then passes length and ends the loop. Length 0
                // makes no update.
                for (size_t done = 0, piece = 1; done < length; done += piece, piece = piece * 3 + 1) {
                    const size_t take = std::min(piece, length - done);
                    ASSERT_EQ(zuro_xxhash_update(hash, zuro_byte_cursor_from_array(data.data() + done, take)),
                              ZURO_OP_SUCCESS);
                }
            }
            const XXH128_hash_t wide = XXH3_128bits_withSeed(data.data(), length, seed);
            EXPECT_EQ(Digest(hashes[0]), BigEndian(XXH64(data.data(), length, seed), 0, false)) << length;
            EXPECT_EQ(Digest(hashes[1]), BigEndian(XXH3_64bits_withSeed(data.data(), length, seed), 0, false))
                << length;
            EXPECT_EQ(Digest(hashes[2]), BigEndian(wide.high64, wide.low64, true)) << length;
            for (zuro_xxhash* hash : hashes) zuro_xxhash_destroy(hash);
        }
    }
}

// The first digest covers 100 bytes and the second all 300, which shows that finalizing neither
// resets the state nor adds to it.
TEST_F(XxhashTest, FinalizeLeavesTheObjectOpenForMoreInput) {
    const auto data = RandomBytes(300);
    zuro_xxhash* hash = zuro_xxhash3_64_new(zuro_default_allocator(), 5);
    zuro_xxhash_update(hash, zuro_byte_cursor_from_array(data.data(), 100));
    EXPECT_EQ(Digest(hash), BigEndian(XXH3_64bits_withSeed(data.data(), 100, 5), 0, false));
    zuro_xxhash_update(hash, zuro_byte_cursor_from_array(data.data() + 100, 200));
    EXPECT_EQ(Digest(hash), BigEndian(XXH3_64bits_withSeed(data.data(), 300, 5), 0, false));
    zuro_xxhash_destroy(hash);
}

TEST_F(XxhashTest, ShortOutputsAndMissingObjectsAreRefused) {
    zuro_xxhash* hash = zuro_xxhash3_128_new(zuro_default_allocator(), 0);
    // One byte short of the 16 needed; len staying 0 shows that nothing was partly written.
    uint8_t room[15];
    zuro_byte_buf out = zuro_byte_buf_from_empty_array(room, sizeof(room));
    EXPECT_EQ(zuro_xxhash_finalize(hash, &out), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_BUFFER_SIZE);
    EXPECT_EQ(out.len, 0u);
    EXPECT_EQ(zuro_xxhash_update(nullptr, zuro_byte_cursor_from_array(room, 1)), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_xxhash_finalize(hash, nullptr), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_xxhash_destroy(hash);
}

// The AVX2 and AVX-512 builds of XXH3 give the baseline's values, one-shot and streaming.
TEST_F(XxhashTest, VectorBuildsAgreeWithTheBaseline) {
    const auto data = RandomBytes(3000);
    struct Build {
        const char* name;
        bool supported;
        zuro_xxh3_64_fn* one_shot;
        zuro_xxh3_update_fn* update;
    };
    const Build builds[] = {
        {"avx2", __builtin_cpu_supports("avx2") != 0, zuro_xxh3_64_avx2, zuro_xxh3_update_avx2},
        {"avx512", __builtin_cpu_supports("avx512f") != 0, zuro_xxh3_64_avx512, zuro_xxh3_update_avx512},
    };
    for (const Build& build : builds) {
        if (!build.supported) continue;
        // Every length up to 300 is tried, then steps of 97 up to 2919. Input starts one byte into
        // the data to cover unaligned reads, so the longest length must stay below data.size().
        for (size_t length = 0; length <= data.size(); length += (length < 300 ? 1 : 97)) {
            const uint64_t expected = zuro_xxh3_64_baseline(data.data() + 1, length, 11);
            ASSERT_EQ(build.one_shot(data.data() + 1, length, 11), expected) << build.name << " " << length;
            // The packaged library creates, resets and digests the state while the vector build
            // only updates it, so the two must agree on its layout.
            XXH3_state_t* state = XXH3_createState();
            XXH3_64bits_reset_withSeed(state, 11);
            build.update(state, data.data() + 1, length / 2);
            build.update(state, data.data() + 1 + length / 2, length - length / 2);
            ASSERT_EQ(XXH3_64bits_digest(state), expected) << build.name << " " << length;
            XXH3_freeState(state);
        }
    }
}

}  // namespace
