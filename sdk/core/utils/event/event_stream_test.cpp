/*
 * Runs encoded messages through EventDecoderStream and a real decoder into a handler that records
 * them as text, and checks when they arrive. Buffer sizes are picked so that a message ends
 * exactly at, or straddles, the end of the put area, which is one byte shorter than the buffer.
 * The failure test follows a damaged message from the refused pump through reading it back to a
 * reset. The last tests check seeking and header values on their own.
 */
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/utils/event/event_decoder_stream.h"
#include "sdk/core/utils/event/event_stream_decoder.h"
#include "sdk/core/utils/event/event_stream_handler.h"
#include "sdk/core/utils/event/testing/event_message_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Zuro::Utils::Event;
using Zuro::Client::Testing::ScopedLogCapture;

using Testing::EncodeMessage;

// Writes each message as type:n:payload, such as "End:7:" for an empty payload. Both headers must
// be present, since at throws otherwise; EncodeMessage sets both.
class RecordingHandler : public EventStreamHandler {
public:
    void OnEvent() override {
        const auto& headers = GetMessage().GetEventHeaders();
        events.push_back(headers.at(":event-type").GetEventHeaderValueAsString() + ":" +
                         std::to_string(headers.at("n").GetNumber()) + ":" + GetMessage().GetEventPayloadAsString());
    }
    std::vector<std::string> events;
};

TEST(EventDecoderStream, HandsFullPutAreasToTheDecoderAndTheRestOnFlush) {
    RecordingHandler handler;
    EventStreamDecoder decoder(&handler);
    EventDecoderStream stream(decoder, 8096);
    // Exactly one put area: 8095 bytes.
    const std::string first = EncodeMessage("Records", -2, std::string(8095 - 16 - 29, 'x'));
    ASSERT_EQ(first.size(), 8095u);
    const std::string second = EncodeMessage("End", 7, "");

    stream.write(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_TRUE(handler.events.empty());  // still in the put area
    // One byte more overflows the full area: the first message is decoded, and this byte starts
    // the emptied area.
    stream.write(second.data(), 1);
    ASSERT_EQ(handler.events.size(), 1u);
    EXPECT_EQ(handler.events[0], "Records:-2:" + std::string(8095 - 16 - 29, 'x'));
    // The other 40 bytes of the second message fit in the area, so nothing is decoded until the
    // flush.
    stream.write(second.data() + 1, static_cast<std::streamsize>(second.size() - 1));
    EXPECT_EQ(handler.events.size(), 1u);
    stream.flush();
    ASSERT_EQ(handler.events.size(), 2u);
    EXPECT_EQ(handler.events[1], "End:7:");
    EXPECT_TRUE(stream.good());
    char c;
    EXPECT_FALSE(stream.get(c));  // nothing to read back while decoding goes well
}

TEST(EventDecoderStream, DestructionDecodesWhatIsLeft) {
    RecordingHandler handler;
    EventStreamDecoder decoder(&handler);
    {
        EventDecoderStream stream(decoder, 64);
        // The messages take 44 and 42 bytes. The put area of 63 is pumped once, with the second
        // message cut in two, and the last 23 bytes wait for the destructor.
        stream << EncodeMessage("Stats", 1, "s") << EncodeMessage("Cont", 2, "");
    }
    EXPECT_EQ(handler.events, (std::vector<std::string>{"Stats:1:s", "Cont:2:"}));
}

TEST(EventDecoderStream, AFailedDecoderRefusesWritesAndGivesTheRefusedChunkBack) {
    ScopedLogCapture log;
    RecordingHandler handler;
    EventStreamDecoder decoder(&handler);
    EventDecoderStream stream(decoder, 32);
    std::string damaged = EncodeMessage("Records", 1, "payload");
    // Bytes 0 to 7 hold the two lengths and 8 to 11 their checksum, so the 31 bytes written next
    // already contain the whole mismatch.
    damaged[9] ^= 0x55;                // prelude checksum
    stream.write(damaged.data(), 31);  // exactly one put area
    EXPECT_TRUE(stream.good());
    stream.put('!');  // the full area goes to the decoder, which fails on it
    EXPECT_FALSE(static_cast<bool>(decoder));
    EXPECT_TRUE(handler.IsFailure());
    EXPECT_NE(handler.GetInternalError(), 0);
    // 33 is the character code of '!'.
    EXPECT_TRUE(log.Contains("Failed to decode EventStream event on char with int value: 33"));
    // The rest of the put area takes bytes; once it is full every write fails.
    const std::string more(40, '?');
    // The '!' took the first of the 30 places left after the failure, so 29 of these 40 bytes fit
    // and the next one sets badbit.
    stream.write(more.data(), static_cast<std::streamsize>(more.size()));
    EXPECT_TRUE(stream.bad());
    EXPECT_TRUE(handler.events.empty());

    // Reading needs a stream in good state, so the badbit of the failed write has to go first.
    stream.clear();
    std::string refused(64, '\0');
    stream.read(refused.data(), 64);
    // Fewer bytes come back than the 64 asked for, so gcount gives the real length.
    refused.resize(static_cast<std::size_t>(stream.gcount()));
    // Only the refused chunk returns; the '!' and '?' written after it do not.
    EXPECT_EQ(refused, damaged.substr(0, 31));

    // A new body after a reset decodes again.
    decoder.Reset();
    EXPECT_TRUE(static_cast<bool>(decoder));
    EventDecoderStream retried(decoder, 32);
    retried << EncodeMessage("End", 3, "") << std::flush;
    EXPECT_EQ(handler.events, (std::vector<std::string>{"End:3:"}));
}

TEST(EventStreamBuf, SeeksFollowTheBufferLength) {
    RecordingHandler handler;
    EventStreamDecoder decoder(&handler);
    EventDecoderStream stream(decoder, 10);
    EXPECT_EQ(stream.rdbuf()->pubseekpos(11, std::ios_base::out), std::streampos(-1));
    EXPECT_EQ(stream.rdbuf()->pubseekpos(4, std::ios_base::out), std::streampos(4));
    EXPECT_EQ(stream.rdbuf()->pubseekoff(2, std::ios_base::end, std::ios_base::out), std::streampos(7));
    // The mode has to be exactly in or out; both together match neither branch.
    EXPECT_EQ(stream.rdbuf()->pubseekpos(4, std::ios_base::in | std::ios_base::out), std::streampos(-1));
}

TEST(EventHeaderValue, DecodedIntegersAreSignExtendedAndKindsAreChecked) {
    ScopedLogCapture log;
    using Type = EventHeaderValue::EventHeaderType;
    const unsigned char minusOne16[] = {0xFF, 0xFF};
    EXPECT_EQ(EventHeaderValue::FromWire(Type::INT16, minusOne16, 2).GetNumber(), -1);
    const unsigned char big[] = {0x01, 0, 0, 0, 0, 0, 0, 0};
    // The first byte is the most significant of eight, so 0x01 stands for 1 shifted left by 56.
    EXPECT_EQ(EventHeaderValue::FromWire(Type::TIMESTAMP, big, 8).GetNumber(), 1LL << 56);
    const unsigned char byte[] = {0x80};
    EXPECT_EQ(EventHeaderValue::FromWire(Type::BYTE, byte, 1).GetNumber(), -128);
    // No bytes are needed, because the type alone carries a boolean.
    EXPECT_TRUE(EventHeaderValue::FromWire(Type::BOOL_TRUE, nullptr, 0).GetEventHeaderValueAsBoolean());
    EXPECT_EQ(EventHeaderValue::FromWire(Type::STRING, nullptr, 0).GetEventHeaderValueAsString(), "");
    const auto uuid = EventHeaderValue::FromWire(Type::UUID, big, 8);
    // The length given is kept as it is, here 8 bytes.
    EXPECT_EQ(uuid.GetBytes().GetLength(), 8u);
    EXPECT_EQ(uuid.GetEventHeaderValueAsString(), "");
    // 9 is the enumeration value of UUID.
    EXPECT_TRUE(log.Contains("Event header read as a string holds value type 9"));
}

}  // namespace
