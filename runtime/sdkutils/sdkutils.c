#include "runtime/sdkutils/sdkutils.h"

#include "runtime/common/common.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/sdkutils/private/endpoints_eval.h"

#define SDKUTILS_LIB "zuro-c-sdkutils"

static const struct zuro_error_info s_errors[] = {
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_GENERAL, "General error in SDK Utility library", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_PARSE_FATAL, "Parser encountered a fatal error", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE, "Parser encountered an error, but recovered",
                           SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_RULESET, "Ruleset version not supported",
                           SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_PARSE_FAILED, "Ruleset parsing failed", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_INIT_FAILED, "Endpoints eval failed to initialize",
                           SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED, "Unexpected eval error", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_EMPTY_RULESET, "Ruleset has no rules", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED,
                           "Ruleset was exhausted before finding a matching rule", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_PARTITIONS_UNSUPPORTED, "Partitions version not supported.",
                           SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED, "Partitions parsing failed.", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX, "Unsupported regex feature.", SDKUTILS_LIB),
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_SDKUTILS_ENDPOINTS_REGEX_NO_MATCH, "Text does not match specified regex",
                           SDKUTILS_LIB),
};

static const struct zuro_error_info_list s_error_list = {
    s_errors,
    (uint16_t)(sizeof(s_errors) / sizeof(s_errors[0])),
};

static const struct zuro_log_subject_info s_subjects[] = {
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_GENERAL, "SDKUtils",
                                 "Subject for SDK utility logging that defies categorization."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_PROFILE, "ZUROProfile",
                                 "Subject for ZURO Profile parser and utilities"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_ENDPOINTS_PARSING, "ZUROEndpointsParsing",
                                 "Subject for ZURO Endpoints ruleset parser"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "ZUROEndpointsResolution",
                                 "Subject for ZURO Endpoints Engine resolution"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL, "ZUROEndpoints",
                                 "Subject for ZURO Endpoints Engine general messages"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_PARTITIONS_PARSING, "ZUROEndpoints",
                                 "Subject for ZURO Partitions parsing"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX, "ZUROEndpoints",
                                 "Subject for ZURO Endpoints Regex engine"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_SDKUTILS_CHUNKED_DECODER, "ZuroChunkedDecoder",
                                 "Subject for zuro-chunked content encoding decoder"),
};

static const struct zuro_log_subject_info_list s_subject_list = {
    s_subjects,
    sizeof(s_subjects) / sizeof(s_subjects[0]),
};

static int s_init_count = 0;

void zuro_sdkutils_library_init(struct zuro_allocator* allocator) {
    if (s_init_count++ != 0) return;
    zuro_common_library_init(allocator);
    zuro_register_error_info(&s_error_list);
    zuro_register_log_subject_info_list(&s_subject_list);
    zuro_endpoints_function_names_init();
}

void zuro_sdkutils_library_clean_up(void) {
    if (s_init_count == 0 || --s_init_count != 0) return;
    zuro_unregister_log_subject_info_list(&s_subject_list);
    zuro_unregister_error_info(&s_error_list);
    zuro_common_library_clean_up();
}
