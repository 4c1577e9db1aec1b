#include "src/lib/transports/arrow_ipc/arrow_accessor_rows.h"

#include "src/lib/core/diagnostic_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace lumara::arrow_ipc::accessors {
namespace {

// The UTF-16 form kept between pieces belongs to one row: reading another row in between converts that row,
// and the first row's next piece converts its own text again rather than copying the other's.
TEST(WideRowTextTest, ALaterPieceReadsItsOwnRowAfterAnotherRowWasRead) {
    char16_t element[2];
    SQLLEN length = 0;
    ColumnBuffer target{element, &length, sizeof(element), SQL_C_WCHAR};
    DiagnosticManager diagnostics;
    WideRowText wide;
    int64_t first_offset = 0;
    EXPECT_EQ(WriteTextPiece("ab", target, 0, 0, &first_offset, wide, diagnostics), SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(element[0], u'a');
    int64_t second_offset = 0;
    EXPECT_EQ(WriteTextPiece("xyz", target, 0, 1, &second_offset, wide, diagnostics), SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(element[0], u'x');

    EXPECT_EQ(WriteTextPiece("ab", target, 0, 0, &first_offset, wide, diagnostics), SQL_ROW_SUCCESS);
    EXPECT_EQ(std::u16string(element, 2), std::u16string(u"b\0", 2));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(first_offset, -1);
}

}  // namespace
}  // namespace lumara::arrow_ipc::accessors
