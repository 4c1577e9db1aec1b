/*
 * Sets and reads the attributes of an ODBC statement, and its cursor name. A value lives in the
 * statement's own attribute map, in a header field of a descriptor, or as the choice of the
 * application descriptor in force. Setting tries the array sizes first, then the descriptor table,
 * then a switch that stores, substitutes or refuses; reading starts at the same table and falls
 * back to the map. Descriptor-backed attributes therefore follow whichever descriptor is installed
 * at the time of the call. Setting, reading and the cursor name methods take the statement's lock,
 * and the helpers they call run under it.
 */
#include "src/lib/odbc_handles/statement.h"

#include "src/lib/connection_settings/attribute_rejections.h"
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/odbc_handles/rowset_limit.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace {

// Shared by the attributes whose ODBC constants are 0 and 1, such as SQL_RD_OFF and SQL_RD_ON, and
// not only by true/false ones.
constexpr uint64_t kBooleanValues[] = {0, 1};
constexpr uint64_t kCursorSensitivities[] = {SQL_UNSPECIFIED, SQL_INSENSITIVE, SQL_SENSITIVE};
// These lists hold what ODBC defines, not what the driver offers. A value outside its list is
// refused with HY024, while one inside it may still be substituted or refused as unsupported.
constexpr uint64_t kCursorTypes[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC,
                                     SQL_CURSOR_STATIC};
constexpr uint64_t kConcurrencies[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES};
constexpr uint64_t kBookmarkUses[] = {SQL_UB_OFF, SQL_UB_ON, SQL_UB_VARIABLE};

// Identifiers the headers here leave unnamed: 28 is unassigned, 30 and 31 are the asynchronous
// notification callback and its context.
constexpr SQLINTEGER kUnassignedAttribute = 28;
// These two are answered like other known but unsupported attributes, with HYC00, instead of
// reaching the default branch.
constexpr SQLINTEGER kAsyncStatementCallback = 30;
constexpr SQLINTEGER kAsyncStatementContext = 31;

// ODBC passes integer attributes in the pointer argument itself, so the pointer's bits are the
// number and are never dereferenced.
uint64_t AsNumber(SQLPOINTER value) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
}

// The driver offers one value of these; any other allowed value is replaced by it and reported with 01S02.
void StoreForced(InternalAttributes& attributes, SQLINTEGER attribute, uint64_t value,
                 std::span<const uint64_t> allowed, uint64_t forced) {
    // The check comes first so that an unknown value leaves the stored one alone. For the cursor
    // type, 9 stops here with HY024; SQL_CURSOR_STATIC passes, stores SQL_CURSOR_FORWARD_ONLY and
    // reports 01S02; SQL_CURSOR_FORWARD_ONLY itself is stored without a report.
    RequireAllowedValue(attribute, value, allowed);
    attributes.Set(attribute, SQLULEN{forced});
    // Reported only after storing, so a later read finds the substitute however the report leaves
    // this function.
    if (value != forced) RejectOptionValueChanged(attribute);
}

// Stored when supported; an allowed but unsupported value is refused with HYC00.
void StoreSupported(InternalAttributes& attributes, SQLINTEGER attribute, uint64_t value,
                    std::span<const uint64_t> allowed, std::span<const uint64_t> supported) {
    RequireAllowedValue(attribute, value, allowed);
    // Refusing before the store keeps the previous value. SQL_SENSITIVE is an allowed sensitivity
    // but not a supported one, so it ends here and the attribute still reads as before.
    if (!IsValueAllowed(value, supported)) RejectNotImplemented(attribute);
    attributes.Set(attribute, SQLULEN{value});
}

// Statement attributes that live in a header field of one of the statement's descriptors.
struct DescriptorBackedAttribute {
    SQLINTEGER attribute;
    Descriptor::Kind descriptor;
    SQLSMALLINT field;
};

// One table drives both directions, so a set and a later read of an attribute reach the same
// field. The same field serves different attributes through different descriptors:
// SQL_DESC_ARRAY_STATUS_PTR is the row operation array on the application row descriptor and the
// row status array on the implementation one. The row array size is written by SetAttributes
// before the table is consulted, so its entry serves reads.
constexpr DescriptorBackedAttribute kDescriptorBackedAttributes[] = {
    {SQL_ATTR_ROW_BIND_TYPE, Descriptor::Kind::kApplicationRow, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, Descriptor::Kind::kApplicationParameter, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_PARAM_BIND_TYPE, Descriptor::Kind::kApplicationParameter, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_PARAM_OPERATION_PTR, Descriptor::Kind::kApplicationParameter, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_PARAM_STATUS_PTR, Descriptor::Kind::kImplementationParameter, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, Descriptor::Kind::kImplementationParameter, SQL_DESC_ROWS_PROCESSED_PTR},
    {SQL_ATTR_PARAMSET_SIZE, Descriptor::Kind::kApplicationParameter, SQL_DESC_ARRAY_SIZE},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, Descriptor::Kind::kApplicationRow, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_ROW_OPERATION_PTR, Descriptor::Kind::kApplicationRow, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_ROW_STATUS_PTR, Descriptor::Kind::kImplementationRow, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_ROWS_FETCHED_PTR, Descriptor::Kind::kImplementationRow, SQL_DESC_ROWS_PROCESSED_PTR},
    {SQL_ATTR_ROW_ARRAY_SIZE, Descriptor::Kind::kApplicationRow, SQL_DESC_ARRAY_SIZE},
};

// Null means that the attribute has no descriptor field and the caller must go on to its own
// switch. The returned pointer refers to the constant table and stays valid.
const DescriptorBackedAttribute* FindDescriptorBacked(SQLINTEGER attribute) {
    for (const auto& entry : kDescriptorBackedAttributes) {
        if (entry.attribute == attribute) return &entry;
    }
    return nullptr;
}

// The stored type matters as much as the value, because fields are read back by type: array size
// as SQLULEN, binding type as SQLUINTEGER, and the remaining table fields as plain pointers.
// ReadHeaderField has to change along with any of these.
void WriteHeaderField(InternalAttributes& header, SQLSMALLINT field, SQLPOINTER value) {
    switch (field) {
        case SQL_DESC_ARRAY_SIZE: header.Set(field, SQLULEN{AsNumber(value)}); break;
        case SQL_DESC_BIND_TYPE: header.Set(field, static_cast<SQLUINTEGER>(AsNumber(value))); break;
        default: header.Set(field, value); break;
    }
}

// The binding type is kept in 32 bits and answered in 64, like the other integer attributes.
AttributeValue ReadHeaderField(const InternalAttributes& header, SQLSMALLINT field) {
    if (field == SQL_DESC_BIND_TYPE) return SQLULEN{GetInternalAttribute<SQLUINTEGER>(header, field)};
    return header.GetAttributeVariant(field);
}

// Callers pass one of the two application attributes only; any other id would come out as the
// parameter descriptor.
Descriptor::Kind KindOfApplicationAttribute(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_APP_ROW_DESC ? Descriptor::Kind::kApplicationRow
                                              : Descriptor::Kind::kApplicationParameter;
}

// HY017 is for a real descriptor that was allocated implicitly and so may not be put in this role.
[[noreturn]] void ThrowAutomaticDescriptor() {
    LOG_NOTHROW(Logger::ERROR, "Statement::SetDescriptor",
                "Invalid use of an automatically allocated descriptor handle");
    ThrowSqlException("Invalid use of an automatically allocated descriptor handle", "HY017");
}

// HY024 is for a handle that names no admitted descriptor, or one that belongs to a different
// connection.
[[noreturn]] void ThrowInvalidDescriptorHandle() {
    LOG_NOTHROW(Logger::ERROR, "Statement::SetDescriptor", "Invalid attribute value");
    ThrowSqlException("Invalid attribute value", "HY024");
}

}  // namespace

// Fills the map for the attributes kept on the statement. Array sizes, binding types and status
// pointers are absent because their values come from the descriptors. An attribute with no entry
// here, such as SQL_ATTR_KEYSET_SIZE, has nothing to read later.
void Statement::ApplyStatementAttributeDefaults() {
    attributes_.Set(SQL_ATTR_CURSOR_TYPE, SQLULEN{SQL_CURSOR_FORWARD_ONLY});
    // Stored as SQLUINTEGER, unlike its neighbours, because SetAttributes writes and GetAttributes
    // reads this one in 32 bits.
    attributes_.Set(SQL_ROWSET_SIZE, SQLUINTEGER{1});
    attributes_.Set(SQL_ATTR_METADATA_ID, SQLULEN{SQL_FALSE});
    attributes_.Set(SQL_ATTR_USE_BOOKMARKS, SQLULEN{SQL_UB_OFF});
    attributes_.Set(SQL_ATTR_RETRIEVE_DATA, SQLULEN{SQL_RD_ON});
    attributes_.Set(SQL_ATTR_QUERY_TIMEOUT, SQLULEN{0});
    attributes_.Set(SQL_ATTR_NOSCAN, SQLULEN{SQL_NOSCAN_OFF});
    attributes_.Set(SQL_ATTR_MAX_ROWS, SQLULEN{0});
    // The row limit is held twice, in the map for reads by the application and in this member, and
    // both must change together.
    max_rows_ = 0;
    attributes_.Set(SQL_ATTR_MAX_LENGTH, SQLULEN{0});
    attributes_.Set(SQL_ATTR_ENABLE_AUTO_IPD, SQLULEN{SQL_FALSE});
    attributes_.Set(SQL_ATTR_CURSOR_SENSITIVITY, SQLULEN{SQL_UNSPECIFIED});
    attributes_.Set(SQL_ATTR_CURSOR_SCROLLABLE, SQLULEN{SQL_NONSCROLLABLE});
    attributes_.Set(SQL_ATTR_CONCURRENCY, SQLULEN{SQL_CONCUR_READ_ONLY});
    attributes_.Set(SQL_ATTR_ASYNC_ENABLE, SQLULEN{SQL_ASYNC_ENABLE_OFF});
}

SQLRETURN Statement::SetAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    // The descriptor to install is admitted for the whole call, before the statement's lock is waited for: a
    // free of it meanwhile answers HY010 instead of destroying it under the install.
    const bool names_descriptor = attribute == SQL_ATTR_APP_ROW_DESC || attribute == SQL_ATTR_APP_PARAM_DESC;
    const HandleCall<Descriptor> named =
        names_descriptor ? HandleRegistry::Instance().Admit<Descriptor>(value) : HandleCall<Descriptor>();
    std::lock_guard<StatementMutex> lock(lock_);
    const uint64_t number = AsNumber(value);
    // Parameter arrays are not offered: refusing the size here tells the application before it binds
    // arrays that would otherwise be refused only when the statement runs.
    if (attribute == SQL_ATTR_PARAMSET_SIZE && number > 1) RejectNotImplemented(attribute);
    // Sizes are brought into the supported range before storing. A request of 100000 is kept as
    // 65536 and reported with 01S02, and 0 is kept as 1 with the same report.
    if (attribute == SQL_ATTR_ROW_ARRAY_SIZE || attribute == SQL_ROWSET_SIZE) {
        // SQL_ROWSET_SIZE is kept in 32 bits.
        const uint64_t size = attribute == SQL_ROWSET_SIZE ? static_cast<SQLUINTEGER>(number) : number;
        const uint64_t kept = SupportedRowsetSize(size);
        if (attribute == SQL_ROWSET_SIZE) {
            attributes_.Set(attribute, static_cast<SQLUINTEGER>(kept));
        } else {
            GetDescriptor(Descriptor::Kind::kApplicationRow).HeaderFields().Set(SQL_DESC_ARRAY_SIZE, SQLULEN{kept});
        }
        // Compared with the size after the 32-bit cut, not with the raw argument: for
        // SQL_ROWSET_SIZE, 2^32 + 7 becomes 7, is kept as 7 and gives no report.
        if (kept != size) RejectOptionValueChanged(attribute);
        return SQL_SUCCESS;
    }
    // Must follow the array size checks above, since both SQL_ATTR_ROW_ARRAY_SIZE and
    // SQL_ATTR_PARAMSET_SIZE are in the table and would otherwise be written as given.
    if (const DescriptorBackedAttribute* backed = FindDescriptorBacked(attribute)) {
        WriteHeaderField(GetDescriptor(backed->descriptor).HeaderFields(), backed->field, value);
        return SQL_SUCCESS;
    }
    switch (attribute) {
        case SQL_ATTR_CURSOR_SENSITIVITY: {
            constexpr uint64_t kSupported[] = {SQL_UNSPECIFIED, SQL_INSENSITIVE};
            StoreSupported(attributes_, attribute, number, kCursorSensitivities, kSupported);
            return SQL_SUCCESS;
        }
        case SQL_ATTR_CURSOR_SCROLLABLE: {
            constexpr uint64_t kSupported[] = {SQL_NONSCROLLABLE};
            StoreSupported(attributes_, attribute, number, kBooleanValues, kSupported);
            return SQL_SUCCESS;
        }
        case SQL_ATTR_USE_BOOKMARKS: {
            constexpr uint64_t kSupported[] = {SQL_UB_OFF};
            StoreSupported(attributes_, attribute, number, kBookmarkUses, kSupported);
            return SQL_SUCCESS;
        }
        case SQL_ATTR_MAX_ROWS:
            attributes_.Set(attribute, SQLULEN{number});
            max_rows_ = number;
            return SQL_SUCCESS;
        // Taken as given, with no range check and no substitution.
        case SQL_ATTR_QUERY_TIMEOUT:
        case SQL_ATTR_NOSCAN: attributes_.Set(attribute, SQLULEN{number}); return SQL_SUCCESS;
        case SQL_ATTR_MAX_LENGTH:
            // Values are never cut to a maximum length: 0 (no maximum) is the value in use.
            attributes_.Set(attribute, SQLULEN{0});
            if (number != 0) RejectOptionValueChanged(attribute);
            return SQL_SUCCESS;
        case SQL_ATTR_RETRIEVE_DATA:
            // A fetch always fills the bound buffers.
            StoreForced(attributes_, attribute, number, kBooleanValues, SQL_RD_ON);
            return SQL_SUCCESS;
        case SQL_ATTR_ENABLE_AUTO_IPD:
        case SQL_ATTR_METADATA_ID:
            RequireAllowedValue(attribute, number, kBooleanValues);
            attributes_.Set(attribute, SQLULEN{number});
            return SQL_SUCCESS;
        case SQL_ATTR_ASYNC_ENABLE:
            StoreForced(attributes_, attribute, number, kBooleanValues, SQL_ASYNC_ENABLE_OFF);
            return SQL_SUCCESS;
        case SQL_ATTR_CURSOR_TYPE:
            StoreForced(attributes_, attribute, number, kCursorTypes, SQL_CURSOR_FORWARD_ONLY);
            return SQL_SUCCESS;
        case SQL_ATTR_CONCURRENCY:
            StoreForced(attributes_, attribute, number, kConcurrencies, SQL_CONCUR_READ_ONLY);
            return SQL_SUCCESS;
        // The refusals here and below end the call by throwing, which is why these cases have no
        // break or return.
        case SQL_ATTR_KEYSET_SIZE:
        case SQL_ATTR_SIMULATE_CURSOR:
        case SQL_ATTR_FETCH_BOOKMARK_PTR:
        case kAsyncStatementCallback:
        case kAsyncStatementContext: RejectNotImplemented(attribute);
        case SQL_ATTR_ASYNC_STMT_EVENT: RejectAsyncNotification(attribute);
        // ODBC lets an application read the row number but not set it, so it is refused as an
        // invalid identifier here although GetAttributes answers it.
        case SQL_GET_BOOKMARK:
        case SQL_ATTR_ROW_NUMBER:
        case kUnassignedAttribute:
            ThrowAttributeRejection("Invalid attribute/option identifier", "HY092", attribute, SQL_ERROR);
        case SQL_ATTR_APP_ROW_DESC:
        // The admitted descriptor, if there is one, stays held by the named object until the call
        // returns. The raw handle is passed too, because null and the statement's own handles are
        // recognised by comparison.
        case SQL_ATTR_APP_PARAM_DESC: SetDescriptor(attribute, value, named ? &*named : nullptr); return SQL_SUCCESS;
        // The implementation descriptors cannot be replaced, so the value is not even looked at; a
        // null handle gets HY017 as well.
        case SQL_ATTR_IMP_ROW_DESC:
        case SQL_ATTR_IMP_PARAM_DESC: ThrowAutomaticDescriptor();
        default: RejectAttributeId(attribute);
    }
}

// Decides by elimination, and the order counts: removal, then the statement's own implicit
// descriptors, then handles that name no descriptor, then ones not allocated by the user, then
// ones of another connection. Nothing is changed until all checks have passed, so a refusal leaves
// the installed descriptor and the offered one as they were.
void Statement::SetDescriptor(SQLINTEGER attribute, SQLHANDLE handle, Descriptor* named) {
    const Descriptor::Kind kind = KindOfApplicationAttribute(attribute);
    const bool rows = kind == Descriptor::Kind::kApplicationRow;
    std::weak_ptr<Descriptor>& installed = rows ? explicit_ard_ : explicit_apd_;
    const std::shared_ptr<Descriptor>& own = rows ? implicit_ard_ : implicit_apd_;
    // Null or the implicit descriptor of this same role means going back to the implicit one, so
    // the explicit one is just removed.
    if (handle == SQL_NULL_HANDLE || handle == own->GetHandle()) {
        InstallExplicitDescriptor(installed, nullptr);
        return;
    }
    for (const auto* implicit : {&implicit_ard_, &implicit_apd_, &implicit_ird_, &implicit_ipd_}) {
        if (handle == (*implicit)->GetHandle()) ThrowAutomaticDescriptor();
    }
    if (named == nullptr) ThrowInvalidDescriptorHandle();
    Descriptor& descriptor = *named;
    // ODBC refuses both: another statement's implicit descriptor would be rewritten under it, and a
    // descriptor serves only statements of the connection it was allocated on.
    if (!descriptor.IsUserAllocated()) ThrowAutomaticDescriptor();
    if (!descriptor.IsOwnedBy(*context_)) ThrowInvalidDescriptorHandle();
    InstallExplicitDescriptor(installed, descriptor.shared_from_this());
    descriptor.Configure(kind);
}

void Statement::InstallExplicitDescriptor(std::weak_ptr<Descriptor>& role, std::shared_ptr<Descriptor> descriptor) {
    // The new one first: a descriptor installed again in the role it has is named once all along.
    if (descriptor) descriptor->AddUser(*this);
    // The role is a weak reference, so the statement does not keep an explicit descriptor alive.
    // If the previous one is already gone there is no user entry to remove. A null new descriptor
    // leaves the role empty.
    if (const std::shared_ptr<Descriptor> previous = role.lock()) previous->RemoveUser(*this);
    role = descriptor;
}

// The value is left in the request with the type it should be answered in; the caller does the
// conversion into the application's buffer.
SQLRETURN Statement::GetAttributes(AttributeRequest& request) {
    std::lock_guard<StatementMutex> lock(lock_);
    const SQLINTEGER attribute = request.attribute;
    if (const DescriptorBackedAttribute* backed = FindDescriptorBacked(attribute)) {
        request.value = ReadHeaderField(GetDescriptor(backed->descriptor).HeaderFields(), backed->field);
        return SQL_SUCCESS;
    }
    switch (attribute) {
        case SQL_ROWSET_SIZE:
            // Widened from the 32 bits it is stored in, so that it is answered as SQLULEN like the
            // other integer attributes.
            request.value = SQLULEN{GetInternalAttribute<SQLUINTEGER>(attributes_, attribute)};
            return SQL_SUCCESS;
        case SQL_ATTR_ROW_NUMBER:
            // A row number exists only with a fetcher, an open cursor and a current row. An
            // executed statement that has not fetched yet fails with 24000.
            if (fetcher_ == nullptr || !fetcher_->HasOpenCursor() || !positioned_) {
                LOG_ERROR("Statement::GetAttributes", "Row number requested without a current row");
                ThrowSqlException("Invalid cursor state", "24000");
            }
            request.value = SQLULEN{row_number_ + rowset_position_};
            return SQL_SUCCESS;
        case SQL_ATTR_APP_ROW_DESC:
        case SQL_ATTR_APP_PARAM_DESC:
        case SQL_ATTR_IMP_PARAM_DESC:
            // The cast works because the Descriptor::Kind values coincide with the numbers of
            // these attributes; renumbering the enumeration would break it.
            request.value = SQLPOINTER{GetDescriptor(static_cast<Descriptor::Kind>(attribute)).GetHandle()};
            return SQL_SUCCESS;
        case SQL_ATTR_IMP_ROW_DESC:
            // Has to run before the handle is handed out, so that a prepared statement's columns
            // are already described when the application reads the descriptor.
            DescribeResultForDescriptorRead();
            request.value = SQLPOINTER{implicit_ird_->GetHandle()};
            return SQL_SUCCESS;
        default: break;
    }
    // An attribute that was never stored is an error at this point, seen by the application as
    // HY092.
    request.value = attributes_.GetAttributeVariant(attribute);
    return SQL_SUCCESS;
}

// A failure here is not the caller's: the IRD's populate callback retries on the first descriptor read and
// reports it there.
void Statement::DescribeResultForDescriptorRead() {
    // Nothing may escape from here: the application asked only for a handle, which exists whether
    // or not the query can be described.
    try {
        DescribePreparedResultIfNeeded();
    } catch (const std::exception& error) {
        LOG_INFO("Statement::GetAttributes",
                 "Deferring result-metadata resolution failure to the first descriptor read: ", error.what());
    } catch (...) {
        LOG_INFO("Statement::GetAttributes",
                 "Deferring unknown result-metadata resolution failure to the first descriptor read");
    }
}

void Statement::SetCursorName(const std::string& name) {
    LOG_TRACE("Statement::SetCursorName", "Setting cursor name for statement");
    std::lock_guard<StatementMutex> lock(lock_);
    cursor_name_ = name;
}

std::string Statement::GetCursorName() {
    LOG_TRACE("Statement::GetCursorName", "Retrieving cursor name for statement");
    std::lock_guard<StatementMutex> lock(lock_);
    // The returned copy is made before the lock is released, so a concurrent SetCursorName cannot
    // alter it halfway.
    return cursor_name_;
}
