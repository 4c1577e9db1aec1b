/*
 * Carries one HttpRequest over a pooled connection and fills an HttpResponse from the answer.
 * MakeRequest checks the request, acquires a connection, opens and configures a transport request,
 * sends headers and body, reads the reply, then closes the request and returns the connection.
 * Subclasses supply the transport steps as virtual methods that report failure by false, zero or
 * null; the reason is read afterwards from the transport's last error. Failures reach the caller
 * as a client error inside the response. Cancellation is tested between blocks in both directions
 * and outranks other outcomes.
 */
#include "sdk/core/http/windows/win_sync_http_client.h"

#include "compat/http/http_transport.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/core_errors.h"
#include "compat/thread/call_deadline.h"
#include "sdk/core/http/endpoint_authority.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/http/streamed_response_body.h"
#include "sdk/core/http/windows/win_connection_pool_mgr.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/crypto/hash.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/ratelimiter/rate_limiter_interface.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <streambuf>

namespace Zuro::Http {
namespace {

using Client::CoreErrors;
using Utils::StringUtils;

// Also the step at which the write limiter is charged and cancellation is noticed during an
// upload. A 20000-byte body goes out as 8192, 8192 and 3616 bytes.
constexpr uint64_t kUploadBlockSize = 8192;
// The block for a body stream without room of its own to write into (a body handed on as it arrives):
// large enough that handing it on costs little per byte.
constexpr std::size_t kDownloadBlockSize = 65536;
// The most placed into a stream's own room at once: the put pointer moves by an int.
constexpr std::size_t kMaxDirectBlock = std::size_t{1} << 30;
constexpr const char kCancelledMessage[] =
    "Request processing disabled or continuation cancelled by user's continuation handler.";
// IsNetworkErrorMessage recognises a failure by this text at the start of its message, so messages
// for network failures must keep it as their prefix.
constexpr const char kNetworkErrorMessage[] = "Encountered network error when sending http request";

void SetClientError(HttpResponse& response, CoreErrors type, const std::string& message) {
    response.SetClientErrorType(static_cast<int>(type));
    response.SetClientErrorMessage(message);
}

// The network failure's message, followed by the transport's reason when it gave one: the endpoint and
// what went wrong there travel with the error up to the application's diagnostic.
std::string NetworkErrorMessage() {
    // The reason belongs to the transport's most recent failure, so this has to run before another
    // transport call can replace it.
    const std::string reason = compat::http::LastErrorReason();
    return reason.empty() ? std::string(kNetworkErrorMessage) : std::string(kNetworkErrorMessage) + ": " + reason;
}

// A network failure is worth another attempt, unless it lies in the reply itself (a body framed two ways, header
// or trailer lines without end), which every attempt would get again.
CoreErrors NetworkFailureType() {
    return compat::http::LastFailureWouldRepeat() ? CoreErrors::VALIDATION : CoreErrors::NETWORK_CONNECTION;
}

void SetNetworkError(HttpResponse& response) {
    SetClientError(response, NetworkFailureType(), NetworkErrorMessage());
}

// rfind with position 0 tests the start of the text and nowhere else, so the message matches with
// or without a reason after it. "Failed to read the response body: ..." does not match.
bool IsNetworkErrorMessage(const std::string& message) {
    return message.rfind(kNetworkErrorMessage, 0) == 0;
}

// An address the transport cannot parse, or a redirect it refuses, fails the same way on every attempt: a
// client error, not a network one worth retrying.
void ReportSendFailure(HttpResponse& response, const URI& uri) {
    // The code decides between three outcomes: a refused redirect and an unusable address become
    // validation errors, and everything else is handed to SetNetworkError, which asks the
    // transport whether a retry could help.
    const uint32_t code = compat::http::LastError();
    if (code == compat::http::kErrorRedirectFailed) {
        const std::string message = compat::http::ErrorText(code);
        ZURO_LOGSTREAM_ERROR("WinSyncHttpClient", message);
        SetClientError(response, CoreErrors::VALIDATION, message);
        return;
    }
    if (code == compat::http::kErrorInvalidUrl || code == compat::http::kErrorUnrecognizedScheme) {
        // The message ends up in the response as well as in the log, so the address is masked
        // before it is put into either.
        const std::string message =
            compat::http::ErrorText(code) + " (" + MaskUriForLog(uri.GetURIString(true)) + ")";
        ZURO_LOGSTREAM_ERROR("WinSyncHttpClient", "Refusing the request address: " << message);
        SetClientError(response, CoreErrors::VALIDATION, message);
        return;
    }
    SetNetworkError(response);
}

// The response code is overwritten too: a cancellation during the body comes after a real status
// was stored, and a 200 left there would look like a complete reply.
void MarkCancelled(HttpResponse& response) {
    SetClientError(response, CoreErrors::REQUEST_CANCELLED, kCancelledMessage);
    response.SetResponseCode(HttpResponseCode::NO_RESPONSE);
}

// A line break inside a header name or value would end the header on the wire and start another one the
// caller never meant to send.
bool BreaksHeaderLine(const std::string& text) {
    // A lone carriage return or a lone line feed is enough: "a\nb" is rejected just as "a\r\nb"
    // is.
    return text.find_first_of("\r\n") != std::string::npos;
}

// The name of the first header that cannot go onto the wire as one line; empty when all can.
std::string FirstUnsendableHeader(const HeaderValueCollection& headers) {
    // The name is given back even when the value holds the break, so the value itself stays out of
    // the error message and the log.
    for (const auto& [name, value] : headers) {
        if (BreaksHeaderLine(name) || BreaksHeaderLine(value)) return name;
    }
    return {};
}

}  // namespace

WinSyncHttpClient::~WinSyncHttpClient() {
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Cleaning up client with handle " << static_cast<const void*>(m_openHandle));
    Zuro::Delete(m_connectionPoolMgr);
    m_connectionPoolMgr = nullptr;
}

// Joins path and query into the object name the transport is asked for. MakeRequest has already
// stored the encoded path in the URI, so the path is taken as it stands. A null from OpenRequest
// is passed on for the caller to handle.
compat::http::Request* WinSyncHttpClient::AllocateWindowsHttpRequest(const std::shared_ptr<HttpRequest>& request,
                                                                     compat::http::Handle* connection) const {
    const URI& uri = request->GetUri();
    std::ostringstream objectName;
    objectName << uri.GetPath();
    if (!uri.GetQueryStringParameters().empty()) objectName << uri.GetQueryString();
    compat::http::Request* hHttpRequest = OpenRequest(request, connection, objectName);
    ZURO_LOGSTREAM_DEBUG(GetLogTag(),
                         "AllocateWindowsHttpRequest returned handle " << static_cast<const void*>(hHttpRequest));
    return hHttpRequest;
}

// Reports failure through options.refusal, not through a result, and then leaves proxyUrl unset,
// so the client does not quietly go on without its proxy. A host that brings its own port is
// refused because proxyPort is appended below: "proxy.example:3128" with port 8080 would become
// "proxy.example:3128:8080".
void WinSyncHttpClient::SetProxyAddress(const Client::ClientConfiguration& config,
                                        compat::http::SessionOptions& options) {
    const std::optional<EndpointAuthority> host = ReadEndpointAuthority(config.proxyHost);
    if (!host || host->port) {
        options.refusal = "the proxy host " + config.proxyHost + " names no single host";
        ZURO_LOGSTREAM_ERROR("WinSyncHttpClient", "Refusing every request: " << options.refusal);
        return;
    }
    options.proxyUrl = std::string(SchemeMapper::ToString(config.proxyScheme)) + "://" + config.proxyHost + ":" +
                       std::to_string(config.proxyPort);
}

void WinSyncHttpClient::SetProxyCredentials(compat::http::Request& request, const std::string& user,
                                            const std::string& password, const char* tag,
                                            void (*logRefusal)(const char* operation)) {
    // Shared by both settings. The refusal is logged and the request stays open; a refused user
    // name does not keep the password from being tried. logRefusal is optional and runs before the
    // common log line.
    const auto refused = [tag, logRefusal](const char* what) {
        if (logRefusal != nullptr) logRefusal("WinHttpSetOption");
        ZURO_LOGSTREAM_FATAL(tag, "Failed setting " << what << " for proxy with error code: " << compat::http::LastError());
        ZURO_LOGSTREAM_FLUSH();
    };
    if (!user.empty() && !request.SetProxyUserName(user)) refused("username");
    if (!password.empty() && !request.SetProxyPassword(password)) refused("password");
}

// Builds a single text block with one line per header and passes it to DoAddHeaders. Because
// "\r\n" separates the lines, names and values must be free of line breaks, which MakeRequest
// checks before a request is opened.
void WinSyncHttpClient::AttachRequestHeaders(const std::shared_ptr<HttpRequest>& request,
                                             compat::http::Request* hHttpRequest) const {
    const HeaderValueCollection headers = request->GetHeaders();
    if (headers.empty()) {
        ZURO_LOGSTREAM_DEBUG(GetLogTag(), "with no headers");
        return;
    }
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), "with headers:");
    std::string block;
    for (const auto& [name, value] : headers) {
        if (!name.empty() && !value.empty()) {
            block += name + ": " + value;
        } else {
            // A header with an empty value still gets its line. With accept set to
            // application/json and x-a empty, the block is "accept: application/json\r\nx-a:
            // \r\n".
            block += name + ":  ";
        }
        block += "\r\n";
    }
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), MaskHeaderBlockForLog(block));
    DoAddHeaders(hHttpRequest, block);
}

// Sends the body and then waits for the reply to begin, so true means that both worked.
// DoSendRequest must have succeeded before. After a body was sent, the stream is back at its
// starting position whether or not sending worked.
bool WinSyncHttpClient::WriteRequestBody(const std::shared_ptr<HttpRequest>& request,
                                         compat::http::Request* hHttpRequest,
                                         Utils::RateLimits::RateLimiterInterface* writeLimiter) const {
    const bool isChunked = request->HasHeader(TRANSFER_ENCODING_HEADER) &&
                           request->GetHeaderValue(TRANSFER_ENCODING_HEADER) == CHUNKED_VALUE;
    const std::shared_ptr<std::iostream>& body = request->GetContentBody();
    // Without a body there is nothing to write or rewind, and the reply can be awaited at once.
    if (!body) return DoReceiveResponse(hHttpRequest);

    const auto startingPosition = body->tellg();
    bool success = true;
    char buffer[kUploadBlockSize];
    // The loop ends when a read reaches the end of the stream. A body of exactly 8192 bytes takes
    // two passes: the first fills the block without meeting the end, the second reads nothing.
    // That second pass writes nothing but still calls the sent handler with 0.
    while (body->good()) {
        body->read(buffer, kUploadBlockSize);
        const auto bytesRead = static_cast<uint64_t>(body->gcount());
        uint64_t bytesWritten = 0;
        if (bytesRead > 0) {
            bytesWritten = DoWriteData(hHttpRequest, buffer, bytesRead, isChunked);
            // Zero bytes accepted from a non-empty block means the transport failed; the stream is
            // then rewound and no reply is awaited.
            if (bytesWritten == 0) {
                success = false;
            } else if (writeLimiter != nullptr) {
                writeLimiter->ApplyAndPayForCost(static_cast<int64_t>(bytesWritten));
            }
        }
        if (const auto& sent = request->GetDataSentEventHandler())
            sent(request.get(), static_cast<long long>(bytesWritten));
        // Reaching the end of the body sets eof and fail but not bad, so a short last block is not
        // taken for an error. Cancellation is tested after the block has been sent and reported.
        if (body->bad() || !success || !ContinueRequest(*request) || !IsRequestProcessingEnabled()) {
            success = false;
            break;
        }
    }
    // The closing chunk goes out after a complete upload alone: sent after a cancelled or failed
    // one, it would present a truncated body as whole.
    if (success && isChunked) {
        const uint64_t written = DoWriteEndOfChunk(hHttpRequest);
        success = written > 0;
        if (success && writeLimiter != nullptr) writeLimiter->ApplyAndPayForCost(static_cast<int64_t>(written));
    }
    // A retry sends the body again from where it started.
    body->clear();
    // The order with clear() matters: the last short read leaves failbit set, and seekg does not
    // move a stream in that state.
    body->seekg(startingPosition);
    return success && DoReceiveResponse(hHttpRequest);
}

// Turns the reply into status, headers and body. Wherever it returns false it has already set a
// client error, so MakeRequest does not put a general network error over the more exact one. The
// checks after the body read are ordered so that the real cause wins over its side effects.
bool WinSyncHttpClient::ReadResponse(const std::shared_ptr<HttpRequest>& request,
                                     std::shared_ptr<HttpResponse>& response, compat::http::Request* hHttpRequest,
                                     Utils::RateLimits::RateLimiterInterface* readLimiter) const {
    request->SetResponseReceivedTime(Utils::DateTime::Now());
    request->SetResolvedRemoteHost(hHttpRequest->RemoteAddress());
    std::stringstream headerStream;
    uint64_t headerBytes = 0;
    DoQueryHeaders(hHttpRequest, response, headerStream, headerBytes);
    if (readLimiter != nullptr && headerBytes > 0) readLimiter->ApplyAndPayForCost(static_cast<int64_t>(headerBytes));

    for (const auto& line : StringUtils::SplitOnLine(headerStream.str())) {
        const auto parts = StringUtils::Split(line, ':', 2);
        if (parts.size() == 2) {
            response->AddHeader(StringUtils::Trim(parts[0]), StringUtils::Trim(parts[1]));
        }
    }
    // Runs before the body is read, so the handler can already act on the status and headers.
    if (const auto& received = request->GetHeadersReceivedEventHandler()) received(request.get(), response.get());

    std::iostream& bodyStream = response->GetResponseBody();
    // A reply to HEAD may carry a content-length but has no body. Going on would compare, say, 512
    // announced bytes with 0 received and report a good reply as broken.
    if (request->GetMethod() == HttpMethod::HTTP_HEAD) {
        bodyStream.flush();
        return true;
    }
    if (!ContinueRequest(*request) || !IsRequestProcessingEnabled()) {
        MarkCancelled(*response);
        return false;
    }
    // A stream already in a failed state could not take the body, so the reply is given up before
    // a byte of it is read.
    if (bodyStream.fail()) {
        ZURO_LOGSTREAM_ERROR(GetLogTag(), "Response output stream is in a bad state (eof: "
                                              << bodyStream.eof() << ", bad: " << bodyStream.bad() << ")");
        SetClientError(*response, CoreErrors::NETWORK_CONNECTION, "Response output stream is in a bad state.");
        return false;
    }

    const auto& validationHashes = request->GetResponseValidationHashes();
    // A body read into a string buffer is held whole in memory: it may not grow past the limit. One that went
    // live to its reader is not held, whatever buffer carries it.
    const bool heldInMemory = dynamic_cast<std::stringbuf*>(bodyStream.rdbuf()) != nullptr &&
                              !StreamedResponseBody::IsLiveBodyBuffer(bodyStream.rdbuf());
    uint64_t received = 0;
    bool oversize = false;
    // Each read waits for the next bytes of the body (none available: the body ended) and takes what fits.
    const auto reader = [&](char* buffer, uint64_t capacity, uint64_t& read) {
        // Reset first so that a failed or skipped read reports no bytes. If 100000 bytes are
        // available and the caller has a 65536-byte block, 65536 are taken now and the rest is
        // left for later calls.
        read = 0;
        uint64_t available = 0;
        bool ok = DoQueryDataAvailable(hHttpRequest, available);
        if (ok && available > 0) ok = DoReadData(hHttpRequest, buffer, std::min(available, capacity), read);
        if (ok && read > 0) {
            // The first algorithm in the list that has a checksum header in the reply is the one
            // updated, and the search stops there. Hashing happens here because this is the one
            // place that sees the body bytes whichever way they are stored.
            for (const auto& [algorithm, hash] : validationHashes) {
                if (response->HasHeader((std::string(VLR_CHECKSUM_HEADER_PREFIX) + algorithm).c_str())) {
                    hash->Update(reinterpret_cast<unsigned char*>(buffer), static_cast<std::size_t>(read));
                    break;
                }
            }
            if (readLimiter != nullptr) readLimiter->ApplyAndPayForCost(static_cast<int64_t>(read));
            received += read;
            // A body of exactly the limit passes. With a limit of 1000 and 900 bytes received, a
            // further 200 make 1100 and set the flag; the false result below then makes the writer
            // stop without adding that block to the stream.
            oversize = heldInMemory && received > m_bufferedReplyLimit;
        }
        return ok && !oversize && ContinueRequest(*request) && IsRequestProcessingEnabled();
    };
    const auto notifier = [&](uint64_t count) {
        if (const auto& dataReceived = request->GetDataReceivedEventHandler()) {
            dataReceived(request.get(), response.get(), static_cast<long long>(count));
        }
    };
    bool readFailed = false;
    // readFailed becomes true whenever the reader returns false: for a transport failure, but
    // equally for an oversize body or a cancellation. The checks below tell these apart.
    const uint64_t bodyLength = StreamBufProtectedWriter::Write(bodyStream, reader, notifier, readFailed);

    // Tested first because cancelling also stops the reader; otherwise the cancellation would be
    // reported as a failed read.
    if (!ContinueRequest(*request) || !IsRequestProcessingEnabled()) {
        MarkCancelled(*response);
        return false;
    }
    if (bodyStream.fail()) {
        std::ostringstream message;
        message << "Failed to write received response (eof: " << bodyStream.eof() << ", bad: " << bodyStream.bad()
                << ")";
        ZURO_LOGSTREAM_ERROR(GetLogTag(), message.str());
        SetClientError(*response, CoreErrors::NETWORK_CONNECTION, message.str());
        return false;
    }
    // Events are pushed on to their consumer here and a flush that fails ends the request. A reply
    // that carries the error type header is not an event stream and skips this step.
    if (request->IsEventStreamRequest() && !response->HasHeader(VLR_ERROR_TYPE_HEADER)) {
        bodyStream.flush();
        if (bodyStream.fail()) {
            ZURO_LOGSTREAM_ERROR(GetLogTag(), "Failed to flush event response (eof: " << bodyStream.eof() << ", bad: "
                                                                                      << bodyStream.bad() << ")");
            SetClientError(*response, CoreErrors::NETWORK_CONNECTION, "Failed to flush event stream event response");
            return false;
        }
    }
    // Must come before the readFailed test: the reader stopped itself here, so the transport has
    // no error of its own to explain it.
    if (oversize) {
        const std::string message = "The reply is larger than the " + std::to_string(m_bufferedReplyLimit) +
                                    " bytes a reply held in memory may take; it is refused.";
        ZURO_LOGSTREAM_ERROR(GetLogTag(), message);
        SetClientError(*response, CoreErrors::VALIDATION, message);
        return false;
    }
    // A body that ends early (a cut connection, a chunked body without its last chunk, a read that timed
    // out) is a failed transfer, whatever arrived before; the transport's own error says why, so it is
    // reported before any length comparison.
    if (readFailed) {
        const std::string reason = compat::http::LastErrorReason();
        std::ostringstream message;
        message << "Failed to read the response body: "
                << (reason.empty() ? compat::http::ErrorText(compat::http::LastError()) : reason);
        ZURO_LOGSTREAM_ERROR(GetLogTag(), message.str());
        SetClientError(*response, NetworkFailureType(), message.str());
        return false;
    }
    // Without the header, as in a chunked reply, there is no length to compare. With it, a
    // transfer that ended without a read error but delivered 900 of 1000 announced bytes is
    // rejected.
    if (response->HasHeader(CONTENT_LENGTH_HEADER)) {
        const std::string& contentLength = response->GetHeader(CONTENT_LENGTH_HEADER);
        ZURO_LOGSTREAM_TRACE(GetLogTag(), "Response content-length header: " << contentLength);
        ZURO_LOGSTREAM_TRACE(GetLogTag(), "Response body length: " << bodyLength);
        if (static_cast<int64_t>(bodyLength) != StringUtils::ConvertToInt64(contentLength.c_str())) {
            const char* message = "Response body length doesn't match the content-length header.";
            SetClientError(*response, CoreErrors::NETWORK_CONNECTION, message);
            ZURO_LOGSTREAM_ERROR(GetLogTag(), message);
            return false;
        }
    }
    bodyStream.flush();
    return true;
}

// Returns a response object for failures too, so callers look for a client error in it rather than
// for a null pointer. Requests that fail the header checks come back before a connection is taken.
// Later failures run through to the end, where the request handle and the connection are given
// back.
std::shared_ptr<HttpResponse> WinSyncHttpClient::MakeRequest(
    const std::shared_ptr<HttpRequest>& request, Utils::RateLimits::RateLimiterInterface* readLimiter,
    Utils::RateLimits::RateLimiterInterface* writeLimiter) const {
    // The object name goes out encoded.
    URI& uri = request->GetUri();
    // uri refers to the request's own URI, so the encoded path is stored in the request and
    // AllocateWindowsHttpRequest picks it up from there.
    uri.SetPath(uri.GetURLEncodedPathRFC3986());
    ZURO_LOGSTREAM_TRACE(GetLogTag(), "Making " << HttpMethodMapper::GetNameForHttpMethod(request->GetMethod())
                                                << " request to uri " << MaskUriForLog(uri.GetURIString(true)));

    std::shared_ptr<HttpResponse> response = std::make_shared<Standard::StandardHttpResponse>(request);
    if (request->HasHeader(CONTENT_LENGTH_HEADER)) {
        const std::string& length = request->GetHeaderValue(CONTENT_LENGTH_HEADER);
        if (!IsValidContentLength(length)) {
            ZURO_LOGSTREAM_ERROR(GetLogTag(), "Refusing to send the content-length header \"" << length << "\"");
            SetClientError(*response, CoreErrors::VALIDATION, "Invalid content-length header: " + length);
            return response;
        }
    }
    if (const std::string header = FirstUnsendableHeader(request->GetHeaders()); !header.empty()) {
        // Encoding makes the line break visible and keeps it from splitting the log line: a name
        // of "x\r\ny" is shown as "x%0D%0Ay".
        const std::string shown = StringUtils::URLEncode(header);
        ZURO_LOGSTREAM_ERROR(GetLogTag(), "Refusing to send the header \"" << shown << "\": it holds a line break");
        SetClientError(*response, CoreErrors::VALIDATION, "Invalid header (line break in name or value): " + shown);
        return response;
    }
    compat::http::Handle* connection = nullptr;
    compat::http::Request* hHttpRequest = nullptr;
    bool success = false;
    if (IsRequestProcessingEnabled()) {
        // Charged before a connection is taken, so waiting for the limiter does not hold one back
        // from other requests. The body is charged separately, block by block, in
        // WriteRequestBody.
        if (writeLimiter != nullptr) writeLimiter->ApplyAndPayForCost(request->GetSize());
        connection = m_connectionPoolMgr != nullptr
                         ? m_connectionPoolMgr->AcquireConnectionForHost(uri.GetAuthority(), uri.GetPort())
                         : nullptr;
        // A missing connection leaves hHttpRequest null as well; sent then becomes false and
        // ReportSendFailure turns the last error into the response's client error.
        if (connection != nullptr) {
            OverrideOptionsOnConnectionHandle(connection);
            ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Acquired connection " << static_cast<const void*>(connection));
            hHttpRequest = AllocateWindowsHttpRequest(request, connection);
        }
        if (hHttpRequest != nullptr) {
            AttachRequestHeaders(request, hHttpRequest);
            OverrideOptionsOnRequestHandle(hHttpRequest);
            // A continuation handler that says stop while the peer holds the transfer still is heard within
            // one network wait, not only once more bytes come or the receive time-out passes. (Disabled
            // request processing keeps its own pace: calls in flight end at their next read or attempt.)
            hHttpRequest->SetAbortCheck([this, &request] { return !ContinueRequest(*request); });
            // The abort check above refers to this function's request parameter, so it must not be
            // used after the function returns. The arrival handler is copied into its callback,
            // together with a plain pointer to the request.
            if (const auto& arrived = request->GetResponseBytesArrivedEventHandler()) {
                hHttpRequest->WhenAnswerBytesArrive([arrived, sent = request.get()] { arrived(sent); });
            }
            // The call this request serves may end sooner than its per-read time-out lets an answer that
            // trickles in go on (a connect's login time-out): the whole transfer ends there.
            if (const auto* deadline = compat::thread::CallDeadlineScope::Current()) {
                hHttpRequest->SetDeadline(*deadline);
            }
        }
        // Each step runs only if the one before it succeeded. A failure up to the start of the
        // reply is reported by ReportSendFailure; a later one has been reported by ReadResponse.
        const bool sent = hHttpRequest != nullptr && DoSendRequest(hHttpRequest) &&
                          WriteRequestBody(request, hHttpRequest, writeLimiter);
        success = sent && ReadResponse(request, response, hHttpRequest, readLimiter);
        if (!sent) ReportSendFailure(*response, uri);
    }

    // Asked again after the transfer, and it replaces whatever result is there: even a reply read
    // to its end is marked cancelled if the handler now says stop.
    if (!IsRequestProcessingEnabled() || !ContinueRequest(*request)) {
        MarkCancelled(*response);
    } else if (!success && hHttpRequest != nullptr && !response->HasClientError()) {
        SetNetworkError(*response);
    }
    // The test goes by message, not by error type, because NetworkFailureType can give VALIDATION
    // for a failure that carries the same network message.
    if (!success && IsRequestProcessingEnabled() && ContinueRequest(*request) &&
        IsNetworkErrorMessage(response->GetClientErrorMessage())) {
        if (hHttpRequest != nullptr) {
            ZURO_LOGSTREAM_INFO(GetLogTag(), "Actual HTTP Version used " << GetActualHttpVersionUsed(hHttpRequest));
        }
        // The transport is libcurl: its reason says what failed; a Windows error number would not.
        const std::string reason = compat::http::LastErrorReason();
        ZURO_LOGSTREAM_WARN(
            GetLogTag(),
            "Send request failed: " << (reason.empty() ? compat::http::ErrorText(compat::http::LastError()) : reason));
    }

    // The request was created on this connection, so it is closed before the connection goes back
    // to the pool, where another caller may take it. The log lines above still use the handle, so
    // closing comes after them. A non-null request implies that the pool manager exists.
    if (hHttpRequest != nullptr) {
        ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Closing http request handle " << static_cast<const void*>(hHttpRequest));
        m_connectionPoolMgr->DoCloseHandle(hHttpRequest);
    }
    if (connection != nullptr) {
        ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Releasing connection handle " << static_cast<const void*>(connection));
        // Uses the same authority and port as the acquisition; MakeRequest changes the path of the
        // URI, not these.
        m_connectionPoolMgr->ReleaseConnectionForHost(uri.GetAuthority(), uri.GetPort(), connection);
    }
    return response;
}

// Creates the transport request and decides how its body is framed. The result is a raw pointer
// that the caller has to close, which MakeRequest does through the pool manager.
compat::http::Request* WinSyncHttpClient::NewTransportRequest(const HttpRequest& request,
                                                              compat::http::Handle* connection,
                                                              const std::string& objectName) {
    // The cast gives null for a null handle as well as for one that is not a connection. The error
    // code is set by hand because no transport call has failed here and ReportSendFailure will
    // look for one.
    auto* target = dynamic_cast<compat::http::Connection*>(connection);
    if (target == nullptr) {
        compat::http::SetLastError(compat::http::kErrorIncorrectHandleState);
        return nullptr;
    }
    auto* hHttpRequest = new compat::http::Request(*target, HttpMethodMapper::GetNameForHttpMethod(request.GetMethod()),
                                                   objectName, request.GetUri().GetScheme() == Scheme::HTTPS);
    if (request.GetContentBody()) {
        const bool chunked = request.HasHeader(TRANSFER_ENCODING_HEADER) &&
                             request.GetHeaderValue(TRANSFER_ENCODING_HEADER) == CHUNKED_VALUE;
        // Chunked transfer takes precedence over a content-length when both headers are present. A
        // body with neither header is sent in chunks as well, since its size is not known in
        // advance.
        if (!chunked && request.HasHeader(CONTENT_LENGTH_HEADER)) {
            const int64_t length = StringUtils::ConvertToInt64(request.GetHeaderValue(CONTENT_LENGTH_HEADER).c_str());
            // Negative values become 0 before the conversion to unsigned; without that, -5 would
            // turn into 18446744073709551611.
            hHttpRequest->SetBody(compat::http::BodyMode::Sized, static_cast<uint64_t>(std::max<int64_t>(length, 0)));
        } else {
            hHttpRequest->SetBody(compat::http::BodyMode::Chunked, 0);
        }
    }
    return hHttpRequest;
}

// Stores the status and content type in the response and appends the raw header block to ss, from
// which ReadResponse fills the header collection. An empty block gives false and leaves read as
// the caller set it, although the status has been stored by then.
bool WinSyncHttpClient::QueryTransportHeaders(compat::http::Request* hHttpRequest, HttpResponse& response,
                                              std::stringstream& ss, uint64_t& read) const {
    const int status = hHttpRequest->StatusCode();
    response.SetResponseCode(static_cast<HttpResponseCode>(status));
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Received response code " << status);
    const std::string& raw = hHttpRequest->RawHeaders();
    for (const auto& line : StringUtils::SplitOnLine(raw)) {
        // Splitting at the first colon keeps the rest of the line whole, so "Content-Type:
        // text/xml; charset=utf-8" gives "text/xml; charset=utf-8". The first such header ends the
        // search, even when its value is empty.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos &&
            StringUtils::CaselessCompare(StringUtils::Trim(line.substr(0, colon)), "content-type")) {
            const std::string contentType = StringUtils::Trim(line.substr(colon + 1));
            if (!contentType.empty()) {
                response.SetContentType(contentType);
                ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Received content type " << contentType);
            }
            break;
        }
    }
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), "Received headers:");
    if (raw.empty()) return false;
    ZURO_LOGSTREAM_DEBUG(GetLogTag(), MaskHeaderBlockForLog(raw));
    ss << raw;
    read = raw.size();
    return true;
}

namespace {

// The put area of any stream buffer, reached through member pointers formed in a derived class: the
// writer fills a buffer's free room itself instead of copying through a block of its own.
class PutArea : public std::streambuf {
public:
    // Calling buffer.pptr() directly would not compile, as the member is protected and buffer is
    // not a PutArea. Naming it through PutArea is allowed and yields a member pointer of
    // std::streambuf, which fits any stream buffer. No PutArea object is needed.
    static char* Next(std::streambuf& buffer) { return (buffer.*&PutArea::pptr)(); }
    static char* End(std::streambuf& buffer) { return (buffer.*&PutArea::epptr)(); }
    // The count is narrowed to int for pbump. The writer keeps it within range by offering at most
    // 1073741824 bytes at a time, below the int limit of 2147483647.
    static void Advance(std::streambuf& buffer, std::size_t count) {
        (buffer.*&PutArea::pbump)(static_cast<int>(count));
    }
};

}  // namespace

// Pulls the body through reader until it reports success with zero bytes, and returns how many
// bytes were taken in. Bytes go straight into the stream buffer's free room where there is some,
// otherwise through a separate block. failed speaks of the reader alone; a stream that refuses
// bytes shows this in its own state, which the caller must check.
uint64_t StreamBufProtectedWriter::Write(std::ostream& ostream, const Reader& reader, const Notifier& notifier,
                                         bool& failed) {
    if (!reader || !notifier) throw std::invalid_argument("StreamBufProtectedWriter needs a reader and a notifier");
    failed = false;
    uint64_t total = 0;
    std::streambuf* target = ostream.rdbuf();
    std::unique_ptr<char[]> block;
    for (;;) {
        uint64_t read = 0;
        char* const room = target != nullptr ? PutArea::Next(*target) : nullptr;
        if (room != nullptr && room < PutArea::End(*target)) {
            // Room is measured anew on each pass, since a write through the stream may have
            // replaced the buffer's memory.
            const auto free = std::min(static_cast<std::size_t>(PutArea::End(*target) - room), kMaxDirectBlock);
            // When the reader fails, the put pointer has not moved, so bytes it may have placed in
            // the room do not become part of the stream and are not counted.
            if (!reader(room, free, read)) {
                failed = true;
                return total;
            }
            if (read == 0) return total;
            // This step is what makes the bytes part of the stream; until then they merely lie in
            // its free memory.
            PutArea::Advance(*target, static_cast<std::size_t>(read));
        } else {
            // Allocated on first need and reused for later passes, so a stream with room of its
            // own does not pay for it. It is left uninitialised because just the bytes the reader
            // reports are written out.
            if (!block) block = std::make_unique_for_overwrite<char[]>(kDownloadBlockSize);
            if (!reader(block.get(), kDownloadBlockSize, read)) {
                failed = true;
                return total;
            }
            if (read == 0) return total;
            ostream.write(block.get(), static_cast<std::streamsize>(read));
            // The loop ends with failed still false, as the reader did its part. The notifier is
            // not told about this block.
            if (ostream.fail()) {
                ZURO_LOGSTREAM_ERROR("StreamBufProtectedWriter", "Failed to write " << kDownloadBlockSize
                                                                                    << " (eof: " << ostream.eof()
                                                                                    << ", bad: " << ostream.bad()
                                                                                    << ")");
                return total + read;
            }
        }
        total += read;
        notifier(read);
        // If 100 bytes were free and the reader filled them, the next byte is read alone and
        // written through the stream. The total is then 101, and the notifier has been called with
        // 100 and with 1.
        if (room != nullptr && PutArea::Next(*target) == PutArea::End(*target)) {
            // The room is used up: one byte written through the stream makes the buffer take the filled
            // room away (a flush, or a larger buffer) and offer new room for the next block.
            char byte = 0;
            uint64_t one = 0;
            if (!reader(&byte, 1, one)) {
                failed = true;
                return total;
            }
            // The body ended exactly where the room did, which is a normal end and not a failure.
            if (one == 0) return total;
            ostream.write(&byte, 1);
            if (ostream.fail()) {
                ZURO_LOGSTREAM_ERROR("StreamBufProtectedWriter", "Failed to write 1 byte (eof: "
                                                                     << ostream.eof() << ", bad: " << ostream.bad()
                                                                     << ")");
                return total;
            }
            total += 1;
            // Counted like every other byte: a progress handler adding up its calls reaches the body length.
            notifier(1);
        }
    }
}

}  // namespace Zuro::Http
