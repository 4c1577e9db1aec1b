#pragma once

#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"

// PEM text (certificates, keys) to typed objects holding their DER bytes.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_string;

enum zuro_pem_object_type {
    ZURO_PEM_TYPE_UNKNOWN = 0,
    ZURO_PEM_TYPE_X509_OLD,
    ZURO_PEM_TYPE_X509,
    ZURO_PEM_TYPE_X509_TRUSTED,
    ZURO_PEM_TYPE_X509_REQ_OLD,
    ZURO_PEM_TYPE_X509_REQ,
    ZURO_PEM_TYPE_X509_CRL,
    ZURO_PEM_TYPE_EVP_PKEY,
    ZURO_PEM_TYPE_PUBLIC_PKCS8,
    ZURO_PEM_TYPE_PRIVATE_RSA_PKCS1,
    ZURO_PEM_TYPE_PUBLIC_RSA_PKCS1,
    ZURO_PEM_TYPE_PRIVATE_DSA_PKCS1,
    ZURO_PEM_TYPE_PUBLIC_DSA_PKCS1,
    ZURO_PEM_TYPE_PKCS7,
    ZURO_PEM_TYPE_PKCS7_SIGNED_DATA,
    ZURO_PEM_TYPE_PRIVATE_PKCS8_ENCRYPTED,
    ZURO_PEM_TYPE_PRIVATE_PKCS8,
    ZURO_PEM_TYPE_DH_PARAMETERS,
    ZURO_PEM_TYPE_DH_PARAMETERS_X942,
    ZURO_PEM_TYPE_SSL_SESSION_PARAMETERS,
    ZURO_PEM_TYPE_DSA_PARAMETERS,
    ZURO_PEM_TYPE_ECDSA_PUBLIC,
    ZURO_PEM_TYPE_EC_PARAMETERS,
    ZURO_PEM_TYPE_EC_PRIVATE,
    ZURO_PEM_TYPE_PARAMETERS,
    ZURO_PEM_TYPE_CMS,
    ZURO_PEM_TYPE_SM2_PARAMETERS,
};

struct zuro_pem_object {
    enum zuro_pem_object_type type;
    struct zuro_string* type_string;
    struct zuro_byte_buf data;
};

// Parses and decodes every block, in text order; on failure the list is left empty and the error raised
// (ZURO_ERROR_PEM_MALFORMED for structure, the Base64 error for a bad body).
int zuro_pem_objects_init_from_file_contents(struct zuro_array_list* pem_objects, struct zuro_allocator* allocator,
                                             struct zuro_byte_cursor pem_cursor);
void zuro_pem_objects_clean_up(struct zuro_array_list* pem_objects);

#ifdef __cplusplus
}
#endif
