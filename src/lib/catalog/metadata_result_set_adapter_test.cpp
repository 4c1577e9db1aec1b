#include "src/lib/catalog/metadata_result_set_adapter.h"

#include "src/lib/catalog/metadata_layouts.h"
#include "src/lib/catalog/result_sets/empty_result_set.h"
#include "src/lib/catalog/result_sets/table_types_result_set.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>

namespace {

// Two rows of a text and a small integer, the second row's text NULL.
class TwoRows : public IMetadataResultSet {
public:
    bool NextRow() override { return ++row_ < 2; }
    MetadataValue GetValue(int32_t column) override {
        if (column == 0) return row_ == 0 ? MetadataValue(std::string("first")) : MetadataValue();
        return static_cast<int32_t>(10 + row_);
    }
    const MetadataColumnLayout& GetColumnDefinitions() const override { return layout_; }

private:
    int32_t row_ = -1;
    MetadataColumnLayout layout_ = {{"NAME", MetadataColumnKind::Varchar, true, 0},
                                    {"NUMBER", MetadataColumnKind::Smallint, false, 0}};
};

class MetadataAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        SQLHDESC handle = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_ROW_DESC, &handle, 0, nullptr));
        ird = static_cast<Descriptor*>(static_cast<OdbcHandle*>(handle));
    }

    std::unique_ptr<MetadataResultSetAdapter> Adapt(std::unique_ptr<IMetadataResultSet> result, bool wide = false) {
        return std::make_unique<MetadataResultSetAdapter>(std::move(result), nullptr, *ird,
                                                          SelectEngineProfile(EngineKind::kTrino), wide);
    }

    template <typename T>
    T Field(SQLSMALLINT record, SQLSMALLINT field) {
        return GetInternalAttribute<T>(ird->GetRecord(record).fields, field);
    }

    static std::string Text(ResultSetFetcherBase& fetcher, std::size_t column, SQLLEN& indicator) {
        char buffer[64] = {};
        ConversionTarget target;
        target.c_type = SQL_C_CHAR;
        target.data = buffer;
        target.buffer_length = sizeof buffer;
        target.length_indicator = &indicator;
        fetcher.GetConversionOptions(target, column);
        fetcher.GetData(column, target);
        return buffer;
    }

    testing_support::OdbcHandles handles;
    Descriptor* ird = nullptr;
};

TEST_F(MetadataAdapter, DescribesEachLayoutKindInTheImplementationRowDescriptor) {
    struct Expected {
        SQLSMALLINT record;
        const char* name;
        SQLSMALLINT narrow_type;
        SQLSMALLINT wide_type;
        SQLULEN length;
        SQLLEN narrow_octets;
        SQLLEN wide_octets;
        SQLSMALLINT nullable;
    };
    const Expected expected[] = {
        {2, "TABLE_SCHEM", SQL_VARCHAR, SQL_WVARCHAR, 256, 256, 1024, SQL_NULLABLE},
        {3, "TABLE_NAME", SQL_VARCHAR, SQL_WVARCHAR, 1024, 1024, 4096, SQL_NO_NULLS},
        {7, "TYPE", SQL_SMALLINT, SQL_SMALLINT, 5, 2, 2, SQL_NO_NULLS},
        {8, "ORDINAL_POSITION", SQL_SMALLINT, SQL_SMALLINT, 5, 2, 2, SQL_NO_NULLS},
        {10, "ASC_OR_DESC", SQL_CHAR, SQL_WCHAR, 1, 1, 4, SQL_NULLABLE},
        {11, "CARDINALITY", SQL_INTEGER, SQL_INTEGER, 10, 4, 4, SQL_NULLABLE},
    };
    for (const bool wide : {false, true}) {
        const auto adapter = Adapt(std::make_unique<EmptyResultSet>(StatisticsLayout(3)), wide);
        ASSERT_EQ(13, ird->GetRecordCount());
        for (const Expected& e : expected) {
            SCOPED_TRACE(std::string(e.name) + (wide ? " wide" : " narrow"));
            EXPECT_EQ(e.name, Field<std::string>(e.record, SQL_DESC_NAME));
            EXPECT_EQ(wide ? e.wide_type : e.narrow_type, Field<SQLSMALLINT>(e.record, SQL_DESC_CONCISE_TYPE));
            EXPECT_EQ(e.length, Field<SQLULEN>(e.record, SQL_DESC_LENGTH));
            EXPECT_EQ(wide ? e.wide_octets : e.narrow_octets, Field<SQLLEN>(e.record, SQL_DESC_OCTET_LENGTH));
            EXPECT_EQ(e.nullable, Field<SQLSMALLINT>(e.record, SQL_DESC_NULLABLE));
        }
        EXPECT_EQ(SQL_NO_DATA, adapter->FetchNextRow());
    }
}

TEST_F(MetadataAdapter, TextWithoutLengthIsDescribedWith256) {
    const auto adapter = Adapt(std::make_unique<TwoRows>());
    EXPECT_EQ(256u, Field<SQLULEN>(1, SQL_DESC_LENGTH));
    EXPECT_EQ(6, Field<SQLLEN>(2, SQL_DESC_DISPLAY_SIZE));
}

TEST_F(MetadataAdapter, ServesTextIntegerAndNullCellsRowByRow) {
    const auto adapter = Adapt(std::make_unique<TwoRows>());
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, adapter->FetchNextRow());
    EXPECT_EQ("first", Text(*adapter, 0, indicator));
    EXPECT_EQ("10", Text(*adapter, 1, indicator));
    ASSERT_EQ(SQL_SUCCESS, adapter->FetchNextRow());
    Text(*adapter, 0, indicator);
    EXPECT_EQ(SQL_NULL_DATA, indicator);
    EXPECT_EQ("11", Text(*adapter, 1, indicator));
    EXPECT_EQ(SQL_NO_DATA, adapter->FetchNextRow());
    EXPECT_EQ(SQL_NO_DATA, adapter->FetchNextRow());
}

TEST_F(MetadataAdapter, TableTypesGiveTableAndView) {
    const auto adapter = Adapt(std::make_unique<TableTypesResultSet>(2));
    EXPECT_EQ("TABLE_QUALIFIER", Field<std::string>(1, SQL_DESC_NAME));
    SQLLEN indicator = 0;
    std::vector<std::string> types;
    while (adapter->FetchNextRow() == SQL_SUCCESS) {
        types.push_back(Text(*adapter, 3, indicator));
        Text(*adapter, 0, indicator);
        EXPECT_EQ(SQL_NULL_DATA, indicator);
    }
    EXPECT_EQ((std::vector<std::string>{"TABLE", "VIEW"}), types);
}

TEST_F(MetadataAdapter, LayoutWithoutColumnsHasNoRows) {
    const auto adapter = Adapt(std::make_unique<EmptyResultSet>(MetadataColumnLayout{}));
    EXPECT_EQ(0, ird->GetRecordCount());
    EXPECT_EQ(SQL_NO_DATA, adapter->FetchNextRow());
}

}  // namespace
