/*
 * Exercises the IPC stream reader end to end: a byte string, taken from a fixture or put together
 * message by message, goes through ReadAll, which opens a reader and drains it into a ReadOutcome
 * for the test to inspect. Fixture tests check decoded values, while the hand-made streams check
 * refusals and the limits on decompressed and dictionary memory. Built streams keep one order:
 * schema, any dictionary batches, record batches, end marker. Tests that depend on when a batch is
 * released, or on how often memory is allocated, drive the reader by hand, since ReadAll keeps
 * every batch it reads.
 */
#include "arrow/ipc/reader.h"

#include "arrow/decimal.h"
#include "arrow/testing/counting_pool.h"
#include "arrow/testing/fixtures.h"
#include "arrow/testing/ipc_stream_builder.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace arrow::ipc {
namespace {

using arrow::testing::BufferRegion;
using arrow::testing::ColumnKind;
using arrow::testing::DictionaryBatchMessage;
using arrow::testing::DictionarySchemaMessage;
using arrow::testing::EndOfStream;
using arrow::testing::FieldNodeSpec;
using arrow::testing::Int32Bytes;
using arrow::testing::ReadFixture;
using arrow::testing::RecordBatchMessage;
using arrow::testing::SchemaMessage;
using arrow::testing::StreamOf;

// What one pass over a stream left behind. A failure part way keeps what came before it, so a test
// can check both the error and the batches delivered ahead of it.
struct ReadOutcome {
    // OK only if the reader got to the end of the stream; otherwise the first error, from Open or
    // from ReadNext.
    Status status;
    // Null when Open failed, so the tests that use it assert on `status` first.
    std::shared_ptr<Schema> schema;
    std::vector<std::shared_ptr<RecordBatch>> batches;
};

ReadOutcome ReadAll(const std::string& bytes, const IpcReadOptions& options = IpcReadOptions::Defaults()) {
    ReadOutcome outcome;
    auto reader = RecordBatchStreamReader::Open(StreamOf(bytes), options);
    // Open has already read the schema message, so a stream without a usable schema ends here with
    // no batches.
    if (!reader.ok()) {
        outcome.status = reader.status();
        return outcome;
    }
    outcome.schema = (*reader)->schema();
    while (true) {
        // Declared inside the loop so that each pass starts from null rather than from the pointer
        // moved away below.
        std::shared_ptr<RecordBatch> batch;
        outcome.status = (*reader)->ReadNext(&batch);
        // Both ways out share this return: an error leaves its status in the outcome, and a null
        // batch leaves the OK status that marks a clean end.
        if (!outcome.status.ok() || batch == nullptr) return outcome;
        outcome.batches.push_back(std::move(batch));
    }
}

// Finds a column by name, first match first, and casts it without checking its type: `ArrayType`
// must be the class that belongs to the column's type. The reference points into the batch, so the
// batch has to outlive it.
template <typename ArrayType>
const ArrayType& Column(const RecordBatch& batch, const std::string& name) {
    for (int i = 0; i < batch.num_columns(); ++i) {
        if (batch.schema()->field(i)->name() == name) return static_cast<const ArrayType&>(*batch.column(i));
    }
    // Ends the test with a named failure, as GoogleTest reports an escaped exception, instead of
    // returning a reference to nothing.
    throw std::runtime_error("no column " + name);
}

TEST(RecordBatchStreamReaderTest, ReadsEveryTypeAsTheNpmWriterWroteIt) {
    const auto outcome = ReadAll(ReadFixture("all_types.arrows"));
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.ToString();
    ASSERT_EQ(outcome.batches.size(), 1u);
    const RecordBatch& batch = *outcome.batches[0];
    ASSERT_EQ(batch.num_rows(), 3);

    // Column name and the text its type must print as. Parameters are part of that text (unit,
    // time zone, precision, child names), so losing any of them on the way in shows up here.
    const std::vector<std::pair<std::string, std::string>> types = {
        {"c_bool", "bool"},
        {"c_uint64", "uint64"},
        {"c_large_utf8", "large_string"},
        {"c_uuid", "fixed_size_binary[16]"},
        {"c_decimal", "decimal128(10, 2)"},
        {"c_date", "date32[day]"},
        {"c_ts_ms_utc", "timestamp[ms, tz=UTC]"},
        {"c_ts_us", "timestamp[us]"},
        {"c_time_ms", "time32[ms]"},
        {"c_time_us", "time64[us]"},
        {"c_interval_ym", "month_interval"},
        {"c_interval_dt", "day_time_interval"},
        {"c_interval_mdn", "month_day_nano_interval"},
        {"c_duration_ms", "duration[ms]"},
        {"c_list", "list<item: int32>"},
        {"c_struct", "struct<a: int32, b: string>"},
        {"c_map", "map<string, int32>"},
    };
    for (const auto& [name, text] : types) {
        // Without this flag a column missing from the schema would pass, because the comparison
        // below would never run for it.
        bool found = false;
        for (const auto& field : outcome.schema->fields()) {
            if (field->name() != name) continue;
            found = true;
            EXPECT_EQ(field->type()->ToString(), text) << name;
        }
        EXPECT_TRUE(found) << name;
    }
    // Taken by position, so the name is asserted next: a fixture with its columns in another order
    // then fails on the name, not on puzzling metadata.
    const auto& uuid_field = *outcome.schema->field(14);
    ASSERT_EQ(uuid_field.name(), "c_uuid");
    ASSERT_TRUE(uuid_field.HasMetadata());
    EXPECT_EQ(uuid_field.metadata()->Get("ARROW:extension:name").ValueOrDie(), "arrow.uuid");
    EXPECT_EQ(outcome.schema->field(0)->metadata()->Get("LUMARA:type_details").ValueOrDie(), "BOOLEAN");

    EXPECT_TRUE(Column<BooleanArray>(batch, "c_bool").Value(0));
    EXPECT_TRUE(Column<BooleanArray>(batch, "c_bool").IsNull(2));
    EXPECT_EQ(Column<Int8Array>(batch, "c_int8").Value(0), -128);
    EXPECT_EQ(Column<Int64Array>(batch, "c_int64").Value(0), INT64_MIN);
    // The largest unsigned value would come out as -1 if the column were read through a signed
    // type.
    EXPECT_EQ(Column<UInt64Array>(batch, "c_uint64").Value(1), UINT64_MAX);
    EXPECT_EQ(Column<FloatArray>(batch, "c_float").Value(0), 0.1f);
    EXPECT_EQ(Column<StringArray>(batch, "c_utf8").GetView(0), "h\xC3\xA9llo");
    EXPECT_EQ(Column<StringArray>(batch, "c_utf8").GetView(1), "");
    EXPECT_EQ(Column<LargeStringArray>(batch, "c_large_utf8").GetView(0), "\xF0\x9F\x98\x80 wide");
    // The length 4 is passed explicitly because the bytes contain a NUL, at which a plain literal
    // would be cut to "a".
    EXPECT_EQ(Column<BinaryArray>(batch, "c_binary").GetView(0), std::string("a\0'\xFF", 4));
    EXPECT_EQ(Column<FixedSizeBinaryArray>(batch, "c_uuid").GetValue(0)[15], 15);
    EXPECT_EQ(Column<Decimal128Array>(batch, "c_decimal").FormatValue(0), "123.45");
    // With scale 2 this is the unscaled integer -5: the whole part is zero, so the sign has to
    // come from the full value and the fraction needs its leading zero.
    EXPECT_EQ(Column<Decimal128Array>(batch, "c_decimal").FormatValue(1), "-0.05");
    // Days count from 1970-01-01, so -1 is 1969-12-31.
    EXPECT_EQ(Column<Date32Array>(batch, "c_date").Value(1), -1);
    EXPECT_EQ(Column<TimestampArray>(batch, "c_ts_us").Value(0), 1700000000123456);
    // The last microsecond of a day: 24 * 3600 * 1000000 - 1. It does not fit in 32 bits.
    EXPECT_EQ(Column<Time64Array>(batch, "c_time_us").Value(1), 86399999999);
    // One year and two months, held as a single count of months.
    EXPECT_EQ(Column<MonthIntervalArray>(batch, "c_interval_ym").Value(0), 14);
    EXPECT_EQ(Column<DurationArray>(batch, "c_duration_ms").Value(1), -1500);

    const auto& list = Column<ListArray>(batch, "c_list");
    EXPECT_EQ(list.value_length(0), 3);
    // `values()` is the flattened child of all rows. Row 0 owns its first three slots, so slot 1
    // is the null in the middle of the first list.
    EXPECT_TRUE(list.values()->IsNull(1));
    // Rows 1 and 2 tell an empty list from a null one: the first has length 0, the second is
    // marked null.
    EXPECT_EQ(list.value_length(1), 0);
    EXPECT_TRUE(list.IsNull(2));
    const auto& structs = Column<StructArray>(batch, "c_struct");
    EXPECT_EQ(static_cast<const StringArray&>(*structs.field(1)).GetView(0), "x:y");
    EXPECT_TRUE(structs.field(0)->IsNull(1));
    const auto& map = Column<MapArray>(batch, "c_map");
    EXPECT_EQ(static_cast<const StringArray&>(*map.keys()).GetView(0), "k");
    EXPECT_EQ(map.value_length(1), 0);
}

TEST(RecordBatchStreamReaderTest, DictionaryBatchesReplaceAndExtendTheDictionary) {
    const auto outcome = ReadAll(ReadFixture("dictionary.arrows"));
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.ToString();
    ASSERT_EQ(outcome.schema->field(0)->type()->ToString(), "dictionary<values=string, indices=int32, ordered=0>");
    std::vector<std::string> colors;
    // The rows are decoded only after ReadAll has read the whole stream. Each batch must therefore
    // still see the dictionary that was in force when it was read, even though later messages
    // replaced or extended it.
    for (const auto& batch : outcome.batches) {
        const auto& column = static_cast<const DictionaryArray&>(*batch->column(0));
        const auto& indices = static_cast<const Int32Array&>(*column.indices());
        const auto& values = static_cast<const StringArray&>(*column.dictionary());
        for (int64_t row = 0; row < batch->num_rows(); ++row) {
            // The null check comes first because the index stored in a null slot means nothing and
            // may not point at a dictionary entry.
            colors.push_back(column.IsNull(row) ? "NULL" : std::string(values.GetView(indices.Value(row))));
        }
    }
    EXPECT_EQ(colors, (std::vector<std::string>{"red", "green", "red", "NULL", "blue", "red", "green", "yellow",
                                                "blue"}));
}

// A dictionary batch of one text of `size` bytes ("x" repeated), replacing dictionary `id` or extending it.
std::string OneTextDictionary(int64_t id, bool delta, int64_t size) {
    // The two offsets of a single string, 0 and `size`, take 8 bytes, so the text starts at byte
    // 8. For size 1500 the body is 8 + 1500 = 1508 bytes, padded to 1512, while the data region
    // still says 1500.
    std::string body = Int32Bytes({0, static_cast<int32_t>(size)});
    body.resize(8, '\0');
    body += std::string(static_cast<size_t>(size), 'x');
    while (body.size() % 8 != 0) body.push_back('\0');
    // One node of length 1 with no nulls, then the regions in layout order: an empty validity
    // bitmap, the offsets, the text.
    return DictionaryBatchMessage(id, delta, 1, {{1, 0}}, {{0, 0}, {0, 8}, {8, size}}, body);
}

// A batch of one row per column, each the first value of its dictionary.
std::string FirstValueRows(int columns) {
    // Nodes and regions are matched to columns by order alone, so each pass adds exactly one node
    // and two regions (validity, then indices).
    std::vector<FieldNodeSpec> nodes;
    std::vector<BufferRegion> buffers;
    std::string body;
    for (int i = 0; i < columns; ++i) {
        nodes.push_back({1, 0});
        buffers.push_back({static_cast<int64_t>(body.size()), 0});
        buffers.push_back({static_cast<int64_t>(body.size()), 4});
        // Only the first int is the index, 0; the second is padding that keeps the next column on
        // an 8-byte boundary. With three columns the index regions start at bytes 0, 8 and 16.
        body += Int32Bytes({0, 0});
    }
    return RecordBatchMessage(1, nodes, buffers, body);
}

// Every dictionary a stream keeps, and the growth of each by its deltas, together count against the bound of
// one batch (here 4 KiB): a stream cannot hold more in dictionaries than in any one batch, however small its
// messages are. A dictionary replaced gives its bytes back.
TEST(RecordBatchStreamReaderTest, DictionariesHeldTogetherAreBoundedByTheBatchCap) {
    IpcReadOptions options;
    options.max_batch_bytes = 4096;
    // The totals count more than text. In the three-id case each dictionary counts as 1701 bytes,
    // its 1512-byte body plus an eighth (189), so two make 3402 and the third brings 5103, past
    // 4096. The replaced dictionary would fail on its second message if the old 3000 bytes still
    // counted. In the growing case the second delta brings the text alone to 4500 bytes.
    const struct {
        const char* what;
        // One column for each dictionary id the case uses, since FirstValueRows reads one value
        // from each.
        int columns;
        std::vector<std::string> dictionaries;
        const char* refusal;  // null: the stream reads
    } cases[] = {
        {"deltas growing one dictionary past the bound", 1,
         {OneTextDictionary(0, false, 1500), OneTextDictionary(0, true, 1500), OneTextDictionary(0, true, 1500)},
         "Dictionary 0 extended by a delta would make the stream's dictionaries hold 4520 bytes, more than the "
         "4096 bytes a reply held in memory may take; it is refused."},
        {"dictionaries of three ids held at once", 3,
         {OneTextDictionary(0, false, 1500), OneTextDictionary(1, false, 1500), OneTextDictionary(2, false, 1500)},
         "Dictionary 2 would make the stream's dictionaries hold 5103 bytes, more than the 4096 bytes a reply held "
         "in memory may take; it is refused."},
        {"a dictionary replaced again and again", 1,
         {OneTextDictionary(0, false, 3000), OneTextDictionary(0, false, 3000), OneTextDictionary(0, false, 3000)},
         nullptr},
        {"deltas up to the bound", 2,
         {OneTextDictionary(0, false, 1000), OneTextDictionary(0, true, 1000), OneTextDictionary(1, false, 1000)},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stream = DictionarySchemaMessage(c.columns);
        for (const auto& dictionary : c.dictionaries) stream += dictionary;
        const auto outcome = ReadAll(stream + FirstValueRows(c.columns) + EndOfStream(), options);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(outcome.status.ok()) << outcome.status.ToString();
            ASSERT_EQ(outcome.batches.size(), 1u);
            continue;
        }
        // Dictionaries come before the record batch in the stream, so a refused one stops the
        // reader before it can deliver anything.
        EXPECT_TRUE(outcome.batches.empty());
        // Compared whole, so the byte counts in the message are part of what is tested: a change
        // in how dictionary memory is counted changes these texts.
        EXPECT_EQ(outcome.status.message(), c.refusal);
    }
}

TEST(RecordBatchStreamReaderTest, ZstdCompressedStreamReadsLikeTheUncompressedOne) {
    const auto plain = ReadAll(ReadFixture("multi_batch.arrows"));
    const auto compressed = ReadAll(ReadFixture("zstd_multi_batch.arrows"));
    ASSERT_TRUE(plain.status.ok()) << plain.status.ToString();
    ASSERT_TRUE(compressed.status.ok()) << compressed.status.ToString();
    ASSERT_EQ(compressed.batches.size(), 5u);
    ASSERT_EQ(plain.batches.size(), compressed.batches.size());
    // Runs on across batches instead of restarting, so a batch that is lost, repeated or out of
    // order breaks the sequence at its first row.
    int64_t next_id = 0;
    for (size_t b = 0; b < plain.batches.size(); ++b) {
        const auto& a = *plain.batches[b];
        const auto& c = *compressed.batches[b];
        ASSERT_EQ(a.num_rows(), c.num_rows());
        const auto& ids = static_cast<const Int64Array&>(*c.column(0));
        const auto& labels_plain = static_cast<const StringArray&>(*a.column(1));
        const auto& labels = static_cast<const StringArray&>(*c.column(1));
        for (int64_t row = 0; row < c.num_rows(); ++row, ++next_id) {
            ASSERT_EQ(ids.Value(row), next_id);
            // Ids 0, 7, 14 and so on have a null label, which checks that the validity bitmap
            // survived compression along with the values.
            ASSERT_EQ(labels.IsNull(row), next_id % 7 == 0);
            ASSERT_EQ(labels.GetView(row), labels_plain.GetView(row));
        }
    }
    EXPECT_EQ(next_id, 1000);
}

TEST(RecordBatchStreamReaderTest, ReadsDenseAndSparseUnions) {
    const auto outcome = ReadAll(ReadFixture("unions.arrows"));
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.ToString();
    const auto& batch = *outcome.batches.at(0);
    // Column 0 is the dense union and column 1 the sparse one; both hold the same logical rows.
    for (int column = 0; column < 2; ++column) {
        const auto& unions = static_cast<const UnionArray&>(*batch.column(column));
        // A type code is an identifier and need not equal the child's position, so it is mapped
        // before it is compared.
        EXPECT_EQ(unions.child_id_for_code(unions.type_code(0)), 0);
        EXPECT_EQ(unions.child_id_for_code(unions.type_code(1)), 1);
        // The format gives a union no validity bitmap of its own: row 2 is null because the child
        // slot it selects is null.
        EXPECT_TRUE(unions.IsNull(2));
        EXPECT_FALSE(unions.IsNull(3));
        // A dense union stores an offset into the child for each row, whereas the children of a
        // sparse union run parallel to it, so row 1 is found at slot 1.
        const int64_t row = column == 0 ? unions.value_offset(1) : 1;
        EXPECT_EQ(static_cast<const StringArray&>(*unions.field(1)).GetView(row), "seven");
    }
}

// Hand-made streams whose metadata lies about the body: every one is refused with a status, never read.
TEST(RecordBatchStreamReaderTest, RefusesMetadataThatDoesNotFitTheBody) {
    // Sixteen bytes: three values and a fourth int as padding. The region {8, 16} would end at
    // byte 24, and four rows need 16 bytes where {0, 8} gives 8.
    const std::string body = Int32Bytes({1, 2, 3, 0});
    struct Case {
        const char* name;
        ColumnKind kind;
        std::vector<FieldNodeSpec> nodes;
        std::vector<BufferRegion> buffers;
        std::string body;
        // A fragment looked for inside the status message, so that a case cannot pass by being
        // refused for some other reason.
        const char* expected;
    };
    // Each case breaks one thing. Two strings need three offsets, hence 12 bytes, and 0, 2, 9 ends
    // past a data region of 4. In the ZSTD case the ints 12 and 0 form the int64 length prefix 12,
    // just what three values need, so the refusal comes from the bytes after it, which are no
    // frame.
    const std::vector<Case> cases = {
        {"values past the body", ColumnKind::kInt32, {{3, 0}}, {{0, 0}, {8, 16}}, body, "outside the message body"},
        {"negative offset", ColumnKind::kInt32, {{3, 0}}, {{0, 0}, {-8, 8}}, body, "outside the message body"},
        {"too few values", ColumnKind::kInt32, {{4, 0}}, {{0, 0}, {0, 8}}, body, "values buffer holds 8 bytes"},
        {"nulls without bitmap", ColumnKind::kInt32, {{3, 1}}, {{0, 0}, {0, 16}}, body, "without a validity bitmap"},
        {"null count above length", ColumnKind::kInt32, {{3, 4}}, {{0, 0}, {0, 16}}, body, "null count 4"},
        {"no field node", ColumnKind::kInt32, {}, {{0, 0}, {0, 16}}, body, "Ran out of field metadata"},
        {"no buffer region", ColumnKind::kInt32, {{3, 0}}, {{0, 0}}, body, "Buffer index out of range"},
        {"string offset past data", ColumnKind::kUtf8, {{2, 0}}, {{0, 0}, {0, 12}, {12, 4}},
         Int32Bytes({0, 2, 9, 0}) + "abcd", "last offset 9 exceeds the data length 4"},
        {"decreasing string offsets", ColumnKind::kUtf8, {{2, 0}}, {{0, 0}, {0, 12}, {12, 4}},
         Int32Bytes({0, 3, 1, 0}) + "abcd", "negative or decreasing"},
        {"lz4 body", ColumnKind::kInt32, {{3, 0}}, {{0, 0}, {0, 16}}, body, "Support for codec 'lz4' not built"},
        {"zstd garbage", ColumnKind::kInt32, {{3, 0}}, {{0, 0}, {0, 16}}, Int32Bytes({12, 0, 7, 7}),
         "ZSTD decompression failed"},
    };
    for (const auto& c : cases) {
        // The codec hangs on the case name, so renaming one of these two cases changes what it
        // tests. Here 0 marks the body as LZ4_FRAME, 1 as ZSTD and -1 as not compressed.
        const int codec = std::string(c.name) == "lz4 body" ? 0 : std::string(c.name) == "zstd garbage" ? 1 : -1;
        // The batch's row count follows the first node, so that the two agree; the case without
        // nodes uses 3, as there is no first node to read.
        const std::string stream = SchemaMessage(c.kind) +
                                   RecordBatchMessage(c.nodes.empty() ? 3 : c.nodes[0].length, c.nodes, c.buffers,
                                                      c.body, codec) +
                                   EndOfStream();
        const auto outcome = ReadAll(stream);
        EXPECT_FALSE(outcome.status.ok()) << c.name;
        EXPECT_NE(outcome.status.message().find(c.expected), std::string::npos)
            << c.name << ": " << outcome.status.ToString();
        EXPECT_TRUE(outcome.batches.empty()) << c.name;
    }
}

// The counterpart of the refusals above: the same builders and the same 16-byte body, with
// metadata that fits, must be read. Otherwise a reader that refused everything would pass those
// cases.
TEST(RecordBatchStreamReaderTest, HandMadeBatchReadsWhenItsMetadataIsRight) {
    const std::string stream = SchemaMessage(ColumnKind::kInt32) +
                               RecordBatchMessage(3, {{3, 0}}, {{0, 0}, {0, 16}}, Int32Bytes({1, 2, 3, 0})) +
                               EndOfStream();
    const auto outcome = ReadAll(stream);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.ToString();
    ASSERT_EQ(outcome.batches.size(), 1u);
    EXPECT_EQ(static_cast<const Int32Array&>(*outcome.batches[0]->column(0)).Value(2), 3);
}

// A values buffer as a compressed region: its length as an int64 prefix, then one ZSTD frame.
std::string ZstdRegion(const std::string& bytes) {
    // Sized to the worst case, so the compressor cannot run out of room, then cut to the bytes it
    // wrote. Empty input still gives a frame, so the region of an empty buffer is longer than its
    // 8-byte prefix.
    std::string frame(ZSTD_compressBound(bytes.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 3));
    const auto length = static_cast<int64_t>(bytes.size());
    return std::string(reinterpret_cast<const char*>(&length), 8) + frame;
}

// A compressed region of `size` zero bytes whose frame records that size, made without holding the zeros.
std::string ZstdZerosRegion(int64_t size) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Must come before the first compress call: streaming does not know the total in advance, and
    // the pledge is what puts the size in the frame header. The bytes fed in must then add up to
    // exactly this number.
    ZSTD_CCtx_setPledgedSrcSize(context, static_cast<unsigned long long>(size));
    // One 1 MiB block of zeros is fed again and again, so 600 MiB takes 600 passes and never more
    // than this block of input in memory.
    const std::string zeros(size_t{1} << 20, '\0');
    std::string output(ZSTD_CStreamOutSize(), '\0');
    std::string region(reinterpret_cast<const char*>(&size), 8);
    int64_t left = size;
    // The body runs at least once, so a size of 0 would still end its frame.
    do {
        const auto take = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
        left -= static_cast<int64_t>(take);
        // The frame may be closed only with the last piece; ending it sooner would start a new
        // frame for the rest.
        const ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{zeros.data(), take, 0};
        size_t remaining = 0;
        do {
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            // One call may not finish, as the output block is limited. While continuing, it is
            // enough that the input is used up; at the end the loop goes on until zstd reports 0
            // bytes left to flush, or the frame would lack its tail.
            remaining = ZSTD_compressStream2(context, &out, &input, mode);
            region.append(output.data(), out.pos);
        } while (mode == ZSTD_e_end ? remaining != 0 : input.pos < input.size);
    } while (left > 0);
    ZSTD_freeCCtx(context);
    return region;
}

// Frames that decompress to far more than their rows need: a buffer is decompressed to no more than its node's
// length needs, and a batch whose buffers still need more than a reply may hold is refused before they are made.
TEST(RecordBatchStreamReaderTest, CompressedBuffersAreBoundedByTheirRowsAndTheBatchCap) {
    {
        SCOPED_TRACE("2 int32 values in a frame of 64 MiB of zeros");
        std::string values = ZstdZerosRegion(int64_t{64} << 20);
        // Measured before padding, because the region must cover the prefix and the frame but not
        // the zeros that align the body.
        const auto region = static_cast<int64_t>(values.size());
        while (values.size() % 8 != 0) values.push_back('\0');
        const auto outcome = ReadAll(SchemaMessage(ColumnKind::kInt32) +
                                     RecordBatchMessage(2, {{2, 0}}, {{0, 0}, {0, region}}, values, 1) + EndOfStream());
        ASSERT_TRUE(outcome.status.ok()) << outcome.status.ToString();
        ASSERT_EQ(outcome.batches.size(), 1u);
        const auto& column = static_cast<const Int32Array&>(*outcome.batches[0]->column(0));
        // Buffer 0 is the validity bitmap and buffer 1 the values. Two int32 values need 8 bytes,
        // so 8 is what is kept of the 64 MiB.
        EXPECT_EQ(column.data()->buffers[1]->size(), 8);
        EXPECT_EQ(column.Value(1), 0);
    }
    {
        SCOPED_TRACE("2 texts whose offsets point 600 MiB into a frame of as many zeros");
        // The offsets are 0, 314572800 and 629145600: valid, increasing and within int32. The text
        // they ask for is 600 MiB, and the bound is 512 MiB, so the length of the data is the only
        // ground for refusal.
        std::string offsets = ZstdRegion(Int32Bytes({0, 300 << 20, 600 << 20}));
        const auto offsets_length = static_cast<int64_t>(offsets.size());
        while (offsets.size() % 8 != 0) offsets.push_back('\0');
        // The padded length is where the data region starts; the offsets region itself keeps the
        // unpadded one.
        const auto offsets_region = static_cast<int64_t>(offsets.size());
        const std::string data = ZstdZerosRegion(int64_t{600} << 20);
        const auto outcome = ReadAll(
            SchemaMessage(ColumnKind::kUtf8) +
            RecordBatchMessage(2, {{2, 0}}, {{0, 0}, {0, offsets_length}, {offsets_region, int64_t(data.size())}},
                               offsets + data, 1) +
            EndOfStream());
        EXPECT_TRUE(outcome.batches.empty());
        EXPECT_EQ(outcome.status.message(),
                  "Decompressed buffers of the record batch are larger than the 536870912 bytes a reply held in "
                  "memory may take; it is refused.");
    }
}

// Batches of several sizes, plain or compressed, read either while every earlier batch is kept or with each
// released before the next: a batch still held keeps its values whatever the reader does with the memory of
// the batches that follow, and memory an earlier batch gave up holds the new batch's values only.
TEST(RecordBatchStreamReaderTest, EachBatchKeepsItsOwnValues) {
    // The sizes go up, then down, then to nothing (4, 8, 2 and 0 values), so a block used again is
    // at times too small and at times larger than needed. A length taken from the block instead of
    // the batch would show.
    const std::vector<std::vector<int32_t>> batches = {{1, 2, 3, 0}, {10, 20, 30, 40, 50, 60, 70, 80}, {-5, 0}, {}};
    for (const bool compressed : {false, true}) {
        std::string stream = SchemaMessage(ColumnKind::kInt32);
        for (const auto& values : batches) {
            std::string body = compressed ? ZstdRegion(Int32Bytes(values)) : Int32Bytes(values);
            const auto region = static_cast<int64_t>(body.size());
            while (body.size() % 8 != 0) body.push_back('\0');
            stream += RecordBatchMessage(static_cast<int64_t>(values.size()),
                                         {{static_cast<int64_t>(values.size()), 0}}, {{0, 0}, {0, region}}, body,
                                         compressed ? 1 : -1);
        }
        stream += EndOfStream();
        for (const bool keep_earlier : {true, false}) {
            SCOPED_TRACE(std::string(compressed ? "compressed, " : "plain, ") +
                         (keep_earlier ? "earlier batches kept" : "each batch released before the next"));
            auto reader = RecordBatchStreamReader::Open(StreamOf(stream));
            ASSERT_TRUE(reader.ok()) << reader.status().ToString();
            std::vector<std::shared_ptr<RecordBatch>> kept;
            for (const auto& values : batches) {
                // Has to happen before ReadNext: the earlier batch's memory is free for the reader
                // only once its last reference is gone.
                if (!keep_earlier) kept.clear();
                std::shared_ptr<RecordBatch> batch;
                const Status status = (*reader)->ReadNext(&batch);
                ASSERT_TRUE(status.ok()) << status.ToString();
                ASSERT_NE(batch, nullptr);
                kept.push_back(std::move(batch));
                const auto& column = static_cast<const Int32Array&>(*kept.back()->column(0));
                ASSERT_EQ(column.length(), static_cast<int64_t>(values.size()));
                for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(column.Value(static_cast<int64_t>(i)), values[i]);
            }
            // A second look once all batches are read: the check above ran right after each read
            // and could not notice a later batch writing over a held one. It is skipped when
            // batches are released, as `kept` then has only the last.
            for (size_t b = 0; keep_earlier && b < batches.size(); ++b) {
                const auto& column = static_cast<const Int32Array&>(*kept[b]->column(0));
                for (size_t i = 0; i < batches[b].size(); ++i) {
                    EXPECT_EQ(column.Value(static_cast<int64_t>(i)), batches[b][i]) << "batch " << b;
                }
            }
            // The end of the stream must be an OK status with a null batch, also right after a
            // batch of zero rows, which is not null.
            std::shared_ptr<RecordBatch> end;
            ASSERT_TRUE((*reader)->ReadNext(&end).ok());
            EXPECT_EQ(end, nullptr);
        }
    }
}

// A reader that keeps a rowset's rows holds the previous batch while it reads the next one: the decompressed
// buffers still take turns in two blocks instead of fresh ones for every batch (and the bodies, which a
// decompressed batch does not hold, in one).
TEST(RecordBatchStreamReaderTest, CompressedBatchesTakeTurnsInTwoBlocksWhileThePreviousOneIsHeld) {
    // 65536 values, or 262144 bytes once decompressed.
    const std::vector<int32_t> values(1 << 16, 7);
    std::string body = ZstdRegion(Int32Bytes(values));
    const auto region = static_cast<int64_t>(body.size());
    while (body.size() % 8 != 0) body.push_back('\0');
    const auto rows = static_cast<int64_t>(values.size());
    std::string stream = SchemaMessage(ColumnKind::kInt32);
    for (int batch = 0; batch < 5; ++batch) {
        stream += RecordBatchMessage(rows, {{rows, 0}}, {{0, 0}, {0, region}}, body, 1);
    }
    // Declared before the reader and the batches, so it is destroyed after them and is still there
    // when they give their memory back.
    testing::CountingPool pool;
    IpcReadOptions options;
    options.memory_pool = &pool;
    auto reader = RecordBatchStreamReader::Open(StreamOf(stream + EndOfStream()), options);
    ASSERT_TRUE(reader.ok()) << reader.status().ToString();
    // What Open allocated is left out of the count, which is about the batches alone.
    const int schema_allocations = pool.allocations;
    std::shared_ptr<RecordBatch> held;
    for (int batch = 0; batch < 5; ++batch) {
        std::shared_ptr<RecordBatch> next;
        ASSERT_TRUE((*reader)->ReadNext(&next).ok());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(static_cast<const Int32Array&>(*next->column(0)).Value(rows - 1), 7);
        // Drops the batch before last only now, after the next one was read, so two are alive
        // during each ReadNext. Batch 0 takes one block, batch 1 another, and batch 2 finds the
        // first free again.
        held = std::move(next);
    }
    // Two blocks for decompressed values and one for message bodies, for all five batches. A fresh
    // block of values for each batch would take five for the values alone.
    EXPECT_EQ(pool.allocations - schema_allocations, 3);
}

// Batches that grow, each released before the next is read: the reader holds one block at a time, the block
// too small for the next body given up for a larger one rather than kept beside it.
TEST(RecordBatchStreamReaderTest, BatchesReleasedInTurnHoldOneBlockAtATime) {
    std::string stream = SchemaMessage(ColumnKind::kInt32);
    int64_t largest = 0;
    // Bodies of 16384, 65536 and 262144 bytes. The order must be increasing, as `largest` simply
    // keeps the last size.
    for (const int64_t rows : {int64_t{1} << 12, int64_t{1} << 14, int64_t{1} << 16}) {
        const std::string body = Int32Bytes(std::vector<int32_t>(static_cast<size_t>(rows), 7));
        largest = static_cast<int64_t>(body.size());
        stream += RecordBatchMessage(rows, {{rows, 0}}, {{0, 0}, {0, largest}}, body);
    }
    testing::CountingPool pool;
    IpcReadOptions options;
    options.memory_pool = &pool;
    auto reader = RecordBatchStreamReader::Open(StreamOf(stream + EndOfStream()), options);
    ASSERT_TRUE(reader.ok()) << reader.status().ToString();
    for (int batch = 0; batch < 3; ++batch) {
        // Goes out of scope at the end of each pass, which is what frees the batch before the next
        // read.
        std::shared_ptr<RecordBatch> next;
        ASSERT_TRUE((*reader)->ReadNext(&next).ok());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(static_cast<const Int32Array&>(*next->column(0)).Value(next->num_rows() - 1), 7);
    }
    // One block, of the size the reader gives the largest body (an eighth more than it, for the next ones).
    EXPECT_LE(pool.peak_held_bytes, largest + largest / 8);
}

// A stream cut anywhere, or with any byte changed, ends in a status or a clean end: never a crash or a read
// outside the data (the sanitizers watch the reads).
TEST(RecordBatchStreamReaderTest, TruncatedOrCorruptedStreamsFailCleanly) {
    for (const char* name : {"all_types.arrows", "dictionary.arrows", "zstd_multi_batch.arrows", "unions.arrows"}) {
        const std::string bytes = ReadFixture(name);
        // Tries every length up to 16, then steps that grow with the position, so the start of the
        // stream is covered densely and a long fixture still takes few passes.
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 16) {
            const auto outcome = ReadAll(bytes.substr(0, cut));
            // Under 8 bytes there is not even a complete message prefix (marker and metadata
            // length), so an error is certain. A longer cut may fall between two messages and read
            // as a clean end, so nothing is asserted about it.
            if (cut < 8) {
                EXPECT_FALSE(outcome.status.ok()) << name << " cut at " << cut;
            }
        }
        // A step of 7 shifts by one against the 8-byte alignment, so the changed bytes fall on
        // every position within a word.
        for (size_t at = 0; at < bytes.size(); at += 7) {
            std::string corrupt = bytes;
            // XOR with a non-zero constant always changes the byte, whatever it was.
            corrupt[at] = static_cast<char>(corrupt[at] ^ 0x5A);
            (void)ReadAll(corrupt);
        }
    }
}

// Inputs the fuzz target once crashed on (fuzz/build.sh): each is read to its end or its first error.
TEST(RecordBatchStreamReaderTest, FuzzRegressionInputsReadCleanly) {
    // Lets the test run from any directory; when it is unset, the path is relative to the current
    // one.
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    const std::filesystem::path folder =
        std::filesystem::path(source_dir ? source_dir : ".") / "arrow/testing/fuzz_regressions";
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        (void)ReadAll(bytes);
        ++inputs;
    }
    // An empty folder would otherwise pass without having read anything.
    EXPECT_GT(inputs, 0);
}

// A sparse-union member whose field node claims far more rows than the union (here a null member of about
// 2^61 rows, found by the fuzz target) is seen through the union at the union's own length, so nobody who
// reads the union walks the member's claimed rows.
TEST(RecordBatchStreamReaderTest, ASparseUnionMemberIsSeenAtTheUnionsLength) {
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    std::ifstream file(std::filesystem::path(source_dir ? source_dir : ".") /
                           "arrow/testing/fuzz_regressions/sparse_union_member_longer_than_union.arrows",
                       std::ios::binary);
    const auto outcome = ReadAll(std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
    // Only the first batch is needed, so the stream may still end in an error later; the status is
    // printed just to explain a missing batch.
    ASSERT_FALSE(outcome.batches.empty()) << outcome.status.ToString();
    const auto& sparse = static_cast<const UnionArray&>(*outcome.batches[0]->column(1));
    ASSERT_EQ(sparse.type_id(), Type::SPARSE_UNION);
    // Confirms that the input still carries the oversized claim in the raw array data. If it did
    // not, the comparison below would hold for any member and prove nothing.
    ASSERT_GT(sparse.data()->child_data.at(1)->length, int64_t{1} << 60);
    EXPECT_EQ(sparse.field(1)->length(), sparse.length());
}

TEST(RecordBatchStreamReaderTest, CutInsideABodyNamesTheShortRead) {
    const std::string bytes = ReadFixture("multi_batch.arrows");
    // Half the file is meant to fall within a message body, so this depends on the fixture's
    // layout.
    const auto outcome = ReadAll(bytes.substr(0, bytes.size() / 2));
    EXPECT_TRUE(outcome.status.IsIOError()) << outcome.status.ToString();
    EXPECT_NE(outcome.status.message().find("Expected to be able to read"), std::string::npos);
}

}  // namespace
}  // namespace arrow::ipc
