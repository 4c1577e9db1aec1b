#include "src/lib/transports/strova_input_stream.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <utility>

namespace {

constexpr const char* kFunction = "StrovaInputStream";

std::string ObjectName(const StrovaObjectLocation& location) {
    return "strova://" + location.bucket + "/" + location.key;
}

int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A waiting reader looks at its wait's limits at least this often.
constexpr auto kPauseSlice = std::chrono::milliseconds(50);

// A random pause spreads the retries of readers that failed together; a cancel or a limit ends it early.
void SleepRandomly(int attempt, const ResultObjectWait& wait) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> milliseconds(0, attempt * 1000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds(generator));
    for (auto now = std::chrono::steady_clock::now(); now < end && wait.MayGoOn();
         now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kPauseSlice));
    }
}

// One wait for the object's bytes under the stream's limits: its time-out from the origin the limits give, its
// stall clock from its construction on, restarted by every byte of a reply, of its head as well as its body.
class LimitedWait final : public ResultObjectWait {
public:
    enum class Stop { kNone, kCancelled, kTimedOut, kStalled };

    explicit LimitedWait(const ObjectWaitLimit& limits)
        : limits_(limits),
          start_(limits.origin ? limits.origin() : Clock::now()),
          last_bytes_(Clock::now().time_since_epoch().count()) {}

    bool MayGoOn() const noexcept override { return Stopped() == Stop::kNone; }
    void NoteBytesArrived() noexcept override {
        last_bytes_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    Stop Stopped() const noexcept {
        if (limits_.cancel_flag != nullptr && limits_.cancel_flag->load(std::memory_order_acquire)) {
            return Stop::kCancelled;
        }
        const auto now = Clock::now();
        if (limits_.limit > std::chrono::milliseconds::zero() && now - start_ >= limits_.limit) return Stop::kTimedOut;
        const Clock::time_point last_bytes(Clock::duration(last_bytes_.load(std::memory_order_relaxed)));
        if (limits_.stall_limit > std::chrono::milliseconds::zero() && now - last_bytes >= limits_.stall_limit) {
            return Stop::kStalled;
        }
        return Stop::kNone;
    }

    // Answers a wait that may not go on: the cancel's state, the time-out's, or a lost link for a stall.
    void ThrowIfStopped(const StrovaObjectLocation& location, const std::string& progress) const {
        switch (Stopped()) {
            case Stop::kNone: return;
            case Stop::kCancelled: ThrowSqlException("Operation canceled", limits_.cancelled_state);
            case Stop::kTimedOut:
                LOG_NOTHROW(Logger::ERROR, kFunction,
                            lumara::log_part::Concat("Query timeout exceeded while waiting for ", ObjectName(location),
                                                     " (", progress, ")"));
                ThrowSqlException("Timeout expired", limits_.timed_out_state);
            case Stop::kStalled:
                throw StrovaObjectReadError(location, "object storage sent nothing for " +
                                                          std::to_string(limits_.stall_limit.count()) +
                                                          " ms (RequestTimeout), retries included (" + progress + ")");
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    const ObjectWaitLimit& limits_;
    const Clock::time_point start_;
    std::atomic<Clock::rep> last_bytes_;
};

constexpr std::size_t kHugePageSize = std::size_t{2} << 20;
// The largest released block kept for a later result object.
constexpr std::size_t kMaxKeptBlock = std::size_t{256} << 20;

// One released block kept for the next result object. The first write into each page of a fresh block costs a
// fault (far more than the write in a virtual machine), and a block is tens of megabytes: results read one after
// another reuse one block instead of faulting a new one in for each. At most one block is kept.
class SpareBlock {
public:
    // Never destroyed: a stream released while the process exits may still hand its block back.
    static SpareBlock& Instance() {
        static SpareBlock* const spare = new SpareBlock;
        return *spare;
    }

    // The kept block when it holds at least `size` bytes (its capacity in `capacity`), else null.
    char* Take(std::size_t size, std::size_t& capacity) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (block_ == nullptr || capacity_ < size) return nullptr;
        capacity = capacity_;
        capacity_ = 0;
        return std::exchange(block_, nullptr);
    }

    // Keeps the larger of `block` and the kept one (none beyond kMaxKeptBlock) and frees the other.
    void Give(char* block, std::size_t capacity) noexcept {
        if (capacity <= kMaxKeptBlock) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (capacity > capacity_) {
                std::swap(block, block_);
                std::swap(capacity, capacity_);
            }
        }
        std::free(block);
    }

private:
    std::mutex mutex_;
    char* block_ = nullptr;
    std::size_t capacity_ = 0;
};

// The block is left uninitialised: every byte the reader sees was written by a read first. A block of at least a
// huge page is the kept one when it is large enough; a new one is aligned to huge pages and asks the kernel to back
// it with them where it offers them on request: faulting a fresh block in page by page while the reply is copied
// into it costs more than the copy itself. `capacity` receives the bytes the block holds.
char* AllocateUninitialisedBlock(uint64_t size, std::size_t& capacity) {
    if (size < kHugePageSize) {
        void* block = std::malloc(size);
        if (block == nullptr) throw std::bad_alloc();
        capacity = size;
        return static_cast<char*>(block);
    }
    const std::size_t rounded = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    if (char* kept = SpareBlock::Instance().Take(rounded, capacity)) return kept;
    void* block = std::aligned_alloc(kHugePageSize, rounded);
    if (block == nullptr) throw std::bad_alloc();
    // Only a hint: without huge pages the block works as well.
    madvise(block, rounded, MADV_HUGEPAGE);
    capacity = rounded;
    return static_cast<char*>(block);
}

}  // namespace

void StrovaInputStream::BlockRelease::operator()(char* block) const noexcept {
    std::free(block);
}

StrovaInputStream::StrovaInputStream(const StrovaObjectLocation& location, ResultObjectClientFactory make_client,
                                     bool use_parallel_reads, PauseBeforeRetry pause, ObjectWaitLimit wait_limit)
    : location_(location),
      make_client_(std::move(make_client)),
      use_parallel_reads_(use_parallel_reads),
      pause_(pause ? std::move(pause) : PauseBeforeRetry(SleepRandomly)),
      wait_limit_(std::move(wait_limit)),
      client_(make_client_()) {
    LimitedWait wait(wait_limit_);
    try {
        location_.total_length = client_->FetchLength(location_, wait);
    } catch (const std::exception&) {
        wait.ThrowIfStopped(location_, DescribeProgress());
        LOG_NOTHROW(Logger::DEBUG, kFunction,
                    lumara::log_part::Concat("Strova result file ", ObjectName(location_),
                                             " does not exist (this is expected for statements without query "
                                             "results like DDL, CTAS, UNLOAD, etc.)"));
        throw;
    }
    location_.end_reached = location_.total_length == 0;
    LOG_NOTHROW(Logger::INFO, kFunction,
                lumara::log_part::Concat("Strova result file located - ", ObjectName(location_), " (",
                                         location_.total_length, " bytes)"));
    // A small result allocates little; the margin keeps a full block's read inside the buffer.
    block_size_ = std::min(location_.range_length, std::max(location_.total_length, kMinimumBlockSize));
    block_.reset(AllocateUninitialisedBlock(block_size_ + 10, block_capacity_));
    FetchNextBlockAndAdjustPointers();
}

StrovaInputStream::~StrovaInputStream() {
    // A block of huge pages is worth keeping for the next result; a small one goes back to the allocator.
    if (block_capacity_ >= kHugePageSize) SpareBlock::Instance().Give(block_.release(), block_capacity_);
}

std::string StrovaInputStream::DescribeProgress() const {
    return std::to_string(location_.offset) + " of " + std::to_string(location_.total_length) + " bytes fetched";
}

bool StrovaInputStream::TakeLineInBlock(std::string_view& line) noexcept {
    char* const start = gptr();
    const auto available = static_cast<std::size_t>(egptr() - start);
    auto* const line_feed = available == 0 ? nullptr : static_cast<char*>(std::memchr(start, '\n', available));
    if (line_feed == nullptr) return false;
    line = std::string_view(start, static_cast<std::size_t>(line_feed - start));
    setg(eback(), line_feed + 1, egptr());
    return true;
}

StrovaInputStream::int_type StrovaInputStream::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (location_.end_reached) return traits_type::eof();
    FetchNextBlockAndAdjustPointers();
    if (gptr() == egptr()) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

bool StrovaInputStream::ReadsInParts(uint64_t block_length, uint64_t part_length) const noexcept {
    return use_parallel_reads_ && block_length >= kParallelBlockThreshold && part_length != 0;
}

void StrovaInputStream::FetchNextBlockAndAdjustPointers() {
    const uint64_t block_length = std::min(block_size_, location_.total_length - location_.offset);
    const uint64_t part_length = block_length / 4;
    if (block_length == 0) {
        setg(block_.get(), block_.get(), block_.get());
        return;
    }
    LOG_NOTHROW(Logger::DEBUG, kFunction,
                lumara::log_part::Concat(
                    "Requesting Strova range bytes=", location_.offset, "-", location_.offset + block_length - 1,
                    " from ", ObjectName(location_), " (using ",
                    (ReadsInParts(block_length, part_length) ? "multi-thread" : "single-thread"), " fetch)"));
    const auto start = std::chrono::steady_clock::now();
    const uint64_t read = FetchBlockWithRetry(block_length, part_length);
    location_.offset += read;
    location_.end_reached = location_.offset >= location_.total_length;
    LOG_NOTHROW(Logger::INFO, kFunction,
                lumara::log_part::Concat("Strova block fetched successfully - ", read, " bytes loaded in ",
                                         ElapsedMilliseconds(start), " ms (", location_.offset, " of ",
                                         location_.total_length, " bytes total)"));
    setg(block_.get(), block_.get(), block_.get() + read);
}

uint64_t StrovaInputStream::FetchBlockWithRetry(uint64_t block_length, uint64_t part_length) {
    if (block_length == 0) return 0;
    // The wait for the block, every attempt and pause included, is timed as one.
    LimitedWait wait(wait_limit_);
    std::string last_failure;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        try {
            return ReadBlock(block_length, part_length, wait);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const StrovaObjectReadError& error) {
            wait.ThrowIfStopped(location_, DescribeProgress());
            const int32_t status = error.GetHttpStatus();
            // Missing credentials, a refusal or a missing object do not heal by asking again, nor does an
            // answer refused for the driver's bounds.
            if (!error.IsRetryable() && (status == 401 || status == 403 || status == 404)) throw;
            if (error.IsRefusedReply()) throw;
            last_failure = error.GetDetail();
        } catch (const std::exception& error) {
            last_failure = std::string(": ") + error.what();
        }
        wait.ThrowIfStopped(location_, DescribeProgress());
        LOG_NOTHROW(Logger::WARN, kFunction,
                    lumara::log_part::Concat("Strova block fetch at offset ", location_.offset, " failed (attempt ",
                                             attempt, " of ", kMaxAttempts, ")", last_failure));
        if (attempt < kMaxAttempts) {
            pause_(attempt, wait);
            wait.ThrowIfStopped(location_, DescribeProgress());
            client_ = make_client_();
        }
    }
    throw StrovaObjectReadError(location_, "the block at offset " + std::to_string(location_.offset) +
                                               " could not be read after " + std::to_string(kMaxAttempts) +
                                               " attempts (" + DescribeProgress() + "), last failure" + last_failure);
}

uint64_t StrovaInputStream::ReadBlock(uint64_t block_length, uint64_t part_length, ResultObjectWait& wait) {
    return ReadsInParts(block_length, part_length) ? ReadBlockInParts(part_length, wait)
                                                   : ReadWholeBlock(block_length, wait);
}

uint64_t StrovaInputStream::ReadWholeBlock(uint64_t block_length, ResultObjectWait& wait) {
    StrovaObjectLocation whole = location_;
    whole.range_length = block_length - 1;
    return FetchRangeIntoBuffer(*client_, whole, block_.get(), wait);
}

// The at most three bytes of the block beyond the four parts start the next block.
uint64_t StrovaInputStream::ReadBlockInParts(uint64_t part_length, ResultObjectWait& wait) {
    std::array<std::future<uint64_t>, 4> parts;
    for (uint64_t part = 0; part < parts.size(); ++part) {
        StrovaObjectLocation range = location_;
        range.offset = location_.offset + part * part_length;
        range.range_length = part_length - 1;
        char* destination = block_.get() + part * part_length;
        parts[part] = std::async(std::launch::async, [this, range, destination, &wait] {
            const std::unique_ptr<IResultObjectClient> client = make_client_();
            return FetchRangeIntoBuffer(*client, range, destination, wait);
        });
    }
    uint64_t total = 0;
    std::exception_ptr failure;
    for (auto& part : parts) {
        try {
            total += part.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return total;
}

uint64_t FetchRangeIntoBuffer(IResultObjectClient& client, const StrovaObjectLocation& location, char* destination,
                              ResultObjectWait& wait) {
    const uint64_t capacity = location.range_length + 1;
    const ResultObjectRange range = client.FetchRange(location, destination, capacity, wait);
    const uint64_t expected =
        location.offset < location.total_length ? std::min(location.total_length - location.offset, capacity) : 0;
    if (range.received == expected && range.content_length == range.received) return range.received;
    ThrowSqlException("Strova returned " + std::to_string(range.received) + " of " + std::to_string(expected) +
                          " expected bytes for the block at offset " + std::to_string(location.offset) +
                          " (Content-Length " + std::to_string(range.content_length) + ")",
                      "HY000");
}
