#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using testing_support::OdbcHandles;

TEST(GetFunctions, Odbc3BitmapSetsExactlyTheSupportedIds) {
    OdbcHandles handles;
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    std::fill(std::begin(bitmap), std::end(bitmap), 0xABCD);
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap));
    // SQLCancelHandle is id 1022 with this driver manager: bit 14 of word 63.
    const std::map<int, SQLUSMALLINT> expected = {{0, 0xFFFE}, {1, 0x00FF},  {2, 0xFF00}, {3, 0xFBFF},
                                                  {4, 0x03CF}, {62, 0xFE00}, {63, 0x7F5F}};
    for (int word = 0; word < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++word) {
        const auto found = expected.find(word);
        EXPECT_EQ(found == expected.end() ? 0 : found->second, bitmap[word]) << "word " << word;
    }
}

TEST(GetFunctions, Odbc2ArrayAndSingleIdsDifferWhereTheyShould) {
    OdbcHandles handles;
    SQLUSMALLINT array[100];
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, SQL_API_ALL_FUNCTIONS, array));
    for (int id = 0; id < 100; ++id) {
        const bool supported = (id >= 1 && id <= 23) || (id >= 40 && id <= 67 && id != SQL_API_SQLDESCRIBEPARAM) || (id >= 70 && id <= 72);
        EXPECT_EQ(supported ? SQL_TRUE : SQL_FALSE, array[id]) << "id " << id;
    }

    struct Case {
        SQLUSMALLINT id;
        SQLUSMALLINT answer;
    };
    for (const Case& test : {Case{SQL_API_SQLCANCELHANDLE, SQL_FALSE}, Case{SQL_API_SQLEXTENDEDFETCH, SQL_FALSE},
                             Case{SQL_API_SQLSETPOS, SQL_FALSE}, Case{SQL_API_SQLALLOCCONNECT, SQL_FALSE},
                             Case{SQL_API_SQLBINDPARAM, SQL_FALSE}, Case{SQL_API_SQLALLOCHANDLESTD, SQL_FALSE},
                             Case{SQL_API_SQLDESCRIBEPARAM, SQL_FALSE},
                             Case{SQL_API_SQLDRIVERCONNECT, SQL_TRUE}, Case{SQL_API_SQLFETCHSCROLL, SQL_TRUE},
                             Case{SQL_API_SQLGETDIAGREC, SQL_TRUE}, Case{SQL_API_SQLALLOCHANDLE, SQL_TRUE}}) {
        SQLUSMALLINT supported = 0xAB;
        ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, test.id, &supported));
        EXPECT_EQ(test.answer, supported) << "id " << test.id;
    }
    EXPECT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, SQL_API_SQLFETCH, nullptr));
}

TEST(GetFunctions, OnlyAConnectionAnswers) {
    OdbcHandles handles;
    SQLUSMALLINT supported = 0;
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetFunctions(handles.environment, SQL_API_SQLFETCH, &supported));
}

}  // namespace
