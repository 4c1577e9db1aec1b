/*
 * Turns an Arrow IPC byte stream into a schema and then record batches, each handed over as a
 * DecodeResult. A checking message reader sits between Arrow's batch reader and the stream and
 * tells a proper end from a stream that merely stops, by comparing stream positions. DecodeSchema
 * has to succeed before DecodeNextBatch: it opens the reader and builds the schema under which
 * later batches are rebuilt. Errors go through RecordFailure, which keeps the first message and
 * SQLSTATE and drops the reader; from then on both decode calls return that failure.
 */
#include "src/lib/transports/arrow_ipc/arrow_ipc_consumer.h"

#include "src/lib/core/logger.h"

namespace lumara::arrow_ipc {
namespace {

// The consumer test holds its own copy of this text and compares whole messages, so a change here
// needs one there.
constexpr const char* kMissingMarker =
    "stream ended at a message boundary without the Arrow IPC end-of-stream marker; the result may be incomplete";
constexpr const char* kSqlStatePrefix = "[SQLSTATE: ";

// A shallow copy of the column data under the driver schema's type (no values are copied).
std::shared_ptr<arrow::ArrayData> RetypeArrayData(const std::shared_ptr<arrow::ArrayData>& data,
                                                  const std::shared_ptr<arrow::DataType>& type) {
    // Compares pointers, so an equal type held in another object still leads to a shallow copy.
    if (data->type == type) return data;
    // The type is changed on the copy because the reader's batch still refers to the original
    // data.
    auto copy = data->Copy();
    copy->type = type;
    // Dictionary values hang off `dictionary` and not child_data, and they take the value type,
    // not the dictionary type itself.
    if (copy->dictionary != nullptr && type->id() == arrow::Type::DICTIONARY) {
        copy->dictionary = RetypeArrayData(copy->dictionary, type->value_type());
    }
    // Bounded by both counts: a child without a counterpart in the type keeps the type it arrived
    // with.
    for (size_t i = 0; i < copy->child_data.size() && i < static_cast<size_t>(type->num_fields()); ++i) {
        copy->child_data[i] = RetypeArrayData(copy->child_data[i], type->field(static_cast<int>(i))->type());
    }
    return copy;
}

}  // namespace

// stream_ is declared before inner_ and so is copied before the parameter is moved from. Both
// members then share one stream, which is why Tell here shows how far the inner reader has read.
MarkerCheckedMessageReader::MarkerCheckedMessageReader(std::shared_ptr<arrow::io::InputStream> stream,
                                                       arrow::MemoryPool* pool)
    : stream_(stream), inner_(arrow::ipc::MessageReader::Open(std::move(stream), arrow::ipc::kMaxBodyBytes, pool)) {}

// A null message means the end in both cases; the position tells them apart. With an 8-byte marker
// at offset 400 the read moves the stream to 408 and the null is passed on; a stream that stops at
// 400 stays there and becomes an IOError.
arrow::Result<std::unique_ptr<arrow::ipc::Message>> MarkerCheckedMessageReader::ReadNextMessage() {
    ARROW_ASSIGN_OR_RAISE(const int64_t before, stream_->Tell());
    ARROW_ASSIGN_OR_RAISE(auto message, inner_->ReadNextMessage());
    ARROW_ASSIGN_OR_RAISE(const int64_t after, stream_->Tell());
    if (message != nullptr || after != before) return message;
    return arrow::Status::IOError(kMissingMarker);
}

ArrowIpcConsumer::ArrowIpcConsumer(std::shared_ptr<arrow::io::InputStream> stream, arrow::ipc::IpcReadOptions options)
    : stream_(std::move(stream)), options_(options) {}

DecodeResult ArrowIpcConsumer::DecodeSchema() {
    // Comes before the schema test: after a failed batch schema_ is still set, and answering
    // kSchema would hide the failure.
    if (failed_) return Failure();
    if (schema_ != nullptr) {
        DecodeResult result;
        result.kind = DecodeResult::kSchema;
        result.schema = schema_;
        return result;
    }
    auto reader =
        arrow::ipc::RecordBatchStreamReader::Open(std::make_unique<MarkerCheckedMessageReader>(stream_, options_.memory_pool), options_);
    if (!reader.ok()) {
        RecordFailure(reader.status());
        return Failure();
    }
    reader_ = *reader;
    const auto schema = reader_->schema();
    if (schema == nullptr) {
        RecordFailure(arrow::Status::Invalid("schema message is null"));
        return Failure();
    }
    UpdateByteOffset();
    if (!BuildDriverSchema(*schema)) return Failure();
    DecodeResult result;
    result.kind = DecodeResult::kSchema;
    result.schema = schema_;
    return result;
}

DecodeResult ArrowIpcConsumer::DecodeNextBatch() {
    if (failed_) return Failure();
    DecodeResult result;
    if (ended_) {
        result.kind = DecodeResult::kEndOfStream;
        return result;
    }
    // Recorded like any other failure, so a DecodeSchema call made afterwards fails as well.
    if (reader_ == nullptr) {
        RecordFailure(arrow::Status::Invalid("DecodeNextBatch called before DecodeSchema"));
        return Failure();
    }
    // Counted before the read, so a failure names the message being read: 0 while the schema is
    // decoded, 1 for the first batch call.
    ++message_index_;
    std::shared_ptr<arrow::RecordBatch> batch;
    const arrow::Status status = reader_->ReadNext(&batch);
    if (!status.ok()) {
        RecordFailure(status);
        return Failure();
    }
    UpdateByteOffset();
    if (batch == nullptr) {
        ended_ = true;
        result.kind = DecodeResult::kEndOfStream;
        return result;
    }
    std::vector<std::shared_ptr<arrow::ArrayData>> columns;
    columns.reserve(static_cast<size_t>(batch->num_columns()));
    for (int i = 0; i < batch->num_columns(); ++i) {
        // A column beyond the schema's fields keeps its own type, so the schema is not indexed out
        // of range.
        const auto& type = i < schema_->num_fields() ? schema_->field(i)->type() : batch->column(i)->type();
        columns.push_back(RetypeArrayData(batch->column(i)->data(), type));
    }
    result.kind = DecodeResult::kRecordBatch;
    // Made under schema_, so the batch's fields carry the same metadata objects that
    // extension_kinds_ uses as keys.
    result.batch = arrow::RecordBatch::Make(schema_, batch->num_rows(), std::move(columns));
    return result;
}

// schema_ is set only once every field has passed. A null field is therefore recorded while
// schema_ is still null, which makes its SQLSTATE HY000.
bool ArrowIpcConsumer::BuildDriverSchema(const arrow::Schema& schema) {
    std::vector<std::shared_ptr<arrow::Field>> fields;
    for (int i = 0; i < schema.num_fields(); ++i) {
        const auto& field = schema.field(i);
        if (field == nullptr || field->type() == nullptr) {
            RecordFailure(arrow::Status::Invalid("schema field at index " + std::to_string(i) + " is null"));
            return false;
        }
        fields.push_back(StorageField(field, field->name()));
    }
    schema_ = arrow::schema(std::move(fields), schema.metadata());
    return true;
}

// This library's reader knows no extension types: an extension column already arrives as its storage type
// with its extension keys in the field metadata. The walk records the lossless kind of every leaf, keyed by
// the field's metadata object, and warns about opaque extensions the driver cannot decode.
std::shared_ptr<arrow::Field> ArrowIpcConsumer::StorageField(const std::shared_ptr<arrow::Field>& field,
                                                             const std::string& path) {
    const arrow::DataType& type = *field->type();
    // A dictionary column is judged by its value type, so a temporary field of that type is
    // walked, while the field handed back stays the dictionary.
    if (type.id() == arrow::Type::DICTIONARY) {
        if (type.value_type() != nullptr) (void)StorageField(field->WithType(type.value_type()), path);
        return field;
    }
    // Only leaves get a kind. The path grows with dots, as in "a.b" for child b of column a, and
    // is used in messages.
    if (type.num_fields() > 0) {
        for (const auto& child : type.fields()) {
            (void)StorageField(child, path.empty() ? child->name() : path + "." + child->name());
        }
        return field;
    }
    const LosslessExtensionKind kind = ResolveLosslessExtension(type, *field, path);
    if (kind != LosslessExtensionKind::kNone) {
        // The key is an address, so it can be looked up only through the field's own metadata
        // object, not through an equal copy.
        extension_kinds_[field->metadata().get()] = kind;
        return field;
    }
    // FindKey has to come first: Get on a missing key returns an error, on which ValueOrDie would
    // abort the process.
    const bool opaque = field->metadata() != nullptr && field->metadata()->FindKey("ARROW:extension:name") >= 0 &&
                        field->metadata()->Get("ARROW:extension:name").ValueOrDie() == "arrow.opaque";
    if (opaque && GetBinaryLogicalKind(type, field.get()) == BinaryLogicalKind::kNone) {
        LOG_WARN("StorageField",
                 lumara::log_part::Concat("Arrow field '", path,
                                          "' carries arrow.opaque metadata the driver does not recognize; serving its "
                                          "storage type ",
                                          type.ToString(), "."));
    }
    return field;
}

// When Tell fails the last known offset stays, so a failure message still names a position that
// was reached.
void ArrowIpcConsumer::UpdateByteOffset() {
    const auto position = stream_->Tell();
    if (position.ok()) byte_offset_ = *position;
}

void ArrowIpcConsumer::RecordFailure(const arrow::Status& status) {
    if (failed_) return;
    // Taken before the probe further down, which reads a byte and would shift the reported offset.
    UpdateByteOffset();
    std::string text = status.message();
    const std::string prefix(kSqlStatePrefix);
    const bool marked = text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    if (marked) {
        // The session's own failures carry their SQLSTATE in front: "[SQLSTATE: 08S01] text".
        failure_sql_state_ = text.substr(prefix.size(), 5);
        // "[SQLSTATE: 08S01] link lost" gives the state 08S01 and the text "link lost"; without a
        // closing "] " the text keeps its prefix.
        const size_t end = text.find("] ", prefix.size());
        if (end != std::string::npos) text = text.substr(end + 2);
    }
    // The session's failures are the stream's own (a cancel, a time-out, a lost link): they say what happened in
    // their own words, for nothing failed to decode.
    failure_message_ = marked ? text
                              : "Arrow IPC decode failed at byte offset " + std::to_string(byte_offset_) +
                                    ", message index " + std::to_string(message_index_) + ": " + text;
    // Without a schema the state is HY000 however much of the stream is left; an empty stream
    // falls here.
    if (!marked && schema_ == nullptr) {
        failure_sql_state_ = "HY000";
    } else if (!marked) {
        // After the schema, a stream with no byte left was cut short; otherwise its content is wrong.
        uint8_t probe = 0;
        // The probe uses up a byte of the stream; the reader is dropped below, so nothing decodes
        // on from the shifted position.
        const auto read = stream_->Read(1, &probe);
        failure_sql_state_ = (!read.ok() || *read == 0) ? "08S01" : "HY000";
    }
    failed_ = true;
    reader_.reset();
}

DecodeResult ArrowIpcConsumer::Failure() const {
    DecodeResult result;
    result.kind = DecodeResult::kFailure;
    result.message = failure_message_;
    result.sql_state = failure_sql_state_;
    return result;
}

}  // namespace lumara::arrow_ipc
