/*
 * Checks the CRC implementations against several independent references: published check values, a
 * bit-by-bit calculation, Python's zlib and, for the instruction paths, the table paths. Lists of
 * paths pair each implementation with a flag for processor support, and the tests loop over them
 * and skip what the machine cannot run. The table paths are first compared with the bitwise
 * definition, which is what lets them serve as the reference for the others. Streaming, combining
 * and input beyond 4 GiB are tested through the public entry points.
 */
#include "runtime/checksums/crc.h"
#include "runtime/checksums/crc_paths.h"
#include "runtime/testing/byte_views.h"
#include "runtime/testing/external_tools.h"
#include "runtime/testing/zero_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runtime_testing::RandomBytes;
using Crc32Path = std::function<uint32_t(const uint8_t*, int, uint32_t)>;
using Crc64Path = std::function<uint64_t(const uint8_t*, int, uint64_t)>;

bool HasClmul() {
    // Asks the compiler's built-in rather than the library's own feature query, so the path lists
    // do not depend on the code that drives the dispatch.
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
bool HasSse42() {
    return __builtin_cpu_supports("sse4.2");
}
bool HasWideClmul() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") && HasClmul();
}

// One implementation under test: the name labels failures, and fn may be called only where
// supported is true, since an unsupported instruction would end the whole test program.
template <typename Fn>
struct Path {
    const char* name;
    Fn fn;
    bool supported;
};

std::vector<Path<Crc32Path>> Crc32Paths() {
    return {{"table", zuro_crc32_sw, true},
            {"pclmul", zuro_crc32_clmul, HasClmul()},
            {"avx512", zuro_crc32_avx512, HasWideClmul()}};
}

std::vector<Path<Crc32Path>> Crc32cPaths() {
    // The lambdas fix the last argument of the shared hardware function, which lets both of its
    // modes be listed as separate paths.
    return {{"table", zuro_crc32c_sw, true},
            {"sse4.2", [](const uint8_t* p, int n, uint32_t c) { return zuro_crc32c_hw(p, n, c, 0); }, HasSse42()},
            {"sse4.2+avx512", [](const uint8_t* p, int n, uint32_t c) { return zuro_crc32c_hw(p, n, c, 1); },
             HasSse42() && HasWideClmul()}};
}

std::vector<Path<Crc64Path>> Crc64Paths() {
    return {{"table", zuro_crc64nvme_sw, true},
            {"pclmul", zuro_crc64nvme_clmul, HasClmul()},
            {"avx512", zuro_crc64nvme_avx512, HasWideClmul()}};
}

// The CRC definitions bit by bit (reflected input and output, all-ones start and final XOR), written
// apart from the tables and folding constants under test.
uint64_t BitwiseCrc(const uint8_t* data, size_t length, uint64_t reflected_poly, unsigned width) {
    // A shift by 64 would be undefined for a 64-bit value, so the full width gets its mask written
    // out.
    const uint64_t mask = width == 64 ? ~0ULL : (1ULL << width) - 1;
    uint64_t crc = mask;
    for (size_t i = 0; i < length; ++i) {
        // In the reflected form a byte enters at the low end of the register, and the eight steps
        // below shift it out again.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ reflected_poly : crc >> 1;
    }
    return ~crc & mask;
}

// The polynomials in reflected form, where the top bit stands for x^0 and the highest power of x
// is left implicit.
constexpr uint64_t kCrc32Poly = 0xEDB88320;
constexpr uint64_t kCrc32cPoly = 0x82F63B78;
constexpr uint64_t kCrc64NvmePoly = 0x9A6C9329AC4BC9B5ULL;

// The customary CRC check input. Callers pass a length of 9, which leaves out the string's
// terminating zero.
const uint8_t* Digits() {
    return reinterpret_cast<const uint8_t*>("123456789");
}

// Together these size the random buffers: the largest offset, 63, plus the longest input, 1100, is
// 1163, within the 1164 bytes allocated.
constexpr int kMaxLength = 1100;
constexpr int kAlignments = 64;

TEST(CrcTest, EveryPathGivesTheCheckValue) {
    // Nine bytes are below the folding minimums, so this pins down the inversions and the
    // short-input handling; the longer tests below reach the folds.
    for (const auto& path : Crc32Paths()) {
        if (path.supported) {
            EXPECT_EQ(path.fn(Digits(), 9, 0), 0xCBF43926u) << path.name;
        }
    }
    for (const auto& path : Crc32cPaths()) {
        if (path.supported) {
            EXPECT_EQ(path.fn(Digits(), 9, 0), 0xE3069283u) << path.name;
        }
    }
    for (const auto& path : Crc64Paths()) {
        if (path.supported) {
            EXPECT_EQ(path.fn(Digits(), 9, 0), 0xAE8B14860A799888ULL) << path.name;
        }
    }
    // The entry points run whichever implementation the dispatch picked on this machine, so these
    // lines cover the selection too.
    EXPECT_EQ(zuro_checksums_crc32_ex(Digits(), 9, 0), 0xCBF43926u);
    EXPECT_EQ(zuro_checksums_crc32c_ex(Digits(), 9, 0), 0xE3069283u);
    EXPECT_EQ(zuro_checksums_crc64nvme_ex(Digits(), 9, 0), 0xAE8B14860A799888ULL);
}

TEST(CrcTest, Crc32cMatchesTheIscsiVectors) {
    // The CRC-32C examples of RFC 3720, appendix B.4.
    std::vector<uint8_t> zeros(32, 0x00), ones(32, 0xFF), ascending(32), descending(32);
    for (int i = 0; i < 32; ++i) {
        // Byte i holds i in one buffer and 31 - i in the other, so an implementation that mixed up
        // byte order would not match both values.
        ascending[i] = static_cast<uint8_t>(i);
        descending[i] = static_cast<uint8_t>(31 - i);
    }
    EXPECT_EQ(zuro_checksums_crc32c_ex(zeros.data(), 32, 0), 0x8A9136AAu);
    EXPECT_EQ(zuro_checksums_crc32c_ex(ones.data(), 32, 0), 0x62A8AB43u);
    EXPECT_EQ(zuro_checksums_crc32c_ex(ascending.data(), 32, 0), 0x46DD794Eu);
    EXPECT_EQ(zuro_checksums_crc32c_ex(descending.data(), 32, 0), 0x113FDB5Cu);
}

TEST(CrcTest, TablePathsFollowTheBitwiseDefinition) {
    const auto data = RandomBytes(kMaxLength + kAlignments, 1);
    // Lengths from 0 to 300 pass through each step size of the table loops, and the offsets 1, 3
    // and 7 make the byte-wise lead-ins run.
    for (int length = 0; length <= 300; ++length) {
        for (int align : {0, 1, 3, 7}) {
            const uint8_t* p = data.data() + align;
            ASSERT_EQ(zuro_crc32_sw(p, length, 0), BitwiseCrc(p, length, kCrc32Poly, 32)) << length;
            ASSERT_EQ(zuro_crc32c_sw(p, length, 0), BitwiseCrc(p, length, kCrc32cPoly, 32)) << length;
            ASSERT_EQ(zuro_crc64nvme_sw(p, length, 0), BitwiseCrc(p, length, kCrc64NvmePoly, 64)) << length;
        }
    }
}

// Every instruction path against the table path at every length up to 1100 bytes and every alignment
// within a cache line, continuing from a non-zero previous value.
TEST(CrcTest, InstructionPathsAgreeWithTheTablesAtEveryLengthAndAlignment) {
    const auto data = RandomBytes(kMaxLength + kAlignments, 2);
    for (int align = 0; align < kAlignments; ++align) {
        const uint8_t* p = data.data() + align;
        // 1100 bytes is past the thresholds of 64, 256 and 512 at which the paths change method,
        // so both sides of each are compared.
        for (int length = 0; length <= kMaxLength; ++length) {
            // A non-zero previous value shows whether the register is fed into the fold correctly,
            // including its upper half for the 64-bit CRC.
            const uint32_t crc32 = zuro_crc32_sw(p, length, 0x12345678);
            const uint32_t crc32c = zuro_crc32c_sw(p, length, 0x12345678);
            const uint64_t crc64 = zuro_crc64nvme_sw(p, length, 0x123456789ABCDEF0ULL);
            for (const auto& path : Crc32Paths()) {
                if (path.supported) {
                    // ASSERT ends the test at the first mismatch, which keeps one defect from
                    // printing tens of thousands of failures.
                    ASSERT_EQ(path.fn(p, length, 0x12345678), crc32) << path.name << " " << length;
                }
            }
            for (const auto& path : Crc32cPaths()) {
                if (path.supported) {
                    ASSERT_EQ(path.fn(p, length, 0x12345678), crc32c) << path.name << " " << length;
                }
            }
            for (const auto& path : Crc64Paths()) {
                if (path.supported) {
                    ASSERT_EQ(path.fn(p, length, 0x123456789ABCDEF0ULL), crc64) << path.name << " " << length;
                }
            }
        }
    }
}

TEST(CrcTest, LongInputsAgreeAcrossPaths) {
    const auto data = RandomBytes(70000, 3);
    // The odd sizes leave work for each stage. In the 512-bit CRC-32 path, 8191 bytes split into
    // 31 blocks of 256, then three of 64, three of 16 and a tail of 15 bytes.
    for (int length : {4096, 8191, 65536, 69999}) {
        // Starting one byte in makes the input unaligned; the longest case, 1 + 69999, ends
        // exactly at the end of the buffer.
        const uint32_t crc32 = zuro_crc32_sw(data.data() + 1, length, 0);
        const uint32_t crc32c = zuro_crc32c_sw(data.data() + 1, length, 0);
        const uint64_t crc64 = zuro_crc64nvme_sw(data.data() + 1, length, 0);
        for (const auto& path : Crc32Paths()) {
            if (path.supported) {
                EXPECT_EQ(path.fn(data.data() + 1, length, 0), crc32) << path.name;
            }
        }
        for (const auto& path : Crc32cPaths()) {
            if (path.supported) {
                EXPECT_EQ(path.fn(data.data() + 1, length, 0), crc32c) << path.name;
            }
        }
        for (const auto& path : Crc64Paths()) {
            if (path.supported) {
                EXPECT_EQ(path.fn(data.data() + 1, length, 0), crc64) << path.name;
            }
        }
    }
}

TEST(CrcTest, Crc32MatchesPythonZlibAtEveryLengthAndAlignment) {
    const auto data = RandomBytes(kMaxLength + kAlignments, 4);
    runtime_testing::TempDir dir;
    const std::string file = dir.WriteFile("data.bin", data);
    // The script prints one checksum per line, alignment outermost and length innermost. The loops
    // below must keep that order and the same bounds of 64 and 1101, or values would be compared
    // with the wrong slice.
    const std::string script = dir.WriteFile("crc.py",
                                             "import sys, zlib\n"
                                             "data = open(sys.argv[1], 'rb').read()\n"
                                             "for a in range(64):\n"
                                             "    for n in range(1101):\n"
                                             "        print(zlib.crc32(data[a:a + n]))\n");
    const auto result = runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + script + " " + file);
    // Without this check a failed script would show up only as missing or unreadable numbers
    // further down.
    ASSERT_EQ(result.exit_status, 0);
    std::istringstream lines(result.output);
    for (int align = 0; align < kAlignments; ++align) {
        for (int length = 0; length <= kMaxLength; ++length) {
            uint32_t expected = 0;
            // Fails when the output ends early or holds something other than a number, so expected
            // is never compared while unset.
            ASSERT_TRUE(lines >> expected);
            const uint8_t* p = data.data() + align;
            ASSERT_EQ(zuro_checksums_crc32_ex(p, length, 0), expected) << align << " " << length;
            for (const auto& path : Crc32Paths()) {
                if (path.supported) {
                    ASSERT_EQ(path.fn(p, length, 0), expected) << path.name;
                }
            }
        }
    }
}

TEST(CrcTest, StreamingInPiecesGivesTheWholeValue) {
    const uint8_t* digits = Digits();
    // The inner call covers the first five digits and its result becomes the previous value for
    // the other four, so the outcome must equal the check value of all nine.
    EXPECT_EQ(zuro_checksums_crc32_ex(digits + 5, 4, zuro_checksums_crc32_ex(digits, 5, 0)), 0xCBF43926u);
    EXPECT_EQ(zuro_checksums_crc32c_ex(digits + 5, 4, zuro_checksums_crc32c_ex(digits, 5, 0)), 0xE3069283u);
    EXPECT_EQ(zuro_checksums_crc64nvme_ex(digits + 5, 4, zuro_checksums_crc64nvme_ex(digits, 5, 0)),
              0xAE8B14860A799888ULL);
    // Zero bytes must hand back the previous value untouched, with a valid pointer as well as with
    // a null one.
    EXPECT_EQ(zuro_checksums_crc32_ex(digits, 0, 0xDEADBEEF), 0xDEADBEEFu);
    EXPECT_EQ(zuro_checksums_crc64nvme_ex(nullptr, 0, 42), 42u);
}

TEST(CrcTest, CombineEqualsTheCrcOfTheConcatenation) {
    const auto data = RandomBytes(5000, 5);
    // The ends matter: at split 0 the first CRC is that of no data, which is 0, and at 5000 the
    // second part is empty, so combine returns its first argument.
    for (size_t split : {0u, 1u, 17u, 2500u, 4999u, 5000u}) {
        const size_t rest = data.size() - split;
        EXPECT_EQ(zuro_checksums_crc32_combine(zuro_checksums_crc32_ex(data.data(), split, 0),
                                               zuro_checksums_crc32_ex(data.data() + split, rest, 0), rest),
                  zuro_checksums_crc32_ex(data.data(), data.size(), 0));
        EXPECT_EQ(zuro_checksums_crc32c_combine(zuro_checksums_crc32c_ex(data.data(), split, 0),
                                                zuro_checksums_crc32c_ex(data.data() + split, rest, 0), rest),
                  zuro_checksums_crc32c_ex(data.data(), data.size(), 0));
        EXPECT_EQ(zuro_checksums_crc64nvme_combine(zuro_checksums_crc64nvme_ex(data.data(), split, 0),
                                                   zuro_checksums_crc64nvme_ex(data.data() + split, rest, 0), rest),
                  zuro_checksums_crc64nvme_ex(data.data(), data.size(), 0));
    }
}

// Inputs past 2^31 (and past 2^32, where a truncated length would show) go through in pieces. Zero pages
// cost no memory; the expected value is built by combining the CRCs of small runs of zeros.
TEST(CrcTest, InputsOfFourGibibytesAndMoreGoThroughInPieces) {
    // A length cut to 32 bits would come out as 77, so its checksum would cover only the last few
    // zeros' worth of data and miss the expected value.
    const size_t length = (size_t{1} << 32) + 77;
    const runtime_testing::ZeroPages zeros(length);
    const uint8_t* bytes = zeros.data();

    const uint8_t zero = 0;
    uint32_t crc32 = 0, crc32c = 0;
    uint64_t crc64 = 0;
    // Bits of the length from the most significant down: doubling then appending one zero where set.
    for (int bit = 63; bit >= 0; --bit) {
        // The number of zeros covered so far, which is the length's bits above the current one.
        // Bit 63 is handled apart because a shift by 64 is undefined.
        const uint64_t done = bit == 63 ? 0 : (length >> (bit + 1));
        if (done != 0) {
            // Combining a CRC with itself doubles the run. For a length of 5, binary 101, the run
            // grows from 1 to 2 to 4 zeros, and the last set bit adds one to make 5.
            crc32 = zuro_checksums_crc32_combine(crc32, crc32, done);
            crc32c = zuro_checksums_crc32c_combine(crc32c, crc32c, done);
            crc64 = zuro_checksums_crc64nvme_combine(crc64, crc64, done);
        }
        if ((length >> bit) & 1) {
            // Passing the running CRC as the previous value appends a single zero byte to the run.
            crc32 = zuro_checksums_crc32_ex(&zero, 1, crc32);
            crc32c = zuro_checksums_crc32c_ex(&zero, 1, crc32c);
            crc64 = zuro_checksums_crc64nvme_ex(&zero, 1, crc64);
        }
    }
    // The expected values came from one-byte calls and combining alone, so they do not depend on
    // the loops that cut up long input, which these calls exercise.
    EXPECT_EQ(zuro_checksums_crc32_ex(bytes, length, 0), crc32);
    EXPECT_EQ(zuro_checksums_crc32c_ex(bytes, length, 0), crc32c);
    EXPECT_EQ(zuro_checksums_crc64nvme_ex(bytes, length, 0), crc64);
}

}  // namespace
