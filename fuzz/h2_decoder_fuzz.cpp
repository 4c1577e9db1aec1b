// Fuzz target for the HTTP/2 frame decoder with its HPACK header decoding, as a client receives frames. The
// first input byte chooses the size of the pieces the frames arrive in and whether the server preface
// (SETTINGS first) is enforced; a decoder that fails is not fed again, as the connection would close.
#include "runtime/common/allocator.h"
#include "runtime/http/h2_decoder.h"
#include "runtime/http/http.h"
#include "fuzz/input_pieces.h"

#include <cstddef>
#include <cstdint>

namespace {

const bool kLibraryStarted = [] {
    zuro_http_library_init(zuro_default_allocator());
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const size_t piece = control >> 1;  // 0: the whole input at once
    static const zuro_h2_decoder_callbacks callbacks{};  // every callback absent: the decoder's own checks only
    zuro_h2_decoder_params params{};
    params.alloc = zuro_default_allocator();
    params.vtable = &callbacks;
    params.skip_connection_preface = (control & 1) != 0;
    zuro_h2_decoder* decoder = zuro_h2_decoder_new(&params);
    if (decoder == nullptr) return 0;
    FeedInPieces(data + 1, size - 1, piece, [decoder](const uint8_t* bytes, size_t length) {
        zuro_byte_cursor cursor{length, const_cast<uint8_t*>(bytes)};
        return !zuro_h2_result_failed(zuro_h2_decode(decoder, &cursor));
    });
    zuro_h2_decoder_destroy(decoder);
    return 0;
}
