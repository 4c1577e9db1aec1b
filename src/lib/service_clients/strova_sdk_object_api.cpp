/*
 * Implements IStrovaObjectApi on the SDK's client. Each call builds a request, hooks in the
 * caller's watch and a witness that captures the raw length header, sends it and waits for the
 * outcome. An SDK error is converted and returned; a successful reply must still pass
 * InvalidContentLength before its numbers are used. The maker at the end builds the SDK client
 * once and hands it to each API it creates.
 */
#include "src/lib/service_clients/strova_sdk_object_api.h"

#include "sdk/clients/strova/strova_client.h"
#include "sdk/clients/strova/strova_requests.h"
#include "sdk/clients/strova/strova_results.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_response.h"
#include "src/lib/core/logger.h"
#include "src/lib/service_clients/strova_object_read_error.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <utility>

namespace {

using Zuro::Strova::StrovaError;

// The numbers pass through unchanged because ThrowReadError and StrovaObjectReadError interpret
// them: a negative response code, for instance, is read as no reply and becomes 08S01.
StrovaServiceError ServiceErrorOf(const StrovaError& error) {
    return {static_cast<int32_t>(error.GetErrorType()), error.GetExceptionName(), error.GetMessage(),
            static_cast<int32_t>(error.GetResponseCode()), static_cast<int32_t>(error.GetRetryableKind())};
}

// The reply's own "content-length" text, as the transport received it.
class ContentLengthWitness {
public:
    // The handler keeps a pointer to this witness, so the witness must stay in place until the
    // request has been answered. Both callers keep it as a local beside the request and wait for
    // the call.
    void Attach(Zuro::VelarinWebServiceRequest& request) {
        request.SetHeadersReceivedEventHandler(
            [this](const Zuro::Http::HttpRequest*, Zuro::Http::HttpResponse* response) {
                if (response == nullptr) return;
                const auto headers = response->GetHeaders();
                const auto found = headers.find("content-length");
                // Each set of headers replaces the text of the one before, and headers without the
                // field clear it, so a length from an earlier reply cannot vouch for a later one.
                text_ = found != headers.end() ? std::optional<std::string>(found->second) : std::nullopt;
            });
    }
    std::optional<StrovaServiceError> Check(int32_t status) const { return InvalidContentLength(text_, status); }

private:
    // Starts out absent, so a reply for which the handler never ran is refused as one without a
    // length.
    std::optional<std::string> text_;
};

// An empty handler is not installed, which leaves the request's own setting as it was.
void Watch(Zuro::VelarinWebServiceRequest& request, const StrovaCallWatch& watch) {
    if (watch.keep_waiting) request.SetContinueRequestHandler(watch.keep_waiting);
    if (watch.bytes_arrived) request.SetResponseBytesArrivedEventHandler(watch.bytes_arrived);
}

class SdkStrovaObjectApi : public IStrovaObjectApi {
public:
    explicit SdkStrovaObjectApi(std::shared_ptr<Zuro::Strova::StrovaClient> client) : client_(std::move(client)) {}

    std::variant<int64_t, StrovaServiceError> HeadObject(const std::string& bucket, const std::string& key,
                                                         const StrovaCallWatch& watch) override {
        Zuro::Strova::Model::HeadObjectRequest request;
        request.SetBucket(bucket);
        request.SetKey(key);
        ContentLengthWitness length;
        length.Attach(request);
        Watch(request, watch);
        const Zuro::Strova::Model::HeadObjectOutcome outcome = client_->HeadObject(request);
        // The SDK's error is returned before the length is looked at; otherwise a failed call
        // without a length header would be reported as InvalidContentLength and lose its real
        // cause.
        if (!outcome.IsSuccess()) return ServiceErrorOf(outcome.GetError());
        const auto& result = outcome.GetResult();
        if (auto invalid = length.Check(static_cast<int32_t>(result.GetHttpResponseCode()))) return *invalid;
        return result.GetContentLength();
    }

    std::variant<StrovaBlockReply, StrovaServiceError> GetObject(
        const std::string& bucket, const std::string& key, const std::string& range,
        const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory, const StrovaCallWatch& watch) override {
        Zuro::Strova::Model::GetObjectRequest request;
        request.SetBucket(bucket);
        request.SetKey(key);
        request.SetRange(range);
        request.SetResponseStreamFactory(stream_factory);
        ContentLengthWitness length;
        length.Attach(request);
        Watch(request, watch);
        Zuro::Strova::Model::GetObjectOutcome outcome = client_->GetObject(request);
        if (!outcome.IsSuccess()) return ServiceErrorOf(outcome.GetError());
        auto& result = outcome.GetResult();
        // By now the body has gone into the factory's stream, so a refusal here can leave bytes in
        // it that the caller must not take for a block.
        if (auto invalid = length.Check(static_cast<int32_t>(result.GetHttpResponseCode()))) return *invalid;
        std::iostream& body = result.GetBodyStream();
        // The write position after the transfer serves as the byte count, which holds for a stream
        // written from position 0. tellp gives -1 on a failed stream, and that is reported as 0
        // bytes received.
        const std::streamoff written = body.tellp();
        return StrovaBlockReply{result.GetContentLength(), written > 0 ? static_cast<uint64_t>(written) : 0};
    }

private:
    std::shared_ptr<Zuro::Strova::StrovaClient> client_;
};

}  // namespace

std::optional<StrovaServiceError> InvalidContentLength(const std::optional<std::string>& text, int32_t status) {
    // The empty check is needed because all_of is true for an empty range. Taking unsigned char
    // matters too: isdigit is undefined for negative values other than EOF.
    const bool valid = text && !text->empty() &&
                       std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); });
    if (valid) return std::nullopt;
    // Kind 0 makes the refusal final for retry decisions. With status 206 on a block read, the
    // thrown message contains "(GetObject, HTTP 206): InvalidContentLength: " and then this text.
    return StrovaServiceError{
        StrovaObjectReadError::kUnknown, "InvalidContentLength",
        text ? "The reply's Content-Length '" + *text + "' is not a byte count" : "The reply carries no Content-Length",
        status, 0};
}

std::function<std::unique_ptr<IStrovaObjectApi>()> MakeStrovaObjectApiMaker(
    const ConnectionSettings& settings, std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials) {
    LOG_TRACE("StrovaClient::StrovaClient", "Initializing Strova client for result fetching");
    // Payload signing off and virtual-hosted addressing wherever the endpoint allows it.
    const Zuro::Strova::StrovaClientConfiguration configuration(BuildStrovaConfiguration(settings),
                                                                Zuro::Client::PayloadSigningPolicy::Never, true);
    auto client = std::make_shared<Zuro::Strova::StrovaClient>(std::move(credentials), nullptr, configuration);
    // The lambda and each API hold a shared_ptr to the client, so an API stays usable after the
    // maker is gone.
    return [client] { return std::make_unique<SdkStrovaObjectApi>(client); };
}
