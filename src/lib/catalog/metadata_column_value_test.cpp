/*
 * Checks that catalog values land in the alternative a column was reset to, and that a described
 * catalog column fills the descriptor fields an application can query. The first test goes through
 * StoreMetadataValue alone; the second copies a described column into a descriptor record and
 * reads it back field by field.
 */
#include "src/lib/catalog/metadata_column_value.h"

#include "src/lib/catalog/catalog_metadata_column.h"
#include "src/lib/conversion/column.h"
#include "src/lib/odbc_handles/descriptor.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <stdexcept>

namespace {

TEST(StoreMetadataValue, FillsTheColumnsAlternative) {
    Column small;
    small.ResetForType(SQL_SMALLINT, false);
    StoreMetadataValue(small, int32_t{-7});
    EXPECT_TRUE(small.HasValue());
    EXPECT_EQ(std::get<int16_t>(small.Value()), -7);

    Column text;
    text.ResetForType(SQL_VARCHAR, false);
    StoreMetadataValue(text, std::string("orders"));
    EXPECT_EQ(std::get<std::string>(text.Value()), "orders");
    StoreMetadataValue(text, MetadataValue{});
    EXPECT_FALSE(text.HasValue());

    // Both columns keep their kind after use. The text column was set to NULL just above and still
    // refuses an integer, so clearing a value does not open the column to another type.
    EXPECT_THROW(StoreMetadataValue(small, std::string("x")), std::runtime_error);
    EXPECT_THROW(StoreMetadataValue(text, int32_t{1}), std::runtime_error);
}

TEST(SetupCatalogMetadataColumn, DescribesAReadOnlyCatalogColumn) {
    DescriptorRecord record;
    // The shape says 1024 characters and 4096 octets, four octets for each wide character; both
    // numbers must reach the record unchanged.
    CopyResultColumn(DescribeCatalogMetadataColumn("TABLE_NAME", {SQL_WVARCHAR, 1024, 1024, 4096}, SQL_NO_NULLS), record);
    EXPECT_EQ(GetInternalAttribute<std::string>(record.fields, SQL_DESC_NAME), "TABLE_NAME");
    EXPECT_EQ(GetInternalAttribute<std::string>(record.fields, SQL_DESC_LABEL), "TABLE_NAME");
    EXPECT_EQ(GetInternalAttribute<SQLSMALLINT>(record.fields, SQL_DESC_CONCISE_TYPE), SQL_WVARCHAR);
    EXPECT_EQ(GetInternalAttribute<SQLULEN>(record.fields, SQL_DESC_LENGTH), 1024u);
    EXPECT_EQ(GetInternalAttribute<SQLLEN>(record.fields, SQL_DESC_OCTET_LENGTH), 4096);
    EXPECT_EQ(GetInternalAttribute<SQLSMALLINT>(record.fields, SQL_DESC_NULLABLE), SQL_NO_NULLS);
    EXPECT_EQ(GetInternalAttribute<std::string>(record.fields, SQL_DESC_LITERAL_PREFIX), "'");
    EXPECT_EQ(GetInternalAttribute<SQLSMALLINT>(record.fields, SQL_DESC_UPDATABLE), SQL_ATTR_READONLY);
    EXPECT_EQ(GetInternalAttribute<SQLSMALLINT>(record.fields, SQL_DESC_UNSIGNED), SQL_TRUE);

    DescriptorRecord number;
    CopyResultColumn(DescribeCatalogMetadataColumn("NUM_PREC_RADIX", {SQL_INTEGER, 10, 11, 4}, SQL_NULLABLE), number);
    EXPECT_EQ(GetInternalAttribute<SQLINTEGER>(number.fields, SQL_DESC_NUM_PREC_RADIX), 10);
    EXPECT_EQ(GetInternalAttribute<SQLSMALLINT>(number.fields, SQL_DESC_UNSIGNED), SQL_FALSE);
    // Ten digits cover the largest 32-bit value, 2147483647; the 11 in the shape leaves one more
    // place for a minus sign.
    EXPECT_EQ(GetInternalAttribute<SQLSMALLINT>(number.fields, SQL_DESC_PRECISION), 10);
    EXPECT_EQ(GetInternalAttribute<std::string>(number.fields, SQL_DESC_LITERAL_PREFIX), "");
}

}  // namespace
