#pragma once

/* The SDK-utilities runtime library: endpoint-rules engines and their error codes and log subjects. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

enum zuro_sdkutils_errors {
    ZURO_ERROR_SDKUTILS_GENERAL = 15360,
    ZURO_ERROR_SDKUTILS_PARSE_FATAL,
    ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_RULESET,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_PARSE_FAILED,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_INIT_FAILED,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_EMPTY_RULESET,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED,
    ZURO_ERROR_SDKUTILS_PARTITIONS_UNSUPPORTED,
    ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX,
    ZURO_ERROR_SDKUTILS_ENDPOINTS_REGEX_NO_MATCH,

    ZURO_ERROR_SDKUTILS_END_RANGE = 16383,
};

enum zuro_sdkutils_log_subject {
    ZURO_LS_SDKUTILS_GENERAL = 15360,
    ZURO_LS_SDKUTILS_PROFILE,
    ZURO_LS_SDKUTILS_ENDPOINTS_PARSING,
    ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE,
    ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL,
    ZURO_LS_SDKUTILS_PARTITIONS_PARSING,
    ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
    ZURO_LS_SDKUTILS_CHUNKED_DECODER,

    ZURO_LS_SDKUTILS_LAST = 16383,
};

/* Calls nest: only the first initialisation and the matching last clean-up do any work. Not thread-safe;
 * called during SDK start-up and shut-down. */
void zuro_sdkutils_library_init(struct zuro_allocator* allocator);
void zuro_sdkutils_library_clean_up(void);

#ifdef __cplusplus
}
#endif
