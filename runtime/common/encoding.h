#pragma once

#include <stddef.h>

#include "runtime/common/byte_buf.h"

// Text codecs: base64 with padding, URL-safe base64 without padding, lower-case hexadecimal. The base64
// codecs write within the buffer's capacity (ZURO_ERROR_SHORT_BUFFER rather than growing); the hexadecimal
// append grows the buffer.

#ifdef __cplusplus
extern "C" {
#endif

int zuro_base64_compute_encoded_len(size_t to_encode_len, size_t* encoded_len);
int zuro_base64_compute_decoded_len(const struct zuro_byte_cursor* to_decode, size_t* decoded_len);
int zuro_base64_encode(const struct zuro_byte_cursor* to_encode, struct zuro_byte_buf* output);
int zuro_base64_url_compute_encoded_len(size_t to_encode_len, size_t* encoded_len);
int zuro_base64_url_encode(const struct zuro_byte_cursor* to_encode, struct zuro_byte_buf* output);
// Decodes into the buffer from its start (earlier contents are replaced); len becomes the decoded length.
// Both alphabets are accepted.
int zuro_base64_decode(const struct zuro_byte_cursor* to_decode, struct zuro_byte_buf* output);

int zuro_hex_encode_append_dynamic(const struct zuro_byte_cursor* to_encode, struct zuro_byte_buf* output);

// The vector paths taken when zuro_common_avx2_enabled() holds. Encoding writes exactly the scalar text;
// decoding accepts only texts whose length is a multiple of 4 and rejects non-canonical endings. The
// decoder returns false on failure.
void zuro_common_private_base64_encode_sse41(const unsigned char* input, unsigned char* output, size_t inlen);
bool zuro_common_private_base64_decode_sse41(const unsigned char* in, unsigned char* out, size_t* len);

#ifdef __cplusplus
}
#endif
