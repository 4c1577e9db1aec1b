/*
 * Keeps one process-wide list of monitors and passes the events of each call to them in list
 * order. InitMonitoring fills the list and CleanupMonitoring deletes it; without a list the events
 * do nothing. The start event returns one context per monitor, and the caller hands that vector
 * back with every later event, where position alone ties a context to its monitor. Nothing here
 * takes a lock, so start-up and shut-down must not overlap with events.
 */
#include "sdk/core/monitoring/monitoring_manager.h"

#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/monitoring/default_monitoring.h"

#include <algorithm>
#include <utility>

namespace Zuro::Monitoring {
namespace {

using Monitors = std::vector<std::unique_ptr<MonitoringInterface>>;

// Written only by SDK start-up and shut-down; read by the event functions from any thread in between.
Monitors* g_monitors = nullptr;

// Calls the event for each monitor with the context at the same index. One context and two
// monitors give a count of 1, so the second monitor, which never saw the start, is left out.
template <typename Event>
void ForEachWithContext(const std::vector<void*>& contexts, Event event) {
    if (g_monitors == nullptr) return;
    // A caller that started the call before monitoring came up holds fewer contexts than there are monitors.
    const std::size_t count = std::min(contexts.size(), g_monitors->size());
    for (std::size_t i = 0; i < count; ++i) event(*(*g_monitors)[i], contexts[i]);
}

}  // namespace

void InitMonitoring(const std::vector<MonitoringFactoryCreateFunction>& monitoringFactoryCreateFunctions) {
    // A second call changes nothing and runs none of its factories; a new set of monitors needs
    // CleanupMonitoring first.
    if (g_monitors != nullptr) return;
    g_monitors = Zuro::New<Monitors>("MonitoringAllocTag");
    if (g_monitors == nullptr) return;
    for (const auto& create : monitoringFactoryCreateFunctions) {
        if (!create) continue;
        // The factory is destroyed at the end of the round, so a monitor must not refer back to
        // it. Null factories and null instances are skipped, which lets the events use the list's
        // entries unchecked.
        const std::unique_ptr<MonitoringFactory> factory = create();
        if (!factory) continue;
        std::unique_ptr<MonitoringInterface> instance = factory->CreateMonitoringInstance();
        if (instance) g_monitors->push_back(std::move(instance));
    }
    // The built-in monitor, when its settings enable it, always comes last.
    if (std::unique_ptr<MonitoringInterface> builtIn = DefaultMonitoringFactory().CreateMonitoringInstance()) {
        g_monitors->push_back(std::move(builtIn));
    }
}

void CleanupMonitoring() {
    // The pointer is cleared before the monitors are destroyed, and InitMonitoring can then start
    // afresh. Calls should have finished by now, because a later OnFinish no longer reaches their
    // monitors.
    Zuro::Delete(std::exchange(g_monitors, nullptr));
}

std::vector<void*> OnRequestStarted(const std::string& serviceName, const std::string& requestName,
                                    const std::shared_ptr<const Http::HttpRequest>& request) {
    std::vector<void*> contexts;
    if (g_monitors == nullptr) return contexts;
    contexts.reserve(g_monitors->size());
    // A null context is stored too; leaving it out would shift the later ones to the wrong
    // monitors.
    for (const auto& monitor : *g_monitors)
        contexts.push_back(monitor->OnRequestStarted(serviceName, requestName, request));
    return contexts;
}

void OnRequestSucceeded(const std::string& serviceName, const std::string& requestName,
                        const std::shared_ptr<const Http::HttpRequest>& request, const HttpResponseOutcome& outcome,
                        const CoreMetricsCollection& metrics, const std::vector<void*>& contexts) {
    ForEachWithContext(contexts, [&](const MonitoringInterface& monitor, void* context) {
        monitor.OnRequestSucceeded(serviceName, requestName, request, outcome, metrics, context);
    });
}

void OnRequestFailed(const std::string& serviceName, const std::string& requestName,
                     const std::shared_ptr<const Http::HttpRequest>& request, const HttpResponseOutcome& outcome,
                     const CoreMetricsCollection& metrics, const std::vector<void*>& contexts) {
    ForEachWithContext(contexts, [&](const MonitoringInterface& monitor, void* context) {
        monitor.OnRequestFailed(serviceName, requestName, request, outcome, metrics, context);
    });
}

void OnRequestRetry(const std::string& serviceName, const std::string& requestName,
                    const std::shared_ptr<const Http::HttpRequest>& request, const std::vector<void*>& contexts) {
    ForEachWithContext(contexts, [&](const MonitoringInterface& monitor, void* context) {
        monitor.OnRequestRetry(serviceName, requestName, request, context);
    });
}

void OnFinish(const std::string& serviceName, const std::string& requestName,
              const std::shared_ptr<const Http::HttpRequest>& request, const std::vector<void*>& contexts) {
    // The built-in monitor releases its context here, so the same contexts must not be used for
    // another event.
    ForEachWithContext(contexts, [&](const MonitoringInterface& monitor, void* context) {
        monitor.OnFinish(serviceName, requestName, request, context);
    });
}

}  // namespace Zuro::Monitoring
