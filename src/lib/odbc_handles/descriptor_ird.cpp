// The implementation row descriptor as the sink of a result's column descriptions.

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"

#include <sqlext.h>

// Takes no lock itself: SetResultColumns calls it with the descriptor's mutex held. Every field is
// overwritten, so a record used again for a new result keeps no value of the column it described
// before.
void CopyResultColumn(const ResultColumn& column, DescriptorRecord& record) {
    InternalAttributes& fields = record.fields;
    fields.SetInternalAttribute(SQL_DESC_TYPE_NAME, column.type_name);
    fields.SetInternalAttribute(SQL_DESC_CONCISE_TYPE, column.concise_type);
    fields.SetInternalAttribute(SQL_DESC_TYPE, column.type);
    fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_CODE, column.datetime_interval_code);
    fields.SetInternalAttribute(SQL_DESC_NAME, column.name);
    fields.SetInternalAttribute(SQL_DESC_LABEL, column.label);
    fields.SetInternalAttribute(SQL_DESC_TABLE_NAME, column.table_name);
    fields.SetInternalAttribute(SQL_DESC_CATALOG_NAME, column.catalog_name);
    fields.SetInternalAttribute(SQL_DESC_SCHEMA_NAME, column.schema_name);
    fields.SetInternalAttribute(SQL_DESC_LITERAL_PREFIX, column.literal_prefix);
    fields.SetInternalAttribute(SQL_DESC_LITERAL_SUFFIX, column.literal_suffix);
    fields.SetInternalAttribute(SQL_DESC_NUM_PREC_RADIX, column.num_prec_radix);
    fields.SetInternalAttribute(SQL_DESC_CASE_SENSITIVE, column.case_sensitive);
    fields.SetInternalAttribute(SQL_DESC_UNSIGNED, column.is_unsigned);
    fields.SetInternalAttribute(SQL_DESC_PRECISION, column.precision);
    fields.SetInternalAttribute(SQL_DESC_SCALE, column.scale);
    fields.SetInternalAttribute(SQL_DESC_LENGTH, column.length);
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH, column.octet_length);
    fields.SetInternalAttribute(SQL_DESC_DISPLAY_SIZE, column.display_size);
    fields.SetInternalAttribute(SQL_DESC_NULLABLE, column.nullable);
    fields.SetInternalAttribute(SQL_DESC_SEARCHABLE, column.searchable);
    fields.SetInternalAttribute(SQL_DESC_UPDATABLE, column.updatable);
    fields.SetInternalAttribute(SQL_DESC_UNNAMED, column.unnamed);
    fields.SetInternalAttribute(SQL_DESC_AUTO_UNIQUE_VALUE, column.auto_unique_value);
    fields.SetInternalAttribute(SQL_DESC_FIXED_PREC_SCALE, column.fixed_prec_scale);
    // The flag is only raised here. A column that does not mark its record leaves the flag as it
    // was, it does not clear it.
    if (column.marks_bound) record.bound = true;
}

// The descriptor passes itself as the sink, so the settings are read and the columns stored
// through the overrides below. The mutex must not be held here, because SetResultColumns locks it
// and a std::mutex cannot be locked twice by one thread.
void Descriptor::SetupIrdResultSetInformation(const std::vector<ColumnInfo>& columns, bool stream_columns) {
    DescribeResultColumns(columns, stream_columns, *this);
}

// Read afresh for each filling, so a changed connection setting applies from the next result on.
// The engine is passed by address, so the returned settings must not outlive the object it points
// to.
ResultColumnSettings Descriptor::GetResultColumnSettings() const {
    ConnectionSettings& settings = connection_.GetSettings();
    return ResultColumnSettings{
        .engine = &settings.GetResolvedEngine(),
        .wide_strings = settings.GetAsBool("UseWCharForStringTypes"),
        .string_length = settings.GetAsInteger("StringColumnLength"),
        .complex_length = settings.GetAsInteger("ComplexTypeColumnLength"),
        .binary_length = settings.GetAsInteger("BinaryColumnLength"),
    };
}

// One lock spans the count and all the records, so a reader that takes the same mutex finds either
// the former result or the whole new one.
void Descriptor::SetResultColumns(const std::vector<ResultColumn>& columns) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetRecordCountNoLock(static_cast<SQLLEN>(columns.size()));
    // Set for an empty column list too: a result without columns is prepared with a count of 0,
    // which differs from a descriptor that was never filled.
    prepared_ = true;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        // Descriptor records are numbered from 1, so index 0 fills record 1 and index 4 fills
        // record 5.
        CopyResultColumn(columns[index], GetRecordNoLock(static_cast<SQLSMALLINT>(index + 1)));
    }
}

// Only the count and the prepared flag change. The records keep their contents, but the count of 0
// puts them out of range until the next filling.
void Descriptor::ClearResultColumns() {
    std::lock_guard<std::mutex> lock(mutex_);
    header_.SetInternalAttribute(SQL_DESC_COUNT, SQLSMALLINT{0});
    prepared_ = false;
}
