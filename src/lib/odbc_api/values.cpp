/*
 * Implements the ODBC calls that read or write single attributes, info values, column attributes
 * and descriptor fields. Each entry point passes a handle and a lambda to Driver::call; the lambda
 * puts the arguments into a request and hands it to the object behind the handle. For most reads
 * the object leaves a variant in the request, and its alternative decides whether text or a number
 * is copied to the application. The helpers at the top do that copying, so the objects need not
 * know about buffer sizes or wide text.
 */
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/odbc_api.h"

#include <cstring>

namespace {

// Number fixes how many bytes are written, so callers have to pass the exact type the application
// expects. Either pointer may be null, and that half is then skipped: an application can ask for
// the length alone.
template <typename Number, typename Length>
void StoreNumber(SQLPOINTER value, Length* length, Number number) {
    // Copied bytewise because the address arrives as a void pointer, with no promise that it is
    // aligned for Number.
    if (value != nullptr) std::memcpy(value, &number, sizeof number);
    if (length != nullptr) *length = sizeof number;
}

// The value in the application's buffer sized by its alternative: 8, 4 or 2 bytes, or text.
SQLRETURN WriteSizedOutput(const AttributeValue& attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                           SQLINTEGER* length, bool wide) {
    return std::visit(
        [&](const auto& held) -> SQLRETURN {
            using Held = std::decay_t<decltype(held)>;
            // Decided at compile time for each alternative, since a string can't go through
            // StoreNumber. Only text uses buffer_length; numbers ignore it, as ODBC has it for
            // fixed-size values.
            if constexpr (std::is_same_v<Held, std::string>) {
                return WriteStringOutput<SQLINTEGER>{value, buffer_length, length, 0, wide}(held);
            } else {
                StoreNumber(value, length, held);
                return SQL_SUCCESS;
            }
        },
        attribute);
}

// Column attributes that are text; every other identifier goes to the numeric pointer.
bool IsCharacterColumnAttribute(SQLUSMALLINT field) {
    // Expects an identifier that has already been through MapColumnAttribute. The ODBC 2 number
    // for the column name, 1, is not in the list and would be taken for a numeric field.
    switch (field) {
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_NAME: return true;
        default: return false;
    }
}

// Pins the header values that MapColumnAttribute depends on: the ODBC 2 identifiers 0, 1 and 7 are
// distinct from the ODBC 3 ones, so a request for 0 can be turned into 1001 without ambiguity.
static_assert(SQL_COLUMN_COUNT == 0 && SQL_COLUMN_NAME == 1 && SQL_COLUMN_NULLABLE == 7 && SQL_DESC_COUNT == 1001);

// ODBC 2 column attribute identifiers that have an ODBC 3 descriptor field of their own.
SQLUSMALLINT MapColumnAttribute(SQLUSMALLINT field) {
    switch (field) {
        case SQL_COLUMN_COUNT: return SQL_DESC_COUNT;
        case SQL_COLUMN_NAME: return SQL_DESC_NAME;
        case SQL_COLUMN_NULLABLE: return SQL_DESC_NULLABLE;
        // Other identifiers pass through unchanged, ODBC 3 fields among them, so mapping a value a
        // second time does no harm.
        default: return field;
    }
}

}  // namespace

namespace lumara::odbc_api {

SQLRETURN DriverGetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                               SQLINTEGER* string_length, bool wide) {
    return Driver::call(
        connection,
        [&](Connection& object) -> SQLRETURN {
            AttributeRequest request{attribute, {}};
            const SQLRETURN result = object.GetAttribute(request);
            // Only a plain SQL_SUCCESS leads to a write. With any other code the application's
            // buffer and length stay as they were, and the code is passed on.
            if (result != SQL_SUCCESS) return result;
            return WriteSizedOutput(request.value, value, buffer_length, string_length, wide);
        },
        true);
}

// Has no parameter for wide text and passes false below, so a string attribute is written in its
// narrow form.
SQLRETURN DriverGetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                            SQLINTEGER* string_length) {
    return Driver::call(
        statement,
        [&](Statement& object) -> SQLRETURN {
            AttributeRequest request{attribute, {}};
            const SQLRETURN result = object.GetAttributes(request);
            if (result != SQL_SUCCESS) return result;
            return WriteSizedOutput(request.value, value, buffer_length, string_length, false);
        },
        true);
}

SQLRETURN DriverGetInfo(SQLHDBC connection, SQLUSMALLINT info_type, SQLPOINTER value, SQLSMALLINT buffer_length,
                        SQLSMALLINT* string_length, bool wide) {
    return Driver::call(
        connection,
        [&](Connection& object) -> SQLRETURN {
            InfoRequest request{info_type, {}};
            const SQLRETURN result = object.GetInfo(request);
            if (result != SQL_SUCCESS) return result;
            // Visits the value here and not through WriteSizedOutput, because SQLGetInfo reports
            // its length in a 16-bit SQLSMALLINT where the attribute calls use a 32-bit
            // SQLINTEGER. Writing through the wrong one would overrun the application's variable.
            return std::visit(
                [&](const auto& held) -> SQLRETURN {
                    using Held = std::decay_t<decltype(held)>;
                    if constexpr (std::is_same_v<Held, std::string>) {
                        return WriteStringOutput<SQLSMALLINT>{value, buffer_length, string_length, 0, wide}(held);
                    } else {
                        // The number keeps the width of the alternative held, so GetInfo has to
                        // choose the one that ODBC documents for the info type.
                        StoreNumber(value, string_length, held);
                        return SQL_SUCCESS;
                    }
                },
                request.value);
        },
        true);
}

SQLRETURN DriverColAttribute(SQLHSTMT statement, SQLUSMALLINT column_number, SQLUSMALLINT field_identifier,
                             SQLPOINTER character_attribute, SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                             SQLLEN* numeric_attribute, bool wide) {
    return Driver::call(
        statement,
        [&](Statement& object) -> SQLRETURN {
            // Mapping comes first, as both the choice of pointer and the request rely on the ODBC
            // 3 identifier. SQL_COLUMN_NAME, for instance, becomes SQL_DESC_NAME and only then
            // counts as text.
            const SQLUSMALLINT field = MapColumnAttribute(field_identifier);
            const bool character = IsCharacterColumnAttribute(field);
            ColumnAttributeRequest request{column_number, field, {}};
            const SQLRETURN result = object.GetColumnAttribute(request);
            if (result != SQL_SUCCESS) return result;
            return std::visit(
                [&](const auto& held) -> SQLRETURN {
                    using Held = std::decay_t<decltype(held)>;
                    // The field picks the pointer, not the type held. GetColumnAttribute therefore
                    // has to hold a string for the fields listed in IsCharacterColumnAttribute and
                    // a number for the others.
                    SQLPOINTER destination = character ? character_attribute : numeric_attribute;
                    if constexpr (std::is_same_v<Held, std::string>) {
                        return WriteStringOutput<SQLSMALLINT>{destination, buffer_length, string_length, 0, wide}(held);
                    } else {
                        // The numeric output is a SQLLEN whatever the attribute's own type. If a
                        // 2-byte value were copied as it is, the remaining bytes of the
                        // application's variable would keep their old contents.
                        SQLLEN widened;
                        if constexpr (std::is_pointer_v<Held>) {
                            // A pointer can't be converted by static_cast, so it goes through an
                            // integer of pointer size first.
                            widened = static_cast<SQLLEN>(reinterpret_cast<intptr_t>(held));
                        } else {
                            widened = static_cast<SQLLEN>(held);
                        }
                        StoreNumber(destination, string_length, widened);
                        return SQL_SUCCESS;
                    }
                },
                request.value);
        },
        true);
}

SQLRETURN DriverGetDescField(SQLHDESC descriptor, SQLSMALLINT record_number, SQLSMALLINT field_identifier,
                             SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER* string_length, bool wide) {
    return Driver::call(
        descriptor,
        [&](Descriptor& object) -> SQLRETURN {
            // Has to come before the read, which works on the descriptor's own state.
            // DriverGetDescRec does the same, and DriverCopyDesc does it for the source.
            object.PopulateIfNeeded();
            GetDescFieldRequest request{record_number, field_identifier, {}};
            const SQLRETURN result = object.GetDescField(request);
            if (result != SQL_SUCCESS) return result;
            WriteSizedOutput(request.value, value, buffer_length, string_length, wide);
            return result;
        },
        true);
}

SQLRETURN DriverGetDescRec(SQLHDESC descriptor, SQLSMALLINT record_number, SQLPOINTER name, SQLSMALLINT buffer_length,
                           SQLSMALLINT* string_length, SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                           SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable, bool wide) {
    return Driver::call(
        descriptor,
        [&](Descriptor& object) -> SQLRETURN {
            object.PopulateIfNeeded();
            GetDescRecordRequest request;
            // The record number is the only input; the other members are read back after
            // GetDescRecord succeeds.
            request.record_number = record_number;
            const SQLRETURN result = object.GetDescRecord(request);
            if (result != SQL_SUCCESS) return result;
            // Each output is optional, and a null pointer skips it. They are stored before the
            // name, so they are filled in even when the name doesn't fit.
            if (length != nullptr) *length = request.length;
            if (type != nullptr) *type = request.type;
            if (subtype != nullptr) *subtype = request.subtype;
            if (precision != nullptr) *precision = request.precision;
            if (scale != nullptr) *scale = request.scale;
            if (nullable != nullptr) *nullable = request.nullable;
            // The name is written last and its result becomes the result of the call, which is how
            // a shortened name reaches the application.
            return WriteStringOutput<SQLSMALLINT>{name, buffer_length, string_length, 1, wide}(request.name);
        },
        true);
}

SQLRETURN DriverSetDescField(SQLHDESC descriptor, SQLSMALLINT record_number, SQLSMALLINT field_identifier,
                             SQLPOINTER value, SQLINTEGER buffer_length, bool wide) {
    return Driver::call(
        descriptor,
        [&](Descriptor& object) {
            // The value goes on unread, together with its length and text form: depending on the
            // field it is either a number carried in the pointer or an address, and only the
            // descriptor can tell which.
            return object.SetDescField(
                SetDescFieldRequest{record_number, field_identifier, value, buffer_length, wide});
        },
        true);
}

SQLRETURN DriverSetDescRec(SQLHDESC descriptor, SQLSMALLINT record_number, SQLSMALLINT type, SQLSMALLINT subtype,
                           SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                           SQLLEN* string_length, SQLLEN* indicator) {
    return Driver::call(
        descriptor,
        [&](Descriptor& object) {
            // The last three are addresses in the application's memory, passed on as pointers and
            // not read here. A record set this way carries no name, so no wide flag is needed.
            return object.SetDescRecord(SetDescRecordRequest{record_number, type, subtype, length, precision, scale,
                                                             data, string_length, indicator});
        },
        true);
}

// Runs as a call on the target, so the outcome is recorded there, even when the source handle is
// the one at fault.
SQLRETURN DriverCopyDesc(SQLHDESC source, SQLHDESC target) {
    return Driver::call(
        target,
        [&](Descriptor& target_descriptor) -> SQLRETURN {
            // Admitted as the target is: a free of the source during the copy answers HY010.
            const HandleCall<Descriptor> source_descriptor = HandleRegistry::Instance().Admit<Descriptor>(source);
            // Also the way out for a handle of another kind, such as a statement passed as the
            // source. Returning from inside the lambda lets the code reach the target's diagnostic
            // header.
            if (!source_descriptor) return SQL_INVALID_HANDLE;
            (*source_descriptor).PopulateIfNeeded();
            // The source's admission is held by a local and ends only after the copy has returned,
            // so it covers the whole copy.
            return Descriptor::CopyDescriptor(*source_descriptor, target_descriptor);
        },
        true);
}

}  // namespace lumara::odbc_api
