/*
 * Builds event streams byte by byte, feeds them to the decoder in pieces of chosen size and
 * compares the callbacks, written down as text, with an expected log. The message builder computes
 * matching lengths and checksums, so a test can damage just the spot it is about. A small wrapper
 * ties a real decoder to a recorder through user_data. One test covers valid streams under several
 * cuts; the other covers damaged messages, the refusal that follows and recovery by reset.
 */
#include "runtime/checksums/crc.h"
#include "runtime/event_stream/event_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutBe32(Bytes& out, uint32_t value) {
    // shift is signed so that it can drop to -8 and end the loop. The value 18 goes out as 0, 0,
    // 0, 18.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// One header as it goes on the wire: name, type, value bytes (with their 2-byte length for types 6 and 7).
Bytes Header(const std::string& name, uint8_t type, const Bytes& value) {
    // Braces make a vector holding this one byte; parentheses would make one of that many zero
    // bytes. A name has to stay within 255 bytes for its length to fit.
    Bytes out{static_cast<uint8_t>(name.size())};
    for (const char c : name) out.push_back(static_cast<uint8_t>(c));
    out.push_back(type);
    if (type == 6 || type == 7) {
        out.push_back(static_cast<uint8_t>(value.size() >> 8));
        out.push_back(static_cast<uint8_t>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Message(const Bytes& headers, const std::string& payload) {
    Bytes out;
    // 16 is the prelude's 12 bytes plus the trailer's 4. No headers and the payload "ok" give
    // total length 18 and headers length 0.
    PutBe32(out, static_cast<uint32_t>(16 + headers.size() + payload.size()));
    PutBe32(out, static_cast<uint32_t>(headers.size()));
    // The checksum argument is computed before PutBe32 appends, so it covers just the 8 bytes
    // written so far; in the same way the last one covers everything ahead of the trailer.
    PutBe32(out, zuro_checksums_crc32_ex(out.data(), 8, 0));
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), payload.begin(), payload.end());
    PutBe32(out, zuro_checksums_crc32_ex(out.data(), out.size(), 0));
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Writes every callback as one line of text, so a run can be compared as a whole.
struct Recorder {
    std::string log;
    std::string payload;
    int lastError = 0;

    static Recorder& Of(void* userData) { return *static_cast<Recorder*>(userData); }
    static void OnPrelude(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude* prelude,
                          void* userData) {
        Of(userData).log +=
            "prelude " + std::to_string(prelude->total_len) + "/" + std::to_string(prelude->headers_len) + "\n";
    }
    static void OnHeader(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude*,
                         const zuro_event_stream_header* header, void* userData) {
        Of(userData).log += "header " + std::string(reinterpret_cast<char*>(header->name.ptr), header->name.len) +
                            " type " + std::to_string(header->type) + " len " + std::to_string(header->value.len) +
                            "\n";
    }
    // Segments arrive as the input was cut; they are joined so that runs fed in different pieces compare.
    static void OnPayload(zuro_event_stream_streaming_decoder*, zuro_byte_cursor segment, bool final, void* userData) {
        Recorder& recorder = Of(userData);
        recorder.payload.append(reinterpret_cast<char*>(segment.ptr), segment.len);
        // Only the final segment writes a line, so an empty payload still logs one.
        if (!final) return;
        recorder.log += "payload " + recorder.payload + "\n";
        recorder.payload.clear();
    }
    static void OnComplete(zuro_event_stream_streaming_decoder*, uint32_t, void* userData) {
        Of(userData).log += "complete\n";
    }
    static void OnError(zuro_event_stream_streaming_decoder*, const zuro_event_stream_message_prelude*, int code,
                        const char* message, void* userData) {
        Of(userData).lastError = code;
        Of(userData).log += std::string("error ") + message + "\n";
    }
};

// Keeps a decoder and its recorder together. user_data holds the address of the recorder member,
// so an object has to stay where it was built; a copy's callbacks would go on writing to the first
// one's recorder.
class Decoder {
public:
    Decoder() {
        zuro_event_stream_streaming_decoder_options options{};
        options.on_prelude = Recorder::OnPrelude;
        options.on_header = Recorder::OnHeader;
        options.on_payload_segment = Recorder::OnPayload;
        options.on_complete = Recorder::OnComplete;
        options.on_error = Recorder::OnError;
        options.user_data = &recorder;
        zuro_event_stream_streaming_decoder_init(&decoder, nullptr, &options);
    }
    ~Decoder() { zuro_event_stream_streaming_decoder_clean_up(&decoder); }

    // pieceSize must be above 0, or the loop would not advance. Stopping at the first error
    // returns the failure itself and not the refusal that a further piece would get.
    int Pump(const Bytes& bytes, std::size_t pieceSize) {
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
            const std::size_t length = std::min(pieceSize, bytes.size() - at);
            const zuro_byte_buf piece = zuro_byte_buf_from_array(bytes.data() + at, length);
            const int result = zuro_event_stream_streaming_decoder_pump(&decoder, &piece);
            if (result != 0) return result;
        }
        return 0;
    }

    zuro_event_stream_streaming_decoder decoder;
    Recorder recorder;
};

// One header of each type from 0 to 9, 99 bytes in all. Bytes(8, 1) means eight bytes of value 1.
const Bytes kAllHeaderTypes = Concat({
    Header("t", 0, {}),
    Header("f", 1, {}),
    Header("b", 2, {0x7F}),
    Header("s", 3, {0, 1}),
    Header("i", 4, {0, 0, 0, 1}),
    Header("l", 5, Bytes(8, 1)),
    Header("bytes", 6, {1, 2, 3}),
    Header(":event-type", 7, {'R', 'e', 'c', 'o', 'r', 'd', 's'}),
    Header("ts", 8, Bytes(8, 2)),
    Header("id", 9, Bytes(16, 3)),
});

TEST(EventStreamDecoder, DecodesMessagesWhateverTheyAreCutInto) {
    // The second, empty message shows that the decoder starts over without a reset and still
    // reports a final payload segment.
    const Bytes stream = Concat({Message(kAllHeaderTypes, "a,b\n1,2\n"), Message({}, "")});
    const std::string expected =
        "prelude " + std::to_string(16 + kAllHeaderTypes.size() + 8) + "/" + std::to_string(kAllHeaderTypes.size()) +
        "\n"
        "header t type 0 len 0\nheader f type 1 len 0\nheader b type 2 len 1\nheader s type 3 len 2\n"
        "header i type 4 len 4\nheader l type 5 len 8\nheader bytes type 6 len 3\n"
        "header :event-type type 7 len 7\nheader ts type 8 len 8\nheader id type 9 len 16\n"
        "payload a,b\n1,2\n\ncomplete\n"
        "prelude 16/0\npayload \ncomplete\n";
    // The whole stream in one call crosses a message boundary, 1 splits each multi-byte field, 5
    // cuts the first prelude into 5, 5 and 2, and 13 ends one byte into the header block.
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{5}, std::size_t{13}}) {
        Decoder decoder;
        ASSERT_EQ(decoder.Pump(stream, piece), 0) << piece;
        EXPECT_EQ(decoder.recorder.log, expected) << "pieces of " << piece;
    }
}

TEST(EventStreamDecoder, ReportsDamageOnceAndRefusesMoreUntilReset) {
    const Bytes good = Message({}, "ok");
    struct Case {
        const char* name;
        Bytes bytes;
        int error;
    };
    Bytes badPrelude = good;
    // Offsets 8 to 11 hold the prelude's CRC.
    badPrelude[9] ^= 0xFF;
    Bytes badMessage = good;
    // Byte 13 is the 'k' of the payload, so prelude and payload are still reported and the trailer
    // finds the damage.
    badMessage[13] ^= 0xFF;
    Bytes tooLarge;
    PutBe32(tooLarge, ZURO_EVENT_STREAM_MAX_MESSAGE_SIZE + 1);
    PutBe32(tooLarge, 0);
    // The CRC is right, so decoding gets past the checksum to the size limit.
    PutBe32(tooLarge, zuro_checksums_crc32_ex(tooLarge.data(), 8, 0));
    Bytes headersBeyondMessage;
    PutBe32(headersBeyondMessage, 20);
    PutBe32(headersBeyondMessage, 5);
    PutBe32(headersBeyondMessage, zuro_checksums_crc32_ex(headersBeyondMessage.data(), 8, 0));
    // The header cases have correct lengths and checksums around a bad block: {3, 'a'} announces a
    // 3-byte name with 1 byte left, and the string announces 9 bytes with 1 left.
    const Case cases[] = {
        {"prelude checksum", badPrelude, ZURO_ERROR_EVENT_STREAM_PRELUDE_CHECKSUM_FAILURE},
        {"message checksum", badMessage, ZURO_ERROR_EVENT_STREAM_MESSAGE_CHECKSUM_FAILURE},
        {"unknown header type", Message(Header("x", 10, {}), ""), ZURO_ERROR_EVENT_STREAM_MESSAGE_UNKNOWN_HEADER_TYPE},
        {"header cut short", Message(Bytes{3, 'a'}, ""), ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN},
        {"string beyond block", Message(Bytes{1, 'a', 7, 0, 9, 'x'}, ""),
         ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN},
        {"too large", tooLarge, ZURO_ERROR_EVENT_STREAM_MESSAGE_FIELD_SIZE_EXCEEDED},
        {"headers beyond message", headersBeyondMessage, ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN},
    };
    for (const auto& c : cases) {
        Decoder decoder;
        EXPECT_EQ(decoder.Pump(c.bytes, 3), c.error) << c.name;
        EXPECT_EQ(decoder.recorder.lastError, c.error) << c.name;
        EXPECT_EQ(decoder.recorder.log.find("complete"), std::string::npos) << c.name;
        // The message is good, but the failed decoder refuses it at the first byte.
        EXPECT_EQ(decoder.Pump(good, good.size()), ZURO_ERROR_EVENT_STREAM_DECODER_FAILED) << c.name;
        zuro_event_stream_streaming_decoder_reset(&decoder.decoder);
        decoder.recorder.log.clear();
        EXPECT_EQ(decoder.Pump(good, good.size()), 0) << c.name;
        EXPECT_EQ(decoder.recorder.log, "prelude 18/0\npayload ok\ncomplete\n") << c.name;
    }
}

}  // namespace
