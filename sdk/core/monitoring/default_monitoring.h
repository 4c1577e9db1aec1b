#pragma once

#include "sdk/core/monitoring/monitoring_interface.h"
#include "sdk/core/net/simple_udp.h"

#include <memory>
#include <string>

namespace Zuro::Monitoring {

// The built-in monitor: after each attempt an "ApiCallAttempt" record and at the end of a call an "ApiCall"
// record, each sent as one compact JSON datagram to the local monitoring agent.
class DefaultMonitoring : public MonitoringInterface {
public:
    DefaultMonitoring(const std::string& clientId, const std::string& host, uint16_t port);

    void* OnRequestStarted(const std::string& serviceName, const std::string& requestName,
                           const std::shared_ptr<const Http::HttpRequest>& request) const override;
    void OnRequestSucceeded(const std::string& serviceName, const std::string& requestName,
                            const std::shared_ptr<const Http::HttpRequest>& request, const HttpResponseOutcome& outcome,
                            const CoreMetricsCollection& metrics, void* context) const override;
    void OnRequestFailed(const std::string& serviceName, const std::string& requestName,
                         const std::shared_ptr<const Http::HttpRequest>& request, const HttpResponseOutcome& outcome,
                         const CoreMetricsCollection& metrics, void* context) const override;
    void OnRequestRetry(const std::string& serviceName, const std::string& requestName,
                        const std::shared_ptr<const Http::HttpRequest>& request, void* context) const override;
    // Sends the call record and releases the context.
    void OnFinish(const std::string& serviceName, const std::string& requestName,
                  const std::shared_ptr<const Http::HttpRequest>& request, void* context) const override;

    const Net::SimpleUDP& GetUdp() const { return m_udp; }

private:
    void RecordAttempt(const std::string& serviceName, const std::string& requestName,
                       const std::shared_ptr<const Http::HttpRequest>& request, const HttpResponseOutcome& outcome,
                       const CoreMetricsCollection& metrics, void* context) const;

    Net::SimpleUDP m_udp;
    std::string m_clientId;
};

// Enabled by "csm_enabled" in the current profile of the shared configuration file or by ZURO_CSM_ENABLED
// (the environment wins); the client id, host and port come the same way ("csm_client_id", "csm_host",
// "csm_port"; ZURO_CSM_CLIENT_ID, ZURO_CSM_HOST, ZURO_CSM_PORT), by default "", 127.0.0.1 and 31000.
class DefaultMonitoringFactory : public MonitoringFactory {
public:
    std::unique_ptr<MonitoringInterface> CreateMonitoringInstance() const override;
};

}  // namespace Zuro::Monitoring
