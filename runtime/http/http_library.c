#include "runtime/http/http.h"

#include <stddef.h>
#include <stdint.h>

#include "runtime/common/assert.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/thread.h"
#include "runtime/compression/compression.h"
#include "runtime/http/hpack.h"
#include "runtime/io/io.h"

#define HTTP_ERROR_INFO(name, text) ZURO_DEFINE_ERROR_INFO(name, text, "zuro-c-http"),
static const struct zuro_error_info s_errors[] = {ZURO_HTTP_ERROR_LIST(HTTP_ERROR_INFO)};
#undef HTTP_ERROR_INFO

_Static_assert(sizeof(s_errors) / sizeof(s_errors[0]) == 50, "the HTTP error table has 50 entries");

static const struct zuro_error_info_list s_error_list = {
    .error_list = s_errors,
    .count = sizeof(s_errors) / sizeof(s_errors[0]),
};

static const struct zuro_log_subject_info s_subjects[] = {
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_GENERAL, "http", "Misc HTTP logging"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_CONNECTION, "http-connection", "HTTP client or server connection"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_ENCODER, "http-encoder", "HTTP data encoder"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_DECODER, "http-decoder", "HTTP data decoder"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_SERVER, "http-server",
                                 "HTTP server socket listening for incoming connections"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_STREAM, "http-stream", "HTTP request-response exchange"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "connection-manager", "HTTP connection manager"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_STREAM_MANAGER, "http2-stream-manager", "HTTP/2 stream manager"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_WEBSOCKET, "websocket", "Websocket"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_WEBSOCKET_SETUP, "websocket-setup", "Websocket setup"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_HTTP_PROXY_NEGOTIATION, "proxy-negotiation",
                                 "Negotiating an http connection with a proxy server"),
};

static const struct zuro_log_subject_info_list s_subject_list = {
    .subject_list = s_subjects,
    .count = sizeof(s_subjects) / sizeof(s_subjects[0]),
};

static const char* const s_methods[] = {"", "GET", "HEAD", "CONNECT"};
#define HTTP_METHOD_COUNT ((int)(sizeof(s_methods) / sizeof(s_methods[0])))

static const char* const s_header_names[ZURO_HTTP_HEADER_COUNT] = {
    "",
    ":method",
    ":scheme",
    ":authority",
    ":path",
    ":status",
    "connection",
    "content-length",
    "expect",
    "transfer-encoding",
    "cookie",
    "set-cookie",
    "host",
    "cache-control",
    "max-forwards",
    "pragma",
    "range",
    "te",
    "content-encoding",
    "content-type",
    "content-range",
    "trailer",
    "www-authenticate",
    "authorization",
    "proxy-authenticate",
    "proxy-authorization",
    "age",
    "expires",
    "date",
    "location",
    "retry-after",
    "vary",
    "warning",
    "upgrade",
    "keep-alive",
    "proxy-connection",
    "x-vlr-security-token",
    "x-vlr-strovasession-token",
};

static const char* const s_versions[ZURO_HTTP_VERSION_COUNT] = {"Unknown", "HTTP/1.0", "HTTP/1.1", "HTTP/2"};

// Start-up and shut-down run on one thread at the process's start and end; in between the tables are only read.
static bool s_library_initialized;

static struct zuro_byte_cursor s_method_cursors[HTTP_METHOD_COUNT];
static struct zuro_hash_table s_method_table;
static struct zuro_byte_cursor s_header_name_cursors[ZURO_HTTP_HEADER_COUNT];
static struct zuro_hash_table s_header_name_table_ignore_case;
static struct zuro_hash_table s_header_name_table_exact;

static void s_fill_cursors(struct zuro_byte_cursor* str_array, const char* const* texts, int count) {
    for (int i = 1; i < count; ++i) str_array[i] = zuro_byte_cursor_from_c_str(texts[i]);
}

// Maps str_array[start_index] to str_array[end_index - 1] to their indexes, held in the value pointer itself; the
// keys point into str_array.
static void s_init_str_index_map(struct zuro_hash_table* table, struct zuro_allocator* alloc,
                                 struct zuro_byte_cursor* str_array, int start_index, int end_index,
                                 bool ignore_case) {
    int err = zuro_hash_table_init(
        table, alloc, (size_t)(end_index - start_index),
        ignore_case ? zuro_hash_byte_cursor_ptr_ignore_case : zuro_hash_byte_cursor_ptr,
        ignore_case ? zuro_hash_callback_byte_cursor_eq_ignore_case : zuro_hash_callback_byte_cursor_eq, NULL, NULL);
    ZURO_FATAL_ASSERT(!err);
    for (int i = start_index; i < end_index; ++i) {
        ZURO_FATAL_ASSERT(str_array[i].ptr && "Missing enum string");
        int was_created = 0;
        err = zuro_hash_table_put(table, &str_array[i], (void*)(intptr_t)i, &was_created);
        ZURO_FATAL_ASSERT(!err && was_created);
    }
}

static int s_find_in_str_index_map(const struct zuro_hash_table* table, struct zuro_byte_cursor cursor) {
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(table, &cursor, &element);
    return element != NULL ? (int)(intptr_t)element->value : 0;
}

void zuro_http_library_init(struct zuro_allocator* alloc) {
    if (s_library_initialized) return;
    s_library_initialized = true;
    zuro_io_library_init(alloc);
    zuro_compression_library_init(alloc);
    zuro_register_error_info(&s_error_list);
    zuro_register_log_subject_info_list(&s_subject_list);
    s_fill_cursors(s_method_cursors, s_methods, HTTP_METHOD_COUNT);
    s_init_str_index_map(&s_method_table, alloc, s_method_cursors, 1, HTTP_METHOD_COUNT, false);
    s_fill_cursors(s_header_name_cursors, s_header_names, ZURO_HTTP_HEADER_COUNT);
    s_init_str_index_map(&s_header_name_table_ignore_case, alloc, s_header_name_cursors, 1, ZURO_HTTP_HEADER_COUNT,
                         true);
    s_init_str_index_map(&s_header_name_table_exact, alloc, s_header_name_cursors, 1, ZURO_HTTP_HEADER_COUNT, false);
    zuro_hpack_static_table_init(alloc);
}

void zuro_http_library_clean_up(void) {
    if (!s_library_initialized) return;
    s_library_initialized = false;
    zuro_thread_join_all_managed();
    zuro_unregister_error_info(&s_error_list);
    zuro_unregister_log_subject_info_list(&s_subject_list);
    zuro_hash_table_clean_up(&s_method_table);
    zuro_hash_table_clean_up(&s_header_name_table_ignore_case);
    zuro_hash_table_clean_up(&s_header_name_table_exact);
    zuro_hpack_static_table_clean_up();
    zuro_compression_library_clean_up();
    zuro_io_library_clean_up();
}

void zuro_http_fatal_assert_library_initialized(void) {
    if (!s_library_initialized) {
        ZURO_LOGF_FATAL(ZURO_LS_HTTP_GENERAL,
                        "zuro_http_library_init() must be called before using any functionality in zuro-c-http.");
        ZURO_FATAL_ASSERT(s_library_initialized);
    }
}

enum zuro_http_method zuro_http_str_to_method(struct zuro_byte_cursor cursor) {
    return (enum zuro_http_method)s_find_in_str_index_map(&s_method_table, cursor);
}

enum zuro_http_header_name zuro_http_str_to_header_name(struct zuro_byte_cursor cursor) {
    return (enum zuro_http_header_name)s_find_in_str_index_map(&s_header_name_table_ignore_case, cursor);
}

enum zuro_http_header_name zuro_http_lowercase_str_to_header_name(struct zuro_byte_cursor cursor) {
    return (enum zuro_http_header_name)s_find_in_str_index_map(&s_header_name_table_exact, cursor);
}

struct zuro_byte_cursor zuro_http_header_name_to_str(enum zuro_http_header_name name) {
    if ((int)name <= 0 || name >= ZURO_HTTP_HEADER_COUNT) return zuro_byte_cursor_from_c_str("");
    return zuro_byte_cursor_from_c_str(s_header_names[name]);
}

struct zuro_byte_cursor zuro_http_version_to_str(enum zuro_http_version version) {
    if ((int)version < 0 || version >= ZURO_HTTP_VERSION_COUNT) version = ZURO_HTTP_VERSION_UNKNOWN;
    return zuro_byte_cursor_from_c_str(s_versions[version]);
}

const char* zuro_http_status_text(int status_code) {
    switch (status_code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

bool zuro_http_error_code_is_retryable(int error_code) {
    switch (error_code) {
        case ZURO_ERROR_HTTP_CONNECTION_CLOSED:
        case ZURO_ERROR_HTTP_SERVER_CLOSED:
        case ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED_RETRYABLE:
            return true;
        default:
            return zuro_error_code_is_retryable_io(error_code);
    }
}

bool zuro_http_header_is_secret(enum zuro_http_header_name name) {
    return name == ZURO_HTTP_HEADER_AUTHORIZATION || name == ZURO_HTTP_HEADER_PROXY_AUTHORIZATION ||
           name == ZURO_HTTP_HEADER_X_VLR_SECURITY_TOKEN || name == ZURO_HTTP_HEADER_X_VLR_STROVASESSION_TOKEN;
}
