/*
 * Forwards the runtime's last error and its descriptions to the wrapper's callers, and recognises
 * one TLS code, the unknown root certificate.
 */
#include "runtime/wrapper/error.h"

#include "runtime/common/error.h"
#include "runtime/io/io.h"

namespace Zuro::Crt {

int LastError() {
    return zuro_last_error();
}

int LastErrorOrUnknown() {
    return zuro_last_error_or_unknown();
}

const char* ErrorDebugString(int errorCode) {
    return zuro_error_debug_str(errorCode);
}

bool IsUntrustedCertificateError(int errorCode) {
    return errorCode == ZURO_IO_TLS_UNKNOWN_ROOT_CERTIFICATE;
}

}  // namespace Zuro::Crt
