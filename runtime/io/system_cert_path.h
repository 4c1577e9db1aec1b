#pragma once

#include <stdint.h>

// A certificate named by its place in a system certificate store: the store location, the store name and
// the certificate's SHA-1 thumbprint in hexadecimal, separated by backslashes, as in
// "CurrentUser\My\<40 hexadecimal characters>". This platform has no system certificate stores: a path is
// checked and each fault named, and a well-formed one is then refused because its store cannot be opened.

#ifdef __cplusplus
extern "C" {
#endif

#define ZURO_SYSTEM_CERT_STORE_NAME_SIZE 128
#define ZURO_SYSTEM_CERT_THUMBPRINT_SIZE 20

struct zuro_system_cert_path {
    // The store location's system value (CurrentUser 0x10000, LocalMachine 0x20000, ...).
    uint32_t location;
    char store_name[ZURO_SYSTEM_CERT_STORE_NAME_SIZE];
    uint8_t thumbprint[ZURO_SYSTEM_CERT_THUMBPRINT_SIZE];
};

// Splits and checks the path (location names compared without regard to ASCII case). A fault is logged and
// raises ZURO_ERROR_FILE_INVALID_PATH.
int zuro_system_cert_path_parse(const char* path, struct zuro_system_cert_path* parsed);
// The certificate at the path: always fails here, with ZURO_ERROR_FILE_INVALID_PATH, after saying why.
int zuro_load_cert_from_system_cert_store(const char* path);

#ifdef __cplusplus
}
#endif
