#pragma once

#include "runtime/common/error.h"
#include "runtime/common/logging.h"

// zuro-c-cal, the runtime's cryptography library: hashes and HMACs, AES ciphers, ECDSA key pairs and the
// DER coding they need. Its generic objects reach the platform back end through hand-written operation
// tables and process-wide constructor tables fixed at load time.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

enum zuro_cal_errors {
    ZURO_ERROR_CAL_SIGNATURE_VALIDATION_FAILED = ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_CAL_PACKAGE_ID),
    ZURO_ERROR_CAL_MISSING_REQUIRED_KEY_COMPONENT,
    ZURO_ERROR_CAL_INVALID_KEY_LENGTH_FOR_ALGORITHM,
    ZURO_ERROR_CAL_UNKNOWN_OBJECT_IDENTIFIER,
    ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED,
    ZURO_ERROR_CAL_MISMATCHED_DER_TYPE,
    ZURO_ERROR_CAL_UNSUPPORTED_ALGORITHM,
    ZURO_ERROR_CAL_BUFFER_TOO_LARGE_FOR_ALGORITHM,
    ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM,
    ZURO_ERROR_CAL_DER_UNSUPPORTED_NEGATIVE_INT,
    ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT,
    ZURO_ERROR_CAL_CRYPTO_OPERATION_FAILED,
    ZURO_ERROR_CAL_END_RANGE = ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_CAL_PACKAGE_ID + 1) - 1,
};

enum zuro_cal_log_subject {
    ZURO_LS_CAL_GENERAL = ZURO_LOG_SUBJECT_BEGIN_RANGE(ZURO_C_CAL_PACKAGE_ID),
    ZURO_LS_CAL_ECC,
    ZURO_LS_CAL_HASH,
    ZURO_LS_CAL_HMAC,
    ZURO_LS_CAL_DER,
    ZURO_LS_CAL_LIBCRYPTO_RESOLVE,
    ZURO_LS_CAL_RSA,
    ZURO_LS_CAL_ED25519,
    ZURO_LS_CAL_LAST = ZURO_LOG_SUBJECT_BEGIN_RANGE(ZURO_C_CAL_PACKAGE_ID + 1) - 1,
};

// Start-up (registers the error texts and log subjects, starts the common library) and shut-down; both
// run once however often they are called.
void zuro_cal_library_init(struct zuro_allocator* allocator);
void zuro_cal_library_clean_up(void);

#ifdef __cplusplus
}
#endif
