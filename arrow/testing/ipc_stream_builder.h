#pragma once

#include "arrow/format/Message_generated.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace arrow::testing {
namespace flatbuf = org::apache::arrow::flatbuf;

// Builds IPC streams byte by byte, for streams no well-behaved writer produces: one column of int32, utf8 or
// nanosecond timestamp values, or dictionary-encoded utf8 columns, whose field nodes, buffer regions and body
// the test chooses.
struct BufferRegion {
    int64_t offset;
    int64_t length;
};

struct FieldNodeSpec {
    int64_t length;
    int64_t null_count;
};

enum class ColumnKind { kInt32, kUtf8, kTimestampNanoseconds };

// Frames finished metadata: continuation token, padded length, metadata, padding, body.
inline std::string Frame(flatbuffers::FlatBufferBuilder& builder, const std::string& body) {
    std::string metadata(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
    while ((metadata.size() + 8) % 8 != 0) metadata.push_back('\0');
    std::string framed("\xFF\xFF\xFF\xFF", 4);
    const auto length = static_cast<int32_t>(metadata.size());
    framed.append(reinterpret_cast<const char*>(&length), 4);
    return framed + metadata + body;
}

// A schema message with one nullable column named "c", its engine type in "LUMARA:type_details" when
// `type_details` is not empty.
inline std::string SchemaMessage(ColumnKind kind, const std::string& type_details = "") {
    flatbuffers::FlatBufferBuilder builder;
    flatbuffers::Offset<void> type;
    flatbuf::Type type_type;
    if (kind == ColumnKind::kInt32) {
        type = flatbuf::CreateInt(builder, 32, true).Union();
        type_type = flatbuf::Type::Int;
    } else if (kind == ColumnKind::kTimestampNanoseconds) {
        type = flatbuf::CreateTimestamp(builder, flatbuf::TimeUnit::NANOSECOND).Union();
        type_type = flatbuf::Type::Timestamp;
    } else {
        type = flatbuf::CreateUtf8(builder).Union();
        type_type = flatbuf::Type::Utf8;
    }
    auto name = builder.CreateString("c");
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<flatbuf::KeyValue>>> metadata;
    if (!type_details.empty()) {
        auto entry = flatbuf::CreateKeyValue(builder, builder.CreateString("LUMARA:type_details"),
                                             builder.CreateString(type_details));
        metadata = builder.CreateVector(std::vector<flatbuffers::Offset<flatbuf::KeyValue>>{entry});
    }
    auto field = flatbuf::CreateField(builder, name, true, type_type, type, 0, 0, metadata);
    auto fields = builder.CreateVector(std::vector<flatbuffers::Offset<flatbuf::Field>>{field});
    auto schema = flatbuf::CreateSchema(builder, flatbuf::Endianness::Little, fields);
    auto message =
        flatbuf::CreateMessage(builder, flatbuf::MetadataVersion::V5, flatbuf::MessageHeader::Schema, schema.Union(), 0);
    builder.Finish(message);
    return Frame(builder, "");
}

// A schema message with `columns` nullable columns "c0", "c1", ... of utf8 values, each encoded with int32
// indices in a dictionary of its own, with ids 0, 1, ...
inline std::string DictionarySchemaMessage(int columns) {
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<flatbuf::Field>> fields;
    for (int i = 0; i < columns; ++i) {
        auto name = builder.CreateString("c" + std::to_string(i));
        auto values = flatbuf::CreateUtf8(builder).Union();
        auto index = flatbuf::CreateInt(builder, 32, true);
        auto encoding = flatbuf::CreateDictionaryEncoding(builder, i, index);
        fields.push_back(flatbuf::CreateField(builder, name, true, flatbuf::Type::Utf8, values, encoding));
    }
    auto field_vector = builder.CreateVector(fields);
    auto schema = flatbuf::CreateSchema(builder, flatbuf::Endianness::Little, field_vector);
    auto message =
        flatbuf::CreateMessage(builder, flatbuf::MetadataVersion::V5, flatbuf::MessageHeader::Schema, schema.Union(), 0);
    builder.Finish(message);
    return Frame(builder, "");
}

inline flatbuffers::Offset<flatbuf::RecordBatch> RecordBatchHeader(flatbuffers::FlatBufferBuilder& builder,
                                                                   int64_t length,
                                                                   const std::vector<FieldNodeSpec>& nodes,
                                                                   const std::vector<BufferRegion>& buffers,
                                                                   int codec) {
    std::vector<flatbuf::FieldNode> node_structs;
    for (const auto& node : nodes) node_structs.emplace_back(node.length, node.null_count);
    std::vector<flatbuf::Buffer> buffer_structs;
    for (const auto& buffer : buffers) buffer_structs.emplace_back(buffer.offset, buffer.length);
    auto node_vector = builder.CreateVectorOfStructs(node_structs);
    auto buffer_vector = builder.CreateVectorOfStructs(buffer_structs);
    flatbuffers::Offset<flatbuf::BodyCompression> compression;
    if (codec >= 0) compression = flatbuf::CreateBodyCompression(builder, static_cast<flatbuf::CompressionType>(codec));
    return flatbuf::CreateRecordBatch(builder, length, node_vector, buffer_vector, compression);
}

// A dictionary-batch message for dictionary `id`, replacing it or extending it (`delta`): its batch holds the
// dictionary's values as one column, laid out as RecordBatchMessage lays one out.
inline std::string DictionaryBatchMessage(int64_t id, bool delta, int64_t length,
                                          const std::vector<FieldNodeSpec>& nodes,
                                          const std::vector<BufferRegion>& buffers, const std::string& body,
                                          int codec = -1) {
    flatbuffers::FlatBufferBuilder builder;
    auto batch = RecordBatchHeader(builder, length, nodes, buffers, codec);
    auto dictionary = flatbuf::CreateDictionaryBatch(builder, id, batch, delta);
    auto message = flatbuf::CreateMessage(builder, flatbuf::MetadataVersion::V5,
                                          flatbuf::MessageHeader::DictionaryBatch, dictionary.Union(),
                                          static_cast<int64_t>(body.size()));
    builder.Finish(message);
    return Frame(builder, body);
}

// A record-batch message. `codec` -1 means uncompressed, 0 LZ4_FRAME, 1 ZSTD. The metadata announces a body
// of `body_length` bytes, or of the body's own size when it is negative.
inline std::string RecordBatchMessage(int64_t length, const std::vector<FieldNodeSpec>& nodes,
                                      const std::vector<BufferRegion>& buffers, const std::string& body,
                                      int codec = -1, int64_t body_length = -1) {
    flatbuffers::FlatBufferBuilder builder;
    auto batch = RecordBatchHeader(builder, length, nodes, buffers, codec);
    auto message = flatbuf::CreateMessage(builder, flatbuf::MetadataVersion::V5, flatbuf::MessageHeader::RecordBatch,
                                          batch.Union(),
                                          body_length < 0 ? static_cast<int64_t>(body.size()) : body_length);
    builder.Finish(message);
    return Frame(builder, body);
}

// The continuation token and zero length that end a stream.
inline std::string EndOfStream() { return std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8); }

// The little-endian bytes of integers, for bodies.
inline std::string Int32Bytes(const std::vector<int32_t>& values) {
    std::string bytes(values.size() * 4, '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

}  // namespace arrow::testing
