/*
 * Translates the arguments of one parameter binding into descriptor fields, and those fields back
 * into a conversion target. WriteParameterBinding splits the binding: the C type, buffer and
 * pointers go to the APD record, the SQL type and its size facts to the IPD record.
 * BuildParameterConversionTarget later reads both records, so a field must be stored in the same
 * alternative it is read with. The two record checks let a caller refuse a record before it builds
 * a target from it.
 */
#include "src/lib/odbc_handles/parameter_binding.h"

#include <sqlext.h>

#include <mutex>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/odbc_handles/descriptor.h"

namespace {

bool IsDateTimeType(SQLSMALLINT type) noexcept {
    switch (type) {
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP: return true;
        default: return false;
    }
}

SQLSMALLINT VerboseType(SQLSMALLINT concise) noexcept {
    return IsDateTimeType(concise) ? SQLSMALLINT{SQL_DATETIME} : concise;
}

// Signed are SQL_TINYINT, SQL_BIGINT and the codes 2 (SQL_NUMERIC) to 8 (SQL_DOUBLE); character,
// binary and datetime types therefore report as unsigned.
bool IsUnsignedSqlType(SQLSMALLINT type) noexcept {
    return !(type == SQL_TINYINT || type == SQL_BIGINT || (type >= SQL_NUMERIC && type <= SQL_DOUBLE));
}

SQLPOINTER Offset(SQLPOINTER pointer, SQLLEN offset) noexcept {
    // Without this test a null pointer moved by 16 bytes would become address 16 and pass later
    // null checks.
    if (pointer == nullptr) return nullptr;
    return static_cast<char*>(pointer) + offset;
}

void WriteApplicationFields(const ParameterBinding& binding, InternalAttributes& fields) {
    const SQLSMALLINT c_type = binding.c_type;
    fields.Set(SQL_DESC_TYPE, VerboseType(c_type));
    fields.Set(SQL_DESC_CONCISE_TYPE, c_type);
    fields.Set(SQL_DESC_DATETIME_INTERVAL_CODE, static_cast<SQLSMALLINT>(GetDateTimeIntervalCode(c_type)));
    fields.Set(SQL_DESC_OCTET_LENGTH, binding.buffer_length);
    fields.Set(SQL_DESC_DATA_PTR, binding.value);
    // Stored as SQLPOINTER, not SQLLEN*, because BuildParameterConversionTarget asks for that
    // alternative.
    fields.Set(SQL_DESC_INDICATOR_PTR, SQLPOINTER{binding.indicator});
    fields.Set(SQL_DESC_OCTET_LENGTH_PTR, SQLPOINTER{binding.indicator});
}

void WriteImplementationFields(const ParameterBinding& binding, InternalAttributes& fields) {
    const SQLSMALLINT sql_type = binding.sql_type;
    // The precision field has 16 bits, so only the low half-word is kept: 38 stays 38, and 65574
    // also gives 38.
    const auto low_column_size = static_cast<SQLSMALLINT>(binding.column_size & 0xFFFF);
    fields.Set(SQL_DESC_TYPE, VerboseType(sql_type));
    fields.Set(SQL_DESC_CONCISE_TYPE, sql_type);
    fields.Set(SQL_DESC_DATETIME_INTERVAL_CODE, static_cast<SQLSMALLINT>(GetDateTimeIntervalCode(sql_type)));
    fields.Set(SQL_DESC_PARAMETER_TYPE, binding.input_output_type);
    // Clears what an earlier binding left: going from DECIMAL(10,2) to INTEGER, which the switch
    // below does not handle, must not keep precision 10.
    fields.Set(SQL_DESC_PRECISION, SQLSMALLINT{0});
    fields.Set(SQL_DESC_NULLABLE, SQLSMALLINT{SQL_NULLABLE});
    fields.Set(SQL_DESC_TYPE_NAME, GetSqlTypeName(sql_type));
    fields.Set(SQL_DESC_UNSIGNED, static_cast<SQLSMALLINT>(IsUnsignedSqlType(sql_type) ? SQL_TRUE : SQL_FALSE));
    if (IsCharacterOrBinarySqlType(sql_type)) {
        // Read back as the target's `buffer_length`: a VARCHAR(20) parameter yields 20.
        fields.Set(SQL_DESC_LENGTH, binding.column_size);
        return;
    }
    switch (sql_type) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            fields.Set(SQL_DESC_PRECISION, low_column_size);
            fields.Set(SQL_DESC_SCALE, binding.decimal_digits);
            break;
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE: fields.Set(SQL_DESC_PRECISION, low_column_size); break;
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP: fields.Set(SQL_DESC_PRECISION, binding.decimal_digits); break;
        default: break;
    }
}

}  // namespace

void WriteParameterBinding(const ParameterBinding& binding, DescriptorRecord& apd, DescriptorRecord& ipd) {
    WriteApplicationFields(binding, apd.fields);
    // Marked only after the fields are written, so a newly bound record already has the fields
    // that readers ask for.
    MarkRecordBound(apd);
    WriteImplementationFields(binding, ipd.fields);
    MarkRecordBound(ipd);
}

bool IsRecordBound(const DescriptorRecord& record) {
    std::lock_guard<std::mutex> lock(record.fields.Mutex());
    return record.bound;
}

bool IsIncompleteDateTimeRecord(const DescriptorRecord& record) {
    // One hold of the mutex covers both fields; it is not recursive, hence the NoLock reads.
    std::lock_guard<std::mutex> lock(record.fields.Mutex());
    return GetInternalAttributeNoLock<SQLSMALLINT>(record.fields, SQL_DESC_TYPE) == SQL_DATETIME &&
           GetInternalAttributeNoLock<SQLSMALLINT>(record.fields, SQL_DESC_CONCISE_TYPE) == 0;
}

ConversionTarget BuildParameterConversionTarget(const DescriptorRecord& apd, const DescriptorRecord& ipd,
                                                SQLLEN bind_offset) {
    ConversionTarget target;
    // The pair is crossed on purpose of the load, which takes the C type from `sql_type`:
    // SQL_C_CHAR bound to SQL_INTEGER gives `sql_type` 1 and `c_type` 4.
    target.c_type = GetInternalAttribute<SQLSMALLINT>(ipd.fields, SQL_DESC_CONCISE_TYPE);
    target.sql_type = GetInternalAttribute<SQLSMALLINT>(apd.fields, SQL_DESC_CONCISE_TYPE);
    // This is the declared column size, not the size of the application's buffer.
    target.buffer_length = static_cast<SQLLEN>(GetInternalAttribute<SQLULEN>(ipd.fields, SQL_DESC_LENGTH));
    target.precision = GetInternalAttribute<SQLSMALLINT>(ipd.fields, SQL_DESC_PRECISION);
    target.scale = GetInternalAttribute<SQLSMALLINT>(ipd.fields, SQL_DESC_SCALE);
    target.trusted_text = false;
    target.data = Offset(GetInternalAttribute<SQLPOINTER>(apd.fields, SQL_DESC_DATA_PTR), bind_offset);
    target.length_indicator =
        static_cast<SQLLEN*>(Offset(GetInternalAttribute<SQLPOINTER>(apd.fields, SQL_DESC_INDICATOR_PTR), bind_offset));
    return target;
}
