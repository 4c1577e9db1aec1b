#include "src/lib/catalog/reused_response_bodies.h"

#include "compat/http/kept_buffers.h"
#include "sdk/core/http/windows/win_sync_http_client.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

namespace lumara::catalog {
namespace {

using Stream = std::unique_ptr<std::iostream, Zuro::Deleter<std::iostream>>;

std::string TablesReply(int tables) {
    std::string reply = R"({"TableMetadataList":[)";
    for (int i = 0; i < tables; ++i) {
        if (i > 0) reply += ',';
        reply += R"({"Name":"t_)" + std::to_string(i) + R"(","TableType":"EXTERNAL_TABLE"})";
    }
    return reply + R"(],"NextToken":"n)" + std::to_string(tables) + R"("})";
}

// The body as the HTTP client writes it: straight into the stream buffer's free room where there is
// some, in reads of at most 1000 bytes.
void Receive(std::iostream& stream, const std::string& body) {
    std::size_t at = 0;
    bool failed = false;
    Zuro::Http::StreamBufProtectedWriter::Write(
        stream,
        [&](char* buffer, uint64_t capacity, uint64_t& read) {
            read = std::min<uint64_t>({capacity, 1000, body.size() - at});
            std::copy_n(body.data() + at, read, buffer);
            at += read;
            return true;
        },
        [](uint64_t) {}, failed);
    ASSERT_FALSE(failed);
}

// Replies of every size in turn, each into a stream over the string the one before handed back: each reads
// back exactly as it came (nothing of a longer reply before it), parses as the same text parses from a
// string, and the storage is reused once it is large enough.
TEST(ReusedResponseBodies, EachReplyReadsAndParsesAsItCameWhateverCameBefore) {
    const auto factory = ReusedResponseBodies();
    const char* previous_storage = nullptr;
    std::size_t previous_size = 0;
    for (int tables : {50, 3, 0, 50, 400, 1}) {
        const std::string body = TablesReply(tables);
        Stream stream(factory());
        ASSERT_NE(stream, nullptr);
        // A plain string buffer: the JSON reader parses it in place, the reply-size limit applies to it.
        const std::streambuf& held = *stream->rdbuf();
        ASSERT_EQ(typeid(held), typeid(std::stringbuf));
        Receive(*stream, body);
        EXPECT_EQ(stream->tellp(), static_cast<std::streamoff>(body.size()));

        const auto* buffer = static_cast<std::stringbuf*>(stream->rdbuf());
        EXPECT_EQ(buffer->view(), body) << tables << " tables";
        if (previous_storage != nullptr && body.size() <= previous_size) {
            EXPECT_EQ(buffer->view().data(), previous_storage) << tables << " tables";
        }
        const Zuro::Utils::Json::JsonValue parsed(*stream);
        ASSERT_TRUE(parsed.WasParseSuccessful()) << tables << " tables";
        EXPECT_EQ(parsed.View().WriteCompact(), Zuro::Utils::Json::JsonValue(body).View().WriteCompact());

        previous_storage = buffer->view().data();
        previous_size = std::max(previous_size, body.size());
    }
    EXPECT_GE(CatalogResponseBodies().KeptCount(), 1u);
}

TEST(ReusedResponseBodies, StreamsAliveAtOnceHaveStorageOfTheirOwn) {
    const auto factory = ReusedResponseBodies();
    Stream first(factory());
    Stream second(factory());
    Receive(*first, TablesReply(20));
    Receive(*second, TablesReply(2));
    EXPECT_EQ(static_cast<std::stringbuf*>(first->rdbuf())->view(), TablesReply(20));
    EXPECT_EQ(static_cast<std::stringbuf*>(second->rdbuf())->view(), TablesReply(2));
}

}  // namespace
}  // namespace lumara::catalog
