#include "compat/crypto/openssl_start.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <mutex>

namespace compat::crypto {

void StartOpenSslForTheWholeProcess() {
    static std::once_flag once;
    // The first start-up decides whether OpenSSL cleans up at exit; later ones (libcurl's among them) keep
    // that. It loads the configuration file as OpenSSL's implicit start-up would. Should it fail, OpenSSL's
    // own calls fail later and say why.
    std::call_once(once, [] { static_cast<void>(OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr)); });
}

namespace {

__attribute__((constructor)) void StartOpenSslAtLoad() {
    StartOpenSslForTheWholeProcess();
}

}  // namespace

}  // namespace compat::crypto
