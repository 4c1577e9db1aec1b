/*
 * Holds the error and log subject tables of the library and registers them with the common
 * library. Start-up brings up the common library first and then adds both lists; clean-up takes
 * the same steps in reverse. One flag guards both functions, so repeated calls to either do
 * nothing until the other has run.
 */
#include "runtime/cal/cal.h"

#include "runtime/common/common.h"

#include <stdbool.h>

// Gives each entry below the same library name, so it is spelled once for the whole error table.
#define ZURO_DEFINE_CAL_ERROR(code, text) ZURO_DEFINE_ERROR_INFO(code, text, "zuro-c-cal")

static const struct zuro_error_info s_errors[] = {
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_SIGNATURE_VALIDATION_FAILED, "Verify on a cryptographic signature failed."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_MISSING_REQUIRED_KEY_COMPONENT,
                          "An attempt was made to perform an Asymmetric cryptographic operation with the wrong key "
                          "component. For example, attempt to verify a signature with a private key or sign a "
                          "message with a public key."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_INVALID_KEY_LENGTH_FOR_ALGORITHM,
                          "A key length was used for an algorithm that needs a different key length."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_UNKNOWN_OBJECT_IDENTIFIER,
                          "An ASN.1 OID was encountered that wasn't expected or understood. Most likely, an "
                          "unsupported algorithm was encountered."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED,
                          "An ASN.1 DER decoding operation failed on malformed input."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_MISMATCHED_DER_TYPE,
                          "An invalid DER type was requested during encoding/decoding."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_UNSUPPORTED_ALGORITHM,
                          "The specified algorithm is unsupported on this platform."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_BUFFER_TOO_LARGE_FOR_ALGORITHM,
                          "The input passed to a cipher algorithm was too large for that algorithm. Consider "
                          "breaking the input into smaller chunks."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM,
                          "A cipher material such as an initialization vector or tag was an incorrect size for the "
                          "selected algorithm."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_DER_UNSUPPORTED_NEGATIVE_INT,
                          "DER decoder does not support negative integers."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT, "Key format is not supported."),
    ZURO_DEFINE_CAL_ERROR(ZURO_ERROR_CAL_CRYPTO_OPERATION_FAILED,
                          "Unknown error when calling underlying Crypto library."),
};

// The count is computed from the array, so adding an error above needs no second edit here. Both
// the list and its entries are static, so their addresses stay valid for the whole run of the
// process.
static const struct zuro_error_info_list s_error_list = {
    .error_list = s_errors,
    .count = sizeof(s_errors) / sizeof(s_errors[0]),
};

// Pairs each subject id with the short name and the description given for it.
static const struct zuro_log_subject_info s_log_subjects[] = {
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_GENERAL, "zuro-c-cal",
                                 "Subject for Cal logging that doesn't belong to any particular category"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_ECC, "ecc", "Subject for elliptic curve cryptography specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_HASH, "hash", "Subject for hashing specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_HMAC, "hmac", "Subject for hmac specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_DER, "der", "Subject for der specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_LIBCRYPTO_RESOLVE, "libcrypto_resolve",
                                 "Subject for libcrypto symbol resolution logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_RSA, "rsa", "Subject for rsa cryptography specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_CAL_ED25519, "ed25519", "Subject for ed25519 cryptography specific logging."),
};

static const struct zuro_log_subject_info_list s_log_subject_list = {
    .subject_list = s_log_subjects,
    .count = sizeof(s_log_subjects) / sizeof(s_log_subjects[0]),
};

// Written only by the process's start-up and shut-down paths.
static bool s_initialized;

// The allocator matters only on the call that really initialises; a later call returns before
// looking at it. Calls are not counted, so after two calls to this function a single clean-up
// still undoes everything.
void zuro_cal_library_init(struct zuro_allocator* allocator) {
    if (s_initialized) return;
    zuro_common_library_init(allocator);
    // Registration belongs to the common library, so it has to follow that library's own
    // initialisation.
    zuro_register_error_info(&s_error_list);
    zuro_register_log_subject_info_list(&s_log_subject_list);
    // The platform back end needs no start-up of its own: its algorithm objects are fetched on first use.
    s_initialized = true;
}

// Does nothing unless an initialisation is in effect, so it can be called twice in a row. After it
// has run, the library can be initialised again, even with a different allocator.
void zuro_cal_library_clean_up(void) {
    if (!s_initialized) return;
    s_initialized = false;
    // Both lists are withdrawn by the same addresses that were registered, and before the common
    // library that keeps the registrations is shut down.
    zuro_unregister_log_subject_info_list(&s_log_subject_list);
    zuro_unregister_error_info(&s_error_list);
    zuro_common_library_clean_up();
}
