/*
 * Checks the error functions from the caller's side: lookups by code, the last error of each
 * thread, the translation of C error numbers, and the registration of further tables. The lookup
 * tests rely on the common table being registered before they run. The registration test removes
 * its table again, so slot 20 is left as it was found.
 */
#include "runtime/common/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

TEST(Error, LookupsOfTheCommonTable) {
    EXPECT_STREQ(zuro_error_str(1), "Out of memory.");
    EXPECT_STREQ(zuro_error_name(1), "ZURO_ERROR_OOM");
    EXPECT_STREQ(zuro_error_debug_str(9), "zuro-c-common: ZURO_ERROR_INVALID_BASE64_STR, Invalid base64 string.");
    EXPECT_STREQ(zuro_error_str(ZURO_ERROR_EXTERNAL_REQUEST_SHUTDOWN), "Shutdown by external request.");
    // Pins the numeric values, which would shift if a row were inserted earlier in the list.
    EXPECT_EQ(ZURO_ERROR_EXTERNAL_REQUEST_SHUTDOWN, 63);
    EXPECT_EQ(ZURO_ERROR_INVALID_ARGUMENT, 34);
}

TEST(Error, UnknownCodes) {
    // 32768 is the first code past the 32 slots, 64 the first one after the last common row, -1 is
    // negative, and 5000 lies in slot 4, since 5000 >> 10 = 4.
    for (int code : {32768, 64, -1, 5000}) {
        EXPECT_STREQ(zuro_error_str(code), "Unknown Error Code") << code;
        EXPECT_STREQ(zuro_error_name(code), "Unknown Error Code") << code;
        EXPECT_STREQ(zuro_error_debug_str(code), "Unknown Error Code") << code;
    }
}

TEST(Error, LastErrorIsPerThread) {
    zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    // Starts at -1 so that the expected 0 can only have come from the thread.
    int other = -1;
    int other_or_unknown = -1;
    std::thread([&] {
        other = zuro_last_error();
        other_or_unknown = zuro_last_error_or_unknown();
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(other_or_unknown, ZURO_ERROR_UNKNOWN);
    // The other thread read its own value and left this one untouched.
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    EXPECT_EQ(zuro_error_or_last_error(7), 7);
    EXPECT_EQ(zuro_error_or_last_error(0), ZURO_ERROR_SHORT_BUFFER);
    zuro_reset_error();
    EXPECT_EQ(zuro_last_error(), 0);
    EXPECT_EQ(zuro_error_code_or_last(0), ZURO_ERROR_UNKNOWN);
}

TEST(Error, RaiseReturnsOpErr) {
    EXPECT_EQ(zuro_raise_error(ZURO_ERROR_OOM), ZURO_OP_ERR);
}

TEST(Error, TranslationOfErrorNumbers) {
    struct Case {
        int error_no;
        int fallback;
        int expected;
    };
    // The first two rows differ only in the fallback, which decides how EINVAL is translated. The
    // last two reach the fallback because 0 and EIO have no code of their own.
    const Case cases[] = {
        {EINVAL, ZURO_ERROR_FILE_WRITE_FAILURE, ZURO_ERROR_FILE_WRITE_FAILURE},
        {EINVAL, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_INVALID_ARGUMENT},
        {EPERM, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_NO_PERMISSION},
        {EACCES, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_NO_PERMISSION},
        {ENOENT, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_FILE_INVALID_PATH},
        {ENOTDIR, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_FILE_INVALID_PATH},
        {EISDIR, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_FILE_INVALID_PATH},
        {ENAMETOOLONG, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_FILE_INVALID_PATH},
        {ENOMEM, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_OOM},
        {ENFILE, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_MAX_FDS_EXCEEDED},
        {EMFILE, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_MAX_FDS_EXCEEDED},
        {ENOSPC, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_NO_SPACE},
        {ENOTEMPTY, ZURO_ERROR_SYS_CALL_FAILURE, ZURO_ERROR_DIRECTORY_NOT_EMPTY},
        {0, ZURO_ERROR_FILE_READ_FAILURE, ZURO_ERROR_FILE_READ_FAILURE},
        {EIO, ZURO_ERROR_FILE_READ_FAILURE, ZURO_ERROR_FILE_READ_FAILURE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zuro_translate_and_raise_io_error_or(c.error_no, c.fallback), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), c.expected) << c.error_no;
    }
    zuro_translate_and_raise_io_error(EINVAL);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

// Static storage keeps the rows valid while the list that points at them is registered.
const zuro_error_info kTestErrors[] = {
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_ENUM_BEGIN_RANGE(20), "First test error.", "test-lib"),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_ENUM_BEGIN_RANGE(20) + 1, "Second test error.", "test-lib"),
};
const zuro_error_info_list kTestErrorList = {kTestErrors, 2};

TEST(Error, RegisterAndUnregisterALibraryTable) {
    const int first = 20 * 1024;
    EXPECT_STREQ(zuro_error_str(first), "Unknown Error Code");
    zuro_register_error_info(&kTestErrorList);
    EXPECT_STREQ(zuro_error_str(first + 1), "Second test error.");
    // Code 20482 is inside slot 20 but past the two rows, so the row count has to limit the
    // lookup.
    EXPECT_STREQ(zuro_error_str(first + 2), "Unknown Error Code");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(std::string(zuro_error_debug_str(first)).rfind("test-lib: ", 0), 0u);
    zuro_unregister_error_info(&kTestErrorList);
    EXPECT_STREQ(zuro_error_str(first), "Unknown Error Code");
}

const zuro_error_info kBadSlot[] = {{40000, "BAD", "bad", "bad-lib", "bad-lib: BAD, bad"}};
const zuro_error_info_list kBadSlotList = {kBadSlot, 1};

TEST(ErrorDeathTest, ListOutsideTheSlotsEndsTheProcess) {
    // The death test runs the statement in a child process, so the test program itself goes on.
    EXPECT_DEATH(zuro_register_error_info(&kBadSlotList), "Bad error slot index 39");
}

}  // namespace
