#pragma once

#include "sdk/core/monitoring/monitoring_interface.h"

#include <functional>
#include <vector>

namespace Zuro::Monitoring {

using MonitoringFactoryCreateFunction = std::function<std::unique_ptr<MonitoringFactory>()>;

// The process-wide list of monitors, built at SDK start-up from the creators in order (a creator or
// factory that gives nothing adds nothing), followed by the built-in monitor when its settings enable it,
// and destroyed at shut-down. Every event function does nothing while monitoring is not initialised.
void InitMonitoring(const std::vector<MonitoringFactoryCreateFunction>& monitoringFactoryCreateFunctions);
void CleanupMonitoring();

// One context per monitor, in list order.
std::vector<void*> OnRequestStarted(const std::string& serviceName, const std::string& requestName,
                                    const std::shared_ptr<const Http::HttpRequest>& request);
void OnRequestSucceeded(const std::string& serviceName, const std::string& requestName,
                        const std::shared_ptr<const Http::HttpRequest>& request, const HttpResponseOutcome& outcome,
                        const CoreMetricsCollection& metrics, const std::vector<void*>& contexts);
void OnRequestFailed(const std::string& serviceName, const std::string& requestName,
                     const std::shared_ptr<const Http::HttpRequest>& request, const HttpResponseOutcome& outcome,
                     const CoreMetricsCollection& metrics, const std::vector<void*>& contexts);
void OnRequestRetry(const std::string& serviceName, const std::string& requestName,
                    const std::shared_ptr<const Http::HttpRequest>& request, const std::vector<void*>& contexts);
void OnFinish(const std::string& serviceName, const std::string& requestName,
              const std::shared_ptr<const Http::HttpRequest>& request, const std::vector<void*>& contexts);

}  // namespace Zuro::Monitoring
