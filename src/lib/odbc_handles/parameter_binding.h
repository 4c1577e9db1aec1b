#pragma once

#include <sql.h>
#include <sqlext.h>

struct ConversionTarget;
struct DescriptorRecord;

// The arguments of one SQLBindParameter call.
struct ParameterBinding {
    SQLUSMALLINT parameter_number = 0;
    SQLSMALLINT input_output_type = SQL_PARAM_INPUT;
    SQLSMALLINT c_type = 0;
    SQLSMALLINT sql_type = 0;
    SQLULEN column_size = 0;
    SQLSMALLINT decimal_digits = 0;
    SQLPOINTER value = nullptr;
    SQLLEN buffer_length = 0;
    SQLLEN* indicator = nullptr;
};

// Writes a binding into the parameter's APD and IPD records and marks both bound. The C type must already
// be resolved (no SQL_C_DEFAULT). Each field is written under its record store's mutex.
void WriteParameterBinding(const ParameterBinding& binding, DescriptorRecord& apd, DescriptorRecord& ipd);

// True when the record's store says it is bound; read under the store's mutex.
bool IsRecordBound(const DescriptorRecord& record);

// A record whose type is SQL_DATETIME without a concise type: the application has not said which of the
// three it means.
bool IsIncompleteDateTimeRecord(const DescriptorRecord& record);

// The description of one parameter's value for its intake and conversion: the SQL type in `c_type`, the
// application's C type in `sql_type`, the declared length, precision and scale from the IPD, and the APD's
// data and indicator pointers moved by `bind_offset` bytes (a null pointer stays null).
ConversionTarget BuildParameterConversionTarget(const DescriptorRecord& apd, const DescriptorRecord& ipd,
                                                SQLLEN bind_offset);
