#pragma once

#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/odbc_handles/odbc_handle.h"
#include "src/lib/transports/result_column.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Connection;
class IStatementContext;
struct ColumnInfo;
struct GetDescFieldRequest;
struct GetDescRecordRequest;
struct SetDescFieldRequest;
struct SetDescRecordRequest;

// One descriptor record: its fields, whether a buffer is bound to it, and whether the application chose
// its precision (interval fetches keep that precision instead of the type's default).
struct DescriptorRecord {
    InternalAttributes fields;
    bool bound = false;
    bool precision_set = false;
};

// Marks the record as holding an application's binding or a parameter's description, under its store's
// mutex, under which an execution reads the flag.
void MarkRecordBound(DescriptorRecord& record);

// Writes every field of a described result column into the record.
void CopyResultColumn(const ResultColumn& column, DescriptorRecord& record);

// An ODBC descriptor: one of the four a statement makes for itself, or one the application allocates.
// Its kind decides which fields it refuses and how a refusal reads. Statements keep explicit descriptors
// through weak references, so the object is always owned by a shared pointer.
class Descriptor : public OdbcHandle, public ResultColumnSink, public std::enable_shared_from_this<Descriptor> {
public:
    enum class Kind : int32_t {
        kExplicit = 1012,
        kApplicationRow = 10010,
        kApplicationParameter = 10011,
        kImplementationRow = 10012,
        kImplementationParameter = 10013,
    };

    Descriptor(Connection& connection, Kind kind);
    ~Descriptor() override;

    // SQLFreeHandle: only a descriptor the application allocated; an automatically allocated one is refused
    // with HY017 and ends with its statement. Refused with HY010 while a statement that uses it is inside a
    // call: the call may be reading or writing it (a fetch writes the rows by it).
    void DeallocateSelf() override;

    // A statement starts or stops using this descriptor as its row or parameter descriptor; a statement that
    // uses it in both roles is named once for each.
    void AddUser(const OdbcHandle& statement);
    void RemoveUser(const OdbcHandle& statement) noexcept;

    void SetPopulateCallback(std::function<void()> callback);
    void PopulateIfNeeded();

    SQLRETURN GetDescField(GetDescFieldRequest& request);
    SQLRETURN GetDescRecord(GetDescRecordRequest& request);
    SQLRETURN SetDescField(const SetDescFieldRequest& request);
    SQLRETURN SetDescRecord(const SetDescRecordRequest& request);
    static SQLRETURN CopyDescriptor(Descriptor& source, Descriptor& target);

    Kind GetKind() const noexcept { return kind_.load(); }
    // Gives the descriptor a role: the statement does it for its implicit descriptors, and for an explicit
    // descriptor the application installs as its row or parameter descriptor.
    void Configure(Kind kind);
    SQLSMALLINT GetRecordCount();
    // HY024 "Invalid attribute value" for a count outside 0..32767.
    void SetRecordCount(SQLLEN count);
    // Makes record n exist and sets the count to exactly n; records above n keep their contents. For the
    // parameter count of a prepared statement and the column count of a catalog result. HY024 outside
    // 0..32767.
    void ForceRecordCount(SQLLEN count);
    void SetStatementPrepared(bool prepared) override;
    // SQL_DESC_ALLOC_TYPE of a descriptor the application allocated.
    void MarkUserAllocated();
    bool IsUserAllocated() const;
    bool IsOwnedBy(const IStatementContext& context) const noexcept;

    // Column binding, fetching and the result fetchers.
    // Record n, created with defaults when absent; SQL_DESC_COUNT rises to n when lower. 07009 for a
    // negative n.
    DescriptorRecord& GetRecord(SQLSMALLINT number);
    // The record number of an application's 16-bit column or parameter number; 07009 "Invalid descriptor
    // index" above 32767, which no record can have.
    static SQLSMALLINT RecordNumber(SQLUSMALLINT number);
    static void ResetRecord(DescriptorRecord& record);
    void SetApplicationRecordType(DescriptorRecord& record, SQLSMALLINT type);
    // After record n was unbound: when n is the count, the count falls to the highest record below n that
    // still has a data, octet-length or indicator pointer (0 when none has).
    void RecountAfterUnbind(SQLSMALLINT number);
    InternalAttributes& HeaderFields() noexcept { return header_; }
    // Changes whenever the header or a record is written, and differs between descriptors: what a reader
    // built from the descriptor (a binding plan) holds while the stamp stays the same.
    struct Stamp {
        uint64_t serial = 0;
        uint64_t version = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp GetStamp() const noexcept;
    // The value SQL_DESC_BIND_OFFSET_PTR designates at this moment; 0 when that pointer is null.
    SQLLEN GetBindOffset() const;
    // Fills the implementation row descriptor, one record per result column; `stream_columns` when the
    // columns come from an Arrow schema. A failure leaves the descriptor unprepared with no records.
    void SetupIrdResultSetInformation(const std::vector<ColumnInfo>& columns, bool stream_columns);
    // The sink of the result fetchers' column descriptions (an implementation row descriptor's).
    ResultColumnSettings GetResultColumnSettings() const override;
    void SetResultColumns(const std::vector<ResultColumn>& columns) override;
    void ClearResultColumns() override;

private:
    bool IsApplication() const noexcept {
        const Kind kind = kind_.load();
        return kind == Kind::kExplicit || kind == Kind::kApplicationRow || kind == Kind::kApplicationParameter;
    }
    SQLSMALLINT CountNoLock() const;
    void SetRecordCountNoLock(SQLLEN count);
    DescriptorRecord& GetRecordNoLock(SQLSMALLINT number);
    // A record whose writes count in the descriptor's; counts as a write itself.
    std::unique_ptr<DescriptorRecord> MakeRecord();

    SQLRETURN ReadHeaderField(GetDescFieldRequest& request);
    SQLRETURN ReadRecordField(GetDescFieldRequest& request);
    SQLRETURN WriteHeaderField(const SetDescFieldRequest& request);
    SQLRETURN WriteRecordField(const SetDescFieldRequest& request);
    void SetImplementationRecordType(DescriptorRecord& record, SQLSMALLINT type);

    Connection& connection_;
    std::mutex mutex_;
    // Never held while anything else is taken or waited for: a free reads the users without waiting.
    std::mutex users_mutex_;
    std::vector<const OdbcHandle*> users_;
    std::mutex callback_mutex_;
    std::function<void()> populate_;
    InternalAttributes header_;
    std::vector<std::unique_ptr<DescriptorRecord>> records_;
    // Written under mutex_; atomic so that GetKind needs no lock.
    std::atomic<Kind> kind_;
    // Unique in the process, so a descriptor allocated where a freed one lived never matches its stamps.
    const uint64_t serial_;
    // Rises with every write to the header or a record and with every record made.
    std::atomic<uint64_t> writes_{0};
    bool prepared_ = false;
};

// The bytes one element of a buffer of the C type takes, which is also the step between the elements of a
// column-wise array: a fixed-length type's size whatever the record's octet length says, else the octet
// length. Every reader of a record's buffer steps by it, however the record was typed.
SQLLEN ElementLength(SQLSMALLINT c_type, SQLLEN octet_length) noexcept;

// 0 when the record's type, concise type and interval code agree, -1 when not; HY021 for an interval
// record that does not agree.
int32_t ConsistencyCheck(DescriptorRecord& record);
