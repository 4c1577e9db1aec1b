/*
 * Turns the files of a TestPki into TLS contexts and connection options, and runs two sorts of
 * client against a port of 127.0.0.1. A client context made here is handed to ConnectOwnClient,
 * which wraps it in a ClientConnection and drives a ChannelProbe through setup, write, answer and
 * end. RunHalfClosingTlsClient instead starts a Python script as a child process and takes its
 * output as the result. The two classes fill their C options in the constructor and clean them up
 * in the destructor; init calls that fail there are recorded as test failures without stopping the
 * constructor.
 */
#include "runtime/io/testing/tls_fixtures.h"

#include <gtest/gtest.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/testing/channel_probe.h"

namespace runtime_testing {

TlsTestContext::TlsTestContext(const TestPki& pki, const Setup& setup) {
    zuro_allocator* allocator = zuro_default_allocator();
    // The name chooses the files: "revoked" on a server loads revoked.pem and revoked.key by path.
    // On a client the same name passes the text of both files, and an empty name leaves the client
    // without a certificate of its own.
    if (setup.server) {
        EXPECT_EQ(zuro_tls_ctx_options_init_default_server_from_path(&options_, allocator,
                                                                    pki.Path(setup.certificate + ".pem").c_str(),
                                                                    pki.Path(setup.certificate + ".key").c_str()),
                  ZURO_OP_SUCCESS);
    } else if (!setup.certificate.empty()) {
        // The cursors are made from data() and size() of these strings, so the strings stay as
        // locals until the init call is done.
        const std::string certificate = pki.Read(setup.certificate + ".pem");
        const std::string key = pki.Read(setup.certificate + ".key");
        zuro_byte_cursor certificate_text = zuro_byte_cursor_from_array(certificate.data(), certificate.size());
        zuro_byte_cursor key_text = zuro_byte_cursor_from_array(key.data(), key.size());
        EXPECT_EQ(zuro_tls_ctx_options_init_client_mtls(&options_, allocator, &certificate_text, &key_text),
                  ZURO_OP_SUCCESS);
    } else {
        zuro_tls_ctx_options_init_default_client(&options_, allocator);
    }
    // Set after the init calls, for clients as well: with Setup's default of false a client does
    // not verify the server.
    zuro_tls_ctx_options_set_verify_peer(&options_, setup.verify_peer);
    zuro_tls_ctx_options_set_minimum_tls_version(&options_, setup.minimum_tls_version);
    // Revocation is checked only against CRLs found in the CA file, so a test that expects
    // "revoked" to be refused needs a ca_file such as ca_with_crl.pem besides leaving this false.
    options_.no_revocation_check = setup.no_revocation_check;
    // Without custom_ca the ca_file is ignored and the default trust store stays in force.
    if (setup.custom_ca) {
        EXPECT_EQ(zuro_tls_ctx_options_override_default_trust_store_from_path(&options_, nullptr,
                                                                              pki.Path(setup.ca_file).c_str()),
                  ZURO_OP_SUCCESS);
    }
    ctx_ = setup.server ? zuro_tls_server_ctx_new(allocator, &options_) : zuro_tls_client_ctx_new(allocator, &options_);
}

TlsTestContext::~TlsTestContext() {
    zuro_tls_ctx_release(ctx_);
    zuro_tls_ctx_options_clean_up(&options_);
}

// The test certificates carry the name "localhost", so it is the name asked for although the
// connection goes to 127.0.0.1. A null alpn_list leaves the list as the context gave it.
ClientConnection::ClientConnection(zuro_tls_ctx* ctx, const char* alpn_list) {
    zuro_tls_connection_options_init_from_ctx(&options_, ctx);
    zuro_byte_cursor name = zuro_byte_cursor_from_c_str("localhost");
    EXPECT_EQ(zuro_tls_connection_options_set_server_name(&options_, zuro_default_allocator(), &name),
              ZURO_OP_SUCCESS);
    if (alpn_list != nullptr) zuro_tls_connection_options_set_alpn_list(&options_, zuro_default_allocator(), alpn_list);
}

ClientConnection::~ClientConnection() {
    zuro_tls_connection_options_clean_up(&options_);
}

ClientOutcome ConnectOwnClient(zuro_tls_ctx* client_ctx, uint32_t port, const char* alpn_list, const std::string& send,
                               const std::string& answer, bool wait_for_end) {
    // Declared before the channel and so destroyed after it: the options outlast the channel that
    // was given a pointer to them.
    ClientConnection connection(client_ctx, alpn_list);
    ChannelProbe channel;
    ClientOutcome outcome;
    // A connection that could not be started returns the defaults, with setup_error at -1.
    if (!channel.Connect("127.0.0.1", static_cast<uint16_t>(port), connection.get())) return outcome;
    outcome.setup_error = channel.WaitForSetup();
    // A channel whose setup failed is never shut down: there was none.
    if (outcome.setup_error == 0) {
        outcome.protocol = channel.Protocol();
        channel.Write(send);
        // The answer may be anywhere in what was received; an empty `answer` is found at once.
        outcome.answered = channel.WaitForData(answer).find(answer) != std::string::npos;
        // A missing answer also waits for the end, so that the outcome holds the error that closed
        // the channel. With the answer in hand and no wait asked for, shutdown_error stays -1.
        if (wait_for_end || !outcome.answered) outcome.shutdown_error = channel.WaitForShutdown();
    }
    return outcome;
}

namespace {

// Nothing reaches the socket until outgoing.read() is passed to sendall. In TLS 1.3 the client's
// Finished is still in `outgoing` when do_handshake returns, so a delay of 0 sends it with the
// data and the close_notify in one call. unwrap() queues the close_notify and then raises
// SSLWantReadError because the server's has not come yet, which is why that error is passed over.
const char kHalfClosingClientScript[] = R"(
import socket, ssl, sys, time
port, version, delay, close_notify, ca_file = sys.argv[1:6]
data = bytes.fromhex(sys.argv[6])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.load_verify_locations(ca_file)
context.minimum_version = context.maximum_version = getattr(ssl.TLSVersion, version)
sock = socket.create_connection(('127.0.0.1', int(port)), timeout=10)
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = context.wrap_bio(incoming, outgoing, server_hostname='localhost')
while True:
    try:
        tls.do_handshake()
        break
    except ssl.SSLWantReadError:
        sock.sendall(outgoing.read())
        received = sock.recv(65536)
        if not received:
            sys.exit('closed during the handshake')
        incoming.write(received)
if float(delay) > 0:
    sock.sendall(outgoing.read())
    time.sleep(float(delay))
tls.write(data)
if close_notify == 'yes':
    try:
        tls.unwrap()
    except ssl.SSLWantReadError:
        pass
sock.sendall(outgoing.read())
sock.shutdown(socket.SHUT_WR)
answer = b''
while True:
    try:
        piece = tls.read(65536)
        if not piece:
            break
        answer += piece
        continue
    except ssl.SSLWantReadError:
        pass
    except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
        break
    received = sock.recv(65536)
    if not received:
        break
    incoming.write(received)
sys.stdout.buffer.write(answer)
)";

}  // namespace

// The payload travels as hex, so any byte value passes through the shell unchanged. A failure
// comes back as a bracketed text, which makes a comparison with the expected answer fail and show
// the exit status.
std::string RunHalfClosingTlsClient(const TempDir& folder, uint32_t port, const std::string& ca_file,
                                    const HalfClosingClient& client, const std::string& bytes) {
    const std::string& home = folder.path();
    const std::string script = folder.WriteFile("half_closing_client.py", kHalfClosingClientScript);
    const std::string command = "HOME='" + home + "' TMPDIR='" + home + "' XDG_RUNTIME_DIR='" + home + "' timeout 30 " +
                                kPython + " '" + script + "' " + std::to_string(port) + " " + client.version + " " +
                                client.delay_seconds + " " + (client.close_notify ? "yes" : "no") + " '" + ca_file +
                                "' " + ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const CommandResult result = RunCommand(command);
    return result.exit_status == 0 ? result.output
                                   : "[the client failed with status " + std::to_string(result.exit_status) + "]";
}

}  // namespace runtime_testing
