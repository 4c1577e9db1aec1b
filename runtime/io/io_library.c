#include "runtime/io/io.h"

#include "runtime/common/assert.h"
#include "runtime/common/common.h"
#include "runtime/common/thread.h"
#include "runtime/io/tls.h"

#define IO_LIB "zuro-c-io"
#define IO_ERR(code, text) ZURO_DEFINE_ERROR_INFO(code, text, IO_LIB),
#define IO_PKCS11_ERR(value)                                                                              \
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_PKCS11_CKR_##value,                                                 \
                           "A PKCS#11 (Cryptoki) library function failed with return value CKR_" #value, \
                           IO_LIB),

static const struct zuro_error_info s_errors[] = {
    IO_ERR(ZURO_IO_CHANNEL_ERROR_ERROR_CANT_ACCEPT_INPUT, "Channel cannot accept input")
    IO_ERR(ZURO_IO_CHANNEL_UNKNOWN_MESSAGE_TYPE, "Channel unknown message type")
    IO_ERR(ZURO_IO_CHANNEL_READ_WOULD_EXCEED_WINDOW,
           "A channel handler attempted to propagate a read larger than the upstream window")
    IO_ERR(ZURO_IO_EVENT_LOOP_ALREADY_ASSIGNED, "An attempt was made to assign an io handle to an event loop, but the handle was already assigned.")
    IO_ERR(ZURO_IO_EVENT_LOOP_SHUTDOWN, "Event loop has shutdown and a resource was still using it, the resource has been removed from the loop.")
    IO_ERR(ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE, "TLS (SSL) negotiation failed")
    IO_ERR(ZURO_IO_TLS_ERROR_NOT_NEGOTIATED, "Attempt to read/write, but TLS (SSL) hasn't been negotiated")
    IO_ERR(ZURO_IO_TLS_ERROR_WRITE_FAILURE, "Failed to write to TLS handler")
    IO_ERR(ZURO_IO_TLS_ERROR_ALERT_RECEIVED, "Fatal TLS Alert was received")
    IO_ERR(ZURO_IO_TLS_CTX_ERROR, "Failed to create tls context")
    IO_ERR(ZURO_IO_TLS_VERSION_UNSUPPORTED, "A TLS version was specified that is currently not supported.")
    IO_ERR(ZURO_IO_TLS_CIPHER_PREF_UNSUPPORTED,
           "A TLS Cipher Preference was specified that is currently not supported by the current platform. Consider  "
           "using ZURO_IO_TLS_CIPHER_SYSTEM_DEFAULT, and when this lib or the operating system is updated, it will "
           "automatically be used.")
    IO_ERR(ZURO_IO_MISSING_ALPN_MESSAGE, "An ALPN message was expected but not received")
    IO_ERR(ZURO_IO_UNHANDLED_ALPN_PROTOCOL_MESSAGE, "An ALPN message was received but a handler was not created by the user")
    IO_ERR(ZURO_IO_FILE_VALIDATION_FAILURE, "A file was read and the input did not match the expected value")
    IO_ERR(ZURO_ERROR_IO_EVENT_LOOP_THREAD_ONLY, "Attempt to perform operation that must be run inside the event loop thread")
    IO_ERR(ZURO_ERROR_IO_ALREADY_SUBSCRIBED, "Already subscribed to receive events")
    IO_ERR(ZURO_ERROR_IO_NOT_SUBSCRIBED, "Not subscribed to receive events")
    IO_ERR(ZURO_ERROR_IO_OPERATION_CANCELLED, "Operation cancelled before it could complete")
    IO_ERR(ZURO_IO_READ_WOULD_BLOCK, "Read operation would block, try again later")
    IO_ERR(ZURO_IO_BROKEN_PIPE, "Attempt to write on a closed pipe")
    IO_ERR(ZURO_IO_SOCKET_UNSUPPORTED_ADDRESS_FAMILY, "Socket, unsupported address family.")
    IO_ERR(ZURO_IO_SOCKET_INVALID_OPERATION_FOR_TYPE, "Invalid socket operation for socket type.")
    IO_ERR(ZURO_IO_SOCKET_CONNECTION_REFUSED, "socket connection refused.")
    IO_ERR(ZURO_IO_SOCKET_TIMEOUT, "socket operation timed out.")
    IO_ERR(ZURO_IO_SOCKET_NO_ROUTE_TO_HOST, "socket connect failure, no route to host.")
    IO_ERR(ZURO_IO_SOCKET_NETWORK_DOWN, "network is down.")
    IO_ERR(ZURO_IO_SOCKET_CLOSED, "socket is closed.")
    IO_ERR(ZURO_IO_SOCKET_NOT_CONNECTED, "socket not connected.")
    IO_ERR(ZURO_IO_SOCKET_INVALID_OPTIONS, "Invalid socket options.")
    IO_ERR(ZURO_IO_SOCKET_ADDRESS_IN_USE, "Socket address already in use.")
    IO_ERR(ZURO_IO_SOCKET_INVALID_ADDRESS, "Invalid socket address.")
    IO_ERR(ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE, "Illegal operation for socket state.")
    IO_ERR(ZURO_IO_SOCKET_CONNECT_ABORTED, "Incoming connection was aborted.")
    IO_ERR(ZURO_IO_DNS_QUERY_FAILED, "A query to dns failed to resolve.")
    IO_ERR(ZURO_IO_DNS_INVALID_NAME, "Host name was invalid for dns resolution.")
    IO_ERR(ZURO_IO_DNS_NO_ADDRESS_FOR_HOST, "No address was found for the supplied host name.")
    IO_ERR(ZURO_IO_DNS_HOST_REMOVED_FROM_CACHE, "The entries for host name were removed from the local dns cache.")
    IO_ERR(ZURO_IO_STREAM_INVALID_SEEK_POSITION, "The seek position was outside of a stream's bounds")
    IO_ERR(ZURO_IO_STREAM_READ_FAILED, "Stream failed to read from the underlying io source")
    IO_ERR(DEPRECATED_ZURO_IO_INVALID_FILE_HANDLE, "Operation failed because the file handle was invalid")
    IO_ERR(ZURO_IO_SHARED_LIBRARY_LOAD_FAILURE, "System call error during attempt to load shared library")
    IO_ERR(ZURO_IO_SHARED_LIBRARY_FIND_SYMBOL_FAILURE, "System call error during attempt to find shared library symbol")
    IO_ERR(ZURO_IO_TLS_NEGOTIATION_TIMEOUT, "Channel shutdown due to tls negotiation timeout")
    IO_ERR(ZURO_IO_TLS_ALERT_NOT_GRACEFUL, "Channel shutdown due to tls alert. The alert was not for a graceful shutdown.")
    IO_ERR(ZURO_IO_MAX_RETRIES_EXCEEDED,
           "Retry cannot be attempted because the maximum number of retries has been exceeded.")
    IO_ERR(ZURO_IO_RETRY_PERMISSION_DENIED,
           "Retry cannot be attempted because the retry strategy has prevented the operation.")
    IO_ERR(ZURO_IO_TLS_DIGEST_ALGORITHM_UNSUPPORTED, "TLS digest was created with an unsupported algorithm")
    IO_ERR(ZURO_IO_TLS_SIGNATURE_ALGORITHM_UNSUPPORTED, "TLS signature algorithm is currently unsupported.")
    IO_ERR(ZURO_ERROR_PKCS11_VERSION_UNSUPPORTED, "The PKCS#11 library uses an unsupported API version.")
    IO_ERR(ZURO_ERROR_PKCS11_TOKEN_NOT_FOUND, "Could not pick PKCS#11 token matching search criteria (none found, or multiple found)")
    IO_ERR(ZURO_ERROR_PKCS11_KEY_NOT_FOUND, "Could not pick PKCS#11 key matching search criteria (none found, or multiple found)")
    IO_ERR(ZURO_ERROR_PKCS11_KEY_TYPE_UNSUPPORTED, "PKCS#11 key type not supported")
    IO_ERR(ZURO_ERROR_PKCS11_UNKNOWN_CRYPTOKI_RETURN_VALUE,
           "A PKCS#11 (Cryptoki) library function failed with an unknown return value (CKR_). See log for more details.")
    ZURO_IO_PKCS11_CKR_LIST(IO_PKCS11_ERR)
    IO_ERR(ZURO_ERROR_IO_PINNED_EVENT_LOOP_MISMATCH, "A connection was requested on an event loop that is not associated with the client bootstrap's event loop group.")
    IO_ERR(ZURO_ERROR_PKCS11_ENCODING_ERROR, "A PKCS#11 (Cryptoki) library function was unable to ASN.1 (DER) encode a data structure.")
    IO_ERR(ZURO_IO_TLS_ERROR_DEFAULT_TRUST_STORE_NOT_FOUND, "Default TLS trust store not found on this system.")
    IO_ERR(ZURO_IO_STREAM_SEEK_FAILED, "Stream failed to seek from the underlying I/O source.")
    IO_ERR(ZURO_IO_STREAM_GET_LENGTH_FAILED, "Stream failed to get length from the underlying I/O source.")
    IO_ERR(ZURO_IO_STREAM_SEEK_UNSUPPORTED, "Seek is not supported in the underlying I/O source.")
    IO_ERR(ZURO_IO_STREAM_GET_LENGTH_UNSUPPORTED, "Get length is not supported in the underlying I/O source.")
    IO_ERR(ZURO_IO_TLS_ERROR_READ_FAILURE, "Failure during TLS read.")
    IO_ERR(ZURO_ERROR_PEM_MALFORMED, "Malformed PEM object encountered.")
    IO_ERR(ZURO_IO_SOCKET_MISSING_EVENT_LOOP, "Socket is missing its event loop.")
    IO_ERR(ZURO_IO_TLS_UNKNOWN_ROOT_CERTIFICATE, "Channel shutdown due to tls unknown root certificate.")
    IO_ERR(ZURO_IO_TLS_NO_ROOT_CERTIFICATE_FOUND, "Channel shutdown due to tls no root certificate found.")
    IO_ERR(ZURO_IO_TLS_CERTIFICATE_EXPIRED, "Channel shutdown due to tls certificate expired.")
    IO_ERR(ZURO_IO_TLS_CERTIFICATE_NOT_YET_VALID, "Channel shutdown due to tls certificate not yet valid.")
    IO_ERR(ZURO_IO_TLS_BAD_CERTIFICATE,
           "Channel shutdown due to peer tls certificate is malformed or not correctly formatted.")
    IO_ERR(ZURO_IO_TLS_PEER_CERTIFICATE_EXPIRED, "Channel shutdown due to peer tls certificate is expired.")
    IO_ERR(ZURO_IO_TLS_BAD_PEER_CERTIFICATE,
           "Channel shutdown due to peer tls certificate is malformed or not correctly formatted.")
    IO_ERR(ZURO_IO_TLS_PEER_CERTIFICATE_REVOKED, "Channel shutdown due to peer tls certificate is revoked.")
    IO_ERR(ZURO_IO_TLS_PEER_CERTIFICATE_UNKNOWN, "Channel shutdown due to peer tls certificate is unknown.")
    IO_ERR(ZURO_IO_TLS_INTERNAL_ERROR, "Channel shutdown due to internal SSL error.")
    IO_ERR(ZURO_IO_TLS_CLOSED_GRACEFUL, "Channel shutdown due to connection closed gracefully.")
    IO_ERR(ZURO_IO_TLS_CLOSED_ABORT, "Channel shutdown due to connection closed due to an error.")
    IO_ERR(ZURO_IO_TLS_INVALID_CERTIFICATE_CHAIN, "Channel shutdown due to invalid certificate chain.")
    IO_ERR(ZURO_IO_TLS_HOST_NAME_MISMATCH, "Channel shutdown due to certificate's host name does not match the endpoint host name.")
    IO_ERR(ZURO_IO_DNS_QUERY_AGAIN, "DNS query temporary failure, try again later.")
    IO_ERR(ZURO_IO_SOCKS5_PROTOCOL_FAILURE, "SOCKS5 proxy protocol failure.")
    IO_ERR(ZURO_IO_SOCKS5_INTERNAL_FAILURE, "SOCKS5 proxy internal failure.")
    IO_ERR(ZURO_IO_SOCKS5_PROTOCOL_VERSION_MISMATCH, "SOCKS5 proxy protocol version mismatch.")
    IO_ERR(ZURO_IO_SOCKS5_SUBNEGOTIATION_VERSION_MISMATCH, "SOCKS5 proxy sub-negotiation version mismatch.")
    IO_ERR(ZURO_IO_SOCKS5_NO_ACCEPTABLE_METHODS, "SOCKS5 proxy offered no acceptable method.")
    IO_ERR(ZURO_IO_SOCKS5_UNEXPECTED_METHOD_ID, "SOCKS5 proxy chose an unexpected method.")
    IO_ERR(ZURO_IO_SOCKS5_SUBNEGOTIATION_REJECTED, "SOCKS5 proxy rejected the sub-negotiation.")
    IO_ERR(ZURO_IO_SOCKS5_CONNECT_REQUEST_FAILED, "SOCKS5 proxy connect request failed.")
    IO_ERR(ZURO_IO_SOCKS5_NEGOTIATION_TIMEOUT, "SOCKS5 proxy negotiation timed out.")
    IO_ERR(ZURO_IO_L4_PROXY_SERVER_FIRST_DATA, "The L4 proxy sent data before the negotiation asked for it.")
};

_Static_assert(sizeof(s_errors) / sizeof(s_errors[0]) == 182, "the I/O error table has 182 entries");

static const struct zuro_error_info_list s_error_list = {
    .error_list = s_errors,
    .count = sizeof(s_errors) / sizeof(s_errors[0]),
};

static const struct zuro_log_subject_info s_subjects[] = {
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_GENERAL, "zuro-c-io",
                                 "Subject for IO logging that doesn't belong to any particular category"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_EVENT_LOOP, "event-loop", "Subject for Event-loop specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_SOCKET, "socket", "Subject for Socket specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_SOCKET_HANDLER, "socket-handler", "Subject for a socket channel handler."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_TLS, "tls-handler", "Subject for TLS-related logging"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_ALPN, "alpn", "Subject for ALPN-related logging"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_DNS, "dns", "Subject for DNS-related logging"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_PKI, "pki-utils", "Subject for Pki utilities."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_CHANNEL, "channel", "Subject for Channels"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "channel-bootstrap",
                                 "Subject for channel bootstrap (client and server modes)"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_FILE_UTILS, "file-utils", "Subject for file operations"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_SHARED_LIBRARY, "shared-library", "Subject for shared library operations"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY, "exp-backoff-strategy",
                                 "Subject for exponential backoff retry strategy"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "standard-retry-strategy",
                                 "Subject for standard retry strategy"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_PKCS11, "pkcs11", "Subject for PKCS#11 library operations"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_PEM, "pem", "Subject for pem operations"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_SOCKS5, "socks5", "Subject for socks5 proxy connection establishment"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_L4_PROXY, "l4proxy", "Subject for l4 proxy connection establishment"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_IO_ADAPTIVE_RETRY_STRATEGY, "adaptive-retry-strategy",
                                 "Subject for adaptive retry strategy"),
};

static const struct zuro_log_subject_info_list s_subject_list = {
    .subject_list = s_subjects,
    .count = sizeof(s_subjects) / sizeof(s_subjects[0]),
};

// Start-up and shut-down run on one thread at the process's start and end.
static bool s_io_library_initialized;

void zuro_io_library_init(struct zuro_allocator* allocator) {
    if (s_io_library_initialized) return;
    s_io_library_initialized = true;
    zuro_common_library_init(allocator);
    zuro_register_error_info(&s_error_list);
    zuro_register_log_subject_info_list(&s_subject_list);
    zuro_tls_init_static_state(allocator);
}

void zuro_io_library_clean_up(void) {
    if (!s_io_library_initialized) return;
    s_io_library_initialized = false;
    zuro_thread_join_all_managed();
    zuro_tls_clean_up_static_state();
    zuro_unregister_error_info(&s_error_list);
    zuro_unregister_log_subject_info_list(&s_subject_list);
    zuro_common_library_clean_up();
}

void zuro_io_fatal_assert_library_initialized(void) {
    if (!s_io_library_initialized) {
        ZURO_LOGF_FATAL(ZURO_LS_IO_GENERAL,
                        "zuro_io_library_init() must be called before using any functionality in zuro-c-io.");
        ZURO_FATAL_ASSERT(s_io_library_initialized);
    }
}

bool zuro_error_code_is_retryable_io(int error_code) {
    switch (error_code) {
        case ZURO_IO_SOCKET_CONNECTION_REFUSED:
        case ZURO_IO_SOCKET_TIMEOUT:
        case ZURO_IO_SOCKET_NETWORK_DOWN:
        case ZURO_IO_SOCKET_CLOSED:
        case ZURO_IO_SOCKET_CONNECT_ABORTED:
        case ZURO_IO_DNS_NO_ADDRESS_FOR_HOST:
        case ZURO_IO_TLS_NEGOTIATION_TIMEOUT:
        case ZURO_IO_DNS_QUERY_AGAIN:
            return true;
        default:
            return false;
    }
}
