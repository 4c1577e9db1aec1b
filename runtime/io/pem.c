/*
 * Turns PEM text into a list of typed objects in two passes. The first walks the lines, finds the
 * BEGIN and END markers and collects each block's Base64 text; the second decodes that text and
 * puts the bytes in its place. The list owns the objects throughout, so a failure in either pass
 * cleans up the whole list before the error is raised.
 */
#include "runtime/io/pem.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/encoding.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/io/io.h"

// Indexed by enum zuro_pem_object_type: the order must match the enum exactly, as a match's index
// is cast to the type. For example, "CERTIFICATE" at index 2 is ZURO_PEM_TYPE_X509.
static const char* const s_labels[] = {
    "",
    "X509 CERTIFICATE",
    "CERTIFICATE",
    "TRUSTED CERTIFICATE",
    "NEW CERTIFICATE REQUEST",
    "CERTIFICATE REQUEST",
    "X509 CRL",
    "ANY PRIVATE KEY",
    "PUBLIC KEY",
    "RSA PRIVATE KEY",
    "RSA PUBLIC KEY",
    "DSA PRIVATE KEY",
    "DSA PUBLIC KEY",
    "PKCS7",
    "PKCS #7 SIGNED DATA",
    "ENCRYPTED PRIVATE KEY",
    "PRIVATE KEY",
    "DH PARAMETERS",
    "X9.42 DH PARAMETERS",
    "SSL SESSION PARAMETERS",
    "DSA PARAMETERS",
    "ECDSA PUBLIC KEY",
    "EC PARAMETERS",
    "EC PRIVATE KEY",
    "PARAMETERS",
    "CMS",
    "SM2 PARAMETERS",
};

static enum zuro_pem_object_type s_type_of(struct zuro_byte_cursor label) {
    // Index 0 belongs to the unknown type and is not compared. A label that matches nothing is not
    // an error; the object keeps its text in type_string.
    for (size_t i = 1; i < sizeof(s_labels) / sizeof(s_labels[0]); ++i) {
        if (zuro_byte_cursor_eq_c_str(&label, s_labels[i])) return (enum zuro_pem_object_type)i;
    }
    return ZURO_PEM_TYPE_UNKNOWN;
}

static bool s_is_space(uint8_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// Data is wiped before it is freed, since it may be a private key. The objects lie in the list by
// value, so their buffers and strings go first, then the list.
void zuro_pem_objects_clean_up(struct zuro_array_list* pem_objects) {
    for (size_t i = 0; i < zuro_array_list_length(pem_objects); ++i) {
        struct zuro_pem_object* object = NULL;
        zuro_array_list_get_at_ptr(pem_objects, (void**)&object, i);
        zuro_byte_buf_clean_up_secure(&object->data);
        zuro_string_destroy(object->type_string);
    }
    zuro_array_list_clean_up(pem_objects);
}

static int s_malformed(struct zuro_array_list* pem_objects, const char* message) {
    ZURO_LOGF_ERROR(ZURO_LS_IO_PEM, "%s", message);
    zuro_pem_objects_clean_up(pem_objects);
    // Raised after the clean-up, so this is the last error the caller finds.
    return zuro_raise_error(ZURO_ERROR_PEM_MALFORMED);
}

// Blocks to objects whose data is still the Base64 body (lines joined).
static int s_parse(struct zuro_allocator* allocator, struct zuro_byte_cursor text, struct zuro_array_list* objects) {
    struct zuro_byte_cursor begin = zuro_byte_cursor_from_c_str("-----BEGIN");
    struct zuro_byte_cursor end = zuro_byte_cursor_from_c_str("-----END");
    struct zuro_byte_cursor line;
    memset(&line, 0, sizeof(line));
    bool in_block = false;
    struct zuro_pem_object current;
    memset(&current, 0, sizeof(current));
    while (zuro_byte_cursor_next_split(&text, '\n', &line)) {
        // Trimming also removes the carriage return of CRLF line ends, which would otherwise hide
        // the closing dashes.
        struct zuro_byte_cursor trimmed = zuro_byte_cursor_trim_pred(&line, s_is_space);
        if (!in_block) {
            // Text before, between and after blocks is skipped.
            if (!zuro_byte_cursor_starts_with(&trimmed, &begin)) continue;
            // The marker takes 10 bytes, the separator 1 and the closing dashes 5. A line under 16
            // bytes is refused, which also keeps the label length below from wrapping.
            if (trimmed.len < begin.len + 1 + 5 ||
                memcmp(trimmed.ptr + trimmed.len - 5, "-----", 5) != 0) {
                zuro_byte_buf_clean_up(&current.data);
                return s_malformed(objects, "Invalid PEM buffer: invalid end token");
            }
            // "-----BEGIN CERTIFICATE-----" has 27 bytes, so the label starts at offset 11 and is
            // 27 - 10 - 1 - 5 = 11 long.
            struct zuro_byte_cursor label =
                zuro_byte_cursor_from_array(trimmed.ptr + begin.len + 1, trimmed.len - begin.len - 1 - 5);
            current.type = s_type_of(label);
            current.type_string = zuro_string_new_from_cursor(allocator, &label);
            zuro_byte_buf_init(&current.data, allocator, 1024);
            in_block = true;
            continue;
        }
        if (zuro_byte_cursor_starts_with(&trimmed, &end)) {
            // The push copies the struct, and with it the ownership of the buffer and the string.
            if (zuro_array_list_push_back(objects, &current)) {
                zuro_byte_buf_clean_up(&current.data);
                zuro_string_destroy(current.type_string);
                return s_malformed(objects, "Invalid PEM buffer.");
            }
            // Forgets the pointers the list now owns; otherwise a later failure would free them
            // twice.
            memset(&current, 0, sizeof(current));
            in_block = false;
            continue;
        }
        // Line breaks are already gone, so the body becomes one unbroken Base64 run. 1024 is only
        // the starting capacity.
        zuro_byte_buf_append_dynamic(&current.data, &trimmed);
    }
    // Text that ends inside a block, or has no block at all, is malformed.
    if (in_block || zuro_array_list_length(objects) == 0) {
        zuro_byte_buf_clean_up(&current.data);
        zuro_string_destroy(current.type_string);
        return s_malformed(objects, "Invalid PEM buffer.");
    }
    return ZURO_OP_SUCCESS;
}

int zuro_pem_objects_init_from_file_contents(struct zuro_array_list* pem_objects, struct zuro_allocator* allocator,
                                             struct zuro_byte_cursor pem_cursor) {
    if (zuro_array_list_init_dynamic(pem_objects, allocator, 1, sizeof(struct zuro_pem_object))) return ZURO_OP_ERR;
    // The parser has already cleaned up the list and raised the error.
    if (s_parse(allocator, pem_cursor, pem_objects)) return ZURO_OP_ERR;
    for (size_t i = 0; i < zuro_array_list_length(pem_objects); ++i) {
        struct zuro_pem_object* object = NULL;
        zuro_array_list_get_at_ptr(pem_objects, (void**)&object, i);
        struct zuro_byte_cursor encoded = zuro_byte_cursor_from_buf(&object->data);
        size_t decoded_length = 0;
        if (zuro_base64_compute_decoded_len(&encoded, &decoded_length)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_PEM, "Failed to get length for decoded base64 pem object.");
            // Saved before the clean-up and raised again after it, so the caller gets the Base64
            // error.
            int error = zuro_last_error();
            zuro_pem_objects_clean_up(pem_objects);
            return zuro_raise_error(error);
        }
        struct zuro_byte_buf decoded;
        zuro_byte_buf_init(&decoded, allocator, decoded_length);
        if (zuro_base64_decode(&encoded, &decoded)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_PEM, "Failed to base 64 decode pem object.");
            int error = zuro_last_error();
            // The list does not own this buffer yet, and a failed decode may have left part of a
            // key in it.
            zuro_byte_buf_clean_up_secure(&decoded);
            zuro_pem_objects_clean_up(pem_objects);
            return zuro_raise_error(error);
        }
        // The Base64 text reveals as much as the decoded bytes, so it is wiped too before the
        // object takes over the new buffer.
        zuro_byte_buf_clean_up_secure(&object->data);
        object->data = decoded;
    }
    return ZURO_OP_SUCCESS;
}
