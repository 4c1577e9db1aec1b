/*
 * Stores the fields of an ODBC descriptor, in any of its roles, as one header store and a vector
 * of records indexed by record number. A field call is sorted into header or record, checked
 * against what the descriptor's kind allows, and then read from or written to a typed attribute
 * store. Refusals leave as SqlException with a SQLSTATE. The public calls take mutex_, and the
 * private field helpers and the NoLock methods rely on it being held. Setting a type rebuilds the
 * fields that depend on it, so a type has to come before length, precision or buffer. Writes
 * advance a shared counter, from which a reader can tell that a descriptor has changed.
 */
#include "src/lib/odbc_handles/descriptor.h"

#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/handle_call_gate.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/odbc_handles/rowset_limit.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace {

using Fields = std::initializer_list<SQLSMALLINT>;

// The largest SQLSMALLINT, so a count checked against it can be narrowed without loss.
constexpr SQLSMALLINT kMaxRecordCount = 32767;
constexpr SQLSMALLINT kIntervalType = SQL_INTERVAL;
constexpr SQLSMALLINT kDatetimeType = SQL_DATETIME;

bool In(SQLSMALLINT field, Fields fields) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// Identifier 0 is sent to the header as well, where a read on an implementation row descriptor
// treats it like the count.
bool IsHeaderField(SQLSMALLINT field) {
    return In(field, {SQL_DESC_ALLOC_TYPE, SQL_DESC_COUNT, SQL_DESC_ARRAY_SIZE, SQL_DESC_ARRAY_STATUS_PTR,
                      SQL_DESC_BIND_OFFSET_PTR, SQL_DESC_BIND_TYPE, SQL_DESC_ROWS_PROCESSED_PTR, 0});
}

// The range 1002 to 1013 leaves out SQL_DESC_COUNT (1001) and SQL_DESC_ALLOC_TYPE (1099), which
// belong to the header. An identifier in neither group is refused with HY091.
bool IsRecordField(SQLSMALLINT field) {
    return In(field, {2, 3, 4, 5, 6, 26, 27, 28, 29, 32, 33, 35, 22, 23}) || (field >= 8 && field <= 18) ||
           (field >= 1002 && field <= 1013);
}

// Application-only, implementation-only and row-only fields, per descriptor role.
constexpr Fields kApplicationRefusedRecordFields = {6,  8,  9,  10, 11, 12, 13, 14, 15,   16,   17,
                                                    18, 22, 23, 27, 28, 29, 33, 35, 1008, 1011, 1012};
constexpr Fields kIpdRefusedRecordReads = {6, 10, 11, 13, 15, 16, 17, 18, 22, 23, 27, 28, 1004, 1009, 1010};
// Longer than the list for reads, because fields such as SQL_DESC_NULLABLE (1008) can be read but
// not set. SQL_DESC_DATA_PTR (1010) is the reverse: it cannot be read here, yet a write is let
// through because it triggers the consistency check.
constexpr Fields kIpdRefusedRecordWrites = {6,  8,  9,  10, 11, 12, 13, 14,   15,   16,  17,
                                            18, 22, 23, 27, 28, 29, 35, 1004, 1008, 1009};

// Relies on the interval types being the contiguous values 101 to 113.
bool IsIntervalCType(SQLSMALLINT type) {
    return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

// Interval codes 1..13 name the interval types 101..113.
SQLSMALLINT IntervalCodeToCType(SQLSMALLINT code) {
    // Code 4 gives 104 and code 14 gives -1. As -1 lies outside the interval range, callers detect
    // a bad code with IsIntervalCType.
    return code >= 1 && code <= 13 ? static_cast<SQLSMALLINT>(100 + code) : SQLSMALLINT{-1};
}

// Expects an interval type, which callers establish first: 104 gives 4.
SQLSMALLINT IntervalCTypeToCode(SQLSMALLINT type) {
    return static_cast<SQLSMALLINT>(type - 100);
}

// Accepts both the ODBC 2 codes and the ODBC 3 ones. SQL_DATE has the same value as SQL_DATETIME
// (9) and SQL_TIME the same as SQL_INTERVAL (10), so a caller that means the interval type has to
// deal with it before asking here.
bool IsDatetimeFamily(SQLSMALLINT type) {
    return In(type, {SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP});
}

// The unit depends on the type: decimal digits for NUMERIC and DECIMAL, bits for FLOAT and DOUBLE,
// digits of the fractional second for timestamps.
int32_t DefaultIpdPrecision(SQLSMALLINT type) {
    switch (type) {
        case SQL_CHAR: return 1;
        case SQL_NUMERIC:
        case SQL_DECIMAL: return 38;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 53;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return 6;
        default: return 0;
    }
}

// Integer fields arrive inside the pointer argument. Only the low 16 bits count, so -1 widened to
// a pointer comes back as -1.
SQLSMALLINT Low16(SQLPOINTER value) {
    return static_cast<SQLSMALLINT>(reinterpret_cast<uintptr_t>(value));
}

SQLINTEGER Low32(SQLPOINTER value) {
    return static_cast<SQLINTEGER>(reinterpret_cast<uintptr_t>(value));
}

// T has to be exactly the type that the last write stored, otherwise the read throws. A new write
// of a field must therefore keep the type that ResetRecord gives it.
template <typename T>
T ReadField(const DescriptorRecord& record, SQLSMALLINT field) {
    return GetInternalAttribute<T>(record.fields, field);
}

[[noreturn]] void ThrowUnsupportedField(SQLSMALLINT field) {
    LOG_NOTHROW(Logger::TRACE, "ThrowOnUnsupportedField", "Unsupported field:", field);
    ThrowSqlException("Invalid descriptor field identifier", "HY091");
}

[[noreturn]] void ThrowImplementationRowWrite() {
    ThrowSqlException("Cannot modify an implementation row descriptor", "HY016");
}

[[noreturn]] void ThrowInconsistentDescriptor() {
    ThrowSqlException("Inconsistent descriptor information", "HY021");
}

// Only negative numbers are refused; record 0, the bookmark record in ODBC, passes.
void RequireDescriptorIndex(SQLSMALLINT record_number) {
    if (record_number < 0) ThrowSqlException("Invalid descriptor index", "07009");
}

// An implementation row descriptor describes a result, so the reads that depend on one ask for a
// prepared statement first.
void RequirePrepared(bool prepared) {
    if (!prepared) ThrowSqlException("Associated statement is not prepared", "HY007");
}

// The count is 16 bits wide: a larger or negative value would otherwise allocate without bound.
void RequireRecordCountInRange(SQLLEN count) {
    // The test runs on the wide type, before any narrowing: 65537 cut to 16 bits would pass as 1.
    if (count >= 0 && count <= kMaxRecordCount) return;
    LOG_NOTHROW(Logger::ERROR, "Descriptor::SetRecordCount", "Descriptor record count out of range:", count);
    ThrowSqlException("Invalid attribute value", "HY024");
}

// ConsistencyCheck accepts a type and a concise type that both lie in one family. This family is
// built from SQL type codes, the next one from C type codes.
bool InFamilyA(SQLSMALLINT type) {
    return In(type, {SQL_WVARCHAR, SQL_WCHAR, SQL_BIT, SQL_TINYINT, SQL_BIGINT, SQL_VARBINARY, SQL_CHAR, SQL_DECIMAL,
                     SQL_INTEGER, SQL_SMALLINT, SQL_FLOAT, SQL_REAL, SQL_DOUBLE, SQL_VARCHAR}) ||
           IsIntervalCType(type);
}

// Some codes are in both families because C types reuse SQL values, as SQL_C_CHAR does with
// SQL_CHAR.
bool InFamilyB(SQLSMALLINT type) {
    return In(type, {SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_C_STINYINT, SQL_C_SBIGINT, SQL_C_ULONG, SQL_C_USHORT,
                     SQL_C_SLONG, SQL_C_SSHORT, SQL_C_GUID, SQL_C_BIT, SQL_C_TINYINT, SQL_C_BINARY, SQL_C_CHAR,
                     SQL_C_NUMERIC, SQL_C_LONG, SQL_C_SHORT, SQL_C_FLOAT, SQL_C_DOUBLE}) ||
           IsIntervalCType(type);
}

}  // namespace

// Takes the mutex of the record's own field store, which is not recursive, so the caller must not
// hold it. Holding the descriptor's mutex is fine.
void MarkRecordBound(DescriptorRecord& record) {
    std::lock_guard<std::mutex> lock(record.fields.Mutex());
    record.bound = true;
}

// A fixed size wins over the given length: a four-byte C type yields 4 even if the octet length
// says 20. The octet length decides only where the type has no fixed size.
SQLLEN ElementLength(SQLSMALLINT c_type, SQLLEN octet_length) noexcept {
    const SQLLEN fixed_size = FixedSizeOfCType(c_type);
    return fixed_size != 0 ? fixed_size : octet_length;
}

// Returns 0 when the type, concise type and interval code agree and -1 when they do not, except
// that a bad interval throws HY021 from here. Callers turn the -1 into the same exception.
int32_t ConsistencyCheck(DescriptorRecord& record) {
    SQLSMALLINT type = 0;
    SQLSMALLINT concise = 0;
    SQLSMALLINT code = 0;
    {
        // One lock covers the three reads, so they describe a single state of the record. The
        // NoLock getters are needed because the mutex is already held, and it is released before
        // logging or throwing.
        std::lock_guard<std::mutex> lock(record.fields.Mutex());
        type = GetInternalAttributeNoLock<SQLSMALLINT>(record.fields, SQL_DESC_TYPE);
        concise = GetInternalAttributeNoLock<SQLSMALLINT>(record.fields, SQL_DESC_CONCISE_TYPE);
        code = GetInternalAttributeNoLock<SQLSMALLINT>(record.fields, SQL_DESC_DATETIME_INTERVAL_CODE);
    }
    if (type == kIntervalType) {
        // Concise type 104 needs code 4; with code 5 the record is inconsistent.
        if (IsIntervalCType(concise) && IntervalCTypeToCode(concise) == code) return 0;
        LOG_NOTHROW(Logger::ERROR, "ConsistencyCheck", "Inconsistent descriptor information");
        ThrowInconsistentDescriptor();
    }
    // Being in the same family is enough here; the two codes need not be equal.
    if ((InFamilyA(type) && InFamilyA(concise)) || (InFamilyB(type) && InFamilyB(concise))) return 0;
    if (type == kDatetimeType && IsDatetimeFamily(concise)) return code >= 1 && code <= 3 ? 0 : -1;
    // A record that was only reset passes. That is why the implementation parameter branch of
    // WriteRecordField tests for SQL_C_DEFAULT on its own.
    if (type == SQL_C_DEFAULT && concise == SQL_C_DEFAULT) return 0;
    return -1;
}

namespace {

// Tells apart two descriptors that occupy the same address one after the other. Relaxed order is
// enough, since only the uniqueness of the number matters.
uint64_t NextDescriptorSerial() noexcept {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Descriptor::Descriptor(Connection& connection, Kind kind)
    : connection_(connection), kind_(kind), serial_(NextDescriptorSerial()) {
    // Attached before the defaults are written, so those writes are counted like later ones.
    header_.CountWritesIn(writes_);
    header_.SetInternalAttribute(SQL_DESC_ALLOC_TYPE, SQLSMALLINT{SQL_DESC_ALLOC_AUTO});
    header_.SetInternalAttribute(SQL_DESC_ARRAY_SIZE, SQLULEN{1});
    header_.SetInternalAttribute(SQL_DESC_ARRAY_STATUS_PTR, SQLPOINTER{nullptr});
    header_.SetInternalAttribute(SQL_DESC_BIND_OFFSET_PTR, SQLPOINTER{nullptr});
    header_.SetInternalAttribute(SQL_DESC_BIND_TYPE, SQLUINTEGER{SQL_BIND_BY_COLUMN});
    header_.SetInternalAttribute(SQL_DESC_COUNT, SQLSMALLINT{0});
    header_.SetInternalAttribute(SQL_DESC_ROWS_PROCESSED_PTR, SQLPOINTER{nullptr});
    // Comes last, so that the handle can be looked up only once its header fields have values.
    HandleRegistry::Instance().RegisterHandle(*this);
}

// Waits on mutex_ for a call that is still inside the descriptor. Exceptions are logged and
// swallowed, because one that left a destructor would end the process.
Descriptor::~Descriptor() {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        HandleRegistry::Instance().UnregisterHandle(*this);
        LOG_NOTHROW(Logger::INFO, "Descriptor::~Descriptor",
                    "Descriptor handle successfully unregistered and destroyed");
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, "Descriptor::~Descriptor",
                    "Exception occurred during descriptor destruction: ", error.what());
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, "Descriptor::~Descriptor",
                    "Unknown exception occurred during descriptor destruction");
    }
}

// Frees a descriptor that the application allocated. One that came with a statement is refused
// with HY017, as it goes away with its owner.
void Descriptor::DeallocateSelf() {
    if (!IsUserAllocated()) {
        ThrowSqlException("Invalid use of an automatically allocated descriptor handle", "HY017");
    }
    // The statements that use the descriptor admit no call until it is gone, and then use their own one.
    ClosingHandles users;
    {
        // Held only while the users are walked: AddUser and RemoveUser take the same non-recursive
        // mutex, so it must be free again before the deallocation starts.
        std::lock_guard<std::mutex> lock(users_mutex_);
        for (auto user = users_.begin(); user != users_.end(); ++user) {
            // A statement can be listed more than once, so an entry is closed only at its first
            // occurrence. With users A, B, A the third entry finds the first and is skipped.
            if (std::find(users_.begin(), user, *user) == user) users.CloseTakenHandle(**user);
        }
    }
    LOG_INFO("Descriptor::DeallocateSelf", "Descriptor handle deallocation completed successfully");
    // Must stay the last use of this object. The list of closing handles is a local variable, so
    // it still exists while the descriptor goes away.
    connection_.deallocateDescriptor(GetHandle());
}

// Stores the address without owning the statement, one entry per use. RemoveUser has to be called
// as often, before the statement is destroyed.
void Descriptor::AddUser(const OdbcHandle& statement) {
    std::lock_guard<std::mutex> lock(users_mutex_);
    users_.push_back(&statement);
}

// Removes a single entry, so a statement that uses the descriptor in two roles stays listed for
// the other one. An unknown statement is ignored.
void Descriptor::RemoveUser(const OdbcHandle& statement) noexcept {
    std::lock_guard<std::mutex> lock(users_mutex_);
    const auto found = std::find(users_.begin(), users_.end(), &statement);
    if (found != users_.end()) users_.erase(found);
}

void Descriptor::MarkUserAllocated() {
    header_.SetInternalAttribute(SQL_DESC_ALLOC_TYPE, SQLSMALLINT{SQL_DESC_ALLOC_USER});
}

bool Descriptor::IsUserAllocated() const {
    return GetInternalAttribute<SQLSMALLINT>(header_, SQL_DESC_ALLOC_TYPE) == SQL_DESC_ALLOC_USER;
}

// Identity is judged by address, so the connection is first converted to the same base type: a
// base part need not start where the whole object does.
bool Descriptor::IsOwnedBy(const IStatementContext& context) const noexcept {
    return static_cast<const IStatementContext*>(&connection_) == &context;
}

// The kind is changed under mutex_, so a field call that is already running sees one kind from its
// checks to its write.
void Descriptor::Configure(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    kind_.store(kind);
}

// Guarded by a mutex of its own, so that replacing the callback does not wait for field calls.
void Descriptor::SetPopulateCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    populate_ = std::move(callback);
}

void Descriptor::PopulateIfNeeded() {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(callback_mutex_);
        // Works on a copy so that the callback runs with no lock held here; it can then call back
        // into this descriptor, or replace itself, without deadlock.
        callback = populate_;
    }
    if (callback) callback();
}

void Descriptor::SetStatementPrepared(bool prepared) {
    std::lock_guard<std::mutex> lock(mutex_);
    prepared_ = prepared;
}

SQLSMALLINT Descriptor::GetRecordCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountNoLock();
}

void Descriptor::SetRecordCount(SQLLEN count) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetRecordCountNoLock(count);
}

// Sets the count exactly, without clearing what lies beyond it. Going from 5 to 2 leaves records 3
// to 5 with their fields, where SetRecordCount would reset them.
void Descriptor::ForceRecordCount(SQLLEN count) {
    std::lock_guard<std::mutex> lock(mutex_);
    RequireRecordCountInRange(count);
    const auto wanted = static_cast<SQLSMALLINT>(count);
    // Creates the records up to the new count. It can raise the count but not lower it, hence the
    // explicit write that follows.
    GetRecordNoLock(wanted);
    header_.SetInternalAttribute(SQL_DESC_COUNT, wanted);
}

// A caller can keep the stamp and compare it later: the same serial and counter mean the same
// descriptor with no counted write in between.
Descriptor::Stamp Descriptor::GetStamp() const noexcept {
    // Read at every fetch: one counter, no lock.
    return Stamp{serial_, writes_.load(std::memory_order_acquire)};
}

std::unique_ptr<DescriptorRecord> Descriptor::MakeRecord() {
    auto record = std::make_unique<DescriptorRecord>();
    record->fields.CountWritesIn(writes_);
    // A new record is a change in itself, so it is counted. The release order pairs with the
    // acquire in GetStamp.
    writes_.fetch_add(1, std::memory_order_release);
    return record;
}

// The suffix refers to mutex_, which the caller holds; the header store still takes its own lock
// for the read.
SQLSMALLINT Descriptor::CountNoLock() const {
    return GetInternalAttribute<SQLSMALLINT>(header_, SQL_DESC_COUNT);
}

// Growing adds records with default fields. Shrinking from 5 to 2 resets records 3, 4 and 5 but
// keeps them allocated, so they start from defaults if the count rises again.
void Descriptor::SetRecordCountNoLock(SQLLEN count) {
    RequireRecordCountInRange(count);
    const auto wanted = static_cast<SQLSMALLINT>(count);
    const SQLSMALLINT current = CountNoLock();
    if (wanted >= current) {
        GetRecordNoLock(wanted);
        return;
    }
    // The counter is an int because a SQLSMALLINT would overflow on the step past 32767.
    for (int number = wanted + 1; number <= current && static_cast<std::size_t>(number) < records_.size(); ++number) {
        ResetRecord(*records_[number]);
    }
    header_.SetInternalAttribute(SQL_DESC_COUNT, wanted);
}

// Checks the unsigned number before narrowing it: 40000 would otherwise turn negative.
SQLSMALLINT Descriptor::RecordNumber(SQLUSMALLINT number) {
    if (number > static_cast<SQLUSMALLINT>(kMaxRecordCount)) {
        LOG_NOTHROW(Logger::ERROR, "Descriptor::RecordNumber", "Record number out of range:", number);
        ThrowSqlException("Invalid descriptor index", "07009");
    }
    return static_cast<SQLSMALLINT>(number);
}

// Creates what is missing: asking for record 3 of an empty descriptor makes records 0 to 3 and
// raises the count to 3. Code that only reads must therefore compare with the count first. Records
// are held by pointer, so a returned reference survives later growth of the vector.
DescriptorRecord& Descriptor::GetRecordNoLock(SQLSMALLINT number) {
    // A negative number would otherwise grow the record array without end.
    RequireDescriptorIndex(number);
    while (records_.size() <= static_cast<std::size_t>(number)) {
        auto record = MakeRecord();
        // Filled before it joins the vector, because reading a field that was never stored throws.
        ResetRecord(*record);
        records_.push_back(std::move(record));
    }
    if (CountNoLock() < number) header_.SetInternalAttribute(SQL_DESC_COUNT, number);
    return *records_[number];
}

// Follows the application's pointer on each call, so the application can change the offset without
// another descriptor call. The pointer may be unaligned, and null means an offset of 0.
SQLLEN Descriptor::GetBindOffset() const {
    const auto* offset =
        static_cast<const SQLLEN*>(GetInternalAttribute<SQLPOINTER>(header_, SQL_DESC_BIND_OFFSET_PTR));
    return offset == nullptr ? 0 : ReadUnaligned(offset);
}

// The lock covers only the lookup. Field access through the returned reference relies on the lock
// inside the record's own store.
DescriptorRecord& Descriptor::GetRecord(SQLSMALLINT number) {
    std::lock_guard<std::mutex> lock(mutex_);
    return GetRecordNoLock(number);
}

// Lowers the count after the highest record was unbound. With a count of 5 and record 3 the next
// bound one, unbinding 5 gives 3, while unbinding 2 changes nothing. If no other record is bound
// the count becomes 0. Record 0 is not considered.
void Descriptor::RecountAfterUnbind(SQLSMALLINT number) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number != CountNoLock()) return;
    SQLSMALLINT highest = 0;
    for (SQLSMALLINT candidate = static_cast<SQLSMALLINT>(number - 1); candidate > 0; --candidate) {
        if (static_cast<std::size_t>(candidate) >= records_.size()) continue;
        const InternalAttributes& fields = records_[candidate]->fields;
        // One pointer of the three is enough to count as bound, so a column with only a length
        // buffer still holds the count up.
        if (GetInternalAttribute<SQLPOINTER>(fields, SQL_DESC_DATA_PTR) != nullptr ||
            GetInternalAttribute<SQLPOINTER>(fields, SQL_DESC_OCTET_LENGTH_PTR) != nullptr ||
            GetInternalAttribute<SQLPOINTER>(fields, SQL_DESC_INDICATOR_PTR) != nullptr) {
            highest = candidate;
            break;
        }
    }
    header_.SetInternalAttribute(SQL_DESC_COUNT, highest);
}

// Stores a value for the record fields, which also fixes the C++ type under which each is read
// later. A field left out here would throw on its first read.
void Descriptor::ResetRecord(DescriptorRecord& record) {
    InternalAttributes& fields = record.fields;
    fields.SetInternalAttribute(SQL_DESC_CONCISE_TYPE, SQLSMALLINT{SQL_C_DEFAULT});
    fields.SetInternalAttribute(SQL_DESC_TYPE, SQLSMALLINT{SQL_C_DEFAULT});
    fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_CODE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_PRECISION, SQLINTEGER{2});
    fields.SetInternalAttribute(SQL_DESC_LENGTH, SQLULEN{0});
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH, SQLLEN{0});
    fields.SetInternalAttribute(SQL_DESC_PRECISION, SQLSMALLINT{38});
    fields.SetInternalAttribute(SQL_DESC_SCALE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_NUM_PREC_RADIX, SQLINTEGER{0});
    fields.SetInternalAttribute(SQL_DESC_DATA_PTR, SQLPOINTER{nullptr});
    fields.SetInternalAttribute(SQL_DESC_INDICATOR_PTR, SQLPOINTER{nullptr});
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH_PTR, SQLPOINTER{nullptr});
    fields.SetInternalAttribute(SQL_DESC_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_UNNAMED, SQLSMALLINT{SQL_NAMED});
    fields.SetInternalAttribute(SQL_DESC_NULLABLE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_PARAMETER_TYPE, SQLSMALLINT{SQL_PARAM_INPUT});
    fields.SetInternalAttribute(SQL_DESC_UNSIGNED, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_FIXED_PREC_SCALE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_CASE_SENSITIVE, SQLINTEGER{0});
    fields.SetInternalAttribute(SQL_DESC_TYPE_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_DISPLAY_SIZE, SQLLEN{0});
    fields.SetInternalAttribute(SQL_DESC_UPDATABLE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_AUTO_UNIQUE_VALUE, SQLINTEGER{0});
    fields.SetInternalAttribute(SQL_DESC_SEARCHABLE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_TABLE_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_SCHEMA_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_CATALOG_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_BASE_TABLE_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_LITERAL_PREFIX, std::string());
    fields.SetInternalAttribute(SQL_DESC_LITERAL_SUFFIX, std::string());
    record.bound = false;
    // Marks the precision above as a default; it becomes true when the application sets a
    // precision itself.
    record.precision_set = false;
}

// Hands the value back as a variant in the request. The record number is checked first, so a
// negative one is refused even for header fields, which do not use it.
SQLRETURN Descriptor::GetDescField(GetDescFieldRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    RequireDescriptorIndex(request.record_number);
    if (IsHeaderField(request.field_identifier)) return ReadHeaderField(request);
    if (IsRecordField(request.field_identifier)) return ReadRecordField(request);
    LOG_NOTHROW(Logger::WARN, "Descriptor::GetDescField", "GetDescField: unsupported field identifier ",
                request.field_identifier, " for record ", request.record_number);
    ThrowSqlException("Invalid descriptor field identifier", "HY091");
}

// A value that was replaced by a supported one is also reported by exception, with 01S02 and
// SQL_SUCCESS_WITH_INFO, so a throw does not always mean that nothing was written.
SQLRETURN Descriptor::SetDescField(const SetDescFieldRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    RequireDescriptorIndex(request.record_number);
    if (IsHeaderField(request.field_identifier)) return WriteHeaderField(request);
    if (IsRecordField(request.field_identifier)) return WriteRecordField(request);
    ThrowSqlException("Invalid descriptor field identifier", "HY091");
}

SQLRETURN Descriptor::ReadHeaderField(GetDescFieldRequest& request) {
    const SQLSMALLINT field = request.field_identifier;
    // The column count is meaningful only after a prepare. Without one the call fails with HY007,
    // and a prepared statement without columns answers SQL_NO_DATA.
    if (kind_ == Kind::kImplementationRow && (field == SQL_DESC_COUNT || field == 0)) {
        RequirePrepared(prepared_);
        if (CountNoLock() == 0) return SQL_NO_DATA;
    }
    // The rows-processed pointer exists only on implementation descriptors; array size, bind
    // offset and bind type exist only on application ones.
    if (IsApplication() ? field == SQL_DESC_ROWS_PROCESSED_PTR
                        : In(field, {SQL_DESC_ARRAY_SIZE, SQL_DESC_BIND_OFFSET_PTR, SQL_DESC_BIND_TYPE})) {
        ThrowUnsupportedField(field);
    }
    request.value = header_.GetAttributeVariant(field);
    return SQL_SUCCESS;
}

SQLRETURN Descriptor::WriteHeaderField(const SetDescFieldRequest& request) {
    const SQLSMALLINT field = request.field_identifier;
    // Tested before the general refusal so that these fields report HY016 on an implementation row
    // descriptor and not HY091. The status array and rows-processed pointers stay writable there.
    if (kind_ == Kind::kImplementationRow &&
        In(field,
           {SQL_DESC_ALLOC_TYPE, SQL_DESC_ARRAY_SIZE, SQL_DESC_BIND_OFFSET_PTR, SQL_DESC_BIND_TYPE, SQL_DESC_COUNT})) {
        LOG_NOTHROW(Logger::TRACE, "ThrowOnUnsupportedField", "Unsupported field:", field);
        ThrowImplementationRowWrite();
    }
    // The allocation type is fixed by how the handle was made, so a write to it is refused for
    // every kind.
    const bool refused =
        field == SQL_DESC_ALLOC_TYPE ||
        (IsApplication() ? field == SQL_DESC_ROWS_PROCESSED_PTR
                         : In(field, {SQL_DESC_ARRAY_SIZE, SQL_DESC_BIND_OFFSET_PTR, SQL_DESC_BIND_TYPE}));
    if (refused) ThrowUnsupportedField(field);
    switch (field) {
        case SQL_DESC_ARRAY_SIZE: {
            // The same bounds as SQL_ATTR_ROW_ARRAY_SIZE, which is this field of the ARD.
            const uint64_t size = reinterpret_cast<uintptr_t>(request.value);
            const uint64_t kept = SupportedRowsetSize(size);
            header_.SetInternalAttribute(field, SQLULEN{kept});
            // The supported size is already stored at this point: the exception only carries the
            // warning and the write stands.
            if (kept != size) throw SqlException("Option value changed", "01S02", SQL_SUCCESS_WITH_INFO, 0);
            return SQL_SUCCESS;
        }
        case SQL_DESC_ARRAY_STATUS_PTR:
        case SQL_DESC_BIND_OFFSET_PTR:
        case SQL_DESC_ROWS_PROCESSED_PTR: header_.SetInternalAttribute(field, request.value); return SQL_SUCCESS;
        case SQL_DESC_BIND_TYPE:
            header_.SetInternalAttribute(field, static_cast<SQLUINTEGER>(Low32(request.value)));
            return SQL_SUCCESS;
        case SQL_DESC_COUNT:
            // Goes through the signed type, so a count of -1 stays negative and is refused instead
            // of becoming a huge number.
            SetRecordCountNoLock(static_cast<SQLLEN>(reinterpret_cast<intptr_t>(request.value)));
            return SQL_SUCCESS;
        default:
            LOG_NOTHROW(Logger::TRACE, "Descriptor::SetDescHeaderField", "Unknown field:", field);
            ThrowSqlException("Invalid descriptor field identifier", "HY091");
    }
}

// The checks run in a fixed order: prepared state, fields the kind lacks, then the record count.
// The order decides which error an application sees when more than one applies.
SQLRETURN Descriptor::ReadRecordField(GetDescFieldRequest& request) {
    const SQLSMALLINT field = request.field_identifier;
    if (kind_ == Kind::kImplementationRow) RequirePrepared(prepared_);
    // A field the kind does not have is refused for every record number, also one beyond the count.
    switch (kind_) {
        case Kind::kImplementationRow:
            if (In(field,
                   {SQL_DESC_PARAMETER_TYPE, SQL_DESC_OCTET_LENGTH_PTR, SQL_DESC_INDICATOR_PTR, SQL_DESC_DATA_PTR})) {
                ThrowUnsupportedField(field);
            }
            break;
        case Kind::kImplementationParameter:
            if (In(field, kIpdRefusedRecordReads)) ThrowUnsupportedField(field);
            break;
        default:
            if (In(field, kApplicationRefusedRecordFields)) ThrowUnsupportedField(field);
    }
    // Must precede GetRecordNoLock, which would create the record and raise the count merely
    // because someone read it.
    if (request.record_number > CountNoLock()) return SQL_NO_DATA;
    DescriptorRecord& record = GetRecordNoLock(request.record_number);
    // Some identifiers have no stored value of their own and are answered from another field: 3
    // reads the octet length and 5 the scale.
    SQLSMALLINT stored = field;
    switch (field) {
        case 3: stored = SQL_DESC_OCTET_LENGTH; break;
        case 5: stored = SQL_DESC_SCALE; break;
        case SQL_DESC_LOCAL_TYPE_NAME: stored = SQL_DESC_TYPE_NAME; break;
        case SQL_DESC_BASE_COLUMN_NAME: stored = SQL_DESC_NAME; break;
        case 4: {
            const auto concise = ReadField<SQLSMALLINT>(record, SQL_DESC_CONCISE_TYPE);
            // Floating-point types answer identifier 4 with a size derived from the type, not with
            // the stored length.
            if (concise == SQL_FLOAT || concise == SQL_REAL || concise == SQL_DOUBLE) {
                request.value = static_cast<SQLULEN>(GetDefaultColumnSizeForType(concise));
                return SQL_SUCCESS;
            }
            stored = SQL_DESC_LENGTH;
            break;
        }
        default: break;
    }
    request.value = record.fields.GetAttributeVariant(stored);
    return SQL_SUCCESS;
}

// The refusals come before the record is looked up, so a refused field creates nothing. An
// accepted write beyond the count adds the records and raises the count.
SQLRETURN Descriptor::WriteRecordField(const SetDescFieldRequest& request) {
    const SQLSMALLINT field = request.field_identifier;
    if (kind_ == Kind::kImplementationRow) {
        LOG_NOTHROW(Logger::TRACE, "ThrowOnUnsupportedField", "Unsupported field:", field);
        ThrowImplementationRowWrite();
    }
    const bool ipd = kind_ == Kind::kImplementationParameter;
    if (In(field, ipd ? kIpdRefusedRecordWrites : kApplicationRefusedRecordFields)) ThrowUnsupportedField(field);
    DescriptorRecord& record = GetRecordNoLock(request.record_number);
    InternalAttributes& fields = record.fields;
    switch (field) {
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_TYPE: {
            const SQLSMALLINT type = Low16(request.value);
            // On an application descriptor this field takes the general type, so an interval such
            // as 104 is refused here and has to be given as the concise type or as SQL_INTERVAL
            // with a code.
            if (field == SQL_DESC_TYPE && !ipd) {
                if (IsIntervalCType(type)) ThrowInconsistentDescriptor();
                if (type == kIntervalType) {
                    SQLSMALLINT concise = 0;
                    // If the record is already an interval with code 4, writing the type again
                    // keeps concise type 104. Otherwise the concise type stays 0 until a code is
                    // written.
                    if (ReadField<SQLSMALLINT>(record, SQL_DESC_TYPE) == kIntervalType) {
                        concise = IntervalCodeToCType(ReadField<SQLSMALLINT>(record, SQL_DESC_DATETIME_INTERVAL_CODE));
                    }
                    SetApplicationRecordType(record, IsIntervalCType(concise) ? concise : SQLSMALLINT{0});
                    // Has to follow SetApplicationRecordType, which stores type 0 when no interval
                    // code is known yet.
                    fields.SetInternalAttribute(SQL_DESC_TYPE, kIntervalType);
                    return SQL_SUCCESS;
                }
            }
            if (ipd) {
                SetImplementationRecordType(record, type);
            } else {
                SetApplicationRecordType(record, type);
            }
            return SQL_SUCCESS;
        }
        case SQL_DESC_DATETIME_INTERVAL_CODE: {
            const SQLSMALLINT code = Low16(request.value);
            const auto type = ReadField<SQLSMALLINT>(record, SQL_DESC_TYPE);
            if (!ipd && type == kIntervalType) {
                // The code completes an interval: 4 selects 104, and the record is rebuilt for
                // that type. A code outside 1 to 13 is refused.
                const SQLSMALLINT concise = IntervalCodeToCType(code);
                if (!IsIntervalCType(concise)) ThrowInconsistentDescriptor();
                SetApplicationRecordType(record, concise);
            } else if (type == kDatetimeType && code >= 1 && code <= 3) {
                // The three datetime types are consecutive, so code 3 gives 91 + 3 - 1 = 93,
                // SQL_TYPE_TIMESTAMP.
                const auto concise = static_cast<SQLSMALLINT>(SQL_TYPE_DATE + code - 1);
                if (ipd) {
                    SetImplementationRecordType(record, concise);
                } else {
                    SetApplicationRecordType(record, concise);
                }
            } else {
                if (type == kDatetimeType) {
                    // A code outside 1 to 3 leaves a datetime record without a concise type or a
                    // buffer. ConsistencyCheck then fails, so no buffer can be bound until the
                    // type is corrected.
                    fields.SetInternalAttribute(SQL_DESC_CONCISE_TYPE, SQLSMALLINT{0});
                    fields.SetInternalAttribute(SQL_DESC_DATA_PTR, SQLPOINTER{nullptr});
                }
                fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_CODE, code);
            }
            return SQL_SUCCESS;
        }
        case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        case SQL_DESC_NUM_PREC_RADIX: fields.SetInternalAttribute(field, Low32(request.value)); return SQL_SUCCESS;
        case SQL_DESC_PARAMETER_TYPE:
        case SQL_DESC_SCALE:
        case SQL_DESC_UNNAMED: fields.SetInternalAttribute(field, Low16(request.value)); return SQL_SUCCESS;
        case SQL_DESC_LENGTH:
            fields.SetInternalAttribute(field, SQLULEN{reinterpret_cast<uintptr_t>(request.value)});
            return SQL_SUCCESS;
        case SQL_DESC_OCTET_LENGTH:
            fields.SetInternalAttribute(field, SQLLEN{reinterpret_cast<intptr_t>(request.value)});
            return SQL_SUCCESS;
        case SQL_DESC_OCTET_LENGTH_PTR:
        case SQL_DESC_INDICATOR_PTR: fields.SetInternalAttribute(field, request.value); return SQL_SUCCESS;
        case SQL_DESC_PRECISION:
            fields.SetInternalAttribute(field, Low16(request.value));
            // Lets later code tell a precision the application chose from a default that happens
            // to be equal.
            record.precision_set = true;
            return SQL_SUCCESS;
        case SQL_DESC_DATA_PTR:
            // An implementation parameter descriptor has no buffer, so the write only asks for the
            // consistency check and the pointer is dropped. The untyped state is tested separately
            // because ConsistencyCheck accepts it.
            if (ipd) {
                if (ReadField<SQLSMALLINT>(record, SQL_DESC_TYPE) == SQL_C_DEFAULT || ConsistencyCheck(record) != 0) {
                    ThrowInconsistentDescriptor();
                }
                return SQL_SUCCESS;
            }
            // A null pointer unbinds and needs no check, so a record with inconsistent types can
            // still be released.
            if (request.value != nullptr && ConsistencyCheck(record) != 0) ThrowInconsistentDescriptor();
            fields.SetInternalAttribute(field, request.value);
            // A buffer set field by field binds the record as SQLBindCol or SQLBindParameter would.
            if (request.value != nullptr) MarkRecordBound(record);
            return SQL_SUCCESS;
        case SQL_DESC_NAME: {
            std::string name;
            if (request.wide) {
                // The length is in bytes but the converter counts UTF-16 units: 8 bytes are 4
                // units. SQL_NTS is passed through, and other values below 1 mean an empty name.
                const SQLINTEGER units = request.buffer_length == SQL_NTS ? SQL_NTS
                                         : request.buffer_length > 0      ? request.buffer_length / 2
                                                                          : 0;
                name = SqlWcharToString(static_cast<const char16_t*>(request.value), units, "The name");
            } else {
                name = SqlCharToString(static_cast<const SQLCHAR*>(request.value), request.buffer_length);
            }
            fields.SetInternalAttribute(field, std::move(name));
            return SQL_SUCCESS;
        }
        default:
            LOG_NOTHROW(Logger::TRACE, "Descriptor::SetDescRecordField", "Unknown identifier:", field);
            return SQL_ERROR;
    }
}

// Takes the concise type and derives the dependent fields from it, discarding what was set before.
// The length and indicator pointers are left alone.
void Descriptor::SetApplicationRecordType(DescriptorRecord& record, SQLSMALLINT type) {
    InternalAttributes& fields = record.fields;
    const bool interval = IsIntervalCType(type);
    // Type 104 is stored as type SQL_INTERVAL, concise type 104 and code 4; a plain type such as
    // SQL_C_CHAR appears in both type fields.
    const SQLSMALLINT verbose = interval ? kIntervalType : IsDatetimeFamily(type) ? kDatetimeType : type;
    fields.SetInternalAttribute(SQL_DESC_TYPE, verbose);
    fields.SetInternalAttribute(SQL_DESC_CONCISE_TYPE, type);
    fields.SetInternalAttribute(
        SQL_DESC_DATETIME_INTERVAL_CODE,
        interval ? IntervalCTypeToCode(type) : static_cast<SQLSMALLINT>(GetDateTimeIntervalCode(type)));
    fields.SetInternalAttribute(SQL_DESC_LENGTH, static_cast<SQLULEN>(GetDefaultLengthForType(type)));
    const SQLINTEGER radix = type == SQL_C_NUMERIC ? 10 : (type == SQL_C_FLOAT || type == SQL_C_DOUBLE) ? 2 : 0;
    fields.SetInternalAttribute(SQL_DESC_NUM_PREC_RADIX, radix);
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH, SQLLEN{0});
    fields.SetInternalAttribute(SQL_DESC_PRECISION, static_cast<SQLSMALLINT>(GetDefaultPrecisionForType(type)));
    record.precision_set = false;
    if (interval) fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_PRECISION, SQLINTEGER{2});
    fields.SetInternalAttribute(SQL_DESC_SCALE, SQLSMALLINT{0});
    // Drops the buffer, which was bound for the former type, so the application has to set it
    // again after a type change.
    fields.SetInternalAttribute(SQL_DESC_DATA_PTR, SQLPOINTER{nullptr});
}

// The counterpart for parameters as the server side sees them: length, octet length and precision
// come from the SQL type, where the application variant starts with octet length 0.
void Descriptor::SetImplementationRecordType(DescriptorRecord& record, SQLSMALLINT type) {
    InternalAttributes& fields = record.fields;
    const bool datetime = IsDatetimeFamily(type);
    fields.SetInternalAttribute(SQL_DESC_TYPE, datetime ? kDatetimeType : type);
    SQLSMALLINT concise = type;
    // The ODBC 2 codes are stored as their ODBC 3 equivalents, 11 as 93 for example, so readers of
    // the concise type meet one spelling.
    if (type == SQL_DATE) concise = SQL_TYPE_DATE;
    if (type == SQL_TIME) concise = SQL_TYPE_TIME;
    if (type == SQL_TIMESTAMP) concise = SQL_TYPE_TIMESTAMP;
    fields.SetInternalAttribute(SQL_DESC_CONCISE_TYPE, concise);
    fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_CODE,
                                static_cast<SQLSMALLINT>(GetDateTimeIntervalCode(type)));
    fields.SetInternalAttribute(SQL_DESC_LENGTH, static_cast<SQLULEN>(GetDefaultColumnSizeForType(type)));
    SQLINTEGER radix = 0;
    // The radix states the unit of the precision: 53 with radix 2 counts bits, 38 with radix 10
    // counts decimal digits.
    if (In(type, {SQL_FLOAT, SQL_REAL, SQL_DOUBLE})) radix = 2;
    if (In(type, {SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT, SQL_TINYINT, SQL_BIGINT})) radix = 10;
    fields.SetInternalAttribute(SQL_DESC_NUM_PREC_RADIX, radix);
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH, static_cast<SQLLEN>(GetDefaultOctetLengthForType(type)));
    fields.SetInternalAttribute(SQL_DESC_PRECISION, static_cast<SQLSMALLINT>(DefaultIpdPrecision(type)));
    record.precision_set = false;
    fields.SetInternalAttribute(SQL_DESC_SCALE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_DATA_PTR, SQLPOINTER{nullptr});
    // A parameter whose type the application gave is described, as SQLBindParameter describes it.
    MarkRecordBound(record);
}

SQLRETURN Descriptor::GetDescRecord(GetDescRecordRequest& request) {
    RequireDescriptorIndex(request.record_number);
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.record_number > CountNoLock()) return SQL_NO_DATA;
    DescriptorRecord& record = GetRecordNoLock(request.record_number);
    // Name and nullability exist only on implementation descriptors; for an application one these
    // parts of the request stay as the caller left them.
    if (!IsApplication()) {
        request.nullable = ReadField<SQLSMALLINT>(record, SQL_DESC_NULLABLE);
        request.name = ReadField<std::string>(record, SQL_DESC_NAME);
    }
    request.length = ReadField<SQLLEN>(record, SQL_DESC_OCTET_LENGTH);
    request.precision = ReadField<SQLSMALLINT>(record, SQL_DESC_PRECISION);
    request.scale = ReadField<SQLSMALLINT>(record, SQL_DESC_SCALE);
    request.type = ReadField<SQLSMALLINT>(record, SQL_DESC_TYPE);
    request.subtype = ReadField<SQLSMALLINT>(record, SQL_DESC_DATETIME_INTERVAL_CODE);
    return SQL_SUCCESS;
}

// Sets a whole record or nothing. The types are tried out on a temporary record first, so a
// refused call neither changes the real record nor creates it.
SQLRETURN Descriptor::SetDescRecord(const SetDescRecordRequest& request) {
    RequireDescriptorIndex(request.record_number);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsApplication()) return SQL_ERROR;
    // Turns the general type and subtype into a concise type: SQL_DATETIME with subtype 2 gives
    // 92, SQL_INTERVAL with subtype 4 gives 104. A datetime subtype out of range gives 0, which
    // fails the trial.
    SQLSMALLINT concise = request.type;
    if (request.type == kIntervalType) concise = IntervalCodeToCType(request.subtype);
    if (request.type == kDatetimeType) {
        concise = request.subtype >= 1 && request.subtype <= 3
                      ? static_cast<SQLSMALLINT>(SQL_TYPE_DATE + request.subtype - 1)
                      : SQLSMALLINT{0};
    }
    if (request.type == kIntervalType && !IsIntervalCType(concise)) ThrowInconsistentDescriptor();
    // For these types the caller's subtype replaces the derived code and is checked with it:
    // SQL_TYPE_DATE with subtype 7 is refused.
    const bool takes_subtype = In(request.type, {SQL_DATETIME, SQL_TIMESTAMP, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP});
    // Not attached to the write counter, so trying a record out does not change the descriptor's
    // stamp.
    DescriptorRecord trial;
    ResetRecord(trial);
    SetApplicationRecordType(trial, concise);
    if (takes_subtype) trial.fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_CODE, request.subtype);
    if (ConsistencyCheck(trial) != 0) ThrowInconsistentDescriptor();

    DescriptorRecord& record = GetRecordNoLock(request.record_number);
    // The type has to come first, because it clears the buffer and resets the precision, scale and
    // octet length written below.
    SetApplicationRecordType(record, concise);
    InternalAttributes& fields = record.fields;
    if (takes_subtype) fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_CODE, request.subtype);
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH_PTR, SQLPOINTER{request.string_length});
    fields.SetInternalAttribute(SQL_DESC_INDICATOR_PTR, SQLPOINTER{request.indicator});
    fields.SetInternalAttribute(SQL_DESC_DATA_PTR, request.data);
    fields.SetInternalAttribute(SQL_DESC_PRECISION, request.precision);
    record.precision_set = true;
    fields.SetInternalAttribute(SQL_DESC_SCALE, request.scale);
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH, request.length);
    MarkRecordBound(record);
    return SQL_SUCCESS;
}

SQLRETURN Descriptor::CopyDescriptor(Descriptor& source, Descriptor& target) {
    {
        std::lock_guard<std::mutex> lock(target.mutex_);
        // Comes before the test for equal descriptors, so copying an implementation row descriptor
        // onto itself is refused too. The lock ends with this block, since both mutexes are taken
        // together below.
        if (target.kind_ == Kind::kImplementationRow) ThrowImplementationRowWrite();
    }
    // Needed before the double lock: locking the same mutex twice is undefined.
    if (&source == &target) return SQL_SUCCESS;
    // Both at once, so that two copies in opposite directions cannot deadlock.
    std::scoped_lock locks(source.mutex_, target.mutex_);
    if (source.kind_ == Kind::kImplementationRow) RequirePrepared(source.prepared_);
    // Every check comes before the first write: a refused copy leaves the target as it was.
    const auto allocation = GetInternalAttribute<SQLSMALLINT>(target.header_, SQL_DESC_ALLOC_TYPE);
    // Replaces the whole header, including the allocation type. That one describes the handle and
    // not its contents, so the target's own value was saved and is put back.
    target.header_.ReplaceWith(source.header_);
    target.header_.SetInternalAttribute(SQL_DESC_ALLOC_TYPE, allocation);
    // Cuts surplus records or appends empty pointers, which the loop fills. The stores do not see
    // this change, so it is counted by hand.
    target.records_.resize(source.records_.size());
    target.writes_.fetch_add(1, std::memory_order_release);
    for (std::size_t number = 0; number < source.records_.size(); ++number) {
        auto& copy = target.records_[number];
        // A new record comes from the target, so that its writes advance the target's counter and
        // not the source's.
        if (!copy) copy = target.MakeRecord();
        const DescriptorRecord& original = *source.records_[number];
        copy->fields.ReplaceWith(original.fields);
        copy->bound = original.bound;
        copy->precision_set = original.precision_set;
    }
    // The prepared state travels with the fields it describes, while the kind of the target stays
    // as it is.
    target.prepared_ = source.prepared_;
    return SQL_SUCCESS;
}
