/*
 * Attaches checksums to a request before it is signed and checks the service's checksum once the
 * response is in. The hooks share no state of their own beyond the two settings: what
 * AdjustBeforeSigning arranges stays on the HTTP request as headers, a request hash and response
 * validation hashes, and AdjustBeforeParsing reads those hashes back from it. Algorithm names are
 * lower-cased before they are looked up or built into a header name. An unreadable body or a
 * mismatch ends in an error, while an algorithm missing from the table only leaves a log line.
 */
#include "sdk/core/forgel/features/checksum_interceptor.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/forgel/features/request_checksum_table.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/velarin_web_service_request.h"

#include <memory>
#include <sstream>
#include <string>

namespace forgel::client {

namespace {

using forgel::interceptor::InterceptorContext;
using forgel::interceptor::ModifyRequestOutcome;
using forgel::interceptor::ModifyResponseOutcome;
using Zuro::Client::CoreErrors;
using Zuro::Client::RequestChecksumCalculation;
using Zuro::Client::ResponseChecksumValidation;
using Zuro::Client::RetryableKind;
using Zuro::Client::UserAgentFeature;
using Zuro::Client::ZUROError;
using Zuro::Utils::StringUtils;

constexpr char kLogTag[] = "ZuroForgelClientChecksums";
constexpr char kChecksumModeHeader[] = "x-vlr-checksum-mode";
constexpr char kChecksumModeEnabled[] = "enabled";

// Each failure the hooks return is built here, so they all carry the VALIDATION type and are
// marked not retryable.
ZUROError<CoreErrors> ValidationError(const std::string& exceptionName, const std::string& message) {
    return ZUROError<CoreErrors>(CoreErrors::VALIDATION, exceptionName, message,
                                 static_cast<int>(RetryableKind::NOT_RETRYABLE));
}

// Expects the name in lower case: "crc32" gives "x-vlr-checksum-crc32".
std::string ChecksumHeaderName(const std::string& algorithm) {
    return Zuro::Http::VLR_CHECKSUM_HEADER_PREFIX + algorithm;
}

// A service that checksums a multipart object returns the checksum of the part checksums followed by
// "-" and the part count; that value cannot be compared with a checksum of the body.
bool IsCompositeChecksum(const std::string& value) {
    // Standard Base64 has no '-', so a dash can only introduce a suffix. "AAAAAA==-3" converts "3"
    // and is composite; "-12abc" counts too, through its leading digits. "-0" and "-x" both
    // convert to 0, so such a value is compared as an ordinary checksum.
    const std::size_t dash = value.rfind('-');
    return dash != std::string::npos && StringUtils::ConvertToInt32(value.c_str() + dash + 1) != 0;
}

// Records the configured settings, not what is done with them: the features are added even when
// the request ends up with no checksum. A value outside the known ones is logged and the request
// goes on.
void AddSettingFeatures(const Zuro::VelarinWebServiceRequest& request, RequestChecksumCalculation calculation,
                        ResponseChecksumValidation validation) {
    switch (calculation) {
        case RequestChecksumCalculation::WHEN_SUPPORTED:
            request.AddUserAgentFeature(UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_WHEN_SUPPORTED);
            break;
        case RequestChecksumCalculation::WHEN_REQUIRED:
            request.AddUserAgentFeature(UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_WHEN_REQUIRED);
            break;
        default: ZURO_LOGSTREAM_ERROR(kLogTag, "could not add useragent feature for checksum request configuration");
    }
    switch (validation) {
        case ResponseChecksumValidation::WHEN_SUPPORTED:
            request.AddUserAgentFeature(UserAgentFeature::FLEXIBLE_CHECKSUMS_RES_WHEN_SUPPORTED);
            break;
        case ResponseChecksumValidation::WHEN_REQUIRED:
            request.AddUserAgentFeature(UserAgentFeature::FLEXIBLE_CHECKSUMS_RES_WHEN_REQUIRED);
            break;
        default: ZURO_LOGSTREAM_ERROR(kLogTag, "could not add useragent feature for checksum response configuration");
    }
}

// Computes the checksum the caller left to the SDK. A streaming body is checksummed while it is sent; any
// other body is read now and its checksum goes into the header.
std::optional<ZUROError<CoreErrors>> AttachComputedChecksum(const Zuro::VelarinWebServiceRequest& modeled,
                                                            Zuro::Http::HttpRequest& request, const std::string& name) {
    // An unknown algorithm is no error here: returning nullopt lets the request go out without a
    // checksum.
    const RequestChecksumAlgorithm* algorithm = FindRequestChecksumAlgorithm(name);
    if (algorithm == nullptr) {
        ZURO_LOGSTREAM_WARN(kLogTag, "Checksum algorithm: " << name << " is not supported by SDK.");
        return std::nullopt;
    }
    modeled.AddUserAgentFeature(algorithm->feature);
    if (modeled.IsStreaming()) {
        // Only the empty hash object is attached, so the stream stays unread. A hash that is
        // already there keeps its place together with its name, because replacing it would discard
        // what was set up earlier.
        if (!request.GetRequestHash()) request.SetRequestHash(name, algorithm->makeHash());
        return std::nullopt;
    }
    std::shared_ptr<std::iostream> body = modeled.GetBody();
    // A request without a body is treated as one of zero bytes, so it still gets a header; for
    // crc32 that is "AAAAAA==".
    if (!body) body = std::make_shared<std::stringstream>();
    const std::optional<std::string> checksum = algorithm->ChecksumOf(*body);
    // An empty or partial checksum would go out as if it described the body.
    if (!checksum) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Unable to compute the " << name << " checksum of the request body");
        return ValidationError("ValidationErrorException",
                               "Unable to compute the " + name + " checksum of the request body");
    }
    // The header is set only after the whole body was read, so a failed request never holds a
    // partial value.
    request.SetHeaderValue(ChecksumHeaderName(name), *checksum);
    return std::nullopt;
}

// Sends the value the caller supplied: as the trailer of a streaming body, else as the header.
void AttachSuppliedChecksum(const Zuro::VelarinWebServiceRequest& modeled, Zuro::Http::HttpRequest& request,
                            const std::string& name, const std::string& value) {
    // The value is written as it stands, neither decoded nor compared with the body.
    if (!modeled.IsStreaming()) {
        request.SetHeaderValue(ChecksumHeaderName(name), value);
        return;
    }
    // The lookup serves the user-agent feature alone. A name missing from the table still gets its
    // trailer below, since a supplied value needs no hash implementation.
    if (const RequestChecksumAlgorithm* algorithm = FindRequestChecksumAlgorithm(name)) {
        modeled.AddUserAgentFeature(algorithm->feature);
    } else {
        ZURO_LOGSTREAM_ERROR(kLogTag, "could not add useragent feature for checksum " << name);
    }
    if (!request.GetRequestHash()) {
        // Takes the caller's Base64 text and yields the decoded bytes from GetHash, so encoding
        // them again for the trailer gives the same text.
        request.SetRequestHash(name, std::make_shared<Zuro::Utils::Crypto::PrecalculatedHash>(value));
    }
}

}  // namespace

ChecksumInterceptor::ChecksumInterceptor(RequestChecksumCalculation requestChecksumCalculation,
                                         ResponseChecksumValidation responseChecksumValidation)
    : m_requestChecksumCalculation(requestChecksumCalculation),
      m_responseChecksumValidation(responseChecksumValidation) {}

ChecksumInterceptor::ChecksumInterceptor()
    : ChecksumInterceptor(RequestChecksumCalculation::WHEN_SUPPORTED, ResponseChecksumValidation::WHEN_SUPPORTED) {}

// Handles the request checksum first and response validation second; an error in the first part
// returns before any validation hash is added.
ModifyRequestOutcome ChecksumInterceptor::AdjustBeforeSigning(InterceptorContext& context) {
    const std::shared_ptr<Zuro::Http::HttpRequest>& request = context.GetOutgoingRequest();
    if (!request) return ValidationError("ValidationErrorException", "Checksum request validation missing request");
    const Zuro::VelarinWebServiceRequest& modeled = context.GetModeledRequest();
    AddSettingFeatures(modeled, m_requestChecksumCalculation, m_responseChecksumValidation);

    const std::string requestedAlgorithm = modeled.GetChecksumAlgorithmName();
    // With WHEN_SUPPORTED a named algorithm is enough; with WHEN_REQUIRED it must also have been
    // set on the request. An operation that requires a checksum gets one under either setting. For
    // example, "crc32" that is named but not set, under WHEN_REQUIRED and with no such operation,
    // makes all three terms false.
    const bool checksumWanted =
        (!requestedAlgorithm.empty() && m_requestChecksumCalculation == RequestChecksumCalculation::WHEN_SUPPORTED) ||
        (modeled.IsChecksumAlgorithmSet() &&
         m_requestChecksumCalculation == RequestChecksumCalculation::WHEN_REQUIRED) ||
        modeled.RequestChecksumRequired();
    const std::string name = StringUtils::ToLower(requestedAlgorithm);
    // A wanted checksum without an algorithm name cannot be computed, so the request passes
    // without one.
    if (checksumWanted && !name.empty()) {
        // Held in a local because the iterator found in it is still read when the supplied value
        // is attached.
        const Zuro::Http::HeaderValueCollection ownHeaders = modeled.GetHeaders();
        const auto supplied = ownHeaders.find(ChecksumHeaderName(name));
        if (supplied == ownHeaders.end()) {
            if (auto error = AttachComputedChecksum(modeled, *request, name)) return std::move(*error);
        } else {
            AttachSuppliedChecksum(modeled, *request, name, supplied->second);
        }
    }

    const std::vector<std::string> responseAlgorithms = modeled.GetResponseChecksumAlgorithmNames();
    // Listed algorithms count only under WHEN_SUPPORTED; a request that asks for validation arms
    // it under either setting, even with an empty list.
    const bool validationArmed =
        (!responseAlgorithms.empty() && m_responseChecksumValidation == ResponseChecksumValidation::WHEN_SUPPORTED) ||
        modeled.ShouldValidateResponseChecksum();
    if (validationArmed) {
        // The order of this list matters later: the first algorithm whose header comes back
        // decides the result.
        for (const std::string& listed : responseAlgorithms) {
            const std::string responseName = StringUtils::ToLower(listed);
            if (const RequestChecksumAlgorithm* algorithm = FindRequestChecksumAlgorithm(responseName)) {
                request->AddResponseValidationHash(responseName, algorithm->makeHash());
            } else {
                ZURO_LOGSTREAM_WARN(kLogTag, "Checksum algorithm: " << responseName
                                                                    << " is not supported in validating response "
                                                                       "body yet.");
            }
        }
        // Sent whenever validation is armed, even if no listed name was supported; the response
        // then has no hash to be compared with and is accepted.
        request->SetHeaderValue(kChecksumModeHeader, kChecksumModeEnabled);
    }
    return request;
}

// The checksums were attached before signing, so the request passes through unchanged.
ModifyRequestOutcome ChecksumInterceptor::AdjustBeforeSending(InterceptorContext& context) {
    return context.GetOutgoingRequest();
}

ModifyResponseOutcome ChecksumInterceptor::AdjustBeforeParsing(InterceptorContext& context) {
    const std::shared_ptr<Zuro::Http::HttpRequest>& request = context.GetOutgoingRequest();
    const std::shared_ptr<Zuro::Http::HttpResponse>& response = context.GetIncomingResponse();
    if (!request || !response) {
        return ValidationError("ValidationErrorException", "Checksum response validation missing request or response");
    }
    // The HTTP client fed only the first listed algorithm whose header the response carries.
    for (const auto& [name, hash] : request->GetResponseValidationHashes()) {
        const std::string headerName = ChecksumHeaderName(name);
        // An absent header is no failure; the next algorithm is tried, and a response with none of
        // them is accepted.
        if (!response->HasHeader(headerName.c_str())) continue;

        const std::string& expected = response->GetHeader(headerName);
        // This has to come before the comparison, which a composite value would fail even for an
        // intact body.
        if (IsCompositeChecksum(expected)) {
            ZURO_LOGSTREAM_DEBUG(kLogTag, "Skipping checksum validation for composite checksum: " << expected);
            return response;
        }
        const auto digest = hash->GetHash();
        // The comparison is on Base64 text and case-sensitive: for the body "hello" and crc32,
        // only "NhCmhg==" matches. A digest that could not be produced counts as a mismatch.
        if (digest.IsSuccess() && Zuro::Utils::HashingUtils::Base64Encode(digest.GetResult()) == expected) {
            ZURO_LOGSTREAM_DEBUG(kLogTag, "Successfully calculated a checksum for "
                                              << request->GetUri().GetURIString(true)
                                              << " using checksum algorithm: " << name);
            return response;
        }
        ZUROError<CoreErrors> error = ValidationError("", "Response checksums mismatch");
        // Response details are copied into the error because the caller gets it in place of the
        // response. The code can therefore be a success such as 200.
        error.SetResponseHeaders(response->GetHeaders());
        error.SetResponseCode(response->GetResponseCode());
        error.SetRemoteHostIpAddress(request->GetResolvedRemoteHost());
        ZURO_LOGSTREAM_ERROR(kLogTag, error);
        return error;
    }
    return response;
}

}  // namespace forgel::client
