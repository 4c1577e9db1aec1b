#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "src/lib/conversion/buffer_output.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/numeric_targets.h"

namespace {

// Threads that convert at once, each its own values, through the buffers a conversion keeps from one call to the
// next (the wide text of a UTF-8 cell, the working digits of a decimal text or of a double): each thread must read
// back its own values. A buffer shared by the threads would hand one thread's value to another.
TEST(ConversionThreadsTest, ThreadsConvertingAtOnceEachGetTheirOwnValues) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::latch start(kThreads);
    std::atomic<int> wrong{0};
    const auto convert = [&](int thread) {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds && wrong.load() == 0; ++round) {
            const std::string number = std::to_string(thread + 1) + std::to_string(1000000 + round);
            // A long cell that is not ASCII, so that it is converted through the kept buffer.
            std::string cell;
            std::u16string expected_units;
            for (int repeat = 0; repeat < 16; ++repeat) {
                cell += "\xC3\xA9" + number;
                expected_units += u'\u00E9';
                expected_units.append(number.begin(), number.end());
            }
            std::u16string units(expected_units.size() + 1, u'\0');
            SQLLEN length = 0;
            CopyUtf8AsWideToBuffer(cell, units.data(), static_cast<SQLLEN>(units.size() * 2), &length, nullptr);
            units.resize(expected_units.size());
            if (units != expected_units || length != static_cast<SQLLEN>(expected_units.size() * 2)) ++wrong;

            // 38 digits, their last ones the thread's and the round's.
            const std::string decimal_digits = std::string(38 - number.size(), '7') + number;
            const std::string decimal_text = decimal_digits.substr(0, 20) + "." + decimal_digits.substr(20);
            ConversionTarget decimal_target;
            decimal_target.precision = 38;
            decimal_target.scale = 18;
            SQL_NUMERIC_STRUCT decimal{};
            DecimalTextToNumericStruct(decimal_text, decimal, decimal_target);
            if (NumericToString(decimal) != decimal_text) ++wrong;

            ConversionTarget double_target;
            double_target.precision = 18;
            double_target.scale = 0;
            SQL_NUMERIC_STRUCT from_double{};
            FloatingToNumericStruct(static_cast<double>(std::stoll(number)), false, from_double, double_target);
            if (NumericToString(from_double) != number) ++wrong;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int thread = 0; thread < kThreads; ++thread) threads.emplace_back(convert, thread);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
