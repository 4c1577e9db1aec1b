/*
 * Runs ArrowIpcConsumer over fixture streams that are whole, cut short, broken off and resumed, or
 * corrupted, and checks the rows, the kind of the last answer, its SQLSTATE and its message. Some
 * tests feed the bytes straight in through StreamOf; those about resuming put a StreamSession over
 * a scripted service in between. Drain is the shared path: it decodes the schema, reads until
 * something other than a batch comes back, and returns the rows together with that last answer.
 */
#include "src/lib/transports/arrow_ipc/arrow_ipc_consumer.h"

#include "arrow/testing/fixtures.h"
#include "src/lib/transports/arrow_ipc/result_stream_session.h"
#include "src/lib/transports/arrow_ipc/testing/scripted_result_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumara::arrow_ipc {
namespace {

using arrow::testing::ReadFixture;
using arrow::testing::StreamOf;

// Repeats the consumer's text instead of sharing it, so a change of wording there fails these
// tests.
constexpr const char* kMarkerText =
    "stream ended at a message boundary without the Arrow IPC end-of-stream marker; the result may be incomplete";

// The stream's rows as "id:label" texts, and the failure that ended it, if any.
struct Drained {
    std::vector<std::string> rows;
    DecodeResult last;
};

// The casts below are unchecked: a stream drained here must have an int64 column first and a
// string column second. A failed schema gives no rows, and `last` tells a proper end from a
// failure.
Drained Drain(ArrowIpcConsumer& consumer) {
    Drained drained;
    drained.last = consumer.DecodeSchema();
    if (drained.last.kind != DecodeResult::kSchema) return drained;
    while (true) {
        drained.last = consumer.DecodeNextBatch();
        if (drained.last.kind != DecodeResult::kRecordBatch) return drained;
        const auto& batch = *drained.last.batch;
        const auto& ids = static_cast<const arrow::Int64Array&>(*batch.column(0));
        const auto& labels = static_cast<const arrow::StringArray&>(*batch.column(1));
        for (int64_t row = 0; row < batch.num_rows(); ++row) {
            drained.rows.push_back(std::to_string(ids.Value(row)) + ":" +
                                   (labels.IsNull(row) ? "NULL" : std::string(labels.GetView(row))));
        }
    }
}

// The byte length of the first message (the schema) of a fixture.
size_t SchemaLength(const std::string& bytes) {
    // The message starts with a 4-byte continuation marker, then the 4-byte metadata length. A
    // schema message has no body, so a length of 240 makes it 248 bytes long.
    int32_t length = 0;
    std::memcpy(&length, bytes.data() + 4, 4);
    return 8 + static_cast<size_t>(length);
}

TEST(ArrowIpcConsumerTest, EndOfStreamNeedsTheMarker) {
    const std::string bytes = ReadFixture("multi_batch.arrows");
    const std::string schema_only = bytes.substr(0, SchemaLength(bytes));
    {
        // The explicit 8 is needed because the marker contains zero bytes, at the first of which a
        // string built from the bare literal would end.
        ArrowIpcConsumer consumer(StreamOf(schema_only + std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8)));
        EXPECT_EQ(consumer.DecodeSchema().kind, DecodeResult::kSchema);
        EXPECT_EQ(consumer.DecodeNextBatch().kind, DecodeResult::kEndOfStream);
        // The end is remembered: asking again gives the end once more and not a failure.
        EXPECT_EQ(consumer.DecodeNextBatch().kind, DecodeResult::kEndOfStream);
    }
    {
        ArrowIpcConsumer consumer(StreamOf(schema_only));
        EXPECT_EQ(consumer.DecodeSchema().kind, DecodeResult::kSchema);
        const DecodeResult failure = consumer.DecodeNextBatch();
        EXPECT_EQ(failure.kind, DecodeResult::kFailure);
        EXPECT_EQ(failure.sql_state, "08S01");
        // The offset equals the number of bytes supplied, since all were read, and the index is 1
        // because this is the first call after the schema.
        EXPECT_EQ(failure.message, "Arrow IPC decode failed at byte offset " + std::to_string(schema_only.size()) +
                                       ", message index 1: " + kMarkerText);
        const DecodeResult again = consumer.DecodeNextBatch();
        EXPECT_EQ(again.message, failure.message);
        // The schema had been decoded, yet it is no longer handed out once a failure is recorded.
        EXPECT_EQ(consumer.DecodeSchema().message, failure.message);
    }
    {
        // An empty stream fails before any schema exists, so the same marker text comes with HY000
        // here and not with 08S01.
        ArrowIpcConsumer consumer(StreamOf(""));
        const DecodeResult failure = consumer.DecodeSchema();
        EXPECT_EQ(failure.sql_state, "HY000");
        EXPECT_EQ(failure.message,
                  std::string("Arrow IPC decode failed at byte offset 0, message index 0: ") + kMarkerText);
    }
}

TEST(ArrowIpcConsumerTest, StreamCutInsideABatchIsACommunicationFailure) {
    const std::string bytes = ReadFixture("multi_batch.arrows");
    // Taking off 100 bytes removes more than the 8-byte end marker, so the cut is meant to fall
    // inside a batch and not on a message boundary.
    ArrowIpcConsumer consumer(StreamOf(bytes.substr(0, bytes.size() - 100)));
    const Drained drained = Drain(consumer);
    EXPECT_EQ(drained.last.kind, DecodeResult::kFailure);
    EXPECT_EQ(drained.last.sql_state, "08S01");
    // Batches read before the cut are still delivered; the failure comes after them.
    EXPECT_FALSE(drained.rows.empty());
}

TEST(ArrowIpcConsumerTest, DecodeNextBatchBeforeTheSchemaIsRefused) {
    ArrowIpcConsumer consumer(StreamOf(ReadFixture("multi_batch.arrows")));
    const DecodeResult failure = consumer.DecodeNextBatch();
    EXPECT_EQ(failure.kind, DecodeResult::kFailure);
    // Searched for inside the message, because the consumer puts the byte offset and message index
    // in front of it.
    EXPECT_NE(failure.message.find("DecodeNextBatch called before DecodeSchema"), std::string::npos);
}

TEST(ArrowIpcConsumerTest, RecordsTheLosslessKindOfExtensionFields) {
    ArrowIpcConsumer consumer(StreamOf(ReadFixture("all_types.arrows")));
    const DecodeResult schema = consumer.DecodeSchema();
    ASSERT_EQ(schema.kind, DecodeResult::kSchema);
    const auto& uuid = *schema.schema->field(14);
    // Confirms the position first, so a fixture with other columns fails here and not in the
    // lookup below.
    ASSERT_EQ(uuid.name(), "c_uuid");
    // The map is keyed by the metadata object's address, so the key has to come from this
    // consumer's own schema.
    const auto found = consumer.ExtensionKinds().find(uuid.metadata().get());
    ASSERT_NE(found, consumer.ExtensionKinds().end());
    EXPECT_EQ(found->second, LosslessExtensionKind::kUuid);
    EXPECT_EQ(consumer.ExtensionKinds().size(), 1u);
}

// A body cut after N bytes, for many N across message boundaries, resumes with no row lost or repeated; the
// plain and the ZSTD-compressed stream alike.
TEST(ArrowIpcConsumerTest, CutStreamsResumeWithoutLosingOrRepeatingRows) {
    for (const char* fixture : {"multi_batch.arrows", "zstd_multi_batch.arrows"}) {
        const std::string bytes = ReadFixture(fixture);
        ArrowIpcConsumer whole(StreamOf(bytes));
        const std::vector<std::string> expected = Drain(whole).rows;
        ASSERT_EQ(expected.size(), 1000u);
        // The step grows with the position: cuts fall at 1, 2, 3, 5, 7, 10, 14 and so on, dense in
        // the schema message and sparser later, which bounds the number of runs.
        for (size_t cut = 1; cut < bytes.size(); cut += 1 + cut / 3) {
            stream::testing::ScriptedResultStreamService service(bytes);
            service.BreakNextAfter(static_cast<int64_t>(cut));
            // A second break is scripted for the same run, so resuming has to work more than once:
            // for a cut of 10 the two values are 10 and 6.
            service.BreakNextAfter(static_cast<int64_t>(cut / 2 + 1));
            stream::ZuroGetQueryResultStreamClient client(service);
            auto session = std::make_shared<stream::StreamSession>(
                client, "q", stream::ResumePolicy{5, 30}, [](int64_t) { return 0; }, [](int64_t) {});
            session->Open();
            ArrowIpcConsumer consumer(session);
            const Drained drained = Drain(consumer);
            // Checked before the rows, so a failed resume shows its message and not just a
            // difference between two long lists.
            ASSERT_EQ(drained.last.kind, DecodeResult::kEndOfStream)
                << fixture << " cut " << cut << ": " << drained.last.message;
            ASSERT_EQ(drained.rows, expected) << fixture << " cut " << cut;
        }
    }
}

// A failure of the stream under the reader (a cut it cannot resume, a cancel, a time-out) is reported with the
// session's SQLSTATE and in its own words, not as a decode failure.
TEST(ArrowIpcConsumerTest, ResumptionFailureCarriesTheSessionsSqlStateAndMessage) {
    struct Case {
        const char* name;
        std::optional<stream::StreamStop> stop;
        const char* state;
        const char* message_start;
    };
    const std::string bytes = ReadFixture("multi_batch.arrows");
    for (const Case& c : {
             Case{"not resumable", std::nullopt, "08S01",
                  "GetQueryResultStream resume request returned an inconsistent"},
             Case{"cancelled", stream::StreamStop{"HY008", "Operation canceled"}, "HY008", "Operation canceled"},
             Case{"timed out", stream::StreamStop{"HYT00", "Timeout expired"}, "HYT00", "Timeout expired"},
         }) {
        stream::testing::ScriptedResultStreamService service(bytes);
        // Only the case without a stop gives up accept_ranges; its failure has to come from the
        // attempt to resume.
        if (!c.stop) service.accept_ranges = "";
        service.BreakNextAfter(static_cast<int64_t>(bytes.size() / 2));
        stream::ZuroGetQueryResultStreamClient client(service);
        bool opened = false;
        auto session = std::make_shared<stream::StreamSession>(
            client, "q", stream::ResumePolicy{5, 30}, [](int64_t) { return 0; }, [](int64_t) {},
            [&]() -> std::optional<stream::StreamStop> { return opened ? c.stop : std::nullopt; });
        session->Open();
        opened = true;
        ArrowIpcConsumer consumer(session);
        const Drained drained = Drain(consumer);
        EXPECT_EQ(drained.last.sql_state, c.state) << c.name;
        // rfind from position 0 matches only at the start, so this also proves that no "Arrow IPC
        // decode failed" wording stands in front.
        EXPECT_EQ(drained.last.message.rfind(c.message_start, 0), 0u) << c.name << ": " << drained.last.message;
    }
}

TEST(ArrowIpcConsumerTest, ACorruptByteNeverCrashesTheConsumer) {
    const std::string bytes = ReadFixture("dictionary.arrows");
    for (size_t at = 0; at < bytes.size(); at += 5) {
        std::string corrupt = bytes;
        // XOR with a non-zero value guarantees that the byte differs from the original.
        corrupt[at] = static_cast<char>(corrupt[at] ^ 0xA5);
        ArrowIpcConsumer consumer(StreamOf(corrupt));
        DecodeResult result = consumer.DecodeSchema();
        // A proper end is accepted as well as a failure, since a changed byte inside a value can
        // still decode. The loop must stop at the first answer that is neither a schema nor a
        // batch, because both final answers repeat for ever.
        while (result.kind == DecodeResult::kSchema || result.kind == DecodeResult::kRecordBatch) {
            result = consumer.DecodeNextBatch();
        }
        if (result.kind == DecodeResult::kFailure) {
            EXPECT_EQ(result.message.rfind("Arrow IPC decode failed at byte offset ", 0), 0u);
        }
    }
}

}  // namespace
}  // namespace lumara::arrow_ipc
