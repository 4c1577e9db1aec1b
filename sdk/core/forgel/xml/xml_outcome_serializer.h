#pragma once

#include "sdk/core/client/core_outcomes.h"

#include <memory>
#include <string>

namespace forgel::components::tracing {
class TelemetryProvider;
}  // namespace forgel::components::tracing

namespace forgel::client {

// Turns the HTTP outcome of an XML-protocol service into the parsed document with the reply's headers and
// status, timing the work as the client's deserialization. Holds no mutable state: one instance serves every
// request of its client on any thread.
class XmlOutcomeSerializer {
public:
    // Without a provider (or when it gives no meter) the work is simply not timed.
    explicit XmlOutcomeSerializer(std::shared_ptr<forgel::components::tracing::TelemetryProvider> telemetryProvider)
        : m_telemetryProvider(std::move(telemetryProvider)) {}
    virtual ~XmlOutcomeSerializer() = default;

    // A failed HTTP outcome keeps its error. A successful one with nothing received is a success with an empty
    // document and status 200; an unparsable body is an "Xml Parse Error" (the body itself is not kept).
    Zuro::XmlOutcome Deserialize(const Zuro::HttpResponseOutcome& httpOutcome, const std::string& serviceName,
                                 const std::string& requestName) const;

private:
    std::shared_ptr<forgel::components::tracing::TelemetryProvider> m_telemetryProvider;
};

}  // namespace forgel::client
