#pragma once

#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/transports/result_object_client.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

// What ends a wait for the object (its length, then each block, attempts and pauses included) besides its reply.
// Each limit is none when zero; a cancel is first, the time-out second.
struct ObjectWaitLimit {
    // The statement's query time-out over the whole wait, and what a wait that outlived it answers: "HYT00"
    // ("S1T00" for an ODBC 2 application).
    std::chrono::milliseconds limit{0};
    std::string timed_out_state = "HYT00";
    // Where the time-out of a wait that starts now counts from (the start of the application's call it
    // serves, which may have waited for other requests before); now when empty.
    std::function<std::chrono::steady_clock::time_point()> origin{};
    // The longest time without a byte of a reply (the connection's RequestTimeout), attempts included: a stalled
    // transfer is not tried again once it has waited that long. It fails with 08S01.
    std::chrono::milliseconds stall_limit{0};
    // The statement's cancel, and what a cancelled wait answers: "HY008" ("S1008" for ODBC 2).
    const std::atomic<bool>* cancel_flag = nullptr;
    std::string cancelled_state = "HY008";
};

// A read-only stream buffer over one result object in object storage. It learns the object's length once, keeps
// one block of the object in memory and refills it with ranged reads as the reader consumes it. Each block read
// is checked to deliver exactly the expected bytes and is tried up to three times, each retry after a random
// pause and with a fresh client; large blocks may be read as four concurrent ranges. A large block outlives its
// stream: the next stream of the process reads into it. A wait past its limit is never tried again, nor is a
// reply refused for what it brought.
class StrovaInputStream : public std::streambuf {
public:
    // Waits before retry `attempt` (1 or 2); the pause ends early once `wait` may not go on.
    using PauseBeforeRetry = std::function<void(int attempt, const ResultObjectWait& wait)>;

    static constexpr int kMaxAttempts = 3;
    // Blocks at least this long are read as four concurrent parts when parallel reads are allowed.
    static constexpr uint64_t kParallelBlockThreshold = 100000000;
    // The smallest block buffer, whatever the object's length.
    static constexpr uint64_t kMinimumBlockSize = 65536;

    // `location.range_length` is the configured block size. Asks the object's length and reads the first block;
    // a failed length request escapes unchanged (the caller decides whether another transport may serve).
    StrovaInputStream(const StrovaObjectLocation& location, ResultObjectClientFactory make_client,
                      bool use_parallel_reads, PauseBeforeRetry pause = {}, ObjectWaitLimit wait_limit = {});
    ~StrovaInputStream() override;

    // "<offset> of <total> bytes fetched".
    std::string DescribeProgress() const;
    bool EndReached() const noexcept { return location_.end_reached; }

    // The next line up to its line feed, viewed where it lies in the block in memory, and then read; false, with
    // nothing read, when no whole line is left in the block (the reader then reads on through the stream, which
    // fetches the next block). The view holds until the next read.
    bool TakeLineInBlock(std::string_view& line) noexcept;
    // The bytes of the block in memory not read yet, for a reader that reads them in place and then consumes
    // what it used (at most all of them). The view holds until the next read.
    std::string_view UnreadInBlock() const noexcept {
        return std::string_view(gptr(), static_cast<std::size_t>(egptr() - gptr()));
    }
    void Consume(std::size_t count) noexcept { setg(eback(), gptr() + count, egptr()); }
    uint64_t TotalLength() const noexcept { return location_.total_length; }

protected:
    int_type underflow() override;

private:
    void FetchNextBlockAndAdjustPointers();
    uint64_t FetchBlockWithRetry(uint64_t block_length, uint64_t part_length);
    uint64_t ReadBlock(uint64_t block_length, uint64_t part_length, ResultObjectWait& wait);
    uint64_t ReadWholeBlock(uint64_t block_length, ResultObjectWait& wait);
    uint64_t ReadBlockInParts(uint64_t part_length, ResultObjectWait& wait);
    bool ReadsInParts(uint64_t block_length, uint64_t part_length) const noexcept;

    StrovaObjectLocation location_;
    ResultObjectClientFactory make_client_;
    bool use_parallel_reads_;
    PauseBeforeRetry pause_;
    ObjectWaitLimit wait_limit_;
    std::unique_ptr<IResultObjectClient> client_;
    struct BlockRelease {
        void operator()(char* block) const noexcept;
    };

    uint64_t block_size_ = 0;
    std::unique_ptr<char[], BlockRelease> block_;
    // The bytes the block holds, at least block_size_ and its margin.
    std::size_t block_capacity_ = 0;
};

// One ranged read of `location` into caller memory of `location.range_length + 1` bytes; answers the bytes read.
// HY000 when the reply holds other than exactly the expected bytes (a short or long body, or a Content-Length
// that disagrees with what arrived).
uint64_t FetchRangeIntoBuffer(IResultObjectClient& client, const StrovaObjectLocation& location, char* destination,
                              ResultObjectWait& wait);
