// Fuzz target for files of trusted CA certificates, read by every reader of one: the runtime's PEM reader (the
// check a CA file passes before a TLS context is made), the driver's two splittings of PEM text into
// certificates, and the driver's file of trusted certificates, each checked against OpenSSL. The direct
// splitting must agree with OpenSSL's reader wherever it reads a text; a file the driver takes as certificates
// of its own index must be one OpenSSL loads, and one refused because a certificate does not decode must be one
// OpenSSL refuses.
#include "compat/tls/pem_certificates.h"
#include "compat/tls/trusted_certificate_file.h"
#include "fuzz/require.h"
#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/io/io.h"
#include "runtime/io/pem.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const bool kLibraryStarted = [] {
    zuro_io_library_init(zuro_default_allocator());
    return true;
}();

// A file of its own for every input: the driver's reader keeps what it read of a path while the file stays
// the same, and a rewritten file could keep its inode, size and time.
std::string WriteInputFile(std::string_view text) {
    static unsigned long counter = 0;
    const std::string path = "/tmp/ca-file-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".pem";
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
}

bool OpenSslLoads(const std::string& path) {
    X509_STORE* store = X509_STORE_new();
    const bool loaded = X509_STORE_load_file(store, path.c_str()) == 1;
    X509_STORE_free(store);
    ERR_clear_error();
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    zuro_array_list objects;
    if (zuro_pem_objects_init_from_file_contents(&objects, zuro_default_allocator(),
                                                 zuro_byte_cursor_from_array(data, size)) == 0) {
        zuro_pem_objects_clean_up(&objects);
    }

    const auto direct = compat::tls::CertificatesOfPemInCommonLayout(text);
    const auto byOpenSsl = compat::tls::CertificatesOfPemByOpenSsl(text);
    if (direct) Require(byOpenSsl == direct);
    (void)compat::tls::CertificatesOfPem(text);

    const std::string path = WriteInputFile(text);
    const auto read = compat::tls::LoadTrustedCertificateFile(path);
    if (read->refusal.empty() && read->index) Require(OpenSslLoads(path));
    if (read->refusal.find("does not decode") != std::string::npos) Require(!OpenSslLoads(path));
    unlink(path.c_str());
    return 0;
}
