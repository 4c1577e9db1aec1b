#include "runtime/common/uuid.h"

#include <stdio.h>

#include "runtime/common/error.h"

int zuro_uuid_init(struct zuro_uuid* uuid) {
    struct zuro_byte_buf buf = zuro_byte_buf_from_empty_array(uuid->uuid_data, sizeof(uuid->uuid_data));
    return zuro_device_random_buffer(&buf);
}

int zuro_uuid_to_str(const struct zuro_uuid* uuid, struct zuro_byte_buf* output) {
    if (output->capacity - output->len < ZURO_UUID_STR_LEN) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    const uint8_t* d = uuid->uuid_data;
    snprintf((char*)output->buffer + output->len, ZURO_UUID_STR_LEN,
             "%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
             d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
    output->len += ZURO_UUID_STR_LEN - 1;
    return ZURO_OP_SUCCESS;
}
