#include "runtime/wrapper/api_handle.h"

#include "runtime/auth/auth.h"
#include "runtime/cal/cal.h"
#include "runtime/checksums/crc.h"
#include "runtime/common/common.h"
#include "runtime/common/thread.h"
#include "runtime/event_stream/event_stream.h"
#include "runtime/http/http.h"
#include "runtime/io/io.h"
#include "runtime/sdkutils/sdkutils.h"
#include "runtime/wrapper/io.h"

#include "compat/thread/fork_handlers.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Zuro::Crt {
namespace {

std::atomic<zuro_allocator*> g_apiAllocator{nullptr};
// The defaults run over libraries the handle starts: without a live handle there are none to give.
std::atomic<bool> g_handleAlive{false};

// One slot per default, each under its own mutex. Creation nests them only as bootstrap, then resolver,
// then group, so the order never inverts.
struct Defaults {
    std::mutex groupMutex;
    std::shared_ptr<Io::EventLoopGroup> group;
    std::mutex resolverMutex;
    std::shared_ptr<Io::DefaultHostResolver> resolver;
    std::mutex bootstrapMutex;
    std::shared_ptr<Io::ClientBootstrap> bootstrap;
    // The defaults a forked child inherited, never used or destroyed there (below).
    std::vector<std::shared_ptr<void>> parents;
    compat::thread::ForkRegistration forkRegistration{{.prepare =
                                                           [this] {
                                                               bootstrapMutex.lock();
                                                               resolverMutex.lock();
                                                               groupMutex.lock();
                                                           },
                                                       .parent =
                                                           [this] {
                                                               groupMutex.unlock();
                                                               resolverMutex.unlock();
                                                               bootstrapMutex.unlock();
                                                           },
                                                       .child = [this] { ForgetTheParents(); }}};

    // In a forked child, with every mutex held since the fork. The parent's event loops and resolver run on
    // threads the child does not have: work handed to them would never run, and destroying them would wait for
    // those threads to end. The child makes its own on its first request and leaves the parent's alone.
    void ForgetTheParents() {
        parents.push_back(std::move(bootstrap));
        parents.push_back(std::move(resolver));
        parents.push_back(std::move(group));
        groupMutex.unlock();
        resolverMutex.unlock();
        bootstrapMutex.unlock();
    }
};

Defaults& StaticDefaults() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& defaults = *new Defaults();
    return defaults;
}

// The default resolver keeps one address per host for at most 8 seconds.
constexpr std::size_t kResolverMaxHosts = 1;
constexpr std::size_t kResolverMaxTtlSeconds = 8;

// Called with the resolver mutex held.
std::shared_ptr<Io::DefaultHostResolver> ResolverLocked(Defaults& defaults) {
    if (!defaults.resolver) {
        const std::shared_ptr<Io::EventLoopGroup> group = ApiHandle::GetOrCreateStaticDefaultEventLoopGroup();
        if (group) {
            defaults.resolver = std::make_shared<Io::DefaultHostResolver>(*group, kResolverMaxHosts,
                                                                          kResolverMaxTtlSeconds, ApiAllocator());
        }
    }
    return defaults.resolver;
}

}  // namespace

// The libraries the wrapper reaches, I/O and HTTP first: the auth and event-stream libraries run over them.
// Each start-up and clean-up runs once however often it is called.
ApiHandle::ApiHandle(zuro_allocator* allocator) {
    g_apiAllocator = allocator;
    g_handleAlive = true;
    zuro_common_library_init(allocator);
    zuro_cal_library_init(allocator);
    zuro_io_library_init(allocator);
    zuro_http_library_init(allocator);
    zuro_auth_library_init(allocator);
    zuro_event_stream_library_init(allocator);
    zuro_sdkutils_library_init(allocator);
    zuro_checksums_library_init(allocator);
}

ApiHandle::~ApiHandle() {
    g_handleAlive = false;
    Defaults& defaults = StaticDefaults();
    {
        std::lock_guard<std::mutex> lock(defaults.bootstrapMutex);
        defaults.bootstrap.reset();
    }
    {
        std::lock_guard<std::mutex> lock(defaults.groupMutex);
        defaults.group.reset();
    }
    {
        std::lock_guard<std::mutex> lock(defaults.resolverMutex);
        defaults.resolver.reset();
    }
    zuro_thread_join_all_managed();
    g_apiAllocator = nullptr;
    zuro_http_library_clean_up();
    zuro_auth_library_clean_up();
    zuro_event_stream_library_clean_up();
    zuro_sdkutils_library_clean_up();
    zuro_checksums_library_clean_up();
    // The I/O library stops the common one with it, so it goes after everything that still uses that.
    zuro_io_library_clean_up();
    zuro_cal_library_clean_up();
    zuro_common_library_clean_up();
}

Version ApiHandle::GetCrtVersion() const {
    return Version{0, 44, 6};
}

std::shared_ptr<Io::EventLoopGroup> ApiHandle::GetOrCreateStaticDefaultEventLoopGroup() {
    Defaults& defaults = StaticDefaults();
    std::lock_guard<std::mutex> lock(defaults.groupMutex);
    if (!g_handleAlive) return nullptr;
    // 0 threads: the I/O library chooses the count.
    if (!defaults.group) defaults.group = std::make_shared<Io::EventLoopGroup>(0, ApiAllocator());
    return defaults.group;
}

std::shared_ptr<Io::DefaultHostResolver> ApiHandle::GetOrCreateStaticDefaultHostResolver() {
    Defaults& defaults = StaticDefaults();
    std::lock_guard<std::mutex> lock(defaults.resolverMutex);
    return ResolverLocked(defaults);
}

std::shared_ptr<Io::ClientBootstrap> ApiHandle::GetOrCreateStaticDefaultClientBootstrap() {
    Defaults& defaults = StaticDefaults();
    std::lock_guard<std::mutex> lock(defaults.bootstrapMutex);
    if (defaults.bootstrap || !g_handleAlive) return defaults.bootstrap;
    std::shared_ptr<Io::DefaultHostResolver> resolver;
    {
        std::lock_guard<std::mutex> resolverLock(defaults.resolverMutex);
        resolver = ResolverLocked(defaults);
    }
    const std::shared_ptr<Io::EventLoopGroup> group = GetOrCreateStaticDefaultEventLoopGroup();
    if (group && resolver) defaults.bootstrap = std::make_shared<Io::ClientBootstrap>(*group, *resolver, ApiAllocator());
    return defaults.bootstrap;
}

zuro_allocator* ApiAllocator() {
    return g_apiAllocator.load();
}

}  // namespace Zuro::Crt
