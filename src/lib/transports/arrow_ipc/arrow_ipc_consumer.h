#pragma once

#include "arrow/ipc/reader.h"
#include "src/lib/transports/arrow_ipc/lossless_extension.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lumara::arrow_ipc {

// One answer of the consumer.
struct DecodeResult {
    enum Kind : int32_t { kSchema = 0, kRecordBatch = 1, kEndOfStream = 2, kFailure = 3 };
    Kind kind = kFailure;
    std::shared_ptr<arrow::Schema> schema;
    std::shared_ptr<arrow::RecordBatch> batch;
    std::string message;
    std::string sql_state = "HY000";
};

// Reads the query's Arrow IPC stream for the result set: the schema (extension types served as their storage
// types, their keys kept in the field metadata), then one record batch per call. A stream that stops at a
// message boundary without the end-of-stream marker is refused, so a body cut short between two messages is
// reported instead of taken for a complete result. The first failure is recorded with its byte offset,
// message index and SQLSTATE and answered to every later call.
class ArrowIpcConsumer {
public:
    // `options` choose the memory pool the bodies are read into, among others.
    explicit ArrowIpcConsumer(std::shared_ptr<arrow::io::InputStream> stream,
                              arrow::ipc::IpcReadOptions options = arrow::ipc::IpcReadOptions::Defaults());

    DecodeResult DecodeSchema();
    DecodeResult DecodeNextBatch();

    // The most bytes one batch may take once read: the bound of what the result set keeps besides.
    int64_t MaxBatchBytes() const noexcept { return options_.max_batch_bytes; }

    // The lossless kind of each field of the driver schema that has one; valid while the consumer lives.
    const ExtensionKindMap& ExtensionKinds() const noexcept { return extension_kinds_; }

private:
    void RecordFailure(const arrow::Status& status);
    DecodeResult Failure() const;
    void UpdateByteOffset();
    bool BuildDriverSchema(const arrow::Schema& schema);
    std::shared_ptr<arrow::Field> StorageField(const std::shared_ptr<arrow::Field>& field, const std::string& path);

    std::shared_ptr<arrow::io::InputStream> stream_;
    arrow::ipc::IpcReadOptions options_;
    std::shared_ptr<arrow::ipc::RecordBatchStreamReader> reader_;
    std::shared_ptr<arrow::Schema> schema_;
    ExtensionKindMap extension_kinds_;
    int64_t byte_offset_ = 0;
    int32_t message_index_ = 0;
    bool failed_ = false;
    bool ended_ = false;
    std::string failure_message_;
    std::string failure_sql_state_;
};

// The message reader under the consumer: a stream that ends exactly at a message boundary, without the
// end-of-stream marker, is an IOError.
class MarkerCheckedMessageReader final : public arrow::ipc::MessageReader {
public:
    // Bodies are read into blocks of `pool`.
    MarkerCheckedMessageReader(std::shared_ptr<arrow::io::InputStream> stream, arrow::MemoryPool* pool);
    arrow::Result<std::unique_ptr<arrow::ipc::Message>> ReadNextMessage() override;

private:
    std::shared_ptr<arrow::io::InputStream> stream_;
    std::unique_ptr<arrow::ipc::MessageReader> inner_;
};

}  // namespace lumara::arrow_ipc
