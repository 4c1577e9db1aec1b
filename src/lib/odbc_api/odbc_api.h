/*
 * Declares the operations behind the exported ODBC functions; the wide exports mostly forward to
 * them with the handle and the lengths just as the application gave them. Text input comes typed,
 * through an overload or a template on the character type, while values that may be text or a
 * number go to an untyped buffer, mostly with a `wide` flag that picks the encoding. The functions
 * on statement text do their work inside Driver::call, which hands them the object behind the
 * handle. A prepare has to come before an execute on the same statement, because the execute takes
 * no text.
 */
#pragma once

// The API layer between the exported ODBC functions and the handles: argument checks that come before a
// handle is found, text conversion, and writing results into the application's buffers.

#include <sql.h>

namespace lumara::odbc_api {

// Handles: allocation, release, closing a cursor, cancelling.
SQLRETURN DriverAllocHandle(SQLSMALLINT handle_type, SQLHANDLE input_handle, SQLHANDLE* output_handle);
SQLRETURN DriverFreeHandle(SQLSMALLINT handle_type, SQLHANDLE handle);
SQLRETURN DriverCloseCursor(SQLHSTMT statement);
// ODBC lets an application cancel from another thread while a call is still running on the handle,
// so this cannot count on that call having returned.
SQLRETURN DriverCancelHandle(SQLSMALLINT handle_type, SQLHANDLE handle);
// The handle type decides the reach: in ODBC an environment handle ends the transactions of its
// connections, a connection handle only its own.
SQLRETURN DriverEndTran(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion_type);

// Connecting and disconnecting.
SQLRETURN DriverConnect(SQLHDBC connection, const SQLCHAR* server_name, SQLSMALLINT server_name_length,
                        const SQLCHAR* user_name, SQLSMALLINT user_name_length, const SQLCHAR* authentication,
                        SQLSMALLINT authentication_length);
// SQLWCHAR pointers do not convert implicitly to char16_t pointers, so the wide export has to pass
// its text through AsUtf16 for this overload to be chosen.
SQLRETURN DriverConnect(SQLHDBC connection, const char16_t* server_name, SQLSMALLINT server_name_length,
                        const char16_t* user_name, SQLSMALLINT user_name_length, const char16_t* authentication,
                        SQLSMALLINT authentication_length);
SQLRETURN DriverDriverConnect(SQLHDBC connection, SQLHWND window_handle, const SQLCHAR* in_connection_string,
                              SQLSMALLINT in_length, SQLCHAR* out_connection_string, SQLSMALLINT buffer_length,
                              SQLSMALLINT* out_length, SQLUSMALLINT driver_completion);
// ODBC counts in_length and buffer_length here in characters, that is in 16-bit units and not in
// bytes: a buffer of 512 bytes has a buffer_length of 256.
SQLRETURN DriverDriverConnect(SQLHDBC connection, SQLHWND window_handle, const char16_t* in_connection_string,
                              SQLSMALLINT in_length, char16_t* out_connection_string, SQLSMALLINT buffer_length,
                              SQLSMALLINT* out_length, SQLUSMALLINT driver_completion);
// Unlike DriverDriverConnect this takes neither a window handle nor a completion option, so the
// caller has no way to ask for a prompt.
SQLRETURN DriverBrowseConnect(SQLHDBC connection, const SQLCHAR* in_connection_string, SQLSMALLINT in_length,
                              SQLCHAR* out_connection_string, SQLSMALLINT buffer_length, SQLSMALLINT* out_length);
SQLRETURN DriverBrowseConnect(SQLHDBC connection, const char16_t* in_connection_string, SQLSMALLINT in_length,
                              char16_t* out_connection_string, SQLSMALLINT buffer_length, SQLSMALLINT* out_length);
SQLRETURN DriverDisconnect(SQLHDBC connection);

// Statement text, execution and cursor names.
SQLRETURN DriverExecDirect(SQLHSTMT statement, const SQLCHAR* text, SQLINTEGER text_length);
// Null text is refused with HY009; a negative length other than SQL_NTS, or text that is empty or
// blank, with HY090. These checks come before the statement object sees the query.
SQLRETURN DriverExecDirect(SQLHSTMT statement, const char16_t* text, SQLINTEGER text_length);
SQLRETURN DriverPrepare(SQLHSTMT statement, const SQLCHAR* text, SQLINTEGER text_length);
SQLRETURN DriverPrepare(SQLHSTMT statement, const char16_t* text, SQLINTEGER text_length);
// Runs what DriverPrepare left on the statement; the text was checked there and is not checked
// again.
SQLRETURN DriverExecute(SQLHSTMT statement);
// The statement's own result is returned unchanged, and a null row_count is passed on to it.
SQLRETURN DriverGetRowCount(SQLHSTMT statement, SQLLEN* row_count);
SQLRETURN DriverSetCursorName(SQLHSTMT statement, const SQLCHAR* name, SQLSMALLINT name_length);
SQLRETURN DriverSetCursorName(SQLHSTMT statement, const char16_t* name, SQLSMALLINT name_length);
// The buffer is untyped so that one function serves both encodings; `wide` must match what the
// application allocated, as nothing else here tells the two apart.
SQLRETURN DriverGetCursorName(SQLHSTMT statement, SQLPOINTER buffer, SQLSMALLINT buffer_length,
                              SQLSMALLINT* name_length, bool wide);
// Works on a connection, so an application can ask for the translated text without allocating a
// statement.
SQLRETURN DriverNativeSql(SQLHDBC connection, const SQLCHAR* in_text, SQLINTEGER in_length, SQLCHAR* out_text,
                          SQLINTEGER buffer_length, SQLINTEGER* out_length);
SQLRETURN DriverNativeSql(SQLHDBC connection, const char16_t* in_text, SQLINTEGER in_length, char16_t* out_text,
                          SQLINTEGER buffer_length, SQLINTEGER* out_length);

// Catalog functions; Char is SQLCHAR for the ANSI exports and char16_t for the wide ones.
template <typename Char>
SQLRETURN DriverTables(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                       SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length, const Char* table_type,
                       SQLSMALLINT table_type_length);
// Only declarations of these templates are visible to the exports, so the source that defines them
// has to instantiate both character types; a missing one shows up as a link error and not when the
// export is compiled.
template <typename Char>
SQLRETURN DriverColumns(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                        SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length, const Char* column,
                        SQLSMALLINT column_length);
// `unique` chooses between unique indexes and all indexes. The wide export passes its fAccuracy
// argument as `reserved`.
template <typename Char>
SQLRETURN DriverStatistics(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                           SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length, SQLUSMALLINT unique,
                           SQLUSMALLINT reserved);
// The identifier type stands before the names and the scope and nullability after them. The three
// share one integer type, so a mix-up between them compiles without a warning.
template <typename Char>
SQLRETURN DriverSpecialColumns(SQLHSTMT statement, SQLUSMALLINT identifier_type, const Char* catalog,
                               SQLSMALLINT catalog_length, const Char* schema, SQLSMALLINT schema_length,
                               const Char* table, SQLSMALLINT table_length, SQLUSMALLINT scope, SQLUSMALLINT nullable);
template <typename Char>
SQLRETURN DriverPrimaryKeys(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                            SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length);
// In ODBC the side that is filled in sets the question: with only pk_table given, the foreign keys
// that refer to that table; with only fk_table given, the foreign keys that the table itself
// holds.
template <typename Char>
SQLRETURN DriverForeignKeys(SQLHSTMT statement, const Char* pk_catalog, SQLSMALLINT pk_catalog_length,
                            const Char* pk_schema, SQLSMALLINT pk_schema_length, const Char* pk_table,
                            SQLSMALLINT pk_table_length, const Char* fk_catalog, SQLSMALLINT fk_catalog_length,
                            const Char* fk_schema, SQLSMALLINT fk_schema_length, const Char* fk_table,
                            SQLSMALLINT fk_table_length);
template <typename Char>
SQLRETURN DriverProcedures(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                           SQLSMALLINT schema_length, const Char* procedure, SQLSMALLINT procedure_length);
template <typename Char>
SQLRETURN DriverProcedureColumns(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length,
                                 const Char* schema, SQLSMALLINT schema_length, const Char* procedure,
                                 SQLSMALLINT procedure_length, const Char* column, SQLSMALLINT column_length);
template <typename Char>
SQLRETURN DriverColumnPrivileges(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length,
                                 const Char* schema, SQLSMALLINT schema_length, const Char* table,
                                 SQLSMALLINT table_length, const Char* column, SQLSMALLINT column_length);
template <typename Char>
SQLRETURN DriverTablePrivileges(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                                SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length);
// There is no text argument, so one plain function is enough for both character types.
SQLRETURN DriverGetTypeInfo(SQLHSTMT statement, SQLSMALLINT data_type);

// Attribute, information and descriptor values.
SQLRETURN DriverGetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                               SQLINTEGER* string_length, bool wide);
// Takes no `wide` flag, unlike the connection attributes: the standard ODBC statement attributes
// are numbers or pointers, with no text to encode.
SQLRETURN DriverGetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                            SQLINTEGER* string_length);
// info_type decides whether `value` receives text or an integer. ODBC counts buffer_length in
// bytes for this function even when the text is wide, so ten UTF-16 units need 20 bytes plus the
// terminator.
SQLRETURN DriverGetInfo(SQLHDBC connection, SQLUSMALLINT info_type, SQLPOINTER value, SQLSMALLINT buffer_length,
                        SQLSMALLINT* string_length, bool wide);
// Text fields go to character_attribute and numeric ones to numeric_attribute, so field_identifier
// settles which of the two pointers matters. ODBC numbers result columns from 1.
SQLRETURN DriverColAttribute(SQLHSTMT statement, SQLUSMALLINT column_number, SQLUSMALLINT field_identifier,
                             SQLPOINTER character_attribute, SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                             SQLLEN* numeric_attribute, bool wide);
SQLRETURN DriverGetDescField(SQLHDESC descriptor, SQLSMALLINT record_number, SQLSMALLINT field_identifier,
                             SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER* string_length, bool wide);
// In ODBC the name buffer is counted in characters here, while DriverGetDescField counts its
// buffer in bytes.
SQLRETURN DriverGetDescRec(SQLHDESC descriptor, SQLSMALLINT record_number, SQLPOINTER name, SQLSMALLINT buffer_length,
                           SQLSMALLINT* string_length, SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                           SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable, bool wide);
// Depending on the field, `value` is an address or an integer carried in the pointer itself, so it
// must not be dereferenced before the field is known.
SQLRETURN DriverSetDescField(SQLHDESC descriptor, SQLSMALLINT record_number, SQLSMALLINT field_identifier,
                             SQLPOINTER value, SQLINTEGER buffer_length, bool wide);
// ODBC treats data, string_length and indicator as deferred: they are bound now and used by a
// later fetch or execute, so the application has to keep them alive until then.
SQLRETURN DriverSetDescRec(SQLHDESC descriptor, SQLSMALLINT record_number, SQLSMALLINT type, SQLSMALLINT subtype,
                           SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                           SQLLEN* string_length, SQLLEN* indicator);
// Source first, target second. Both are plain descriptor handles, so swapped arguments compile and
// would overwrite the wrong descriptor.
SQLRETURN DriverCopyDesc(SQLHDESC source, SQLHDESC target);

// Supported functions.
SQLRETURN DriverGetFunctions(SQLHDBC connection, SQLUSMALLINT function_id, SQLUSMALLINT* supported);

// Diagnostics, read with the handle type the application names; they never clear or add records.
SQLRETURN DriverGetDiagRec(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record_number, SQLPOINTER sql_state,
                           SQLINTEGER* native_error, SQLPOINTER message, SQLSMALLINT buffer_length,
                           SQLSMALLINT* text_length, bool wide);
// ODBC numbers status records from 1; header fields such as the record count belong to the handle
// as a whole and not to a record.
SQLRETURN DriverGetDiagField(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record_number,
                             SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT buffer_length,
                             SQLSMALLINT* string_length, bool wide);

}  // namespace lumara::odbc_api
