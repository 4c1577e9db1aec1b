#pragma once

#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/http/http_types.h"

#include <memory>
#include <string>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

namespace Zuro::Monitoring {

using CoreMetricsCollection = Http::HttpClientMetricsCollection;

// A client-side monitor: told when a call starts, after each attempt, before each retry and at the end.
// The context returned at the start is handed back to every later event of the same call.
class MonitoringInterface {
public:
    virtual ~MonitoringInterface() = default;
    virtual void* OnRequestStarted(const std::string& serviceName, const std::string& requestName,
                                   const std::shared_ptr<const Http::HttpRequest>& request) const = 0;
    virtual void OnRequestSucceeded(const std::string& serviceName, const std::string& requestName,
                                    const std::shared_ptr<const Http::HttpRequest>& request,
                                    const HttpResponseOutcome& outcome, const CoreMetricsCollection& metrics,
                                    void* context) const = 0;
    virtual void OnRequestFailed(const std::string& serviceName, const std::string& requestName,
                                 const std::shared_ptr<const Http::HttpRequest>& request,
                                 const HttpResponseOutcome& outcome, const CoreMetricsCollection& metrics,
                                 void* context) const = 0;
    virtual void OnRequestRetry(const std::string& serviceName, const std::string& requestName,
                                const std::shared_ptr<const Http::HttpRequest>& request, void* context) const = 0;
    virtual void OnFinish(const std::string& serviceName, const std::string& requestName,
                          const std::shared_ptr<const Http::HttpRequest>& request, void* context) const = 0;
};

class MonitoringFactory {
public:
    virtual ~MonitoringFactory() = default;
    // None when the monitor is disabled.
    virtual std::unique_ptr<MonitoringInterface> CreateMonitoringInstance() const = 0;
};

}  // namespace Zuro::Monitoring
