// The system certificate-store path: three backslash-separated parts, each checked in turn so that a
// faulty path is refused with the part that is wrong. The thumbprint is checked before any store would be
// opened; there being no stores here, a well-formed path ends at the store.

#include "runtime/io/system_cert_path.h"

#include <string.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/io/io.h"

#define PATH_PARTS 3
// Two hexadecimal digits for each byte: 2 * 20 = 40 characters.
#define THUMBPRINT_HEX_LENGTH (2 * ZURO_SYSTEM_CERT_THUMBPRINT_SIZE)

// Names accepted as the first part of a path. No value may be 0, because the parser takes a
// location of 0 to mean that no name matched.
static const struct {
    const char* name;
    uint32_t value;
} s_store_locations[] = {
    {"CurrentUser", 0x10000},
    {"LocalMachine", 0x20000},
    {"CurrentService", 0x40000},
    {"Services", 0x50000},
    {"Users", 0x60000},
    {"CurrentUserGroupPolicy", 0x70000},
    {"LocalMachineGroupPolicy", 0x80000},
    {"LocalMachineEnterprise", 0x90000},
};

static int s_invalid_path(void) {
    return zuro_raise_error(ZURO_ERROR_FILE_INVALID_PATH);
}

// Gives 0 to 15 for a digit in either case and -1 for other bytes, so callers test the sign before
// combining two digits.
static int s_hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits first, then checks location, store name and thumbprint in that order, so the first faulty
// part is the one reported. The result is meaningful only on success.
int zuro_system_cert_path_parse(const char* path, struct zuro_system_cert_path* parsed) {
    memset(parsed, 0, sizeof(*parsed));
    struct zuro_byte_cursor whole = zuro_byte_cursor_from_c_str(path);
    struct zuro_byte_cursor parts[PATH_PARTS];
    struct zuro_byte_cursor part;
    memset(&part, 0, sizeof(part));
    size_t count = 0;
    while (zuro_byte_cursor_next_split(&whole, '\\', &part)) {
        // Tested before the store below, so a fourth part is refused instead of being written past
        // the end of parts.
        if (count == PATH_PARTS) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: invalid certificate path '%s'. Too many '\\' separators found.",
                            path);
            return s_invalid_path();
        }
        parts[count++] = part;
    }
    // "CurrentUser\My" yields two parts and stops here, which also means that parts[0] to parts[2]
    // are set from here on.
    if (count < PATH_PARTS) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: invalid certificate path '%s'. Expected additional '\\' separator.",
                        path);
        return s_invalid_path();
    }

    const struct zuro_byte_cursor location = parts[0];
    for (size_t i = 0; i < sizeof(s_store_locations) / sizeof(s_store_locations[0]); ++i) {
        if (zuro_byte_cursor_eq_c_str_ignore_case(&location, s_store_locations[i].name)) {
            parsed->location = s_store_locations[i].value;
            break;
        }
    }
    if (parsed->location == 0) {
        // A part points into the path and has no terminator of its own, hence the printing with an
        // explicit length.
        ZURO_LOGF_ERROR(ZURO_LS_IO_PKI,
                        "static: invalid certificate path '%s'. System store location '%.*s' not recognized. Expected "
                        "something like 'CurrentUser'.",
                        path, (int)location.len, (const char*)location.ptr);
        return s_invalid_path();
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_PKI, "static: determined registry value for lookup as %d.", (int)parsed->location);

    const struct zuro_byte_cursor store_name = parts[1];
    // Using >= keeps one byte for the terminator: 127 characters fit in the 128-byte field and 128
    // are refused. The terminator itself is a zero left by the memset at the top, as the memcpy
    // copies none.
    if (store_name.len >= sizeof(parsed->store_name)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: invalid certificate path '%s'. Store name is too long.", path);
        return s_invalid_path();
    }
    memcpy(parsed->store_name, store_name.ptr, store_name.len);

    const struct zuro_byte_cursor thumbprint = parts[2];
    // The exact length must be settled before the loop, which reads up to index 2 * 19 + 1 = 39
    // without a further bounds check.
    if (thumbprint.len != THUMBPRINT_HEX_LENGTH) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_PKI,
                        "static: invalid certificate path '%s'. '%.*s' should have been 40 bytes of hex encoded data",
                        path, (int)thumbprint.len, (const char*)thumbprint.ptr);
        return s_invalid_path();
    }
    for (size_t i = 0; i < ZURO_SYSTEM_CERT_THUMBPRINT_SIZE; ++i) {
        int high = s_hex_digit(thumbprint.ptr[2 * i]);
        int low = s_hex_digit(thumbprint.ptr[2 * i + 1]);
        if (high < 0 || low < 0) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_PKI,
                            "static: invalid certificate path '%s'. '%.*s' should have been a hex encoded string", path,
                            (int)thumbprint.len, (const char*)thumbprint.ptr);
            memset(parsed, 0, sizeof(*parsed));
            return s_invalid_path();
        }
        // The first digit of a pair is the high half: 'e' and 'f' give 14 << 4 | 15 = 0xef.
        parsed->thumbprint[i] = (uint8_t)(high << 4 | low);
    }
    return ZURO_OP_SUCCESS;
}

// Parses the path first, so a malformed one gets its specific message. A well-formed one then
// fails with the same error code, and only the log tells the two apart.
int zuro_load_cert_from_system_cert_store(const char* path) {
    ZURO_LOGF_INFO(ZURO_LS_IO_PKI, "static: loading certificate at windows cert manager path '%s'.", path);
    struct zuro_system_cert_path parsed;
    if (zuro_system_cert_path_parse(path, &parsed)) return ZURO_OP_ERR;
    ZURO_LOGF_ERROR(ZURO_LS_IO_PKI, "static: invalid certificate path '%s'. Failed to load cert store with error code %d",
                    path, ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
    ZURO_LOGF_ERROR(ZURO_LS_IO_PKI,
                    "static: this platform has no system certificate stores: give the certificate and its private key "
                    "as PEM instead.");
    return s_invalid_path();
}
