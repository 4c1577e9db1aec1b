#pragma once

#include <cstddef>

// Known answers for the Base64, Base64url, hex and URI codecs, computed outside this code base (see
// make_codec_cases.py); the codec and URI tests both read them.
namespace runtime_testing {

struct CodecCase {
    const char* input;
    size_t length;
    const char* base64;
    const char* base64url;
    const char* hex;
};

struct UriCase {
    const char* input;
    size_t length;
    const char* param;
    const char* path;
};

#include "runtime/common/testing/codec_cases.inc"

}  // namespace runtime_testing
