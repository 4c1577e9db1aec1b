#pragma once

#include "sdk/core/velarin_web_service_request.h"

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace forgel::client::testing {

// A request object whose checksum members a test sets directly.
class ChecksumTestRequest : public Zuro::VelarinWebServiceRequest {
public:
    // Without a body unless one is set; a streaming request hands out the same stream on every call, any
    // other request a new stream over its payload.
    std::optional<std::string> payload;
    std::shared_ptr<std::iostream> streamingBody;
    std::function<std::shared_ptr<std::iostream>()> bodyFactory;
    std::string checksumAlgorithm;
    bool checksumAlgorithmGiven = false;
    bool checksumRequired = false;
    std::vector<std::string> responseAlgorithms;
    bool wantsResponseChecksum = false;
    Zuro::Http::HeaderValueCollection ownHeaders;

    std::shared_ptr<std::iostream> GetBody() const override {
        if (streamingBody) return streamingBody;
        if (bodyFactory) return bodyFactory();
        if (!payload) return nullptr;
        return std::make_shared<std::stringstream>(*payload);
    }
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return ownHeaders; }
    bool IsStreaming() const override { return streamingBody != nullptr; }
    const char* GetServiceRequestName() const override { return "PutObject"; }
    std::string GetChecksumAlgorithmName() const override { return checksumAlgorithm; }
    bool IsChecksumAlgorithmSet() const override { return checksumAlgorithmGiven; }
    bool RequestChecksumRequired() const override { return checksumRequired; }
    std::vector<std::string> GetResponseChecksumAlgorithmNames() const override { return responseAlgorithms; }
    bool ShouldValidateResponseChecksum() const override { return wantsResponseChecksum; }
};

}  // namespace forgel::client::testing
