/*
 * Decodes an IPC stream into record batches whose columns are validated before the caller gets
 * them. Opening reads the schema message, which settles the fields and the value type behind each
 * dictionary id. ReadNext then stores dictionary batches as they come and returns at the next
 * record batch. For every batch an ArrayLoader walks the fields depth first, taking field nodes
 * and buffer regions from two running positions, so it has to consume them in exactly the order
 * they were written. Dictionaries, the decompression blocks and the ZSTD context live in the
 * stream reader and carry over from batch to batch.
 */
#include "arrow/ipc/reader.h"

#include "arrow/format/Message_generated.h"
#include "arrow/ipc/alternating_blocks.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace arrow::ipc {
namespace flatbuf = org::apache::arrow::flatbuf;

namespace {

// No bound on a buffer but the batch's: a length whose byte count overflows is refused by the column checks.
constexpr int64_t kUnbounded = INT64_MAX;

// The bytes `count` values of `bits` bits each take.
int64_t BytesFor(int64_t count, int64_t bits) {
    // Rounds up by looking at the remainder, since adding 7 before the division could overflow.
    // Ten values of 1 bit take 2 bytes, three values of 32 bits take 12.
    int64_t total = 0;
    if (count < 0 || bits < 0 || __builtin_mul_overflow(count, bits, &total)) return kUnbounded;
    return total / 8 + (total % 8 != 0 ? 1 : 0);
}

// The bytes of the offsets of `count` values, one more offset than values.
int64_t OffsetBytes(int64_t count, int64_t width) {
    // Four values with 4-byte offsets have five offsets and so take 20 bytes. Even a count of zero
    // asks for one offset.
    int64_t offsets = 0;
    if (__builtin_add_overflow(count, 1, &offsets)) return kUnbounded;
    return BytesFor(offsets, width * 8);
}

// The bytes of value data that the last of `count` offsets points to; none when the offsets do not reach that
// far (the column checks report them).
int64_t DataBytes(const Buffer& offsets, int64_t count, int64_t width) {
    // The last offset sits at position `count`, so it may be read only when the buffer holds count
    // + 1 offsets. For two values with the offsets 0, 3, 7 the answer is 7.
    if (OffsetBytes(count, width) > offsets.size()) return 0;
    int64_t last = 0;
    if (width == 8) {
        std::memcpy(&last, offsets.data() + count * 8, 8);
    } else {
        int32_t narrow = 0;
        std::memcpy(&narrow, offsets.data() + count * 4, 4);
        last = narrow;
    }
    // A negative offset gives 0 here, so that the result can serve as an upper limit for a
    // decompressed size.
    return std::max<int64_t>(last, 0);
}

// The two int64 fields of element `index` of a vector of 16-byte structs (FieldNode, Buffer). The verifier
// checks the vector's length word, not the alignment of its elements, so the fields are copied out.
template <typename Struct>
std::pair<int64_t, int64_t> StructFields(const flatbuffers::Vector<const Struct*>& vector, flatbuffers::uoffset_t index) {
    // The copy below steps by sizeof(Struct) and takes two int64 values, so any other layout would
    // read the wrong bytes.
    static_assert(sizeof(Struct) == 16, "a struct of two int64 fields");
    int64_t fields[2];
    std::memcpy(fields, vector.Data() + static_cast<size_t>(index) * sizeof(Struct), sizeof(fields));
    // The wire format is little-endian; EndianScalar turns the copied values into the host's byte
    // order.
    return {flatbuffers::EndianScalar(fields[0]), flatbuffers::EndianScalar(fields[1])};
}

// One decompression context serves all the compressed buffers of a stream, made for the first of them: each
// new context sets up a large workspace.
struct FreeZstdContext {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using ZstdContext = std::unique_ptr<ZSTD_DCtx, FreeZstdContext>;

// Where the dictionaries of a field and its children come from (-1: not dictionary-encoded).
struct FieldDictionaries {
    // The children stand in the same order as the field's own children, because AttachDictionaries
    // walks this tree and the array data side by side by index.
    int64_t id = -1;
    std::vector<FieldDictionaries> children;
};

// An absent string becomes an empty one, so names, keys and error texts can be built without a
// null test at each use.
std::string Text(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

std::shared_ptr<const KeyValueMetadata> MetadataFromFlatbuffer(
    const flatbuffers::Vector<flatbuffers::Offset<flatbuf::KeyValue>>* pairs) {
    // Absent metadata stays null and is thus distinct from metadata with no pairs.
    if (pairs == nullptr) return nullptr;
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (const auto* pair : *pairs) {
        // Skipping the whole pair keeps keys and values the same length, with equal indexes
        // belonging together.
        if (pair == nullptr) continue;
        keys.push_back(Text(pair->key()));
        values.push_back(Text(pair->value()));
    }
    return key_value_metadata(std::move(keys), std::move(values));
}

// The value comes from the stream and may be none of the named units. The switch covers the known
// ones, and anything else falls through to the error.
Result<TimeUnit::type> UnitFromFlatbuffer(flatbuf::TimeUnit unit) {
    switch (unit) {
        case flatbuf::TimeUnit::SECOND: return TimeUnit::SECOND;
        case flatbuf::TimeUnit::MILLISECOND: return TimeUnit::MILLI;
        case flatbuf::TimeUnit::MICROSECOND: return TimeUnit::MICRO;
        case flatbuf::TimeUnit::NANOSECOND: return TimeUnit::NANO;
    }
    return Status::Invalid("Unrecognized time unit " + std::to_string(static_cast<int>(unit)));
}

// The width alone does not settle the type: 32 bits is int32 or uint32 depending on the sign flag.
// Also used for the index type of dictionaries.
Result<std::shared_ptr<DataType>> IntFromFlatbuffer(const flatbuf::Int* type) {
    if (type == nullptr) return Status::Invalid("Int type metadata is missing");
    const bool is_signed = type->is_signed();
    switch (type->bit_width()) {
        case 8: return is_signed ? int8() : uint8();
        case 16: return is_signed ? int16() : uint16();
        case 32: return is_signed ? int32() : uint32();
        case 64: return is_signed ? int64() : uint64();
        default: return Status::Invalid("Integers with " + std::to_string(type->bit_width()) + " bits not supported");
    }
}

template <typename T>
Result<const T*> TypeTable(const flatbuf::Field* field) {
    // The cast is unchecked, so T must be the table that the field's type_type() names. The
    // callers ensure this by asking from within the matching case of their switch.
    const auto* table = static_cast<const T*>(field->type());
    if (table == nullptr) return Status::Invalid("Type metadata of field '" + Text(field->name()) + "' is missing");
    return table;
}

Result<std::shared_ptr<DataType>> TypeFromFlatbuffer(const flatbuf::Field* field,
                                                     std::vector<std::shared_ptr<Field>> children) {
    // Must pass before a case touches children[0], since the number of children comes from the
    // stream.
    auto expect_children = [&](size_t count) -> Status {
        if (children.size() != count) {
            return Status::Invalid("Type of field '" + Text(field->name()) + "' expects " + std::to_string(count) +
                                   " children, got " + std::to_string(children.size()));
        }
        return Status::OK();
    };
    switch (field->type_type()) {
        case flatbuf::Type::Null: return null();
        case flatbuf::Type::Int: return IntFromFlatbuffer(field->type_as_Int());
        case flatbuf::Type::FloatingPoint: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::FloatingPoint>(field));
            switch (table->precision()) {
                case flatbuf::Precision::HALF: return float16();
                case flatbuf::Precision::SINGLE: return float32();
                case flatbuf::Precision::DOUBLE: return float64();
            }
            return Status::Invalid("Unrecognized floating-point precision");
        }
        // The types without parameters need nothing from their table, so it is not looked up and
        // may be absent.
        case flatbuf::Type::Binary: return binary();
        case flatbuf::Type::LargeBinary: return large_binary();
        case flatbuf::Type::Utf8: return utf8();
        case flatbuf::Type::LargeUtf8: return large_utf8();
        case flatbuf::Type::Bool: return boolean();
        case flatbuf::Type::Decimal: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Decimal>(field));
            const int32_t precision = table->precision();
            if (table->bit_width() == 128) {
                // 38 is the largest digit count that fits completely: 10^38 - 1 is below 2^127,
                // about 1.7 * 10^38, while 39 nines are not. For 256 bits the same reasoning gives
                // 76.
                if (precision < 1 || precision > 38) {
                    return Status::Invalid("Decimal precision out of range [1, 38]: " + std::to_string(precision));
                }
                return decimal128(precision, table->scale());
            }
            if (table->bit_width() == 256) {
                if (precision < 1 || precision > 76) {
                    return Status::Invalid("Decimal precision out of range [1, 76]: " + std::to_string(precision));
                }
                return decimal256(precision, table->scale());
            }
            return Status::Invalid("Library only supports 128-bit or 256-bit decimal values");
        }
        case flatbuf::Type::Date: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Date>(field));
            if (table->unit() == flatbuf::DateUnit::DAY) return date32();
            if (table->unit() == flatbuf::DateUnit::MILLISECOND) return date64();
            return Status::Invalid("Unrecognized date unit");
        }
        case flatbuf::Type::Time: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Time>(field));
            ARROW_ASSIGN_OR_RAISE(auto unit, UnitFromFlatbuffer(table->unit()));
            // A day has 86,400,000 milliseconds, which fits in 32 bits, but 86,400,000,000
            // microseconds, which does not. So the coarse units go with 32 bits and the fine ones
            // with 64, and a mixed pair is refused.
            const bool small_unit = unit == TimeUnit::SECOND || unit == TimeUnit::MILLI;
            if (table->bit_width() == 32 && small_unit) return time32(unit);
            if (table->bit_width() == 64 && !small_unit) return time64(unit);
            return Status::Invalid("Time with " + std::to_string(table->bit_width()) + " bits does not fit its unit");
        }
        case flatbuf::Type::Timestamp: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Timestamp>(field));
            ARROW_ASSIGN_OR_RAISE(auto unit, UnitFromFlatbuffer(table->unit()));
            return timestamp(unit, Text(table->timezone()));
        }
        case flatbuf::Type::Interval: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Interval>(field));
            switch (table->unit()) {
                case flatbuf::IntervalUnit::YEAR_MONTH: return month_interval();
                case flatbuf::IntervalUnit::DAY_TIME: return day_time_interval();
                case flatbuf::IntervalUnit::MONTH_DAY_NANO: return month_day_nano_interval();
            }
            return Status::Invalid("Unrecognized interval unit");
        }
        case flatbuf::Type::Duration: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Duration>(field));
            ARROW_ASSIGN_OR_RAISE(auto unit, UnitFromFlatbuffer(table->unit()));
            return duration(unit);
        }
        case flatbuf::Type::FixedSizeBinary: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::FixedSizeBinary>(field));
            if (table->byte_width() < 0) return Status::Invalid("FixedSizeBinary byte width must be >= 0");
            return fixed_size_binary(table->byte_width());
        }
        case flatbuf::Type::List:
            ARROW_RETURN_NOT_OK(expect_children(1));
            return list(children[0]);
        case flatbuf::Type::LargeList:
            ARROW_RETURN_NOT_OK(expect_children(1));
            return large_list(children[0]);
        case flatbuf::Type::FixedSizeList: {
            ARROW_RETURN_NOT_OK(expect_children(1));
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::FixedSizeList>(field));
            if (table->list_size() < 0) return Status::Invalid("FixedSizeList list size must be >= 0");
            return fixed_size_list(children[0], table->list_size());
        }
        case flatbuf::Type::Struct_: return struct_(std::move(children));
        case flatbuf::Type::Map: {
            ARROW_RETURN_NOT_OK(expect_children(1));
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Map>(field));
            // A map is loaded like a list, with one child that holds the entries. The child must
            // therefore be a struct with exactly a key and an item.
            const auto& entries = children[0]->type();
            if (entries->id() != Type::STRUCT || entries->num_fields() != 2) {
                return Status::Invalid("Map entries must be a struct of a key and an item");
            }
            return map(children[0], table->keys_sorted());
        }
        case flatbuf::Type::Union: {
            ARROW_ASSIGN_OR_RAISE(auto* table, TypeTable<flatbuf::Union>(field));
            std::vector<int8_t> codes;
            // Listed type codes are kept in member order. Without a list, member i gets code i, so
            // three members have the codes 0, 1 and 2.
            if (table->type_ids() != nullptr) {
                for (const int32_t code : *table->type_ids()) {
                    // Codes are stored as int8, so only 0 to 127 survive the cast. This is also
                    // why an unlisted union may have at most 128 members.
                    if (code < 0 || code > 127) return Status::Invalid("Union type code out of range");
                    codes.push_back(static_cast<int8_t>(code));
                }
            } else {
                if (children.size() > 128) return Status::Invalid("Union has too many members");
                for (size_t i = 0; i < children.size(); ++i) codes.push_back(static_cast<int8_t>(i));
            }
            // Anything but Dense is taken as sparse for the moment; the test that follows refuses
            // unknown modes before the value is used.
            const auto mode = table->mode() == flatbuf::UnionMode::Dense ? UnionMode::DENSE : UnionMode::SPARSE;
            if (table->mode() != flatbuf::UnionMode::Dense && table->mode() != flatbuf::UnionMode::Sparse) {
                return Status::Invalid("Unrecognized union mode");
            }
            return union_type(mode, std::move(children), std::move(codes));
        }
        case flatbuf::Type::NONE: return Status::Invalid("Type metadata cannot be none");
        default:
            return Status::NotImplemented("Unsupported type in IPC field '" + Text(field->name()) + "': " +
                                          std::to_string(static_cast<int>(field->type_type())));
    }
}

class SchemaReader {
public:
    // The map is borrowed from the caller, must outlive this reader and collects the value type of
    // each dictionary id over all fields read.
    SchemaReader(int max_depth, std::map<int64_t, std::shared_ptr<DataType>>* dictionary_types)
        : max_depth_(max_depth), dictionary_types_(dictionary_types) {}

    // Reads a field after its children, because its type is built from the finished child fields.
    // `info` grows into the same tree shape, and `out` is set only on success.
    Status ReadField(const flatbuf::Field* field, int depth, std::shared_ptr<Field>* out, FieldDictionaries* info) {
        if (field == nullptr) return Status::Invalid("Field metadata is null");
        // Bounds the recursion on nested fields. Top-level fields are read at depth 0, so a limit
        // of 2 allows two levels below them.
        if (depth > max_depth_) return Status::Invalid("Max recursion depth reached while reading the schema");
        std::vector<std::shared_ptr<Field>> children;
        if (field->children() != nullptr) {
            for (const auto* child : *field->children()) {
                std::shared_ptr<Field> child_field;
                // The entry is added first so that the child has a place to write to. The
                // reference stays valid during the call, which adds entries only beneath that
                // child.
                info->children.emplace_back();
                ARROW_RETURN_NOT_OK(ReadField(child, depth + 1, &child_field, &info->children.back()));
                children.push_back(std::move(child_field));
            }
        }
        // For a dictionary-encoded field this is the type of the dictionary's values, not yet the
        // type of the column.
        ARROW_ASSIGN_OR_RAISE(auto type, TypeFromFlatbuffer(field, std::move(children)));
        if (const auto* encoding = field->dictionary()) {
            // The index type is optional in the metadata, and int32 stands in when it is absent.
            std::shared_ptr<DataType> index = int32();
            if (encoding->index_type() != nullptr) {
                ARROW_ASSIGN_OR_RAISE(index, IntFromFlatbuffer(encoding->index_type()));
            }
            info->id = encoding->id();
            // The value type is recorded before it is wrapped below, since dictionary batches are
            // decoded with the plain type. A second field with the same id fails here, so an id
            // leads to one type and one declaring field.
            if (!dictionary_types_->emplace(info->id, type).second) {
                return Status::Invalid("Dictionary id " + std::to_string(info->id) + " is used by more than one field");
            }
            type = dictionary(std::move(index), std::move(type), encoding->is_ordered());
        }
        *out = arrow::field(Text(field->name()), std::move(type), field->nullable(),
                            MetadataFromFlatbuffer(field->custom_metadata()));
        return Status::OK();
    }

private:
    int max_depth_;
    std::map<int64_t, std::shared_ptr<DataType>>* dictionary_types_;
};

// Turns the field nodes and buffer regions of one record batch into array data.
class ArrayLoader {
public:
    // `decompressed` holds the blocks that the previous compressed batches were decompressed into; one is used
    // again when nothing holds it any more.
    ArrayLoader(const flatbuf::RecordBatch& batch, std::shared_ptr<Buffer> body, int16_t version,
                const IpcReadOptions& options, AlternatingBlocks& decompressed, ZstdContext& context)
        : batch_(batch),
          body_(std::move(body)),
          version_(version),
          options_(options),
          decompressed_(decompressed),
          context_(context) {}

    // Must succeed before Load is called: Load and NextBuffer use the node and buffer vectors
    // without testing them for null.
    Status Init() {
        if (batch_.nodes() == nullptr) return Status::IOError("Record batch has no field nodes");
        if (batch_.buffers() == nullptr) return Status::IOError("Record batch has no buffer regions");
        if (const auto* compression = batch_.compression()) {
            if (compression->method() != flatbuf::BodyCompressionMethod::BUFFER) {
                return Status::Invalid("Only buffer-level compression is supported");
            }
            if (compression->codec() == flatbuf::CompressionType::LZ4_FRAME) {
                return Status::NotImplemented("Support for codec 'lz4' not built");
            }
            if (compression->codec() != flatbuf::CompressionType::ZSTD) {
                return Status::Invalid("Unrecognized body compression codec");
            }
            // From here on NextBuffer treats non-empty regions as compressed. The common block is
            // sized now, before any buffer is handed out as a view of it.
            compressed_ = true;
            return ReserveDecompressedBlock();
        }
        return Status::OK();
    }

    // Takes the field's node, then its buffers, then its children. A list of int32 uses node 0
    // with buffers 0 and 1 (validity, offsets), and its child uses node 1 with buffers 2 and 3.
    // Taking one too many or too few would shift every field that follows.
    Status Load(const Field& field, int depth, std::shared_ptr<ArrayData>* out) {
        if (depth > options_.max_recursion_depth) return Status::Invalid("Max recursion depth reached");
        if (next_node_ >= batch_.nodes()->size()) {
            return Status::IOError("Ran out of field metadata, likely malformed");
        }
        const auto [length, null_count] = StructFields(*batch_.nodes(), next_node_++);
        auto data = std::make_shared<ArrayData>();
        data->type = field.type();
        data->length = length;
        data->null_count = null_count;
        // Later sizes are computed from the length, so a negative one is stopped here. The null
        // count can be at most the length.
        if (data->length < 0 || data->null_count < 0 || data->null_count > data->length) {
            return Status::IOError("Field node of '" + field.name() + "' has length " + std::to_string(data->length) +
                                   " and null count " + std::to_string(data->null_count));
        }
        const DataType& type = *field.type();
        const Type::type id = type.id();
        // The null type has a node but no buffer regions, so no region may be consumed. Every
        // value counts as null, whatever the node says, and the single null entry fills the
        // validity place.
        if (id == Type::NA) {
            data->null_count = data->length;
            data->buffers = {nullptr};
            *out = std::move(data);
            return Status::OK();
        }
        // Each buffer is decompressed to no more than the node's length needs of it.
        const int64_t bitmap_bytes = BytesFor(length, 1);
        if (is_union(id)) {
            // Before V5 a union was written with a validity region. It is read and thrown away
            // just to move past it, otherwise it would be taken for the type codes.
            if (version_ < static_cast<int16_t>(flatbuf::MetadataVersion::V5)) {
                std::shared_ptr<Buffer> unused;
                ARROW_RETURN_NOT_OK(NextBuffer(bitmap_bytes, &unused));
            }
            data->null_count = 0;
            data->buffers.push_back(nullptr);
        } else {
            std::shared_ptr<Buffer> validity;
            ARROW_RETURN_NOT_OK(NextBuffer(bitmap_bytes, &validity));
            // The region is consumed even if there are no nulls, to keep the position right. It is
            // then dropped, and a missing validity buffer means that all values are valid.
            data->buffers.push_back(data->null_count == 0 ? nullptr : std::move(validity));
        }
        // Appends in the order of the regions, so the position in `buffers` follows the written
        // layout: validity first, then offsets or values.
        const auto add_buffer = [&](int64_t needed) -> Status {
            std::shared_ptr<Buffer> buffer;
            ARROW_RETURN_NOT_OK(NextBuffer(needed, &buffer));
            data->buffers.push_back(std::move(buffer));
            return Status::OK();
        };
        const auto add_children = [&]() -> Status {
            for (const auto& child : type.fields()) {
                std::shared_ptr<ArrayData> child_data;
                ARROW_RETURN_NOT_OK(Load(*child, depth + 1, &child_data));
                data->child_data.push_back(std::move(child_data));
            }
            return Status::OK();
        };
        switch (id) {
            case Type::STRING:
            case Type::BINARY:
            case Type::LARGE_STRING:
            case Type::LARGE_BINARY: {
                const int64_t width = id == Type::LARGE_STRING || id == Type::LARGE_BINARY ? 8 : 4;
                ARROW_RETURN_NOT_OK(add_buffer(OffsetBytes(length, width)));
                // The offsets have to be loaded first, because the last of them tells how many
                // value bytes are needed. `back()` is the offsets buffer just added, and a
                // successful NextBuffer does not leave it null.
                ARROW_RETURN_NOT_OK(add_buffer(DataBytes(*data->buffers.back(), length, width)));
                break;
            }
            case Type::LIST:
            case Type::MAP:
                // Only the offsets belong to the list itself. The number of child values comes
                // from the child's own node, not from the last offset.
                ARROW_RETURN_NOT_OK(add_buffer(OffsetBytes(length, 4)));
                ARROW_RETURN_NOT_OK(add_children());
                break;
            case Type::LARGE_LIST:
                ARROW_RETURN_NOT_OK(add_buffer(OffsetBytes(length, 8)));
                ARROW_RETURN_NOT_OK(add_children());
                break;
            // Neither type has a buffer beyond the validity bitmap; the values are all in the
            // children.
            case Type::FIXED_SIZE_LIST:
            case Type::STRUCT: ARROW_RETURN_NOT_OK(add_children()); break;
            case Type::SPARSE_UNION:
                // One byte per value holds the type code that selects the member.
                ARROW_RETURN_NOT_OK(add_buffer(BytesFor(length, 8)));
                ARROW_RETURN_NOT_OK(add_children());
                break;
            case Type::DENSE_UNION:
                ARROW_RETURN_NOT_OK(add_buffer(BytesFor(length, 8)));
                // A dense union also has an int32 per value that gives the position within the
                // selected member.
                ARROW_RETURN_NOT_OK(add_buffer(BytesFor(length, 32)));
                ARROW_RETURN_NOT_OK(add_children());
                break;
            default: {
                // A dictionary column stores indices, so the width of the index type counts. 1000
                // int16 indices take 2000 bytes; the dictionary itself is attached after loading.
                const int64_t bits = id == Type::DICTIONARY ? type.index_type()->bit_width() : type.bit_width();
                // Types without a fixed positive width that no case above handles end here, before
                // a region is taken with a meaningless size.
                if (bits <= 0) return Status::NotImplemented("Cannot read arrays of type " + type.ToString());
                ARROW_RETURN_NOT_OK(add_buffer(BytesFor(length, bits)));
                break;
            }
        }
        *out = std::move(data);
        return Status::OK();
    }

private:
    // The next buffer region; `needed` bounds what a compressed one is decompressed to.
    Status NextBuffer(int64_t needed, std::shared_ptr<Buffer>* out) {
        if (next_buffer_ >= batch_.buffers()->size()) {
            return Status::IOError("Buffer index out of range, likely malformed record batch");
        }
        const auto [offset, length] = StructFields(*batch_.buffers(), next_buffer_++);
        int64_t end = 0;
        // The end is computed with an overflow test, because a huge offset plus a length could
        // wrap round and appear to lie inside the body. A region that ends exactly at the body's
        // end is accepted.
        if (offset < 0 || length < 0 || __builtin_add_overflow(offset, length, &end) || end > body_->size()) {
            return Status::IOError("Buffer " + std::to_string(next_buffer_ - 1) + " at offset " +
                                   std::to_string(offset) + " of length " + std::to_string(length) +
                                   " lies outside the message body of " + std::to_string(body_->size()) + " bytes");
        }
        // An empty region has no length prefix even in a compressed batch, so it must not reach
        // Decompress. The result is a buffer of size 0 rather than null, which lets callers
        // dereference it.
        if (length == 0) {
            *out = std::make_shared<Buffer>(body_, 0, 0);
            return Status::OK();
        }
        if (compressed_) return Decompress(offset, length, needed, out);
        return Slice(offset, length, out);
    }

    // A view of the body when the region is 8-byte aligned, else an aligned copy (values are read in place).
    Status Slice(int64_t offset, int64_t length, std::shared_ptr<Buffer>* out) {
        // Offset 24 gives a view, offset 28 a copy. A view keeps the entire body alive, while a
        // copy is independent of it.
        if (offset % 8 == 0) {
            *out = std::make_shared<Buffer>(body_, offset, length);
            return Status::OK();
        }
        ARROW_ASSIGN_OR_RAISE(auto copy, AllocateResizableBuffer(length, options_.memory_pool));
        std::memcpy(copy->mutable_data(), body_->data() + offset, static_cast<size_t>(length));
        *out = std::move(copy);
        return Status::OK();
    }

    // The uncompressed length of a compressed region: an int64 little-endian prefix (-1 for data left
    // uncompressed, answered as is), then one ZSTD frame.
    Result<int64_t> UncompressedLength(int64_t offset, int64_t length) const {
        // The prefix takes 8 bytes, and without this test the frame size below would be negative
        // and turn into a huge unsigned number.
        if (length < 8) return Status::IOError("Compressed buffer is shorter than its length prefix");
        int64_t uncompressed = 0;
        std::memcpy(&uncompressed, body_->data() + offset, 8);
        // -1 is the one negative value with a meaning, so it is answered before the test for
        // negative lengths.
        if (uncompressed == -1) return uncompressed;
        if (uncompressed < 0) return Status::IOError("Negative uncompressed buffer length");
        const uint8_t* frame = body_->data() + offset + 8;
        const auto frame_size = static_cast<size_t>(length - 8);
        // A frame that records its content size is believed over the prefix: the npm apache-arrow writer puts
        // the compressed length into the prefix. Without a recorded size the prefix must be plausible.
        // A recorded size is only a claim: what is decompressed is bounded by what the node needs and by the
        // batch's share of memory.
        const unsigned long long content_size = ZSTD_getFrameContentSize(frame, frame_size);
        if (content_size == ZSTD_CONTENTSIZE_ERROR) return Status::IOError("ZSTD decompression failed: not a ZSTD frame");
        if (content_size != ZSTD_CONTENTSIZE_UNKNOWN) {
            // The recorded size is unsigned 64-bit. Capping it keeps the cast from giving a
            // negative number.
            return static_cast<int64_t>(std::min<unsigned long long>(content_size, INT64_MAX));
        }
        // Allows 1024 times the compressed size plus 64 KiB. A frame of 100 bytes may therefore
        // claim up to 167,936 bytes.
        if (uncompressed > static_cast<int64_t>(frame_size) * 1024 + 65536) {
            return Status::IOError("Uncompressed buffer length " + std::to_string(uncompressed) +
                                   " is implausible for its compressed size");
        }
        return uncompressed;
    }

    // Sizes one block for all the buffers of the batch, so that they are decompressed into memory an earlier
    // batch used once nothing holds it any more (see AlternatingBlocks). Regions that cannot be sized here are
    // left to Decompress, which reports them; a batch whose buffers add up past the batch's bound has no block
    // and its buffers each get their own.
    Status ReserveDecompressedBlock() {
        // Goes over the regions without moving next_buffer_, since Load has yet to take them.
        // Sizes are estimates from the frames: Decompress may want less when the field node needs
        // fewer bytes.
        int64_t total = 0;
        for (flatbuffers::uoffset_t index = 0; index < batch_.buffers()->size(); ++index) {
            const auto [offset, length] = StructFields(*batch_.buffers(), index);
            int64_t end = 0;
            if (offset < 0 || length <= 0 || __builtin_add_overflow(offset, length, &end) || end > body_->size()) {
                continue;
            }
            const auto uncompressed = UncompressedLength(offset, length);
            // Regions marked -1 hold plain data and become slices of the body, so they need no
            // room in the block.
            if (!uncompressed.ok() || *uncompressed < 0) continue;
            // The claim is capped before it is rounded and added, so a frame that claims close to
            // INT64_MAX does not enter the sum as it stands.
            total += AlignedLength(std::min(*uncompressed, options_.max_batch_bytes));
            if (total > options_.max_batch_bytes) return Status::OK();
        }
        // With nothing to decompress no block is taken, and the two blocks stay as they were for
        // later batches.
        if (total == 0) return Status::OK();
        ARROW_ASSIGN_OR_RAISE(block_, decompressed_.Take(total));
        // The earlier contents are not wanted: a block too small is dropped, not copied into a larger one.
        if (block_->capacity() < total) ARROW_RETURN_NOT_OK(block_->Resize(0, true));
        // The block gets its full size now and is not resized afterwards. The buffers are views at
        // fixed positions in it, and growing it could move the memory under them.
        return block_->Resize(total, false);
    }

    // Rounds up to a multiple of 64: 0 stays 0, 1 and 64 give 64, and 65 gives 128. Buffers in the
    // common block thus start 64 bytes or a multiple of that apart.
    static int64_t AlignedLength(int64_t length) { return (length + 63) / 64 * 64; }

    // Works out the size, charges it to the batch's limit, finds a destination and only then
    // decompresses, so a refused buffer costs no memory.
    Status Decompress(int64_t offset, int64_t length, int64_t needed, std::shared_ptr<Buffer>* out) {
        ARROW_ASSIGN_OR_RAISE(const int64_t uncompressed, UncompressedLength(offset, length));
        // Moving past the 8-byte prefix does not change the alignment, so Slice can still return a
        // view if the region was aligned.
        if (uncompressed == -1) return Slice(offset + 8, length - 8, out);
        // Bytes the frame holds past what the node needs are never produced.
        const int64_t wanted = std::min(uncompressed, needed);
        // Compares with what is left instead of adding, which cannot overflow as the running total
        // stays within the limit. With a limit of 100 and 60 used, a buffer of 50 is refused
        // because only 40 remain.
        if (wanted > options_.max_batch_bytes - decompressed_bytes_) {
            return Status::CapacityError("Decompressed buffers of the record batch are larger than the " +
                                         std::to_string(options_.max_batch_bytes) +
                                         " bytes a reply held in memory may take; it is refused.");
        }
        decompressed_bytes_ += wanted;
        std::shared_ptr<Buffer> buffer;
        uint8_t* destination = nullptr;
        // Without a common block, or when too little of it is left, the buffer gets memory of its
        // own from the pool. Both ways count towards the same limit.
        if (block_ != nullptr && wanted <= block_->size() - block_used_) {
            destination = block_->mutable_data() + block_used_;
            // The view shares ownership of the block. This is how AlternatingBlocks sees that a
            // batch still uses it and does not hand it out again.
            buffer = std::make_shared<Buffer>(block_, block_used_, wanted);
            // The next buffer starts at the next multiple of 64. The minimum keeps the used count
            // from passing the end of the block: after 100 bytes it grows by 128, or by the rest
            // if that is less.
            block_used_ += std::min(AlignedLength(wanted), block_->size() - block_used_);
        } else {
            ARROW_ASSIGN_OR_RAISE(auto own, AllocateResizableBuffer(wanted, options_.memory_pool));
            destination = own->mutable_data();
            buffer = std::move(own);
        }
        // Made on first use, so streams without compressed buffers do not pay for a context.
        if (context_ == nullptr) {
            context_.reset(ZSTD_createDCtx());
            if (context_ == nullptr) return Status::OutOfMemory("ZSTD decompression context could not be made");
        }
        ARROW_ASSIGN_OR_RAISE(const int64_t produced,
                              DecompressFrame(body_->data() + offset + 8, length - 8, destination, wanted));
        // A frame that ends early would leave part of the destination unwritten, so the buffer is
        // refused. Extra data in the frame is no error, as decoding stops at `wanted`.
        if (produced != wanted) {
            return Status::IOError("Decompressed buffer holds " + std::to_string(produced) + " bytes, expected " +
                                   std::to_string(wanted));
        }
        *out = std::move(buffer);
        return Status::OK();
    }

    // Decompresses the frame into `capacity` bytes at `destination`, stopping once they are filled: the bytes
    // produced (fewer only when the frame ends first).
    Result<int64_t> DecompressFrame(const uint8_t* frame, int64_t frame_size, uint8_t* destination, int64_t capacity) {
        // The frame before may have been left half decoded once its destination was full. The
        // reset drops that state but keeps the context's memory for this frame.
        ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_only);
        ZSTD_inBuffer input{frame, static_cast<size_t>(frame_size), 0};
        ZSTD_outBuffer output{destination, static_cast<size_t>(capacity), 0};
        // One call need not fill the output, so it is repeated. With a capacity of 0 the loop does
        // not run, and the frame is not looked at.
        while (output.pos < output.size) {
            const size_t status = ZSTD_decompressStream(context_.get(), &output, &input);
            if (ZSTD_isError(status)) {
                return Status::IOError(std::string("ZSTD decompression failed: ") + ZSTD_getErrorName(status));
            }
            // The frame is complete, or it is cut short: no more bytes come.
            if (status == 0 || (input.pos == input.size && output.pos < output.size)) break;
        }
        return static_cast<int64_t>(output.pos);
    }

    // Refers into the message's metadata, so the loader must not outlive the message. The options,
    // the blocks and the context are references too and belong to the stream reader.
    const flatbuf::RecordBatch& batch_;
    std::shared_ptr<Buffer> body_;
    int16_t version_;
    const IpcReadOptions& options_;
    AlternatingBlocks& decompressed_;
    ZstdContext& context_;
    // This batch's share of the decompressed block, and the bytes of it handed out so far.
    std::shared_ptr<ResizableBuffer> block_;
    int64_t block_used_ = 0;
    // Bytes decompressed for this batch so far, bounded by the read options.
    int64_t decompressed_bytes_ = 0;
    bool compressed_ = false;
    // Both positions only move forward. One loader therefore serves one batch, and its fields are
    // to be loaded once each, in schema order.
    flatbuffers::uoffset_t next_node_ = 0;
    flatbuffers::uoffset_t next_buffer_ = 0;
};

// Only sets bits and does not clear any, so the target must be zeroed beforehand. Bit 10 goes to
// byte 1 with the mask 4. `validity` selects the bitmap in buffer 0, otherwise the boolean values
// in buffer 1.
Status AppendBits(const ArrayData& source, uint8_t* target, int64_t target_offset, bool validity) {
    const auto& buffer = source.buffers[validity ? 0 : 1];
    for (int64_t i = 0; i < source.length; ++i) {
        // A missing bitmap means no nulls, so each of its values is written as valid.
        const bool bit = buffer == nullptr ? true : GetBit(buffer->data(), source.offset + i);
        const int64_t at = target_offset + i;
        if (bit) target[at >> 3] = static_cast<uint8_t>(target[at >> 3] | (1u << (at & 7)));
    }
    return Status::OK();
}

// A dictionary extended by a delta batch. Only flat value types can be extended.
Result<std::shared_ptr<ArrayData>> Concatenate(const ArrayData& first, const ArrayData& second, MemoryPool* pool) {
    const DataType& type = *first.type;
    // The result starts at offset 0, while the inputs may be slices. Every read from them below
    // therefore takes the input's own offset into account.
    const int64_t length = first.length + second.length;
    auto result = std::make_shared<ArrayData>();
    result->type = first.type;
    result->length = length;
    result->null_count = first.null_count + second.null_count;
    std::shared_ptr<Buffer> validity;
    // Without nulls on either side the result has no bitmap. If one side has nulls, the bits of
    // both are written, the second side starting right after the first.
    if (result->null_count > 0) {
        ARROW_ASSIGN_OR_RAISE(auto bits, AllocateResizableBuffer((length + 7) / 8, pool));
        std::memset(bits->mutable_data(), 0, static_cast<size_t>(bits->size()));
        ARROW_RETURN_NOT_OK(AppendBits(first, bits->mutable_data(), 0, true));
        ARROW_RETURN_NOT_OK(AppendBits(second, bits->mutable_data(), first.length, true));
        validity = std::move(bits);
    }
    result->buffers.push_back(validity);
    const Type::type id = type.id();
    if (id == Type::STRING || id == Type::BINARY || id == Type::LARGE_STRING || id == Type::LARGE_BINARY) {
        const bool large = id == Type::LARGE_STRING || id == Type::LARGE_BINARY;
        const int64_t width = large ? 8 : 4;
        auto read = [&](const ArrayData& data, int64_t i) -> int64_t {
            // An empty array may come with an offsets buffer that has no entries at all, so
            // nothing is read from it.
            if (data.length == 0) return 0;
            const uint8_t* raw = data.buffers[1]->data() + (data.offset + i) * width;
            if (large) {
                int64_t value;
                std::memcpy(&value, raw, 8);
                return value;
            }
            int32_t value;
            std::memcpy(&value, raw, 4);
            return value;
        };
        // Offsets need not begin at 0. The start is subtracted, so only the bytes in use are
        // copied and the new offsets count from the beginning of the new data.
        const int64_t first_start = read(first, 0);
        const int64_t first_bytes = read(first, first.length) - first_start;
        const int64_t second_start = read(second, 0);
        const int64_t second_bytes = read(second, second.length) - second_start;
        // With 32-bit offsets the last one must not exceed INT32_MAX, or it would be cut off when
        // written. Tested before the new buffers are allocated.
        if (!large && first_bytes + second_bytes > INT32_MAX) return Status::CapacityError("dictionary too large");
        ARROW_ASSIGN_OR_RAISE(auto offsets, AllocateResizableBuffer((length + 1) * width, pool));
        ARROW_ASSIGN_OR_RAISE(auto bytes, AllocateResizableBuffer(first_bytes + second_bytes, pool));
        auto write = [&](int64_t i, int64_t value) {
            if (large) {
                std::memcpy(offsets->mutable_data() + i * 8, &value, 8);
            } else {
                const auto narrow = static_cast<int32_t>(value);
                std::memcpy(offsets->mutable_data() + i * 4, &narrow, 4);
            }
        };
        for (int64_t i = 0; i <= first.length; ++i) write(i, read(first, i) - first_start);
        // Starts at 1, because the second array's first offset equals the last one already written
        // for the first. The offsets 0, 2, 5 followed by 0, 4 become 0, 2, 5, 9.
        for (int64_t i = 1; i <= second.length; ++i) write(first.length + i, first_bytes + read(second, i) - second_start);
        // The copy is skipped when there are no bytes, so an input without value data is not
        // dereferenced.
        if (first_bytes > 0) std::memcpy(bytes->mutable_data(), first.buffers[2]->data() + first_start, first_bytes);
        if (second_bytes > 0) {
            std::memcpy(bytes->mutable_data() + first_bytes, second.buffers[2]->data() + second_start, second_bytes);
        }
        result->buffers.push_back(std::move(offsets));
        result->buffers.push_back(std::move(bytes));
        return result;
    }
    const int64_t bits = type.bit_width();
    // Booleans are packed eight to a byte. The second array usually starts in the middle of one,
    // so the bits are moved singly instead of copying bytes.
    if (bits == 1) {
        ARROW_ASSIGN_OR_RAISE(auto values, AllocateResizableBuffer((length + 7) / 8, pool));
        std::memset(values->mutable_data(), 0, static_cast<size_t>(values->size()));
        ARROW_RETURN_NOT_OK(AppendBits(first, values->mutable_data(), 0, false));
        ARROW_RETURN_NOT_OK(AppendBits(second, values->mutable_data(), first.length, false));
        result->buffers.push_back(std::move(values));
        return result;
    }
    // The plain copy below needs whole bytes per value. Values that are themselves dictionary
    // indices are refused, since the copy would leave behind the dictionary they point into.
    if (bits <= 0 || bits % 8 != 0 || id == Type::DICTIONARY) {
        return Status::NotImplemented("Delta dictionaries of type " + type.ToString() + " are not supported");
    }
    const int64_t width = bits / 8;
    ARROW_ASSIGN_OR_RAISE(auto values, AllocateResizableBuffer(length * width, pool));
    if (first.length > 0) {
        // A slice begins `offset` values into its buffer: offset 3 with 8-byte values skips 24
        // bytes.
        std::memcpy(values->mutable_data(), first.buffers[1]->data() + first.offset * width, first.length * width);
    }
    if (second.length > 0) {
        std::memcpy(values->mutable_data() + first.length * width, second.buffers[1]->data() + second.offset * width,
                    second.length * width);
    }
    result->buffers.push_back(std::move(values));
    return result;
}

// The bytes `data` keeps alive: the whole of every block its buffers (and its children's and dictionary's) are
// views of, each block once across calls sharing `counted`. A slice of a message body holds the body.
int64_t HeldBytes(const ArrayData& data, std::set<const Buffer*>& counted) {
    int64_t held = 0;
    for (const auto& buffer : data.buffers) {
        const Buffer* block = buffer.get();
        while (block != nullptr && block->parent() != nullptr) block = block->parent().get();
        // A failed insert means that the block was counted before, through another column, child
        // or dictionary. Two slices of one 10 MB body thus add 10 MB, not 20.
        if (block == nullptr || !counted.insert(block).second) continue;
        // A resizable block may have more capacity than size, and the spare part occupies memory
        // as well.
        const auto* resizable = dynamic_cast<const ResizableBuffer*>(block);
        held += resizable != nullptr ? resizable->capacity() : block->size();
    }
    for (const auto& child : data.child_data) {
        if (child != nullptr) held += HeldBytes(*child, counted);
    }
    if (data.dictionary != nullptr) held += HeldBytes(*data.dictionary, counted);
    return held;
}

// The bytes of the values of `data` (its buffers' sizes): what a concatenation of it allocates anew.
int64_t ValueBytes(const ArrayData& data) {
    // Unlike HeldBytes this counts the views and not the blocks behind them, because a
    // concatenation copies only the values and lets the old blocks go.
    int64_t bytes = 0;
    for (const auto& buffer : data.buffers) bytes += buffer != nullptr ? buffer->size() : 0;
    for (const auto& child : data.child_data) bytes += child != nullptr ? ValueBytes(*child) : 0;
    return bytes;
}

class StreamReaderImpl final : public RecordBatchStreamReader {
public:
    // The blocks take their pool from `options_`, which works because `options_` is declared, and
    // so initialised, before them.
    StreamReaderImpl(std::unique_ptr<MessageReader> reader, const IpcReadOptions& options)
        : reader_(std::move(reader)), options_(options), decompressed_(options_.memory_pool) {}

    Status Init() {
        ARROW_ASSIGN_OR_RAISE(auto message, reader_->ReadNextMessage());
        // An end of stream is an error here, although ReadNext accepts it: without a schema no
        // batch can be decoded.
        if (message == nullptr) return Status::Invalid("Tried reading schema message, was null or length 0");
        if (message->type() != MessageType::SCHEMA) {
            return Status::Invalid("Expected a schema message at the start of the stream");
        }
        const auto* header = static_cast<const flatbuf::Message*>(message->header())->header_as_Schema();
        if (header == nullptr) return Status::Invalid("Schema message has no schema");
        // Buffers are used in place without swapping bytes, so only little-endian data can be
        // read.
        if (header->endianness() != flatbuf::Endianness::Little) {
            return Status::NotImplemented("Big-endian IPC streams are not supported");
        }
        std::vector<std::shared_ptr<Field>> fields;
        SchemaReader schema_reader(options_.max_recursion_depth, &dictionary_types_);
        if (header->fields() != nullptr) {
            for (const auto* field : *header->fields()) {
                std::shared_ptr<Field> decoded;
                // One entry per top-level field, in schema order: LoadColumns pairs field i with
                // entry i.
                field_dictionaries_.emplace_back();
                ARROW_RETURN_NOT_OK(schema_reader.ReadField(field, 0, &decoded, &field_dictionaries_.back()));
                fields.push_back(std::move(decoded));
            }
        }
        schema_ = arrow::schema(std::move(fields), MetadataFromFlatbuffer(header->custom_metadata()));
        return Status::OK();
    }

    std::shared_ptr<Schema> schema() const override { return schema_; }

    // Passes over any number of dictionary batches until a record batch comes. At the end of the
    // stream it returns OK and leaves `batch` null, which is how the caller recognises the end.
    Status ReadNext(std::shared_ptr<RecordBatch>* batch) override {
        *batch = nullptr;
        while (true) {
            ARROW_ASSIGN_OR_RAISE(auto message, reader_->ReadNextMessage());
            if (message == nullptr) return Status::OK();
            const auto* root = static_cast<const flatbuf::Message*>(message->header());
            switch (message->type()) {
                case MessageType::DICTIONARY_BATCH:
                    // Dereferencing the header relies on Message::Open, which sets this type only
                    // from the matching header type and refuses a missing header.
                    ARROW_RETURN_NOT_OK(ReadDictionary(*root->header_as_DictionaryBatch(), *message));
                    continue;
                case MessageType::RECORD_BATCH:
                    return ReadRecordBatch(*root->header_as_RecordBatch(), *message, batch);
                case MessageType::SCHEMA:
                    return Status::IOError("Message not expected type: record batch, was: schema");
                default: return Status::IOError("Message not expected type: record batch");
            }
        }
    }

private:
    // Decodes the values as a batch with a single column, checks them, and replaces or extends
    // what is stored under the id. An error before the last step leaves the stored dictionary as
    // it was.
    Status ReadDictionary(const flatbuf::DictionaryBatch& header, const Message& message) {
        const int64_t id = header.id();
        const auto type = dictionary_types_.find(id);
        if (type == dictionary_types_.end()) {
            return Status::KeyError("No dictionary type found for id " + std::to_string(id));
        }
        if (header.data() == nullptr) return Status::IOError("Dictionary batch has no record batch");
        // The schema has no separate field for the values, so one is made up here. Its name
        // appears only in error messages.
        const auto value_field = field("dictionary", type->second);
        std::vector<std::shared_ptr<ArrayData>> columns;
        ARROW_RETURN_NOT_OK(LoadColumns(*header.data(), message, {value_field},
                                        {ValueDictionaries(id, field_dictionaries_).value_or(FieldDictionaries())},
                                        &columns));
        auto values = std::move(columns.at(0));
        // The delta is checked before it is appended: concatenation reads its buffers.
        ARROW_RETURN_NOT_OK(ValidateFull(*values));
        // For a new id this creates an entry that holds null, and it stays null if a later step
        // fails. That is why lookups test for null as well as for a missing id.
        auto& slot = dictionaries_[id];
        // Comes before the concatenation, so a dictionary that would grow too large is refused
        // without allocating the joined copy.
        ARROW_RETURN_NOT_OK(CheckDictionariesHeld(id, *values, header.is_delta() ? slot.get() : nullptr));
        // A delta for an id with nothing stored has nothing to extend and becomes the dictionary
        // itself.
        if (header.is_delta() && slot != nullptr) {
            // The joined values form a new array. Batches returned earlier share the old one and
            // are not affected by the growth.
            ARROW_ASSIGN_OR_RAISE(values, Concatenate(*slot, *values, options_.memory_pool));
            ARROW_RETURN_NOT_OK(ValidateFull(*values));
        }
        slot = std::move(values);
        return Status::OK();
    }

    // Every dictionary is held until the stream ends or a batch replaces it, and deltas make one grow: together
    // they may take no more than one batch may, or a small stream of compressed deltas (or of many ids) would
    // hold gigabytes. `values` replaces dictionary `id`, or extends `extended` when it is a delta.
    Status CheckDictionariesHeld(int64_t id, const ArrayData& values, const ArrayData* extended) const {
        std::set<const Buffer*> counted;
        int64_t held = 0;
        for (const auto& [other, dictionary] : dictionaries_) {
            // The current values of `id` are left out, because they are about to be replaced or
            // are added below as the part being extended.
            if (other != id && dictionary != nullptr) held += HeldBytes(*dictionary, counted);
        }
        // An extension ends up in newly allocated buffers, so the value sizes of both parts are
        // added. A replacement keeps the blocks it was loaded into, which may be larger than its
        // values.
        held += extended != nullptr ? ValueBytes(*extended) + ValueBytes(values) : HeldBytes(values, counted);
        if (held <= options_.max_batch_bytes) return Status::OK();
        return Status::CapacityError("Dictionary " + std::to_string(id) + (extended != nullptr ? " extended by a delta" : "") +
                                     " would make the stream's dictionaries hold " + std::to_string(held) +
                                     " bytes, more than the " + std::to_string(options_.max_batch_bytes) +
                                     " bytes a reply held in memory may take; it is refused.");
    }

    // The dictionary info of the field that declares dictionary `id`, with its own id cleared so that the
    // dictionary's values are loaded as plain values (their children may be encoded in turn).
    static std::optional<FieldDictionaries> ValueDictionaries(int64_t id, const std::vector<FieldDictionaries>& infos) {
        for (const auto& info : infos) {
            if (info.id == id) {
                // A copy is changed, so the stored tree keeps its id. If the id stayed in the
                // copy, AttachDictionaries would look for the very dictionary that is being
                // loaded.
                FieldDictionaries values = info;
                values.id = -1;
                return values;
            }
            // Searches depth first, since a dictionary may be declared by a nested field, or
            // inside the values of another dictionary.
            if (auto found = ValueDictionaries(id, info.children)) return found;
        }
        return std::nullopt;
    }

    Status LoadColumns(const flatbuf::RecordBatch& header, const Message& message,
                       const std::vector<std::shared_ptr<Field>>& fields,
                       const std::vector<FieldDictionaries>& dictionaries,
                       std::vector<std::shared_ptr<ArrayData>>* columns) {
        // A new loader per batch starts both positions at zero, while the blocks and the context
        // are passed in to be used again.
        ArrayLoader loader(header, message.body(), message.metadata_version(), options_, decompressed_, context_);
        ARROW_RETURN_NOT_OK(loader.Init());
        for (size_t i = 0; i < fields.size(); ++i) {
            std::shared_ptr<ArrayData> column;
            ARROW_RETURN_NOT_OK(loader.Load(*fields[i], 0, &column));
            // Dictionaries are attached before the callers run ValidateFull, so the check sees the
            // complete column.
            ARROW_RETURN_NOT_OK(AttachDictionaries(*column, dictionaries[i]));
            // Only top-level columns must match the batch length; a list's child, for example,
            // usually has a different one.
            if (column->length != header.length()) {
                return Status::IOError("Array length did not match record batch length");
            }
            columns->push_back(std::move(column));
        }
        return Status::OK();
    }

    Status AttachDictionaries(ArrayData& data, const FieldDictionaries& info) {
        if (info.id >= 0) {
            const auto found = dictionaries_.find(info.id);
            // The dictionary batch has to come before the first record batch that uses its id.
            if (found == dictionaries_.end() || found->second == nullptr) {
                return Status::Invalid("Dictionary with id " + std::to_string(info.id) +
                                       " was not read before the record batch that uses it");
            }
            // The column shares the stored dictionary instead of copying it. The children are not
            // visited: a column of indices has none, and those of the dictionary were handled when
            // it was loaded.
            data.dictionary = found->second;
            return Status::OK();
        }
        // Stops at the shorter of the two lists, so a difference in the number of children does
        // not lead past either end.
        for (size_t i = 0; i < data.child_data.size() && i < info.children.size(); ++i) {
            ARROW_RETURN_NOT_OK(AttachDictionaries(*data.child_data[i], info.children[i]));
        }
        return Status::OK();
    }

    Status ReadRecordBatch(const flatbuf::RecordBatch& header, const Message& message,
                           std::shared_ptr<RecordBatch>* batch) {
        if (header.length() < 0) return Status::IOError("Negative record batch length");
        std::vector<std::shared_ptr<ArrayData>> columns;
        ARROW_RETURN_NOT_OK(LoadColumns(header, message, schema_->fields(), field_dictionaries_, &columns));
        // All columns are checked before the batch is made. On an error the caller's pointer is
        // still null, as ReadNext cleared it.
        for (const auto& column : columns) ARROW_RETURN_NOT_OK(ValidateFull(*column));
        *batch = RecordBatch::Make(schema_, header.length(), std::move(columns));
        return Status::OK();
    }

    std::unique_ptr<MessageReader> reader_;
    // A copy of the caller's options, because each ArrayLoader keeps a reference to them long
    // after Open has returned.
    IpcReadOptions options_;
    std::shared_ptr<Schema> schema_;
    std::vector<FieldDictionaries> field_dictionaries_;
    // Filled once from the schema, while the map below changes with every dictionary batch. An id
    // that is missing here was not declared by any field.
    std::map<int64_t, std::shared_ptr<DataType>> dictionary_types_;
    std::map<int64_t, std::shared_ptr<ArrayData>> dictionaries_;
    AlternatingBlocks decompressed_;
    ZstdContext context_;
};

}  // namespace

Result<std::shared_ptr<RecordBatchStreamReader>> RecordBatchStreamReader::Open(
    std::unique_ptr<MessageReader> message_reader, const IpcReadOptions& options) {
    auto reader = std::make_shared<StreamReaderImpl>(std::move(message_reader), options);
    // The reader is returned only once the schema has been read; on failure it is dropped together
    // with the message reader it took over.
    ARROW_RETURN_NOT_OK(reader->Init());
    return std::shared_ptr<RecordBatchStreamReader>(std::move(reader));
}

Result<std::shared_ptr<RecordBatchStreamReader>> RecordBatchStreamReader::Open(
    std::shared_ptr<io::InputStream> stream, const IpcReadOptions& options) {
    // Bodies and decompressed buffers draw on the same pool. The body limit is the fixed
    // kMaxBodyBytes, while the decompressed size is bounded by the options.
    return Open(MessageReader::Open(std::move(stream), kMaxBodyBytes, options.memory_pool), options);
}

}  // namespace arrow::ipc
