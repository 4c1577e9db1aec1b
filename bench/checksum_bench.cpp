// Throughput of the checksum paths (each instruction path against the table path) at 1 KiB, 64 KiB and
// 8 MiB, and the cost of SHA-256 and HMAC-SHA256 on the small inputs request signing hashes.
#include <benchmark/benchmark.h>

#include "runtime/cal/hash.h"
#include "runtime/checksums/crc_paths.h"
#include "runtime/checksums/xxh3_paths.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"

#include <cstdint>
#include <vector>

namespace {

// Times checksum and hash functions over one shared block of pseudo-random bytes, which is built
// on first use and only read after that. Each checksum benchmark comes from a macro that wraps one
// call in a lambda and hands it, with a processor check, to a common runner; the runner either
// skips the run or times the call in a loop. The SHA-256 and HMAC benchmarks have loops of their
// own and write into a digest on the stack.
const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(8 << 20);
        // The shift and xor steps below turn zero into zero, so the seed must not be zero. Being
        // fixed, it gives the same bytes on every run.
        uint32_t x = 2463534242u;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        return bytes;
    }();
    return data;
}

bool HasClmul() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
bool HasWideClmul() {
    return HasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
}

template <typename Fn>
void RunChecksum(benchmark::State& state, bool supported, Fn fn) {
    // Tested before the first call, because an instruction the processor lacks would end the whole
    // program, while a skip ends just this benchmark.
    if (!supported) {
        state.SkipWithError("processor lacks the features of this path");
        return;
    }
    // The largest argument, 8 << 20, is exactly the size of the shared block; a larger one would
    // read past its end.
    const auto length = static_cast<int>(state.range(0));
    const uint8_t* data = Data().data();
    for (auto _ : state) benchmark::DoNotOptimize(fn(data, length));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

// The lambda captures nothing, so expr can use only p, n and globals. The expansion ends without a
// semicolon, which each use supplies.
#define CHECKSUM_BENCH(name, supported, expr)                                        \
    void name(benchmark::State& state) {                                             \
        RunChecksum(state, supported, [](const uint8_t* p, int n) { return expr; }); \
    }                                                                                \
    BENCHMARK(name)->Arg(1 << 10)->Arg(64 << 10)->Arg(8 << 20)

CHECKSUM_BENCH(BM_Crc32_Table, true, zuro_crc32_sw(p, n, 0));
CHECKSUM_BENCH(BM_Crc32_Pclmul, HasClmul(), zuro_crc32_clmul(p, n, 0));
CHECKSUM_BENCH(BM_Crc32_Avx512, HasWideClmul(), zuro_crc32_avx512(p, n, 0));
CHECKSUM_BENCH(BM_Crc32c_Table, true, zuro_crc32c_sw(p, n, 0));
CHECKSUM_BENCH(BM_Crc32c_Sse42, __builtin_cpu_supports("sse4.2"), zuro_crc32c_hw(p, n, 0, 0));
// Same function as the line above, but with 1 as its last argument, hence the extra check for the
// wide instructions.
CHECKSUM_BENCH(BM_Crc32c_Sse42Avx512, __builtin_cpu_supports("sse4.2") && HasWideClmul(), zuro_crc32c_hw(p, n, 0, 1));
CHECKSUM_BENCH(BM_Crc64Nvme_Table, true, zuro_crc64nvme_sw(p, n, 0));
CHECKSUM_BENCH(BM_Crc64Nvme_Pclmul, HasClmul(), zuro_crc64nvme_clmul(p, n, 0));
CHECKSUM_BENCH(BM_Crc64Nvme_Avx512, HasWideClmul(), zuro_crc64nvme_avx512(p, n, 0));
CHECKSUM_BENCH(BM_Xxh3_Baseline, true, zuro_xxh3_64_baseline(p, static_cast<size_t>(n), 0));
CHECKSUM_BENCH(BM_Xxh3_Avx2, __builtin_cpu_supports("avx2"), zuro_xxh3_64_avx2(p, static_cast<size_t>(n), 0));
CHECKSUM_BENCH(BM_Xxh3_Avx512, __builtin_cpu_supports("avx512f"), zuro_xxh3_64_avx512(p, static_cast<size_t>(n), 0));

void BM_Sha256(benchmark::State& state) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_byte_cursor input = zuro_byte_cursor_from_array(Data().data(), static_cast<size_t>(state.range(0)));
    uint8_t digest[ZURO_SHA256_LEN];
    for (auto _ : state) {
        // Rebuilt each round so that the output starts empty again over the same digest array.
        zuro_byte_buf out = zuro_byte_buf_from_empty_array(digest, sizeof(digest));
        benchmark::DoNotOptimize(zuro_sha256_compute(allocator, &input, &out, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// SHA-256 pads its input by at least 9 bytes to 64-byte blocks, so 0 and 32 bytes take one block,
// 64 takes two and 1024 takes 17.
BENCHMARK(BM_Sha256)->Arg(0)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);

void BM_HmacSha256(benchmark::State& state) {
    zuro_allocator* allocator = zuro_default_allocator();
    // The 32 secret bytes start at 4096, beyond the longest input of 1024 bytes, so key and
    // message do not overlap.
    zuro_byte_cursor secret = zuro_byte_cursor_from_array(Data().data() + 4096, 32);
    zuro_byte_cursor input = zuro_byte_cursor_from_array(Data().data(), static_cast<size_t>(state.range(0)));
    uint8_t digest[ZURO_SHA256_HMAC_LEN];
    for (auto _ : state) {
        zuro_byte_buf out = zuro_byte_buf_from_empty_array(digest, sizeof(digest));
        benchmark::DoNotOptimize(zuro_sha256_hmac_compute(allocator, &secret, &input, &out, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HmacSha256)->Arg(0)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
