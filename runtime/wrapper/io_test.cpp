// The wrapper's I/O objects over the runtime's: failures kept rather than thrown, connection options that
// own their context reference, a bootstrap whose blocking destruction waits for the runtime, and host
// resolution answered on a resolver thread.
#include "runtime/wrapper/io.h"

#include "runtime/common/allocator.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/test_pki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace Zuro::Crt::Io;

class IoWrapperTest : public ::testing::Test {
protected:
    // GoogleTest builds a fresh fixture for each test, so what the tests share is just this
    // allocator, passed to each wrapper object they construct.
    zuro_allocator* allocator = zuro_default_allocator();
};

TEST_F(IoWrapperTest, AContextThatCouldNotBeMadeGivesUninitialisedConnectionOptions) {
    const std::string notACertificate = ::testing::TempDir() + "io_wrapper_not_a_certificate.pem";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is on disk before the options are given the path.
    std::ofstream(notACertificate) << "this is no certificate\n";
    TlsContextOptions options = TlsContextOptions::InitDefaultClient(allocator);
    // The override succeeds although the file holds no certificate. The bad content shows up only
    // when the context is made from these options.
    ASSERT_TRUE(options.OverrideDefaultTrustStore(notACertificate));

    const TlsContext context(options, TlsMode::Client, allocator);

    EXPECT_FALSE(context);
    EXPECT_EQ(context.LastError(), ZURO_IO_FILE_VALIDATION_FAILURE);
    // Asking a failed context for options neither throws nor crashes: the result tests false and
    // its handle is null, so a caller can check at either step.
    const TlsConnectionOptions connectionOptions = context.NewConnectionOptions();
    EXPECT_FALSE(connectionOptions);
    EXPECT_EQ(connectionOptions.GetUnderlyingHandle(), nullptr);
    std::remove(notACertificate.c_str());
}

// Mode server makes a server context: from server options with a certificate and key, never from options
// without them.
TEST_F(IoWrapperTest, AServerContextNeedsACertificateAndItsKey) {
    const runtime_testing::TestPki pki;
    ASSERT_TRUE(pki.Made());
    TlsContextOptions server = TlsContextOptions::InitDefaultServer(pki.Read("server.pem"), pki.Read("server.key"),
                                                                    allocator);
    ASSERT_TRUE(server);
    const TlsContext context(server, TlsMode::Server, allocator);
    ASSERT_TRUE(context) << context.LastError();
    EXPECT_TRUE(context.NewConnectionOptions());

    // Client options carry no certificate here, so asking for server mode fails while the context
    // is made, and the error stays readable on the object.
    const TlsContext withoutCertificate(TlsContextOptions::InitDefaultClient(allocator), TlsMode::Server, allocator);
    EXPECT_FALSE(withoutCertificate);
    EXPECT_EQ(withoutCertificate.LastError(), ZURO_IO_TLS_CTX_ERROR);

    // Texts that hold no certificate are taken as options, and refused when the context is made.
    const TlsContext fromNoCertificate(TlsContextOptions::InitDefaultServer("no certificate", "no key", allocator),
                                       TlsMode::Server, allocator);
    EXPECT_FALSE(fromNoCertificate);
    EXPECT_NE(fromNoCertificate.LastError(), 0);
}

TEST_F(IoWrapperTest, ConnectionOptionsCopiesEachHoldTheirOwnContextReference) {
    // The empty case comes first: copying options that never had a context must give another empty
    // object with a null handle.
    const TlsConnectionOptions never;
    const TlsConnectionOptions copyOfNever(never);
    EXPECT_FALSE(copyOfNever);
    EXPECT_EQ(copyOfNever.GetUnderlyingHandle(), nullptr);

    // Declared outside the block so that it outlives the context, the original and the moved-to
    // object, which all end at the closing brace.
    TlsConnectionOptions copy;
    {
        const TlsContext context(TlsContextOptions::InitDefaultClient(allocator), TlsMode::Client, allocator);
        ASSERT_TRUE(context) << context.LastError();
        TlsConnectionOptions original = context.NewConnectionOptions();
        ASSERT_TRUE(original);
        EXPECT_EQ(original.GetUnderlyingHandle()->ctx, context.GetUnderlyingHandle());
        copy = original;
        // The move empties its source, so at this point the context is held by `context`, `copy`
        // and `moved`, and no longer by `original`.
        TlsConnectionOptions moved(std::move(original));
        EXPECT_FALSE(original);
        EXPECT_TRUE(moved);
    }
    // The context and every other holder are gone: the copy's own reference keeps the runtime context.
    ASSERT_TRUE(copy);
    ASSERT_NE(copy.GetUnderlyingHandle()->ctx, nullptr);
    // A non-null `ctx` would also be seen in a dangling pointer, so the check reads a member
    // through it.
    EXPECT_NE(copy.GetUnderlyingHandle()->ctx->impl, nullptr);
}

TEST_F(IoWrapperTest, ABlockingBootstrapDestructionWaitsUntilTheRuntimeLetsGo) {
    EventLoopGroup group(1, allocator);
    ASSERT_TRUE(group);
    DefaultHostResolver resolver(group, 8, 30, allocator);
    ASSERT_TRUE(resolver);
    // Held by pointer so that the destructor runs at a chosen point, inside the timed stretch. The
    // group and resolver are declared earlier and so outlive it.
    auto bootstrap = std::make_unique<ClientBootstrap>(group, resolver, allocator);
    ASSERT_TRUE(*bootstrap);
    std::atomic<bool> notified{false};
    bootstrap->SetShutdownCompleteCallback([&notified] { notified = true; });
    bootstrap->EnableBlockingShutdown();

    // A runtime user (a connection, say) still holds the bootstrap for a while.
    zuro_client_bootstrap* held = zuro_client_bootstrap_acquire(bootstrap->GetUnderlyingHandle());
    std::thread holder([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        zuro_client_bootstrap_release(held);
    });
    const auto start = std::chrono::steady_clock::now();
    bootstrap.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    holder.join();

    EXPECT_TRUE(notified);
    // The holder's 150 ms begin before `start` is taken, so the measured wait can be a little
    // shorter than that; the bound of 100 ms leaves room for it.
    EXPECT_GE(waited, std::chrono::milliseconds(100));
}

TEST_F(IoWrapperTest, TheResolverAnswersOnItsOwnThreadWithTheAddresses) {
    EventLoopGroup group(1, allocator);
    DefaultHostResolver resolver(group, 8, 30, allocator);
    ASSERT_TRUE(resolver);
    ASSERT_EQ(resolver.GetConfig()->max_ttl, 30u);

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // Starts at -1 so that the later check for 0 passes only if the callback stored a result.
    int error = -1;
    std::vector<HostAddress> found;
    std::thread::id answeringThread;
    ASSERT_TRUE(resolver.ResolveHost("localhost", [&](HostResolver& by, const std::vector<HostAddress>& addresses,
                                                      int errorCode) {
        EXPECT_EQ(&by, &resolver);
        std::lock_guard<std::mutex> lock(mutex);
        found = addresses;
        error = errorCode;
        answeringThread = std::this_thread::get_id();
        done = true;
        // Notifying with the mutex still held keeps the waiting test from going on, and from
        // destroying these locals, before this call is done.
        answered.notify_all();
    }));
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers an answer that came before the wait began: `done` is then already true
    // and no notification is needed. The ten seconds keep a lost answer from hanging the test.
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_EQ(error, 0);
    // Without this check an empty list would pass the loop below with nothing compared.
    ASSERT_FALSE(found.empty());
    for (const HostAddress& address : found) {
        EXPECT_TRUE(address.address == (address.family == 1 ? "::1" : "127.0.0.1")) << address.address;
    }
    EXPECT_NE(answeringThread, std::this_thread::get_id());
}

}  // namespace
