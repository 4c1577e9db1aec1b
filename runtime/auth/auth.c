/*
 * Brings up and takes down the auth library's process-wide state: the libraries it builds on, plus
 * two static tables that give its error codes and log subjects their texts. One flag and one
 * allocator pointer hold the state, and both entry points test the flag first, so a repeated call
 * in either direction does nothing. Start-up goes from the lower libraries to the tables, and
 * clean-up walks the same steps backwards. The flag is not a count: after two initialisations, a
 * single clean-up takes everything down.
 */
#include "runtime/auth/auth.h"

#include "runtime/cal/cal.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/http.h"
#include "runtime/sdkutils/sdkutils.h"

#include <stdbool.h>
#include <stddef.h>

/* Passed as the last argument of every row in the error table, so that all of this library's
   errors carry the same library name. */
#define AUTH_LIB "zuro-c-auth"

/* One row for each error code, pairing it with a fixed text. The texts take no arguments, so
   details such as the file's path or the HTTP status have to be logged where the failure happens.
   The array has no written size: a new row is counted by the list below without any other edit
   here. */
static const struct zuro_error_info s_errors[] = {
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_UNSUPPORTED_ALGORITHM, "Attempt to sign an http request with an unsupported version of the ZURO signing protocol", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_MISMATCHED_CONFIGURATION, "Attempt to sign an http request with a signing configuration unrecognized by the invoked signer", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_NO_CREDENTIALS, "Attempt to sign an http request without credentials", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_ILLEGAL_REQUEST_QUERY_PARAM, "Attempt to sign an http request that includes a query param that signing may add", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_ILLEGAL_REQUEST_HEADER, "Attempt to sign an http request that includes a header that signing may add", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_INVALID_CONFIGURATION, "Attempt to sign an http request with an invalid signing configuration", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT, "Required environment variables could not be sourced from process environment", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_DELEGATE, "Valid credentials could not be sourced from the provided vtable", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_PROFILE_SOURCE_FAILURE, "Valid credentials could not be sourced by a profile provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE, "Valid credentials could not be sourced by the VIMRA provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_SOURCE_FAILURE, "Valid credentials could not be sourced by the TOKARA provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE, "Unsuccessful status code returned from credentials-fetching http request", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE, "Invalid response document encountered while querying credentials via http", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_SOURCE_FAILURE, "Valid credentials could not be sourced by the CORVAN provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_X509_SOURCE_FAILURE, "Valid credentials could not be sourced by the X509 provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_PROCESS_SOURCE_FAILURE, "Valid credentials could not be sourced by the process provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_WEB_IDENTITY_SOURCE_FAILURE, "Valid credentials could not be sourced by the tokara web identity provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_UNSUPPORTED_SIGNATURE_TYPE, "Attempt to sign using an unusupported signature type", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_MISSING_PREVIOUS_SIGNATURE, "Attempt to sign a streaming item without supplying a previous signature", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGNING_INVALID_CREDENTIALS, "Attempt to perform a signing operation with invalid credentials", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CANONICAL_REQUEST_MISMATCH, "Expected canonical request did not match the computed canonical request", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_SIGV4A_SIGNATURE_VALIDATION_FAILURE, "The supplied sigv4a signature was not a valid signature for the hashed string to sign", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_FELDRA_SOURCE_FAILURE, "Valid credentials could not be sourced by the feldra provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_DELEGATE_FAILURE, "Valid credentials could not be sourced by the delegate provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_AVENOR_TOKEN_PROVIDER_SOURCE_FAILURE, "Valid token could not be sourced by the avenor token provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_AVENOR_TOKEN_INVALID, "Token sourced by the avenor token provider is invalid.", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_AVENOR_TOKEN_EXPIRED, "Token sourced by the avenor token provider is expired.", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_AVENOR_SOURCE_FAILURE, "Valid credentials could not be sourced by the avenor credentials provider", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE, "Failed to source the VIMRA resource", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_PROFILE_TOKARA_CREDENTIALS_PROVIDER_CYCLE_FAILURE, "Failed to resolve credentials because the profile contains a cycle in the assumeRole chain.", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN_FILE_PATH, "Failed to read the CORVAN token file specified in the ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE environment variable.", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_HOST, "Failed to establish connection. The specified host is not allowed. It must be a loopback address, CORVAN/TAVREN container host, or use HTTPS.", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_SESSION_MISSING, "Credentials options are missing a required log in session", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_REGION_MISSING, "Credentials options are missing a required region for log in call", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN_PATH, "Login credentials providers was not able to calculate a path to the cached token on disk", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN, "Failed to create a Login token from the cached token on disk", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_TOKEN_EXPIRED, "The cached Login token is expired and we cannot complete a call", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_INVALID_PEM, "The PEM stored in the cached token file is not valid", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_REFRESH_TOKEN, "Failed to create a refresh token from the response returned for the ZURO sign in service", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_WRITE_TOKEN, "Failed to write back a updated Login token to disk", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_DPOP_HEADER, "Failed to create the needed dpop header for the ZURO sign service in request", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_REQUEST_BODY, "Failed to create the body for the ZURO sign service in request", AUTH_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN, "The CORVAN authorization token in the ZURO_CONTAINER_AUTHORIZATION_TOKEN environment variable holds control characters.", AUTH_LIB),
};

/* Pairs the table with its row count, by position, so the pointer must stay first. The count is
   narrowed to 16 bits: up to 65535 rows fit, while 65536 would wrap to 0. Static storage keeps the
   addresses valid for the whole run, and registering and unregistering both pass this same object. */
static const struct zuro_error_info_list s_error_list = {
    s_errors,
    (uint16_t)(sizeof(s_errors) / sizeof(s_errors[0])),
};

/* The subjects that log lines of this library are filed under; the HTTP exchange code, for
   example, logs an unreadable client certificate under the credentials provider subject. */
static const struct zuro_log_subject_info s_subjects[] = {
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_AUTH_GENERAL, "AuthGeneral", "Subject for auth logging that defies categorization."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_AUTH_PROFILE, "AuthProfile", "Subject for config profile related logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_AUTH_CREDENTIALS_PROVIDER, "AuthCredentialsProvider",
                                 "Subject for credentials provider related logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_AUTH_SIGNING, "AuthSigning", "Subject for request signing logging."),
};

/* The count comes from the array's size, 4 for the rows above, so it follows the table when a
   subject is added. Unlike the error list, no cast narrows it here. */
static const struct zuro_log_subject_info_list s_subject_list = {
    s_subjects,
    sizeof(s_subjects) / sizeof(s_subjects[0]),
};

/* True from the end of a full initialisation to the start of the next clean-up; it is what makes
   both functions harmless to repeat. */
static bool s_initialized = false;
/* The allocator chosen by the initialisation in force, null before the first one and after a
   clean-up. */
static struct zuro_allocator* s_allocator = NULL;

/* Gives the caller no result, so a failure in a step below is not reported through this function.
   The XML fuzz targets call it from a static initialiser, which has it done before their first
   input is parsed. */
void zuro_auth_library_init(struct zuro_allocator* allocator) {
    /* A later call returns here even if it brings another allocator: the first one stays in use
       until a clean-up. */
    if (s_initialized) return;
    /* Null is accepted and means the default allocator, so the three libraries below are handed
       the resolved pointer rather than the argument. */
    s_allocator = allocator != NULL ? allocator : zuro_default_allocator();
    zuro_sdkutils_library_init(s_allocator);
    zuro_cal_library_init(s_allocator);
    zuro_http_library_init(s_allocator);
    /* The tables go in only after the libraries underneath have been started. */
    zuro_register_error_info(&s_error_list);
    zuro_register_log_subject_info_list(&s_subject_list);
    /* Set last, once each step above has run. */
    s_initialized = true;
}

/* Undoes the initialisation in reverse order, and leaves the state as it was at program start, so
   that a later initialisation runs in full and may choose a different allocator. */
void zuro_auth_library_clean_up(void) {
    /* Without a preceding initialisation there is nothing to unregister, and the lower libraries
       are left alone. */
    if (!s_initialized) return;
    s_initialized = false;
    /* The tables come out first, while the libraries started before them are still up. */
    zuro_unregister_log_subject_info_list(&s_subject_list);
    zuro_unregister_error_info(&s_error_list);
    zuro_http_library_clean_up();
    zuro_cal_library_clean_up();
    zuro_sdkutils_library_clean_up();
    /* Dropped only after the libraries that were given this allocator have been cleaned up. The
       pointer is just forgotten; the allocator itself is not destroyed here and stays with whoever
       supplied it. */
    s_allocator = NULL;
}
