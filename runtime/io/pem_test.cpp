#include "runtime/io/pem.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/io/io.h"
#include "runtime/io/tls.h"
#include "runtime/testing/external_tools.h"

namespace {

using runtime_testing::RunCommand;
using runtime_testing::TempDir;
using runtime_testing::ToHex;

std::string ReadText(const TempDir& dir, const std::string& name) {
    auto bytes = dir.ReadFile(name);
    return std::string(bytes.begin(), bytes.end());
}

TEST(PemTest, BlocksDecodeToTheBytesOpensslWrites) {
    TempDir dir;
    ASSERT_EQ(RunCommand("cd " + dir.path() +
                         " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem "
                         "-out cert.pem -days 1 -subj /CN=pem-test 2>/dev/null"
                         " && openssl x509 -in cert.pem -outform DER -out cert.der"
                         " && openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out key.der")
                  .exit_status,
              0);
    std::string text = "comment line\n" + ReadText(dir, "key.pem") + "\r\n" + ReadText(dir, "cert.pem") +
                       "-----BEGIN SOMETHING ELSE-----\nAAEC\n-----END SOMETHING ELSE-----\n";
    zuro_array_list objects;
    ASSERT_EQ(zuro_pem_objects_init_from_file_contents(&objects, zuro_default_allocator(),
                                                       zuro_byte_cursor_from_array(text.data(), text.size())),
              ZURO_OP_SUCCESS);
    ASSERT_EQ(zuro_array_list_length(&objects), 3u);
    zuro_pem_object* key = nullptr;
    zuro_pem_object* cert = nullptr;
    zuro_pem_object* other = nullptr;
    zuro_array_list_get_at_ptr(&objects, reinterpret_cast<void**>(&key), 0);
    zuro_array_list_get_at_ptr(&objects, reinterpret_cast<void**>(&cert), 1);
    zuro_array_list_get_at_ptr(&objects, reinterpret_cast<void**>(&other), 2);
    EXPECT_EQ(key->type, ZURO_PEM_TYPE_PRIVATE_PKCS8);
    EXPECT_EQ(cert->type, ZURO_PEM_TYPE_X509);
    EXPECT_STREQ(zuro_string_c_str(cert->type_string), "CERTIFICATE");
    EXPECT_EQ(ToHex(cert->data.buffer, cert->data.len), ToHex(dir.ReadFile("cert.der")));
    EXPECT_EQ(ToHex(key->data.buffer, key->data.len), ToHex(dir.ReadFile("key.der")));
    EXPECT_EQ(other->type, ZURO_PEM_TYPE_UNKNOWN);
    EXPECT_EQ(ToHex(other->data.buffer, other->data.len), "000102");
    zuro_pem_objects_clean_up(&objects);
}

TEST(PemTest, MalformedTextLeavesNoObjects) {
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"no blocks here\n", ZURO_ERROR_PEM_MALFORMED},
        {"-----BEGIN CERTIFICATE-----\nAAEC\n", ZURO_ERROR_PEM_MALFORMED},
        {"-----BEGIN CERTIFICATE----\nAAEC\n-----END CERTIFICATE-----\n", ZURO_ERROR_PEM_MALFORMED},
        {"-----BEGIN CERTIFICATE-----\nA*EC\n-----END CERTIFICATE-----\n", ZURO_ERROR_INVALID_BASE64_STR},
    };
    for (const auto& c : cases) {
        zuro_array_list objects;
        EXPECT_EQ(zuro_pem_objects_init_from_file_contents(&objects, zuro_default_allocator(),
                                                           zuro_byte_cursor_from_c_str(c.text)),
                  ZURO_OP_ERR)
            << c.text;
        EXPECT_EQ(zuro_last_error(), c.error) << c.text;
    }
}

TEST(PemTest, TrustStoresWithoutCertificatesAreRefused) {
    zuro_allocator* allocator = zuro_default_allocator();
    for (const char* ca : {"not a certificate", "-----BEGIN PRIVATE KEY-----\nAAEC\n-----END PRIVATE KEY-----\n"}) {
        zuro_tls_ctx_options options;
        zuro_tls_ctx_options_init_default_client(&options, allocator);
        zuro_byte_cursor cursor = zuro_byte_cursor_from_c_str(ca);
        ASSERT_EQ(zuro_tls_ctx_options_override_default_trust_store(&options, &cursor), ZURO_OP_SUCCESS);
        EXPECT_EQ(zuro_tls_client_ctx_new(allocator, &options), nullptr);
        EXPECT_EQ(zuro_last_error(), ZURO_IO_FILE_VALIDATION_FAILURE);
        zuro_tls_ctx_options_clean_up(&options);
    }
}

}  // namespace
