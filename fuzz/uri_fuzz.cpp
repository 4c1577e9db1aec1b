// Fuzz target for the readers of URLs: the runtime's URI parser (with its query parameters), the SDK's URI and
// the one reading of an endpoint's authority that the SDK, the driver's endpoint checks and the transport
// share. That reading is checked against libcurl's, which is what connects: where an http or https URL's
// authority reads as a host and port, libcurl must take the URL for that host and port, or refuse it.
#include "fuzz/curl_authority.h"
#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/common.h"
#include "runtime/common/uri.h"
#include "sdk/core/http/endpoint_authority.h"
#include "sdk/core/http/uri.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

const bool kLibraryStarted = [] {
    zuro_common_library_init(zuro_default_allocator());
    return true;
}();

void ReadByRuntime(const uint8_t* data, size_t size) {
    const zuro_byte_cursor text = zuro_byte_cursor_from_array(data, size);
    zuro_uri uri{};
    if (zuro_uri_init_parse(&uri, zuro_default_allocator(), &text) != 0) return;
    zuro_array_list params;
    zuro_array_list_init_dynamic(&params, zuro_default_allocator(), 4, sizeof(zuro_uri_param));
    (void)zuro_uri_query_string_params(&uri, &params);
    zuro_array_list_clean_up(&params);
    zuro_byte_buf decoded;
    zuro_byte_buf_init(&decoded, zuro_default_allocator(), 16);
    (void)zuro_byte_buf_append_decoding_uri(&decoded, zuro_uri_path(&uri));
    zuro_byte_buf_clean_up(&decoded);
    zuro_uri_clean_up(&uri);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadByRuntime(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Zuro::Http::URI uri(text);
    (void)uri.GetURIString();
    (void)uri.GetQueryStringParameters();
    CheckEndpointAgainstCurl(text);
    return 0;
}
