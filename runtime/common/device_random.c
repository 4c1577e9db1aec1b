/*
 * Fills buffers and fixed-width integers with bytes from the platform's random generator. The
 * integer functions treat their output's storage as an empty buffer, so their requests end in the
 * append loop, which needs the room to be there already.
 */
#include "runtime/common/device_random.h"

#include "compat/crypto/random.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

// Requests stay within what the platform generator accepts in one call.
#define MAX_REQUEST 0xFFFFFFFFULL

int zuro_device_random_buffer_append(struct zuro_byte_buf* output, size_t n) {
    if (output->capacity - output->len < n) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    size_t original_len = output->len;
    while (n > 0) {
        size_t piece = n > MAX_REQUEST ? (size_t)MAX_REQUEST : n;
        if (compat_crypto_random_fill(output->buffer + output->len, piece)) {
            // A failure in a later piece takes back the length of the earlier ones, so a failed
            // append leaves len as it was, although bytes past it may have changed.
            output->len = original_len;
            return zuro_raise_error(ZURO_ERROR_RANDOM_GEN_FAILED);
        }
        output->len += piece;
        n -= piece;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_device_random_buffer(struct zuro_byte_buf* output) {
    return zuro_device_random_buffer_append(output, output->capacity - output->len);
}

static int s_random_bytes(void* out, size_t size) {
    struct zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out, size);
    return zuro_device_random_buffer(&buf);
}

int zuro_device_random_u64(uint64_t* output) {
    return s_random_bytes(output, sizeof(*output));
}
int zuro_device_random_u32(uint32_t* output) {
    return s_random_bytes(output, sizeof(*output));
}
int zuro_device_random_u16(uint16_t* output) {
    return s_random_bytes(output, sizeof(*output));
}
