/*
 * Turns object-storage calls that report errors as values into calls that return a result or
 * throw. Both fetch methods pass the bucket, key and watch to the injected IStrovaObjectApi, which
 * answers with a variant. An error in it goes to ThrowReadError, and anything else is unwrapped
 * and returned. A block read also sends the range text built by StrovaRangeText.
 */
#include "src/lib/service_clients/strova_client.h"

#include "sdk/core/client/client_configuration.h"
#include "src/lib/core/logger.h"
#include "src/lib/service_clients/service_client_configuration.h"
#include "src/lib/service_clients/strova_object_read_error.h"

#include <utility>

Zuro::Client::ClientConfiguration BuildStrovaConfiguration(const ConnectionSettings& settings) {
    LOG_TRACE("BuildStrovaConfiguration", "Building Strova client configuration");
    return BuildServiceClientConfiguration(settings, "StrovaEndpointOverride");
}

// HTTP byte ranges include their last byte, so the end is start + size with nothing subtracted:
// start 1048576 and size 9 give "bytes=1048576-1048585", ten bytes. A size of 0 still asks for one
// byte.
std::string StrovaRangeText(const StrovaBlockLocation& location) {
    return "bytes=" + std::to_string(location.start) + "-" + std::to_string(location.start + location.size);
}

void ThrowReadError(const StrovaBlockLocation& location, const char* operation, const StrovaServiceError& error) {
    LOG_WARN("ThrowReadError", lumara::log_part::Concat("Strova ", operation, " failed - bucket:"), location.bucket,
             ", key:", location.key, ", HTTP ", error.response_code, ", ",
             lumara::log_part::Concat(error.exception_name, ": ", error.message));
    // A request without a reply has no status and no exception name: its message names the cause.
    const std::string status =
        error.response_code < 0 ? std::string(", no reply") : ", HTTP " + std::to_string(error.response_code);
    const std::string name = error.exception_name.empty() ? std::string() : error.exception_name + ": ";
    const std::string detail = std::string(" (") + operation + status + "): " + name + error.message;
    // Throttling (2) counts as retryable just like kind 1; any other value does not.
    const bool retryable = error.retryable_kind == 1 || error.retryable_kind == 2;
    // The detail goes in twice: at the end of the message, and alone so that GetDetail returns it
    // without the object's location.
    throw StrovaObjectReadError(
        "Cannot read the result object strova://" + location.bucket + "/" + location.key + detail, error.error_type,
        error.response_code, retryable, detail);
}

StrovaClient::StrovaClient(std::unique_ptr<IStrovaObjectApi> api) : api_(std::move(api)) {
    LOG_TRACE("StrovaClient::StrovaClient", "Strova client initialized successfully");
}

StrovaClient::~StrovaClient() {
    LOG_NOTHROW(Logger::TRACE, "StrovaClient::~StrovaClient", "Destroying Strova client and cleaning up resources");
}

int64_t StrovaClient::FetchStrovaFileLength(const StrovaBlockLocation& location, const StrovaCallWatch& watch) const {
    LOG_DEBUG("StrovaClient::FetchStrovaFileLength", "Fetching Strova file length - bucket:", location.bucket,
              ", key:", location.key);
    auto answer = api_->HeadObject(location.bucket, location.key, watch);
    // ThrowReadError does not return, so the std::get below is reached only when the variant holds
    // the length.
    if (const auto* error = std::get_if<StrovaServiceError>(&answer)) ThrowReadError(location, "HeadObject", *error);
    return std::get<int64_t>(answer);
}

StrovaBlockReply StrovaClient::FetchStrovaResultBlock(const StrovaBlockLocation& location,
                                                      const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory,
                                                      const StrovaCallWatch& watch) const {
    LOG_DEBUG("StrovaClient::FetchStrovaResultBlock", "Fetching Strova result block - bucket:", location.bucket,
              ", key:", location.key, ", start:", location.start, "bytes", ", size:", location.size, "bytes");
    auto answer = api_->GetObject(location.bucket, location.key, StrovaRangeText(location), stream_factory, watch);
    if (const auto* error = std::get_if<StrovaServiceError>(&answer)) ThrowReadError(location, "GetObject", *error);
    LOG_INFO("StrovaClient::FetchStrovaResultBlock", "Strova result block fetched successfully");
    // Neither count is compared with the requested size here. An object that ends inside the range
    // yields a smaller reply and no exception, so the caller has to compare.
    return std::get<StrovaBlockReply>(answer);
}
