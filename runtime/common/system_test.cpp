/*
 * Checks the operating system layer against the real machine: environment variables, home
 * directory, UUIDs, shell commands, clocks, processor data and backtraces. Values that differ
 * between machines are checked only for shape or bounds, while fixed inputs are compared exactly.
 * ScopedEnv and RunShell carry the set-up and tear-down, so a test body can state just inputs and
 * expectations.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/backtrace.h"
#include "runtime/common/clock.h"
#include "runtime/common/cpu_feature.h"
#include "runtime/common/device_random.h"
#include "runtime/common/environment.h"
#include "runtime/common/error.h"
#include "runtime/common/process.h"
#include "runtime/common/system_info.h"
#include "runtime/common/uuid.h"

namespace {

// Sets or, for a null value, removes an environment variable for the lifetime of the object, then
// puts the earlier state back. It changes the whole process, so tests using it must not run beside
// threads that read the environment.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // The old value is copied before setenv or unsetenv runs, since the pointer from getenv
        // may not outlive the change. had_ keeps "was empty" apart from "was not set", which old_
        // alone cannot do.
        if (had_) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

TEST(Environment, ReadsVariables) {
    zuro_allocator* allocator = zuro_default_allocator();
    ScopedEnv set("ZURO_TEST_VARIABLE", "value");
    ScopedEnv empty("ZURO_TEST_EMPTY", "");
    ScopedEnv unset("ZURO_TEST_UNSET", nullptr);
    zuro_string* value = zuro_get_env(allocator, "ZURO_TEST_VARIABLE");
    EXPECT_TRUE(zuro_string_eq_c_str(value, "value"));
    zuro_string_destroy(value);
    zuro_string* empty_value = zuro_get_env(allocator, "ZURO_TEST_EMPTY");
    // A variable set to nothing gives an empty string, not null; only the nonempty variant below
    // turns it into null.
    ASSERT_NE(empty_value, nullptr);
    EXPECT_EQ(empty_value->len, 0u);
    zuro_string_destroy(empty_value);
    EXPECT_EQ(zuro_get_env_nonempty(allocator, "ZURO_TEST_EMPTY"), nullptr);
    EXPECT_EQ(zuro_get_env(allocator, "ZURO_TEST_UNSET"), nullptr);
    zuro_string* name = zuro_string_new_from_c_str(allocator, "ZURO_TEST_UNSET");
    // A pointer that is neither null nor valid shows that the call itself writes null for an unset
    // variable, while still returning success.
    zuro_string* out = reinterpret_cast<zuro_string*>(0x1);
    EXPECT_EQ(zuro_get_environment_value(allocator, name, &out), 0);
    EXPECT_EQ(out, nullptr);
    zuro_string_destroy(name);
}

TEST(Environment, HomeDirectoryFromHomeThenThePasswordDatabase) {
    zuro_allocator* allocator = zuro_default_allocator();
    {
        ScopedEnv home("HOME", "/home/someone");
        zuro_string* dir = zuro_get_home_directory(allocator);
        EXPECT_TRUE(zuro_string_eq_c_str(dir, "/home/someone"));
        zuro_string_destroy(dir);
    }
    {
        ScopedEnv home("HOME", nullptr);
        zuro_string* dir = zuro_get_home_directory(allocator);
        // Without HOME the answer depends on the account running the test, so only its presence is
        // checked.
        ASSERT_NE(dir, nullptr);
        EXPECT_GT(dir->len, 0u);
        zuro_string_destroy(dir);
    }
}

TEST(Uuid, TextFormAndRoom) {
    zuro_uuid uuid;
    // 17 is 0x11, so byte i prints as the same digit twice: 1 gives 11, 10 gives aa and 15 gives
    // ff (255, which still fits a byte).
    for (uint8_t i = 0; i < 16; ++i) uuid.uuid_data[i] = static_cast<uint8_t>(i * 17);
    char storage[64] = {};
    // The text has 32 digits and 4 hyphens, 36 characters, and needs one more byte for the
    // terminator. Room for 36 must therefore fail and leave the length at 0, while 37 succeeds
    // with a length of 36.
    zuro_byte_buf small = zuro_byte_buf_from_empty_array(storage, 36);
    EXPECT_EQ(zuro_uuid_to_str(&uuid, &small), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    EXPECT_EQ(small.len, 0u);
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, 37);
    ASSERT_EQ(zuro_uuid_to_str(&uuid, &buf), 0);
    EXPECT_EQ(buf.len, 36u);
    EXPECT_STREQ(storage, "00112233-4455-6677-8899-aabbccddeeff");

    zuro_uuid a, b;
    ASSERT_EQ(zuro_uuid_init(&a), 0);
    ASSERT_EQ(zuro_uuid_init(&b), 0);
    // The explicit length of 16 matters because random bytes may include zeros, which would end a
    // C string early.
    EXPECT_NE(std::string(reinterpret_cast<char*>(a.uuid_data), 16),
              std::string(reinterpret_cast<char*>(b.uuid_data), 16));
    uint64_t r64 = 0;
    uint32_t r32 = 0;
    EXPECT_EQ(zuro_device_random_u64(&r64), 0);
    EXPECT_EQ(zuro_device_random_u32(&r32), 0);
}

// A copy of what a command produced that stays valid after the library's result is cleaned up.
// has_out tells a missing output string from an empty one, as out is empty in both cases.
struct CommandResult {
    int rc;
    int exit_code;
    std::string out;
    bool has_out;
};

CommandResult RunShell(const char* command) {
    zuro_run_command_result result;
    zuro_run_command_result_init(zuro_default_allocator(), &result);
    zuro_run_command_options options{command};
    CommandResult outcome{};
    outcome.rc = zuro_run_command(zuro_default_allocator(), &options, &result);
    outcome.exit_code = result.ret_code;
    outcome.has_out = result.std_out != nullptr;
    // The output must be copied before the clean-up below, which ends the life of the result.
    if (result.std_out) outcome.out = zuro_string_c_str(result.std_out);
    zuro_run_command_result_clean_up(&result);
    return outcome;
}

TEST(RunCommand, CollectsTrimmedOutputAndExitCode) {
    // The doubled backslashes leave the escapes for the shell's printf to expand. Whitespace is
    // trimmed at both ends only: the line break and space before "world" stay.
    CommandResult ok = RunShell("printf '  hello\\n world \\n\\n'");
    EXPECT_EQ(ok.rc, 0);
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "hello\n world");
    CommandResult failing = RunShell("echo partial; exit 3");
    // rc tells whether the command could be run and its result collected; the command's own
    // failure shows only in exit_code.
    EXPECT_EQ(failing.rc, 0);
    EXPECT_EQ(failing.exit_code, 3);
    EXPECT_EQ(failing.out, "partial");
    CommandResult blank = RunShell("printf ' \\t\\n'");
    EXPECT_EQ(blank.rc, 0);
    EXPECT_FALSE(blank.has_out);
    CommandResult missing = RunShell("/nonexistent/command/zuro");
    EXPECT_EQ(missing.rc, 0);
    // 127 is the shell's status for a command it cannot find. The shell itself did start, so rc is
    // still 0.
    EXPECT_EQ(missing.exit_code, 127);
    std::string long_line(5000, 'x');
    CommandResult big = RunShell(("printf '" + long_line + "'").c_str());
    EXPECT_EQ(big.out, long_line);
}

TEST(RunCommand, ResultInitRefusesNulls) {
    zuro_run_command_result result;
    EXPECT_EQ(zuro_run_command_result_init(nullptr, &result), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_GT(zuro_get_pid(), 0);
}

TEST(Clocks, Conversions) {
    // 15,000,000 ticks at 10,000,000 per second are 1.5 seconds, which is 1,500,000,000 at a
    // billion ticks per second.
    EXPECT_EQ(zuro_timestamp_convert_u64(15000000, 10000000, 1000000000, nullptr), 1500000000u);
    uint64_t wall = 0, mono1 = 0, mono2 = 0;
    ASSERT_EQ(zuro_sys_clock_get_ticks(&wall), 0);
    EXPECT_GT(wall, 1700000000ULL * 1000000000ULL);
    ASSERT_EQ(zuro_high_res_clock_get_ticks(&mono1), 0);
    ASSERT_EQ(zuro_high_res_clock_get_ticks(&mono2), 0);
    // Equality is allowed because two reads in a row can fall on the same tick.
    EXPECT_LE(mono1, mono2);
}

TEST(SystemInfo, CpuIdsMarkTheUpperHalf) {
    zuro_cpu_info eight[8];
    zuro_get_cpu_ids_for_group(0, eight, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(eight[i].cpu_id, i);
        EXPECT_EQ(eight[i].suspected_hyper_thread, i >= 4) << i;
    }
    // An odd count rounds the lower half down: 3 / 2 is 1, so only entry 0 stays unmarked.
    zuro_cpu_info three[3];
    zuro_system_info_cpu_ids_for_group(0, three, 3);
    EXPECT_FALSE(three[0].suspected_hyper_thread);
    EXPECT_TRUE(three[1].suspected_hyper_thread);
    EXPECT_TRUE(three[2].suspected_hyper_thread);
    zuro_cpu_info one[1];
    zuro_get_cpu_ids_for_group(0, one, 1);
    EXPECT_FALSE(one[0].suspected_hyper_thread);
    EXPECT_GE(zuro_system_info_processor_count(), 1u);
}

TEST(SystemInfo, EnvironmentRecord) {
    zuro_system_environment* env = zuro_system_environment_load(zuro_default_allocator());
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->cpu_count, zuro_system_info_processor_count());
    EXPECT_EQ(env->cpu_group_count, 1);
    EXPECT_EQ(env->virtualization_vendor.len, 0u);
    // Two references now exist, one from load and one from here, and the two releases below
    // balance them.
    zuro_system_environment_acquire(env);
    zuro_system_environment_release(env);
    zuro_system_environment_release(env);
}

// The first argument is the setting, the second whether the processor has AVX2. "1" cannot turn on
// what the processor lacks, an unknown word such as "yes" counts as off, and a null setting leaves
// the choice to the processor.
TEST(CpuFeatures, Avx2DecisionHonoursTheSettingOnlyWhereTheProcessorAllows) {
    EXPECT_FALSE(zuro_common_avx2_decide("0", true));
    EXPECT_TRUE(zuro_common_avx2_decide("1", true));
    EXPECT_FALSE(zuro_common_avx2_decide("1", false));
    EXPECT_FALSE(zuro_common_avx2_decide("yes", true));
    EXPECT_TRUE(zuro_common_avx2_decide(nullptr, true));
    EXPECT_FALSE(zuro_common_avx2_decide(nullptr, false));
    EXPECT_EQ(zuro_cpu_has_feature(ZURO_CPU_FEATURE_ARM_CRC), false);
    EXPECT_EQ(zuro_cpu_has_feature(ZURO_CPU_FEATURE_COUNT), false);
    if (zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX512)) {
        EXPECT_TRUE(zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX2));
    }
}

TEST(Backtrace, SymbolsForTheCurrentStack) {
    void* frames[16];
    size_t depth = zuro_backtrace(frames, 16);
    ASSERT_GT(depth, 0u);
    char** lines = zuro_backtrace_symbols(frames, depth);
    ASSERT_NE(lines, nullptr);
    for (size_t i = 0; i < depth; ++i) EXPECT_NE(lines[i], nullptr);
    // One release covers the result; the strings are not released one by one.
    zuro_mem_release(zuro_default_allocator(), lines);
}

// The statement runs in a child process, whose error output is matched against the pattern.
// "(.|\n)*" spans whole lines before the first "[0x" of a stack address, as a plain dot need not
// match a line break.
TEST(BacktraceDeathTest, FatalAssertPrintsLocationConditionAndStack) {
    EXPECT_DEATH(zuro_fatal_assert("x > 0", "some_file.c", 42),
                 "Fatal error condition occurred in some_file.c:42: x > 0\nExiting Application\n(.|\n)*\\[0x");
}

}  // namespace
