/*
 * Exercises ODBC descriptors through the public C functions and, where those offer no way in,
 * through the Descriptor object behind the handle. The first fixture reads a statement's own row
 * and parameter descriptors; the second adds the application parameter descriptor and one
 * descriptor marked as user-allocated. Tests write a field or record, then read back the value,
 * the record count and the SQLSTATE, because a refused write is defined as much by what it leaves
 * alone as by its error. State has to be read straight after the failing call, since the next ODBC
 * call on that handle replaces its diagnostics.
 */
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/transports/column_info.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// Descriptor fields of integer type travel in the pointer argument itself, not behind it. The
// parameter is signed so that refused values such as -1 can be passed too.
SQLPOINTER Value(SQLLEN number) {
    return reinterpret_cast<SQLPOINTER>(number);
}

// The handle is a void pointer to the OdbcHandle base, so it must return to that type before the
// step down to T. Neither cast is checked at run time: the caller has to name the handle's real
// type.
template <typename T>
T* FromHandle(SQLHANDLE handle) {
    return static_cast<T*>(static_cast<OdbcHandle*>(handle));
}

class StatementDescriptors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr));
    }

    // T must have exactly the width of the field, because the driver writes through an untyped
    // pointer: SQLSMALLINT for the count, SQLULEN for the array size, SQLLEN for the octet length.
    // A failed read is reported but does not stop the test, and it normally hands back the zero
    // that value starts with.
    template <typename T>
    T Read(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field) {
        T value{};
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(descriptor, record, field, &value, sizeof value, nullptr))
            << "field " << field;
        return value;
    }

    // Gives the SQLSTATE of the first record, or an empty string when the last call left none, so
    // one comparison covers success and failure.
    std::string State(SQLHDESC descriptor) {
        const auto records = ReadDiagnostics(SQL_HANDLE_DESC, descriptor);
        return records.empty() ? std::string() : records[0].sql_state;
    }

    OdbcHandles handles;
    SQLHDESC ard = SQL_NULL_HANDLE;
    SQLHDESC ird = SQL_NULL_HANDLE;
    SQLHDESC ipd = SQL_NULL_HANDLE;
};

// The ARD's array size is the rowset size: it is kept within the sizes a fetch fills, as SQLSetStmtAttr keeps it.
TEST_F(StatementDescriptors, AnArraySizeBeyondTheRowsetBoundsAnswersTheSizeInUse) {
    // Out-of-range sizes are moved to the nearest bound instead of being refused: 2^40 comes down
    // to 65536 and 0 goes up to 1. 65536 itself is still inside the range and passes without a
    // warning.
    const struct {
        SQLULEN requested;
        SQLRETURN answer;
        SQLULEN kept;
    } cases[] = {{65536, SQL_SUCCESS, 65536}, {SQLULEN{1} << 40, SQL_SUCCESS_WITH_INFO, 65536},
                 {0, SQL_SUCCESS_WITH_INFO, 1}};
    for (const auto& test : cases) {
        EXPECT_EQ(test.answer, SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, Value(static_cast<SQLLEN>(test.requested)), 0))
            << test.requested;
        // 01S02 is the warning that an option value was changed, so it must appear exactly when
        // the kept size differs from the requested one.
        EXPECT_EQ(test.answer == SQL_SUCCESS ? "" : "01S02", State(ard)) << test.requested;
        EXPECT_EQ(test.kept, Read<SQLULEN>(ard, 0, SQL_DESC_ARRAY_SIZE)) << test.requested;
    }
}

TEST_F(StatementDescriptors, HeaderDefaultsAndEmptyRecords) {
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_DESC_ALLOC_AUTO, Read<SQLSMALLINT>(ard, 0, SQL_DESC_ALLOC_TYPE));
    EXPECT_EQ(1u, Read<SQLULEN>(ard, 0, SQL_DESC_ARRAY_SIZE));
    SQLSMALLINT type = 0;
    // The count is 0, so record 1 does not exist. For a field this descriptor does have, that is
    // SQL_NO_DATA and not an error.
    EXPECT_EQ(SQL_NO_DATA, SQLGetDescField(ard, 1, SQL_DESC_TYPE, &type, sizeof type, nullptr));
    // A field the kind does not have is refused whatever the record number, also beyond the count.
    char name[8] = {};
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ard, 1, SQL_DESC_NAME, name, sizeof name, nullptr));
    EXPECT_EQ("HY091", State(ard));
    SQLPOINTER data = nullptr;
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ipd, 3, SQL_DESC_DATA_PTR, &data, sizeof data, nullptr));
    EXPECT_EQ("HY091", State(ipd));
    SQLSMALLINT precision = 0;
    // Record 0 is the bookmark record. It can be read while the count is 0, and the count read
    // afterwards shows that it is not included and that reading it creates nothing.
    EXPECT_EQ(SQL_SUCCESS,
              SQLGetDescRec(ard, 0, nullptr, 0, nullptr, &type, nullptr, nullptr, &precision, nullptr, nullptr));
    EXPECT_EQ(SQL_C_DEFAULT, type);
    EXPECT_EQ(38, precision);
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    // The record number is checked even though the count is a header field, which belongs to no
    // record.
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ard, -1, SQL_DESC_COUNT, &type, sizeof type, nullptr));
    EXPECT_EQ("07009", State(ard));
}

TEST_F(StatementDescriptors, RecordWritesGrowAndCountShrinksResetRecords) {
    // Writing to a record past the count raises the count to that record: from 0 to 5 here, with
    // records 1 to 4 present as defaults.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 5, SQL_DESC_OCTET_LENGTH, Value(40), 0));
    EXPECT_EQ(5, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 4, SQL_DESC_INDICATOR_PTR, &indicator, 0));
    // Lowering the count to 2 discards records 3 to 5. Raising it to 5 again must give fresh ones,
    // so the indicator pointer of record 4 is null and the octet length of record 5 is 0, not 40.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 0, SQL_DESC_COUNT, Value(2), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 0, SQL_DESC_COUNT, Value(5), 0));
    EXPECT_EQ(nullptr, Read<SQLPOINTER>(ard, 4, SQL_DESC_INDICATOR_PTR));
    EXPECT_EQ(0, Read<SQLLEN>(ard, 5, SQL_DESC_OCTET_LENGTH));
}

TEST_F(StatementDescriptors, OutOfRangeCountsAreRefused) {
    // 32768 is the first value that does not fit the signed 16-bit count. The check has to see the
    // full number: cut to 16 bits first, 32768 would turn into -32768 and larger numbers could
    // land on a valid count.
    for (SQLLEN count : {SQLLEN{-1}, SQLLEN{1000000000}, SQLLEN{32768}}) {
        EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 0, SQL_DESC_COUNT, Value(count), 0)) << count;
        EXPECT_EQ("HY024", State(ard)) << count;
    }
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
}

TEST_F(StatementDescriptors, ApplicationTypeSettersAndIntervals) {
    // Setting the concise type also fills the dependent fields. A double has 53 binary digits of
    // precision, hence length and precision 53 with radix 2.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, Value(SQL_C_DOUBLE), 0));
    EXPECT_EQ(53u, Read<SQLULEN>(ard, 1, SQL_DESC_LENGTH));
    EXPECT_EQ(53, Read<SQLSMALLINT>(ard, 1, SQL_DESC_PRECISION));
    EXPECT_EQ(2, Read<SQLINTEGER>(ard, 1, SQL_DESC_NUM_PREC_RADIX));

    // The verbose type alone does not say which interval is meant, so the concise type stays 0
    // until the interval code arrives. Until then the record is inconsistent.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_TYPE, Value(SQL_INTERVAL), 0));
    EXPECT_EQ(SQL_INTERVAL, Read<SQLSMALLINT>(ard, 2, SQL_DESC_TYPE));
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 2, SQL_DESC_CONCISE_TYPE));
    SQLINTEGER data = 0;
    // Setting the data pointer triggers the consistency check. It fails with HY021 on the
    // half-described interval, and the pointer must not be kept.
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, &data, 0));
    EXPECT_EQ("HY021", State(ard));
    EXPECT_EQ(nullptr, Read<SQLPOINTER>(ard, 2, SQL_DESC_DATA_PTR));
    // Code 3 stands for day, which completes SQL_INTERVAL to SQL_C_INTERVAL_DAY and sets the
    // default leading precision of 2. The same data pointer is accepted from here on.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE, Value(3), 0));
    EXPECT_EQ(SQL_C_INTERVAL_DAY, Read<SQLSMALLINT>(ard, 2, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(2, Read<SQLINTEGER>(ard, 2, SQL_DESC_DATETIME_INTERVAL_PRECISION));
    EXPECT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, &data, 0));

    // SQL_C_INTERVAL_DAY is a concise type. SQL_DESC_TYPE takes the verbose SQL_INTERVAL instead,
    // so the value is refused here although SQL_DESC_CONCISE_TYPE has a place for it.
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 3, SQL_DESC_TYPE, Value(SQL_C_INTERVAL_DAY), 0));
    EXPECT_EQ("HY021", State(ard));
    // Identifier 4 is an ODBC 2 column attribute: refused without a record, after making the record.
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 6, 4, Value(1), 0));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DESC, ard).empty());
    // The refused write to record 6 has still raised the count, unlike a refused SQLSetDescRec,
    // which leaves it alone.
    EXPECT_EQ(6, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 1, SQL_DESC_NAME, (SQLPOINTER) "x", SQL_NTS));
    EXPECT_EQ("HY091", State(ard));
}

TEST_F(StatementDescriptors, ImplementationDescriptorsKeepTheirRules) {
    // On the IPD a datetime type without a code becomes a date at once: code 1, concise type
    // SQL_TYPE_DATE. Its length 10 is the text form yyyy-mm-dd, and its octet length 6 is the date
    // structure of three 16-bit fields.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ipd, 1, SQL_DESC_TYPE, Value(SQL_DATETIME), 0));
    EXPECT_EQ(SQL_DATETIME, Read<SQLSMALLINT>(ipd, 1, SQL_DESC_TYPE));
    EXPECT_EQ(SQL_TYPE_DATE, Read<SQLSMALLINT>(ipd, 1, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(1, Read<SQLSMALLINT>(ipd, 1, SQL_DESC_DATETIME_INTERVAL_CODE));
    EXPECT_EQ(10u, Read<SQLULEN>(ipd, 1, SQL_DESC_LENGTH));
    EXPECT_EQ(6, Read<SQLLEN>(ipd, 1, SQL_DESC_OCTET_LENGTH));
    // This whole-record write is refused on the IPD without a diagnostic record, so the caller
    // sees only SQL_ERROR.
    EXPECT_EQ(SQL_ERROR, SQLSetDescRec(ipd, 1, SQL_INTEGER, 0, 4, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DESC, ipd).empty());

    const char16_t name[] = u"amount";
    // The name goes in as UTF-16 and comes out through the narrow call, so both entry points must
    // work on the same stored name. The const_cast only satisfies the ODBC signature.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescFieldW(ipd, 1, SQL_DESC_NAME, const_cast<char16_t*>(name), SQL_NTS));
    char read[16] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ipd, 1, SQL_DESC_NAME, read, sizeof read, nullptr));
    EXPECT_STREQ("amount", read);

    SQLSMALLINT count = 0;
    // Nothing is prepared, so the IRD has no columns to count and answers HY007. The status array
    // pointer belongs to the application and stays readable in that state.
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, sizeof count, nullptr));
    EXPECT_EQ("HY007", State(ird));
    EXPECT_EQ(nullptr, Read<SQLPOINTER>(ird, 0, SQL_DESC_ARRAY_STATUS_PTR));
    // The IRD's record fields belong to the driver, hence HY016. The header pointer to the row
    // status array is a field the application may still set, as the last check shows.
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ird, 1, SQL_DESC_OCTET_LENGTH, Value(1), 0));
    EXPECT_EQ("HY016", State(ird));
    SQLUSMALLINT statuses[2] = {};
    EXPECT_EQ(SQL_SUCCESS, SQLSetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0));
}

TEST_F(StatementDescriptors, SetDescRecChecksATrialRecordFirst) {
    SQLINTEGER data = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescRec(ard, 1, SQL_C_SLONG, 0, 4, 0, 0, &data, &length, &length));
    EXPECT_EQ(SQL_C_SLONG, Read<SQLSMALLINT>(ard, 1, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(&data, Read<SQLPOINTER>(ard, 1, SQL_DESC_DATA_PTR));
    // The interval code 99 does not exist, so the record fails its check before it is stored. The
    // count stays at 1, which shows that record 2 was never created.
    EXPECT_EQ(SQL_ERROR, SQLSetDescRec(ard, 2, SQL_INTERVAL, 99, 0, 0, 0, &data, nullptr, nullptr));
    EXPECT_EQ("HY021", State(ard));
    EXPECT_EQ(1, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
}

// Descriptors the application allocated, next to a statement's own: role changes, copies and the counts the
// statement sets.
class ExplicitDescriptors : public StatementDescriptors {
protected:
    // The base set-up has to run first. The extra descriptor is allocated on the same connection,
    // so copies between it and the statement's descriptors stay within one connection.
    void SetUp() override {
        StatementDescriptors::SetUp();
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr));
        // Allocated as SQLAllocHandle does, without the connected check that call makes.
        explicit_descriptor = FromHandle<Connection>(handles.connection)->AllocateDescriptorInternal();
        explicit_descriptor->MarkUserAllocated();
        user = explicit_descriptor->GetHandle();
    }

    // The reference owns nothing and is valid only while the descriptor is alive.
    Descriptor& Object(SQLHDESC handle) { return *FromHandle<Descriptor>(handle); }

    // A prepared IRD with one integer column named "amount".
    void PrepareIrd() {
        // Sets the engine to the one whose type vocabulary describes the column, then fills the
        // IRD directly, so no query has to run.
        FromHandle<Connection>(handles.connection)->GetSettings().SetResolvedEngine(EngineKind::kTrino);
        Object(ird).SetupIrdResultSetInformation(
            {DescribeColumnFromTypeText(lumara::query::syntax::kTrinoTypeVocabulary, "amount", "integer", 10)}, false);
    }

    SQLHDESC apd = SQL_NULL_HANDLE;
    // A second owner besides the driver. A test that expects the free to destroy the descriptor
    // has to reset this pointer first.
    std::shared_ptr<Descriptor> explicit_descriptor;
    SQLHDESC user = SQL_NULL_HANDLE;
};

TEST_F(ExplicitDescriptors, NewExplicitDescriptorDefaults) {
    EXPECT_EQ(Descriptor::Kind::kExplicit, Object(user).GetKind());
    EXPECT_EQ(SQL_DESC_ALLOC_USER, Read<SQLSMALLINT>(user, 0, SQL_DESC_ALLOC_TYPE));
    EXPECT_EQ(0, Read<SQLSMALLINT>(user, 0, SQL_DESC_COUNT));
    EXPECT_EQ(1u, Read<SQLULEN>(user, 0, SQL_DESC_ARRAY_SIZE));
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQL_NO_DATA, SQLGetDescField(user, 1, SQL_DESC_TYPE, &type, sizeof type, nullptr));
}

TEST_F(ExplicitDescriptors, RoleChangeTakesTheRulesOfTheNewKind) {
    // Configure gives the descriptor a role, and the role decides which fields exist. As an
    // application row descriptor it has no name field.
    Object(user).Configure(Descriptor::Kind::kApplicationRow);
    EXPECT_EQ(Descriptor::Kind::kApplicationRow, Object(user).GetKind());
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(user, 1, SQL_DESC_CONCISE_TYPE, Value(SQL_C_SLONG), 0));
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(user, 1, SQL_DESC_NAME, (SQLPOINTER) "x", SQL_NTS));
    EXPECT_EQ("HY091", State(user));

    // The same object now follows the opposite rules: the name is accepted, while the array size,
    // which this kind does not have, is refused.
    Object(user).Configure(Descriptor::Kind::kImplementationParameter);
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(user, 1, SQL_DESC_NAME, (SQLPOINTER) "x", SQL_NTS));
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(user, 0, SQL_DESC_ARRAY_SIZE, Value(4), 0));
    EXPECT_EQ("HY091", State(user));
}

TEST_F(ExplicitDescriptors, OnlyUserAllocatedDescriptorsCanBeFreed) {
    // The statement owns its automatic descriptors. The refused free must leave the ARD working,
    // which the following read confirms.
    EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_DESC, ard));
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    // A role does not make the descriptor automatically allocated.
    Object(user).Configure(Descriptor::Kind::kApplicationRow);
    // The weak pointer observes the object without keeping it alive. The fixture's own pointer is
    // dropped next, since otherwise the descriptor would outlive the free and the expiry check
    // would fail.
    std::weak_ptr<Descriptor> watched = explicit_descriptor;
    explicit_descriptor.reset();
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DESC, user));
    EXPECT_TRUE(watched.expired());
    SQLSMALLINT count = 0;
    // The handle value now refers to a destroyed object, so the driver has to reject it without
    // reading through it.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetDescField(user, 0, SQL_DESC_COUNT, &count, sizeof count, nullptr));
}

TEST_F(ExplicitDescriptors, ForceRecordCountKeepsRecordsAboveTheCount) {
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 4, SQL_DESC_INDICATOR_PTR, &indicator, 0));
    // Unlike a write to SQL_DESC_COUNT, this only moves the count. Record 4 is hidden at count 2
    // and returns with its indicator pointer at count 4.
    Object(apd).ForceRecordCount(2);
    EXPECT_EQ(2, Read<SQLSMALLINT>(apd, 0, SQL_DESC_COUNT));
    Object(apd).ForceRecordCount(4);
    EXPECT_EQ(&indicator, Read<SQLPOINTER>(apd, 4, SQL_DESC_INDICATOR_PTR));
    // Going past the stored records creates the missing ones with defaults, so record 7 reads
    // SQL_C_DEFAULT.
    Object(apd).ForceRecordCount(7);
    EXPECT_EQ(7, Read<SQLSMALLINT>(apd, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_C_DEFAULT, Read<SQLSMALLINT>(apd, 7, SQL_DESC_TYPE));
    // Being an internal call, it reports a count outside the 16-bit range by throwing instead of
    // returning a code. The count of 7 must survive both attempts.
    EXPECT_THROW(Object(apd).ForceRecordCount(-1), std::exception);
    EXPECT_THROW(Object(apd).ForceRecordCount(40000), std::exception);
    EXPECT_EQ(7, Read<SQLSMALLINT>(apd, 0, SQL_DESC_COUNT));
}

TEST_F(ExplicitDescriptors, RecountAfterUnbindFallsToTheHighestBoundRecord) {
    SQLLEN indicator = 0;
    SQLINTEGER data = 0;
    // Record 2 gets only an indicator pointer and no data pointer. That is enough for the recount
    // to treat it as bound.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &indicator, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 5, SQL_DESC_CONCISE_TYPE, Value(SQL_C_SLONG), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 5, SQL_DESC_DATA_PTR, &data, 0));
    // Only the last record moves the count.
    Object(ard).RecountAfterUnbind(2);
    EXPECT_EQ(5, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 5, SQL_DESC_DATA_PTR, nullptr, 0));
    // Records 4 and 3 hold no pointers, so the count falls from 5 straight to 2. Once record 2
    // loses its indicator as well, nothing is bound and the count reaches 0.
    Object(ard).RecountAfterUnbind(5);
    EXPECT_EQ(2, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, nullptr, 0));
    Object(ard).RecountAfterUnbind(2);
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
}

TEST_F(ExplicitDescriptors, CopyToItselfChangesNothingAndToTheIrdIsRefused) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 3, SQL_DESC_CONCISE_TYPE, Value(SQL_C_DOUBLE), 0));
    // Source and target are the same object, so the copy must neither clear the target before
    // reading it nor wait for a lock it already holds.
    EXPECT_EQ(SQL_SUCCESS, SQLCopyDesc(ard, ard));
    EXPECT_EQ(3, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_C_DOUBLE, Read<SQLSMALLINT>(ard, 3, SQL_DESC_CONCISE_TYPE));
    // The target is checked before anything else. Even the unprepared IRD as its own source gives
    // HY016, not success as a self-copy and not HY007 for the missing result.
    for (SQLHDESC source : {ard, ird, user}) {
        EXPECT_EQ(SQL_ERROR, SQLCopyDesc(source, ird));
        EXPECT_EQ("HY016", State(ird));
    }
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLCopyDesc(handles.statement, user));
}

TEST_F(ExplicitDescriptors, CopyFromAnUnpreparedIrdIsRefusedAndChangesNothing) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(user, 2, SQL_DESC_CONCISE_TYPE, Value(SQL_C_CHAR), 0));
    // The error is posted on the target, not on the IRD that caused it. The record written
    // beforehand shows that the target is not cleared until the source has been accepted.
    EXPECT_EQ(SQL_ERROR, SQLCopyDesc(ird, user));
    EXPECT_EQ("HY007", State(user));
    EXPECT_EQ(2, Read<SQLSMALLINT>(user, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_C_CHAR, Read<SQLSMALLINT>(user, 2, SQL_DESC_CONCISE_TYPE));
}

TEST_F(ExplicitDescriptors, CopyOfAPreparedIrdKeepsTheTargetsKindAndAllocation) {
    PrepareIrd();
    ASSERT_EQ(SQL_SUCCESS, SQLCopyDesc(ird, user));
    EXPECT_EQ(1, Read<SQLSMALLINT>(user, 0, SQL_DESC_COUNT));
    // A copy brings records and header values but not the identity of the source: the allocation
    // type and the kind stay those of the target.
    EXPECT_EQ(SQL_DESC_ALLOC_USER, Read<SQLSMALLINT>(user, 0, SQL_DESC_ALLOC_TYPE));
    EXPECT_EQ(SQL_INTEGER, Read<SQLSMALLINT>(user, 1, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(Descriptor::Kind::kExplicit, Object(user).GetKind());
    EXPECT_TRUE(Object(user).GetRecord(1).bound);
    char name[16] = {};
    // The target is still of the explicit kind, which has no name field, so the name cannot be
    // read here.
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(user, 1, SQL_DESC_NAME, name, sizeof name, nullptr));
    EXPECT_EQ("HY091", State(user));

    // Into the IPD the names arrive and stay readable under the IPD's own rules.
    ASSERT_EQ(SQL_SUCCESS, SQLCopyDesc(ird, ipd));
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ipd, 1, SQL_DESC_NAME, name, sizeof name, nullptr));
    EXPECT_STREQ("amount", name);
    EXPECT_EQ(SQL_DESC_ALLOC_AUTO, Read<SQLSMALLINT>(ipd, 0, SQL_DESC_ALLOC_TYPE));
}

TEST_F(ExplicitDescriptors, CopyLeavesExactlyTheSourcesRecords) {
    SQLINTEGER data = 0;
    SQLLEN length = 0;
    // Gives the target more records than the source, so that a copy which merely overwrote records
    // 1 to 3 would leave record 5 behind.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 5, SQL_DESC_OCTET_LENGTH, Value(99), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescRec(ard, 3, SQL_C_SLONG, 0, 4, 7, 0, &data, &length, &length));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, Value(20), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLCopyDesc(ard, apd));
    EXPECT_EQ(3, Read<SQLSMALLINT>(apd, 0, SQL_DESC_COUNT));
    EXPECT_EQ(20u, Read<SQLULEN>(apd, 0, SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(&data, Read<SQLPOINTER>(apd, 3, SQL_DESC_DATA_PTR));
    // The flag that a precision was given explicitly, 7 in this record, is not an ODBC field, so
    // it is checked on the record itself.
    EXPECT_TRUE(Object(apd).GetRecord(3).precision_set);
    SQLLEN octet_length = 0;
    EXPECT_EQ(SQL_NO_DATA, SQLGetDescField(apd, 5, SQL_DESC_OCTET_LENGTH, &octet_length, sizeof octet_length, nullptr));
    // Raising the count again shows fresh records, not the ones the copy replaced.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 0, SQL_DESC_COUNT, Value(5), 0));
    EXPECT_EQ(0, Read<SQLLEN>(apd, 5, SQL_DESC_OCTET_LENGTH));
}

// A fetch keeps what it read from the descriptors for as long as their stamps stay the same: every kind of
// write must change the stamp, reads must not, and two descriptors never share one.
TEST_F(ExplicitDescriptors, EveryWriteChangesTheStampAndReadsDoNot) {
    SQLINTEGER data = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, Value(SQL_C_SLONG), 0));
    // The order matters, because the writes run one after another on the same ARD. The record
    // added as number 4, for example, gives the lowered count something to remove.
    const struct {
        const char* write;
        std::function<void()> run;
    } writes[] = {
        {"header field", [&] { SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, Value(7), 0); }},
        {"record field", [&] { SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, Value(4), 0); }},
        {"new record", [&] { SQLSetDescField(ard, 4, SQL_DESC_OCTET_LENGTH, Value(4), 0); }},
        {"count lowered", [&] { SQLSetDescField(ard, 0, SQL_DESC_COUNT, Value(1), 0); }},
        {"whole record", [&] { SQLSetDescRec(ard, 1, SQL_C_SLONG, 0, 4, 0, 0, &data, &length, &length); }},
        {"column bound", [&] { SQLBindCol(handles.statement, 3, SQL_C_CHAR, &data, sizeof data, &length); }},
        {"record read for writing", [&] { Object(ard).GetRecord(6); }},
        {"copy into it", [&] { Descriptor::CopyDescriptor(Object(user), Object(ard)); }},
    };
    for (const auto& write : writes) {
        // Each round takes the stamp, reads a header field and a record field, and expects no
        // change. Only then does the write run, so a failure tells which side broke the rule.
        const Descriptor::Stamp before = Object(ard).GetStamp();
        Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT);
        SQLSMALLINT type = 0;
        SQLGetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, &type, sizeof type, nullptr);
        EXPECT_TRUE(before == Object(ard).GetStamp()) << "a read before: " << write.write;
        write.run();
        EXPECT_FALSE(before == Object(ard).GetStamp()) << write.write;
    }
    // The last write copied one descriptor into the other, so their contents agree here. The
    // stamps must differ all the same, or a fetch could mistake one descriptor for the other.
    EXPECT_FALSE(Object(ard).GetStamp() == Object(user).GetStamp());
}

// If a copy locked its source and then its target, two opposite copies could each hold the lock
// the other needs. Such a deadlock would show as a join that never returns. Both descriptors start
// with the same type in record 2, so the final value does not depend on how the threads
// interleave.
TEST_F(ExplicitDescriptors, CopiesInOppositeDirectionsDoNotDeadlock) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, Value(SQL_C_SLONG), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(user, 2, SQL_DESC_CONCISE_TYPE, Value(SQL_C_SLONG), 0));
    auto copy_many = [](Descriptor& source, Descriptor& target) {
        for (int round = 0; round < 500; ++round) Descriptor::CopyDescriptor(source, target);
    };
    // std::thread copies its arguments, so the descriptors are passed with std::ref for the lambda
    // to work on the originals.
    std::thread forward(copy_many, std::ref(Object(ard)), std::ref(Object(user)));
    std::thread backward(copy_many, std::ref(Object(user)), std::ref(Object(ard)));
    forward.join();
    backward.join();
    EXPECT_EQ(SQL_C_SLONG, Read<SQLSMALLINT>(user, 2, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(SQL_DESC_ALLOC_AUTO, Read<SQLSMALLINT>(ard, 0, SQL_DESC_ALLOC_TYPE));
}

}  // namespace
