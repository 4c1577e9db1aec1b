// Fuzz target for the HTTP/1.1 decoder. The first input byte chooses the side and, for a client's decoder, what
// the request was (0 a GET, 1 a HEAD, 2 a CONNECT; 3 a server's decoder reading requests) and the size of the
// pieces the rest arrives in, so that every line and body may be split
// anywhere; every message of the input is decoded, and a body delimited by the close is ended by it.
#include "runtime/common/allocator.h"
#include "runtime/http/h1_decoder.h"
#include "runtime/http/http.h"
#include "fuzz/input_pieces.h"

#include <cstddef>
#include <cstdint>

namespace {

int OnHeader(const zuro_h1_decoded_header*, void*) { return ZURO_OP_SUCCESS; }
int OnBody(const zuro_byte_cursor*, bool, void*) { return ZURO_OP_SUCCESS; }
int OnRequest(zuro_http_method, const zuro_byte_cursor*, const zuro_byte_cursor*, void*) { return ZURO_OP_SUCCESS; }
int OnResponse(int, void*) { return ZURO_OP_SUCCESS; }
int OnDone(void* user_data) {
    ++*static_cast<int*>(user_data);
    return ZURO_OP_SUCCESS;
}

const bool kLibraryStarted = [] {
    zuro_http_library_init(zuro_default_allocator());
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const bool head = (control & 3) == 1;
    const bool connect = (control & 3) == 2;
    const bool server = (control & 3) == 3;
    const size_t piece = control >> 2;  // 0: the whole input at once
    int messages = 0;
    zuro_h1_decoder_params params{};
    params.alloc = zuro_default_allocator();
    params.scratch_space_initial_size = 256;
    params.is_server = server;
    params.user_data = &messages;
    params.vtable = {OnHeader, OnBody, OnRequest, OnResponse, OnDone};
    zuro_h1_decoder* decoder = zuro_h1_decoder_new(&params);
    if (decoder == nullptr) return 0;
    const auto prepare = [&] {
        zuro_h1_decoder_set_body_headers_ignored(decoder, head);
        zuro_h1_decoder_set_request_was_connect(decoder, connect);
    };
    prepare();
    bool failed = false;
    FeedInPieces(data + 1, size - 1, piece, [&](const uint8_t* bytes, size_t length) {
        zuro_byte_cursor cursor{length, const_cast<uint8_t*>(bytes)};
        while (cursor.len > 0 && !failed) {
            const int before = messages;
            const size_t left = cursor.len;
            if (zuro_h1_decode(decoder, &cursor) != ZURO_OP_SUCCESS) failed = true;
            if (messages != before) {
                if (connect) failed = true;  // what follows belongs to the tunnel
                prepare();
            } else if (cursor.len == left) {
                failed = true;  // no progress
            }
        }
        return !failed;
    });
    if (!failed && zuro_h1_decoder_is_body_until_close(decoder)) zuro_h1_decoder_end_by_connection_close(decoder);
    zuro_h1_decoder_destroy(decoder);
    return 0;
}
