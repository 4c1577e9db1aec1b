/*
 * Tests the in-memory catalog fetcher from both ends: what it writes into the implementation row
 * descriptor and which rows it hands out. The descriptions are checked through TypeInfoFetcher,
 * whose construction alone fills the descriptor, while row order, the end of data and unknown ids
 * are checked through a small subclass with integer rows. A separate test walks the registry,
 * because the descriptions depend on its entries being either plain numbers or texts with a
 * length.
 */
#include "src/lib/catalog/metadata_fetcher.h"

#include "src/lib/catalog/metadata_column_registry.h"
#include "src/lib/catalog/metadata_column_value.h"
#include "src/lib/catalog/type_info_fetcher.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/fetcher_fixture.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace {

// Rows of one integer column, described from the ids given.
class IntegerRows final : public MetadataFetcher {
public:
    IntegerRows(const ConnectionSettings& settings, QueryContext* query, ResultColumnSink& ird,
                const EngineProfile& engine, const std::vector<int32_t>& values,
                const std::vector<MetadataColumnId>& ids)
        : MetadataFetcher(settings, query, ird, engine) {
        std::vector<std::vector<Column>> rows;
        for (int32_t value : values) {
            Column cell;
            // The cell must become an integer column first; the assignment throws if the column
            // holds text.
            cell.ResetForType(SQL_INTEGER, false);
            AssignIntegerToColumn(cell, value);
            rows.push_back({cell});
        }
        SetRows(std::move(rows));
        InitializeMetadata(ids);
    }
};

class MetadataFetcherTest : public testing_support::FetcherTest {
protected:
    template <typename T>
    T Field(SQLSMALLINT record, SQLSMALLINT field) {
        // Records count from 1 here, so record 1 is TYPE_NAME, the first column of the type
        // information. T has to be named by the caller, since nothing in the arguments reveals a
        // field's type.
        return GetInternalAttribute<T>(ird->GetRecord(record).fields, field);
    }

    void DescribeTypeInfo(int32_t odbc_version) {
        // The version has to be set before the fetcher is constructed, because its constructor
        // copies it from the settings.
        Settings().SetOdbcVersion(odbc_version);
        // The fetcher is a temporary that is gone after this statement. What the tests read
        // afterwards is the description it left in the descriptor.
        TypeInfoFetcher(SQL_ALL_TYPES, lumara::query::syntax::kTrinoTypeVocabulary, Settings(), &query, *ird,
                        Engine());
    }
};

// How SQLGetTypeInfo's columns are described: the numbers by their kind, the texts by the registry's length,
// wide with four octets a character under UseWCharForStringTypes.
TEST_F(MetadataFetcherTest, DescribesEachRegistryEntryInTheImplementationRowDescriptor) {
    // One row holds the expectations for both passes: the type and the octets differ between
    // narrow and wide, while the length and the display size are the same. A SMALLINT shows the
    // difference between those two, with 5 digits but 6 display places, one of them for the sign.
    struct Expected {
        SQLSMALLINT record;
        const char* name;
        SQLSMALLINT narrow_type;
        SQLSMALLINT wide_type;
        SQLULEN length;
        SQLLEN display_size;
        SQLLEN narrow_octets;
        SQLLEN wide_octets;
        SQLSMALLINT nullable;
    };
    const Expected expected[] = {
        {1, "TYPE_NAME", SQL_VARCHAR, SQL_WVARCHAR, 128, 128, 128, 512, SQL_NO_NULLS},
        {2, "DATA_TYPE", SQL_SMALLINT, SQL_SMALLINT, 5, 6, 2, 2, SQL_NO_NULLS},
        {3, "COLUMN_SIZE", SQL_INTEGER, SQL_INTEGER, 10, 11, 4, 4, SQL_NULLABLE},
        {4, "LITERAL_PREFIX", SQL_VARCHAR, SQL_WVARCHAR, 32, 32, 32, 128, SQL_NULLABLE},
        {18, "NUM_PREC_RADIX", SQL_INTEGER, SQL_INTEGER, 10, 11, 4, 4, SQL_NULLABLE},
        {19, "INTERVAL_PRECISION", SQL_SMALLINT, SQL_SMALLINT, 5, 6, 2, 2, SQL_NULLABLE},
    };
    // Both passes describe into the same descriptor, so the count of 19 in the second pass also
    // shows that a new description replaces the previous one and is not appended to it.
    for (const bool wide : {false, true}) {
        Settings().Set("UseWCharForStringTypes", wide ? "1" : "0");
        DescribeTypeInfo(SQL_OV_ODBC3);
        ASSERT_EQ(19, ird->GetRecordCount());
        for (const Expected& e : expected) {
            SCOPED_TRACE(std::string(e.name) + (wide ? " wide" : " narrow"));
            EXPECT_EQ(e.name, Field<std::string>(e.record, SQL_DESC_NAME));
            EXPECT_EQ(e.name, Field<std::string>(e.record, SQL_DESC_LABEL));
            EXPECT_EQ(wide ? e.wide_type : e.narrow_type, Field<SQLSMALLINT>(e.record, SQL_DESC_CONCISE_TYPE));
            EXPECT_EQ(e.length, Field<SQLULEN>(e.record, SQL_DESC_LENGTH));
            // The precision repeats the length for texts as well as numbers, so a single expected
            // value serves both fields.
            EXPECT_EQ(static_cast<SQLSMALLINT>(e.length), Field<SQLSMALLINT>(e.record, SQL_DESC_PRECISION));
            EXPECT_EQ(e.display_size, Field<SQLLEN>(e.record, SQL_DESC_DISPLAY_SIZE));
            EXPECT_EQ(wide ? e.wide_octets : e.narrow_octets, Field<SQLLEN>(e.record, SQL_DESC_OCTET_LENGTH));
            EXPECT_EQ(e.nullable, Field<SQLSMALLINT>(e.record, SQL_DESC_NULLABLE));
            EXPECT_EQ(SQL_ATTR_READONLY, Field<SQLSMALLINT>(e.record, SQL_DESC_UPDATABLE));
        }
        // The quote belongs to the text column in record 1, while the SMALLINT in record 2 has an
        // empty prefix. The radix of 10 and the signedness are likewise properties of the number's
        // type and do not come from the registry entry.
        EXPECT_EQ("'", Field<std::string>(1, SQL_DESC_LITERAL_PREFIX));
        EXPECT_EQ("", Field<std::string>(2, SQL_DESC_LITERAL_PREFIX));
        EXPECT_EQ(10, Field<SQLINTEGER>(2, SQL_DESC_NUM_PREC_RADIX));
        EXPECT_EQ(SQL_FALSE, Field<SQLSMALLINT>(2, SQL_DESC_UNSIGNED));
        EXPECT_EQ(SQL_TRUE, Field<SQLSMALLINT>(1, SQL_DESC_UNSIGNED));
    }
}

TEST_F(MetadataFetcherTest, AnOdbc2ApplicationSeesFifteenColumnsUnderTheirOdbc2Names) {
    DescribeTypeInfo(SQL_OV_ODBC2);
    ASSERT_EQ(15, ird->GetRecordCount());
    EXPECT_EQ("PRECISION", Field<std::string>(3, SQL_DESC_NAME));
    EXPECT_EQ(SQL_INTEGER, Field<SQLSMALLINT>(3, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ("MONEY", Field<std::string>(11, SQL_DESC_NAME));
    EXPECT_EQ(SQL_NO_NULLS, Field<SQLSMALLINT>(11, SQL_DESC_NULLABLE));
    EXPECT_EQ("AUTO_INCREMENT", Field<std::string>(12, SQL_DESC_NAME));
    EXPECT_EQ("MAXIMUM_SCALE", Field<std::string>(15, SQL_DESC_NAME));
    // Each row keeps its 19 cells, of which the application reads the first 15.
    TypeInfoFetcher varchar(SQL_VARCHAR, lumara::query::syntax::kTrinoTypeVocabulary, Settings(), &query, *ird,
                            Engine());
    // The resize to the described width happens while a row is being fetched, so the cut from 19
    // cells to 15 can only be seen on a fetched row.
    const Rows rows = FetchAll(varchar);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].size(), 15u);
}

// A fixed entry is a number; every other entry a text with a length, as the descriptions above rely on.
TEST_F(MetadataFetcherTest, RegistryEntriesAreNumbersOrTextsWithALength) {
    // Walks the ids 0 to 82 without a gap. The lookup result is asserted before its name is read,
    // so a missing entry ends the test and is not dereferenced.
    for (int32_t id = 0; id < kMetadataColumnCount; ++id) {
        const MetadataColumnSpec* entry = FindMetadataColumnSpec(static_cast<MetadataColumnId>(id));
        ASSERT_NE(entry, nullptr) << id;
        SCOPED_TRACE(entry->name);
        if (entry->fixed != 0) {
            EXPECT_TRUE(entry->sql_type == SQL_SMALLINT || entry->sql_type == SQL_INTEGER);
            EXPECT_EQ(entry->length, 0);
        } else {
            EXPECT_TRUE(entry->sql_type == SQL_VARCHAR || entry->sql_type == SQL_CHAR);
            EXPECT_GT(entry->length, 0);
        }
    }
    // The first and the last id pin both ends of the registry; an entry inserted or dropped
    // without its id would shift the names behind it.
    EXPECT_STREQ(FindMetadataColumnSpec(MetadataColumnId::TableCat)->name, "TABLE_CAT");
    EXPECT_STREQ(FindMetadataColumnSpec(MetadataColumnId::ProcedureType)->name, "PROCEDURE_TYPE");
    EXPECT_EQ(FindMetadataColumnSpec(MetadataColumnId::AscOrDesc)->sql_type, SQL_CHAR);
    // 83 is the first value past the last id and -1 the last one before the first, so both bounds
    // of the lookup are covered.
    EXPECT_EQ(FindMetadataColumnSpec(static_cast<MetadataColumnId>(kMetadataColumnCount)), nullptr);
    EXPECT_EQ(FindMetadataColumnSpec(static_cast<MetadataColumnId>(-1)), nullptr);
}

// The first fetch yields the first prepared row, each row once, then no data for good; an id outside the
// registry only logs, and its record keeps what a fresh record has.
TEST_F(MetadataFetcherTest, ServesThePreparedRowsInOrderAndLogsUnknownIds) {
    // The capture has to exist before the fetcher, because the unknown id is logged during
    // construction.
    const LogCapture log(Logger::ERROR);
    IntegerRows rows(Settings(), &query, *ird, Engine(), {7, 8},
                     {MetadataColumnId::ColumnSize, static_cast<MetadataColumnId>(83)});
    // The unknown id still takes up its position: two ids give two records, and the second one has
    // an empty name.
    EXPECT_EQ(2, ird->GetRecordCount());
    EXPECT_EQ("", Field<std::string>(2, SQL_DESC_NAME));
    EXPECT_NE(log.Text().find("Unknown metadata column ID encountered during initialization"), std::string::npos);
    // Each prepared row has one cell but the layout has two columns, so the row is widened on
    // fetch and the prepared value stays in cell 0.
    const Rows fetched = FetchAll(rows);
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0][0], "7");
    EXPECT_EQ(fetched[1][0], "8");
    // The cursor already stands past the last row; another fetch must neither move it further nor
    // serve a row again.
    EXPECT_EQ(SQL_NO_DATA, rows.FetchNextRow());

    IntegerRows none(Settings(), &query, *ird, Engine(), {}, {MetadataColumnId::ColumnSize});
    // The cursor opens with the description and not with the first row, so a result without rows
    // is still a result the application can fetch from.
    EXPECT_TRUE(none.HasOpenCursor());
    EXPECT_EQ(SQL_NO_DATA, none.FetchNextRow());
}

}  // namespace
