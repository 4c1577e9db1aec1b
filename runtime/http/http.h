#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

// zuro-c-http: HTTP/1.1 client connections over the runtime's channels, their messages and streams.
// Error codes occupy block 2 (2048 and up), log subjects block 2.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

#define ZURO_HTTP_ERROR_LIST(X)                                                                                      \
    X(ZURO_ERROR_HTTP_UNKNOWN, "Encountered an unknown error.")                                                      \
    X(ZURO_ERROR_HTTP_HEADER_NOT_FOUND, "The specified header was not found")                                        \
    X(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD, "Invalid header field, including a forbidden header field.")             \
    X(ZURO_ERROR_HTTP_INVALID_HEADER_NAME, "Invalid header name.")                                                   \
    X(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE, "Invalid header value.")                                                 \
    X(ZURO_ERROR_HTTP_INVALID_METHOD, "Method is invalid.")                                                          \
    X(ZURO_ERROR_HTTP_INVALID_PATH, "Path is invalid.")                                                              \
    X(ZURO_ERROR_HTTP_INVALID_STATUS_CODE, "Status code is invalid.")                                                \
    X(ZURO_ERROR_HTTP_MISSING_BODY_STREAM, "Given the provided headers (ex: Content-Length), a body is expected.")    \
    X(ZURO_ERROR_HTTP_INVALID_BODY_STREAM,                                                                           \
      "A body stream provided, but the message does not allow body (ex: response for HEAD Request and 304 "         \
      "response)")                                                                                                   \
    X(ZURO_ERROR_HTTP_CONNECTION_CLOSED, "The connection has closed or is closing.")                                 \
    X(ZURO_ERROR_HTTP_SWITCHED_PROTOCOLS, "The connection has switched protocols.")                                  \
    X(ZURO_ERROR_HTTP_UNSUPPORTED_PROTOCOL, "An unsupported protocol was encountered.")                              \
    X(ZURO_ERROR_HTTP_REACTION_REQUIRED, "A necessary function was not invoked from a user callback.")               \
    X(ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE, "This data is not yet available.")                                         \
    X(ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT,                                                              \
      "Amount of data streamed out does not match the previously declared length.")                                  \
    X(ZURO_ERROR_HTTP_CALLBACK_FAILURE, "A callback has reported failure.")                                          \
    X(ZURO_ERROR_HTTP_WEBSOCKET_UPGRADE_FAILURE, "Failed to upgrade HTTP connection to Websocket.")                  \
    X(ZURO_ERROR_HTTP_WEBSOCKET_CLOSE_FRAME_SENT, "Websocket has sent CLOSE frame, no more data will be sent.")      \
    X(ZURO_ERROR_HTTP_WEBSOCKET_IS_MIDCHANNEL_HANDLER,                                                               \
      "Operation cannot be performed because websocket has been converted to a midchannel handler.")                 \
    X(ZURO_ERROR_HTTP_CONNECTION_MANAGER_INVALID_STATE_FOR_ACQUIRE,                                                  \
      "Acquire called after the connection manager's ref count has reached zero")                                    \
    X(ZURO_ERROR_HTTP_CONNECTION_MANAGER_VENDED_CONNECTION_UNDERFLOW,                                                \
      "Release called when the connection manager's vended connection count was zero")                              \
    X(ZURO_ERROR_HTTP_SERVER_CLOSED, "The http server is closed, no more connections will be accepted")              \
    X(ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED,                                                                          \
      "Proxy-based connection establishment failed because the CONNECT call failed")                                 \
    X(ZURO_ERROR_HTTP_CONNECTION_MANAGER_SHUTTING_DOWN,                                                              \
      "Connection acquisition failed because connection manager is shutting down")                                   \
    X(ZURO_ERROR_HTTP_CHANNEL_THROUGHPUT_FAILURE,                                                                    \
      "Http connection channel shut down due to failure to meet throughput minimum")                                 \
    X(ZURO_ERROR_HTTP_PROTOCOL_ERROR, "Protocol rules violated by peer")                                             \
    X(ZURO_ERROR_HTTP_STREAM_IDS_EXHAUSTED,                                                                          \
      "Connection exhausted all possible HTTP-stream IDs. Establish a new connection for new streams.")              \
    X(ZURO_ERROR_HTTP_GOAWAY_RECEIVED,                                                                               \
      "Peer sent GOAWAY to initiate connection shutdown. Establish a new connection to retry the HTTP-streams.")     \
    X(ZURO_ERROR_HTTP_RST_STREAM_RECEIVED, "Peer sent RST_STREAM to terminate HTTP-stream.")                         \
    X(ZURO_ERROR_HTTP_RST_STREAM_SENT,                                                                               \
      "RST_STREAM has sent from local implementation and HTTP-stream has been terminated.")                          \
    X(ZURO_ERROR_HTTP_STREAM_NOT_ACTIVATED, "HTTP-stream must be activated before use.")                             \
    X(ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED, "HTTP-stream has completed, action cannot be performed.")                \
    X(ZURO_ERROR_HTTP_PROXY_STRATEGY_NTLM_CHALLENGE_TOKEN_MISSING,                                                   \
      "NTLM Proxy strategy was initiated without a challenge token")                                                 \
    X(ZURO_ERROR_HTTP_PROXY_STRATEGY_TOKEN_RETRIEVAL_FAILURE, "Failure in user code while retrieving proxy auth token") \
    X(ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED_RETRYABLE,                                                                \
      "Proxy connection attempt failed but the negotiation could be continued on a new connection")                  \
    X(ZURO_ERROR_HTTP_PROTOCOL_SWITCH_FAILURE, "Internal state failure prevent connection from switching protocols") \
    X(ZURO_ERROR_HTTP_MAX_CONCURRENT_STREAMS_EXCEEDED, "Max concurrent stream reached")                              \
    X(ZURO_ERROR_HTTP_STREAM_MANAGER_SHUTTING_DOWN,                                                                  \
      "Stream acquisition failed because stream manager is shutting down")                                           \
    X(ZURO_ERROR_HTTP_STREAM_MANAGER_CONNECTION_ACQUIRE_FAILURE,                                                     \
      "Stream acquisition failed because stream manager failed to acquire a connection")                             \
    X(ZURO_ERROR_HTTP_STREAM_MANAGER_UNEXPECTED_HTTP_VERSION,                                                        \
      "Stream acquisition failed because stream manager got an unexpected version of HTTP connection")               \
    X(ZURO_ERROR_HTTP_WEBSOCKET_PROTOCOL_ERROR, "Websocket protocol rules violated by peer")                         \
    X(ZURO_ERROR_HTTP_MANUAL_WRITE_NOT_ENABLED, "Manual write failed because manual writes are not enabled.")        \
    X(ZURO_ERROR_HTTP_MANUAL_WRITE_HAS_COMPLETED, "Manual write failed because manual writes are already completed.") \
    X(ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT,                                                                   \
      "Timed out waiting for first byte of HTTP response, after sending the full request.")                          \
    X(ZURO_ERROR_HTTP_CONNECTION_MANAGER_ACQUISITION_TIMEOUT,                                                        \
      "Connection Manager failed to acquire a connection within the defined timeout.")                               \
    X(ZURO_ERROR_HTTP_CONNECTION_MANAGER_MAX_PENDING_ACQUISITIONS_EXCEEDED, "Max pending acquisitions reached")      \
    X(ZURO_ERROR_HTTP_STREAM_CANCELLED, "In-flight HTTP-stream has been cancelled by user.")                         \
    X(ZURO_ERROR_HTTP_STREAM_MANAGER_MAX_PENDING_ACQUISITIONS_EXCEEDED,                                              \
      "Stream Manager max pending stream acquisitions reached")                                                      \
    X(ZURO_ERROR_HTTP_STREAM_MANAGER_ACQUISITION_TIMEOUT,                                                            \
      "Stream Manager failed to acquire a stream within the defined timeout.")

#define ZURO_HTTP_ERROR_ENUM_ENTRY(name, text) name,
enum zuro_http_errors {
    ZURO_HTTP_ERROR_FIRST = ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_HTTP_PACKAGE_ID) - 1,
    ZURO_HTTP_ERROR_LIST(ZURO_HTTP_ERROR_ENUM_ENTRY) ZURO_ERROR_HTTP_END_RANGE =
        ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_HTTP_PACKAGE_ID + 1) - 1
};
#undef ZURO_HTTP_ERROR_ENUM_ENTRY

enum zuro_http_log_subject {
    ZURO_LS_HTTP_GENERAL = ZURO_LOG_SUBJECT_BEGIN_RANGE(ZURO_C_HTTP_PACKAGE_ID),
    ZURO_LS_HTTP_CONNECTION,
    ZURO_LS_HTTP_ENCODER,
    ZURO_LS_HTTP_DECODER,
    ZURO_LS_HTTP_SERVER,
    ZURO_LS_HTTP_STREAM,
    ZURO_LS_HTTP_CONNECTION_MANAGER,
    ZURO_LS_HTTP_STREAM_MANAGER,
    ZURO_LS_HTTP_WEBSOCKET,
    ZURO_LS_HTTP_WEBSOCKET_SETUP,
    ZURO_LS_HTTP_PROXY_NEGOTIATION,
};

enum zuro_http_method {
    ZURO_HTTP_METHOD_UNKNOWN = 0,
    ZURO_HTTP_METHOD_GET = 1,
    ZURO_HTTP_METHOD_HEAD = 2,
    ZURO_HTTP_METHOD_CONNECT = 3,
};

enum zuro_http_header_name {
    ZURO_HTTP_HEADER_UNKNOWN = 0,
    ZURO_HTTP_HEADER_METHOD,
    ZURO_HTTP_HEADER_SCHEME,
    ZURO_HTTP_HEADER_AUTHORITY,
    ZURO_HTTP_HEADER_PATH,
    ZURO_HTTP_HEADER_STATUS,
    ZURO_HTTP_HEADER_CONNECTION,
    ZURO_HTTP_HEADER_CONTENT_LENGTH,
    ZURO_HTTP_HEADER_EXPECT,
    ZURO_HTTP_HEADER_TRANSFER_ENCODING,
    ZURO_HTTP_HEADER_COOKIE,
    ZURO_HTTP_HEADER_SET_COOKIE,
    ZURO_HTTP_HEADER_HOST,
    ZURO_HTTP_HEADER_CACHE_CONTROL,
    ZURO_HTTP_HEADER_MAX_FORWARDS,
    ZURO_HTTP_HEADER_PRAGMA,
    ZURO_HTTP_HEADER_RANGE,
    ZURO_HTTP_HEADER_TE,
    ZURO_HTTP_HEADER_CONTENT_ENCODING,
    ZURO_HTTP_HEADER_CONTENT_TYPE,
    ZURO_HTTP_HEADER_CONTENT_RANGE,
    ZURO_HTTP_HEADER_TRAILER,
    ZURO_HTTP_HEADER_WWW_AUTHENTICATE,
    ZURO_HTTP_HEADER_AUTHORIZATION,
    ZURO_HTTP_HEADER_PROXY_AUTHENTICATE,
    ZURO_HTTP_HEADER_PROXY_AUTHORIZATION,
    ZURO_HTTP_HEADER_AGE,
    ZURO_HTTP_HEADER_EXPIRES,
    ZURO_HTTP_HEADER_DATE,
    ZURO_HTTP_HEADER_LOCATION,
    ZURO_HTTP_HEADER_RETRY_AFTER,
    ZURO_HTTP_HEADER_VARY,
    ZURO_HTTP_HEADER_WARNING,
    ZURO_HTTP_HEADER_UPGRADE,
    ZURO_HTTP_HEADER_KEEP_ALIVE,
    ZURO_HTTP_HEADER_PROXY_CONNECTION,
    ZURO_HTTP_HEADER_X_VLR_SECURITY_TOKEN,
    ZURO_HTTP_HEADER_X_VLR_STROVASESSION_TOKEN,
    ZURO_HTTP_HEADER_COUNT,
};

enum zuro_http_version {
    ZURO_HTTP_VERSION_UNKNOWN = 0,
    ZURO_HTTP_VERSION_1_0 = 1,
    ZURO_HTTP_VERSION_1_1 = 2,
    ZURO_HTTP_VERSION_2 = 3,
    ZURO_HTTP_VERSION_COUNT,
};

void zuro_http_library_init(struct zuro_allocator* alloc);
void zuro_http_library_clean_up(void);
void zuro_http_fatal_assert_library_initialized(void);

enum zuro_http_method zuro_http_str_to_method(struct zuro_byte_cursor cursor);
enum zuro_http_header_name zuro_http_str_to_header_name(struct zuro_byte_cursor cursor);
enum zuro_http_header_name zuro_http_lowercase_str_to_header_name(struct zuro_byte_cursor cursor);
struct zuro_byte_cursor zuro_http_header_name_to_str(enum zuro_http_header_name name);
struct zuro_byte_cursor zuro_http_version_to_str(enum zuro_http_version version);
const char* zuro_http_status_text(int status_code);
bool zuro_http_error_code_is_retryable(int error_code);
// Headers whose values trace logs print as "***": credentials and tokens.
bool zuro_http_header_is_secret(enum zuro_http_header_name name);

#ifdef __cplusplus
}
#endif
