/*
 * Fills a buffer from OpenSSL's generator, holding one gate entry across all chunks so that the
 * exit step counts this thread as inside.
 */
#include "compat/crypto/random.h"

#include "compat/crypto/openssl_exit_gate.h"

#include <openssl/rand.h>

#include <climits>

extern "C" int compat_crypto_random_fill(void* buffer, size_t length) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return -1;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // RAND_bytes takes an int count: large requests go in chunks.
    while (length > 0) {
        size_t chunk = length > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : length;
        if (RAND_bytes(bytes, static_cast<int>(chunk)) != 1) {
            // Earlier chunks stay written, so after -1 the buffer may be partly filled.
            return -1;
        }
        bytes += chunk;
        length -= chunk;
    }
    return 0;
}
