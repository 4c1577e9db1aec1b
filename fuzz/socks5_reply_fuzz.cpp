// Fuzz target for the SOCKS5 client negotiation (RFC 1928, with RFC 1929's user name and password): the
// input is what the proxy answers, handed to the negotiation in pieces, as the proxy handler hands it the
// bytes it reads. The first input byte chooses the piece size (its low four bits; 0: all at once) and whether
// the client offers a user name and password. A failed step must say why.
#include "fuzz/input_pieces.h"
#include "fuzz/require.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/io/io.h"
#include "runtime/io/l4_proxy.h"
#include "runtime/io/socks5.h"

#include <cstddef>
#include <cstdint>

namespace {

const bool kLibraryStarted = [] {
    zuro_io_library_init(zuro_default_allocator());
    return true;
}();

// Room for the longest request the client sends: a CONNECT naming a host of 255 bytes.
constexpr size_t kRequestRoom = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const bool withPassword = (control & 0x10) != 0;
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_l4_proxy_options* options = zuro_socks5_proxy_options_new(
        allocator, zuro_byte_cursor_from_c_str("127.0.0.1"), 1080, 0,
        zuro_byte_cursor_from_c_str(withPassword ? "user" : ""), zuro_byte_cursor_from_c_str(withPassword ? "pw" : ""));
    Require(options != nullptr);
    const zuro_l4_proxy_handler_factory_args args{zuro_byte_cursor_from_c_str("lumara.us-east-1.zuroapis.com"), 443,
                                                  nullptr, nullptr};
    zuro_l4_proxy_handler* handler = options->new_handler(options, &args);
    Require(handler != nullptr);

    zuro_byte_buf output;
    zuro_byte_buf_init(&output, allocator, kRequestRoom);
    zuro_l4_proxy_step greeting{nullptr, ZURO_L4_PROXY_NEGOTIATING, &output, 0};
    Require(handler->protocol->process(handler, &greeting) == 0 && output.len > 0);

    zuro_l4_proxy_negotiation_state state = ZURO_L4_PROXY_NEGOTIATING;
    FeedInPieces(data + 1, size - 1, control & 0x0f, [&](const uint8_t* piece, size_t length) {
        zuro_byte_cursor input = zuro_byte_cursor_from_array(piece, length);
        output.len = 0;
        zuro_l4_proxy_step step{&input, state, &output, 0};
        const int result = handler->protocol->process(handler, &step);
        state = step.state;
        Require((result == 0) == (state != ZURO_L4_PROXY_FAILED));
        if (state == ZURO_L4_PROXY_FAILED) Require(step.error_code != 0);
        // Bytes left after a reply the proxy sent before the client's next request end the negotiation, as
        // the proxy handler ends it.
        return state == ZURO_L4_PROXY_NEGOTIATING && input.len == 0;
    });

    zuro_byte_buf_clean_up(&output);
    handler->channel_handler.vtable->destroy(&handler->channel_handler);
    zuro_l4_proxy_options_release(options);
    return 0;
}
