/*
 * Checks how TLS contexts are built from their options by creating real ones and looking at the
 * result, the last error and the captured log. Most tests walk a table: each row fills fresh
 * options, makes a client or server context and compares the outcome with the row. Certificates,
 * keys and CA files come from the shared test PKI, reached through pki_. The log matters as much
 * as the return value, because several refusals share an error code and differ only in their
 * message. Each round releases its context and cleans up its options, so rows do not influence one
 * another.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/test_pki.h"
#include "runtime/io/tls.h"
#include "runtime/io/tls_context_impl.h"
#include "runtime/testing/trace_capture.h"

namespace {

// Adds server options to the PKI suite. A failed ASSERT in InitServer leaves only that helper, not
// the test that called it, so the test would go on with zeroed options.
class TlsContextTest : public runtime_testing::TestPkiSuite {
protected:
    // Options of a server with the test's server certificate and key, given as text.
    static void InitServer(zuro_tls_ctx_options* options, const std::string& certificate, const std::string& key) {
        // The cursors only view the strings, which is enough because the init function copies both
        // texts into the options.
        zuro_byte_cursor certificate_text = zuro_byte_cursor_from_array(certificate.data(), certificate.size());
        zuro_byte_cursor key_text = zuro_byte_cursor_from_array(key.data(), key.size());
        ASSERT_EQ(zuro_tls_ctx_options_init_default_server(options, zuro_default_allocator(), &certificate_text,
                                                           &key_text),
                  ZURO_OP_SUCCESS);
    }
};

// The expected flags are written as numbers so that a changed constant shows up as well. For
// example, 0x401218 is 0x400000 | 0x1000 | 0x200 | 0x10 | 0x8: a client with a custom CA that
// checks revocation. Flags and actual checking are separate columns, since the same 0x401218 leads
// to a check only when the CA file carries a CRL.
TEST_F(TlsContextTest, CredentialFlagsFollowTheRoleVerificationCustomCaAndRevocationSettings) {
    struct {
        const char* name;
        bool server;
        bool verify_peer;
        const char* ca_file;
        bool no_revocation_check;
        uint32_t flags;
        bool revocation_checked;
    } const cases[] = {
        {"client, system trust", false, true, nullptr, false, 0x401230, false},
        {"client, custom CA", false, true, "ca.pem", false, 0x401218, false},
        {"client, custom CA with its CRL", false, true, "ca_with_crl.pem", false, 0x401218, true},
        {"client, custom CA with its CRL, no revocation check", false, true, "ca_with_crl.pem", true, 0x400018, false},
        {"client, system trust, no revocation check", false, true, nullptr, true, 0x400030, false},
        {"client without verification", false, false, nullptr, false, 0x40181C, false},
        {"client without verification, CA given", false, false, "ca_with_crl.pem", false, 0x40181C, false},
        {"server", true, false, nullptr, false, 0x400010, false},
        {"server verifying clients", true, true, "ca_with_crl.pem", false, 0x400018, true},
        {"server verifying clients, no revocation check", true, true, "ca_with_crl.pem", true, 0x400018, false},
    };
    runtime_testing::TraceCapture trace;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // One capture serves all rows, so it is emptied each time; otherwise the warning of an
        // earlier row would satisfy the search in a later one.
        trace.Clear();
        zuro_tls_ctx_options options{};
        if (test.server) {
            InitServer(&options, pki_->Read("server.pem"), pki_->Read("server.key"));
        } else {
            zuro_tls_ctx_options_init_default_client(&options, zuro_default_allocator());
        }
        // Has to follow the init calls, which set their own default: off for servers, on for
        // clients.
        zuro_tls_ctx_options_set_verify_peer(&options, test.verify_peer);
        options.no_revocation_check = test.no_revocation_check;
        // The row for a client without verification also gets a CA file. Its flags must equal
        // those of the row without one, which shows that the file has no effect there.
        if (test.ca_file != nullptr) {
            ASSERT_EQ(zuro_tls_ctx_options_override_default_trust_store_from_path(&options, nullptr,
                                                                                  pki_->Path(test.ca_file).c_str()),
                      ZURO_OP_SUCCESS);
        }
        zuro_tls_ctx* ctx = test.server ? zuro_tls_server_ctx_new(zuro_default_allocator(), &options)
                                        : zuro_tls_client_ctx_new(zuro_default_allocator(), &options);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(static_cast<zuro_tls_ctx_impl*>(ctx->impl)->credential_flags, test.flags);
        const std::string text = trace.Text();
        // Compared with a condition instead of merely expected, so the warning must also be absent
        // for verifying clients and for all servers.
        EXPECT_EQ(text.find("static: x.509 validation has been disabled. If this is not running in a test "
                            "environment, this is likely a security vulnerability.") != std::string::npos,
                  !test.server && !test.verify_peer);
        EXPECT_EQ(text.find("checked against the CRLs of the CA file") != std::string::npos, test.revocation_checked);
        zuro_tls_ctx_release(ctx);
        zuro_tls_ctx_options_clean_up(&options);
    }
}

// Covers both sides of each boundary: 0x7F passes and 0x80 fails, and C3 A9 passes behind a mark
// and fails without one. The incomplete mark EF BB fails because it is no mark and both bytes lie
// above 0x7F.
TEST(TlsTextTest, OnlyAsciiOrUtf8MarkedByItsByteOrderMarkPasses) {
    // Texts with leading or trailing zero bytes are built with an explicit length, since a plain
    // literal would end at the first zero. The last row shows that two zeros alone are not taken
    // for a UTF-32 mark.
    struct {
        std::string text;
        bool passes;
    } const cases[] = {
        {"", true},
        {"-----BEGIN CERTIFICATE-----\n", true},
        {"\x7f", true},
        {"-\x80", false},
        {"\xEF\xBB\xBF-----BEGIN \xC3\xA9", true},
        {"caf\xC3\xA9", false},
        {"\xEF\xBB", false},
        {"\xFF\xFE", false},
        {"\xFE\xFF-\0-\0", false},
        {std::string("\xFF\xFE\0\0", 4), false},
        {std::string("\0\0\xFE\xFF", 4) + "abc", false},
        {std::string("\0\0ab", 4), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.text));
        EXPECT_EQ(zuro_tls_text_is_ascii_or_utf8(reinterpret_cast<const uint8_t*>(test.text.data()), test.text.size()),
                  test.passes);
    }
}

// The rows fail at different depths. Wrong encodings are stopped by the text check, a missing
// certificate by the server rule, and non-PEM text or a foreign key only by the TLS library. The
// row marked as UTF-8 must succeed, which needs the check to accept the mark and the later step to
// strip it.
TEST_F(TlsContextTest, ContextsThatCannotWorkAreRefusedWithTheReasonAndTheirError) {
    const std::string certificate = pki_->Read("server.pem");
    const std::string key = pki_->Read("server.key");
    const std::string bom = "\xEF\xBB\xBF";
    struct {
        const char* name;
        bool server;
        std::string certificate;
        std::string key;
        int error;  // 0: the context is made
        const char* message;
    } const cases[] = {
        {"certificate marked as UTF-16", true, "\xFF\xFE" + certificate, key, ZURO_IO_FILE_VALIDATION_FAILURE,
         "static: failed to import certificate, must be ASCII/UTF-8 encoded"},
        {"certificate marked as UTF-32", true, std::string("\0\0\xFE\xFF", 4) + certificate, key,
         ZURO_IO_FILE_VALIDATION_FAILURE, "static: failed to import certificate, must be ASCII/UTF-8 encoded"},
        {"key with a byte above ASCII", true, certificate, key + "# \xC3\xA9\n", ZURO_IO_FILE_VALIDATION_FAILURE,
         "static: failed to import private key, must be ASCII/UTF-8 encoded"},
        {"certificate that is no PEM", true, "not a certificate", key, ZURO_IO_FILE_VALIDATION_FAILURE,
         "static: failed to import certificate and private key with error"},
        {"key of another certificate", true, certificate, pki_->Read("client.key"), ZURO_IO_FILE_VALIDATION_FAILURE,
         "static: failed to import certificate and private key with error"},
        {"server without a certificate", true, "", "", ZURO_IO_TLS_CTX_ERROR,
         "static: a server context needs a certificate and its private key."},
        {"certificate and key marked as UTF-8", true, bom + certificate, bom + key, 0,
         "static: certificate and key have been set, setting them up now."},
        {"client with a certificate marked as UTF-16", false, "\xFF\xFE" + certificate, key,
         ZURO_IO_FILE_VALIDATION_FAILURE, "static: failed to import certificate, must be ASCII/UTF-8 encoded"},
    };
    runtime_testing::TraceCapture trace;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        trace.Clear();
        zuro_tls_ctx_options options{};
        // An empty certificate stands for none at all. The client defaults leave both buffers
        // unset, whereas InitServer would store empty texts and so test something else.
        if (test.certificate.empty()) {
            zuro_tls_ctx_options_init_default_client(&options, zuro_default_allocator());
        } else {
            InitServer(&options, test.certificate, test.key);
        }
        zuro_tls_ctx* ctx = test.server ? zuro_tls_server_ctx_new(zuro_default_allocator(), &options)
                                        : zuro_tls_client_ctx_new(zuro_default_allocator(), &options);
        if (test.error == 0) {
            EXPECT_NE(ctx, nullptr);
        } else {
            EXPECT_EQ(ctx, nullptr);
            // The last error is read before the clean-up below, which could otherwise overwrite
            // it.
            EXPECT_EQ(zuro_last_error(), test.error);
        }
        EXPECT_NE(trace.Text().find(test.message), std::string::npos) << trace.Text();
        // ctx is NULL in the refused rows; zuro_tls_ctx_release ignores that, so no branch is
        // needed.
        zuro_tls_ctx_release(ctx);
        zuro_tls_ctx_options_clean_up(&options);
    }
}

// One options record is reused for several refusals, so each setting is put back to its default
// before the next is tried. At the end the same record must produce a working client context.
TEST_F(TlsContextTest, SettingsThePlatformCannotServeAreRefused) {
    runtime_testing::TraceCapture trace;
    zuro_tls_ctx_options options{};
    zuro_tls_ctx_options_init_default_client(&options, zuro_default_allocator());

    // 1 stands for any preference other than the system default; the context code compares with
    // that one value only.
    options.cipher_pref = static_cast<zuro_tls_cipher_pref>(1);
    EXPECT_EQ(zuro_tls_client_ctx_new(zuro_default_allocator(), &options), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_TLS_CIPHER_PREF_UNSUPPORTED);
    EXPECT_NE(trace.Text().find("static: TLS Cipher Preference is not supported: 1."), std::string::npos);
    // The cipher preference is tested first, so leaving it changed would hide the error expected
    // from the certificate path.
    options.cipher_pref = ZURO_IO_TLS_CIPHER_PREF_SYSTEM_DEFAULT;

    // There are no system certificate stores: the path's fault is named, and the context refused.
    options.system_certificate_path = "CurrentUser\\My";
    // Two messages are expected, because the path loader names what is wrong with the path and the
    // context code then adds which path it failed to load.
    EXPECT_EQ(zuro_tls_client_ctx_new(zuro_default_allocator(), &options), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_FILE_INVALID_PATH);
    EXPECT_NE(trace.Text().find("static: invalid certificate path 'CurrentUser\\My'. Expected additional '\\' separator."),
              std::string::npos);
    EXPECT_NE(trace.Text().find("static: failed to load CurrentUser\\My"), std::string::npos) << trace.Text();
    options.system_certificate_path = nullptr;

    // Certificate files that cannot be read leave no options behind.
    zuro_tls_ctx_options from_files{};
    // The certificate exists and is loaded first; only the key is absent. The NULL allocators
    // checked below therefore show that the certificate already read was released and cleared too.
    EXPECT_EQ(zuro_tls_ctx_options_init_default_server_from_path(&from_files, zuro_default_allocator(),
                                                                 pki_->Path("server.pem").c_str(),
                                                                 pki_->Path("absent.key").c_str()),
              ZURO_OP_ERR);
    EXPECT_EQ(from_files.certificate.allocator, nullptr);
    EXPECT_EQ(from_files.private_key.allocator, nullptr);

    // A client context may not serve a server's handler.
    zuro_tls_ctx* client = zuro_tls_client_ctx_new(zuro_default_allocator(), &options);
    ASSERT_NE(client, nullptr);
    zuro_tls_connection_options connection{};
    // The connection options hold their own reference to the client context, so the test has to
    // both clean them up and release client.
    zuro_tls_connection_options_init_from_ctx(&connection, client);
    EXPECT_EQ(zuro_tls_server_handler_new(zuro_default_allocator(), &connection, nullptr), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_tls_connection_options_clean_up(&connection);
    zuro_tls_ctx_release(client);
    zuro_tls_ctx_options_clean_up(&options);
}

}  // namespace
