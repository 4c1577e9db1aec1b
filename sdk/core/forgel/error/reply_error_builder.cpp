/*
 * Turns a failed exchange into one error, taken from the first source that applies: the
 * transport's failure, the bare status, or the body read by the marshaller. Headers, status and
 * remote host are set after that choice, so the error carries them whichever source it came from,
 * and it is logged last, when complete.
 */
#include "sdk/core/forgel/error/reply_error_builder.h"

#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Client {

ZUROError<CoreErrors> ClientSideError(const Http::HttpResponse& response) {
    const auto type = static_cast<CoreErrors>(response.GetClientErrorType());
    return ZUROError<CoreErrors>(type, "", response.GetClientErrorMessage(), type == CoreErrors::NETWORK_CONNECTION);
}

namespace {

ZUROError<CoreErrors> BodylessError(Http::HttpResponseCode status) {
    return ZUROError<CoreErrors>(GuessBodylessErrorType(status), "", "No response body.",
                                 IsRetryableHttpResponseCode(status));
}

void Rewind(std::iostream& body) {
    // A body read to its end only has eofbit set; clear it so the read position can be asked.
    if (body.eof()) body.clear();
    if (body.tellg() > 0) body.seekg(0);
}

}  // namespace

ZUROError<CoreErrors> BuildErrorFromReply(const ZUROErrorMarshaller& marshaller, Http::HttpResponse& response,
                                          const ReplyErrorRules& rules) {
    ZUROError<CoreErrors> error;
    const Http::HttpResponseCode status = response.GetResponseCode();
    if (response.HasClientError()) {
        error = ClientSideError(response);
    } else {
        std::iostream& body = response.GetResponseBody();
        // The write position shows how much body arrived: 0 for none, -1 for a failed stream.
        // fail() does not count eofbit, so a body already read to its end still passes.
        if (body.fail() || body.tellp() <= 0) {
            error = BodylessError(status);
        } else {
            if (rules.rewindBody) Rewind(body);
            error = marshaller.Marshall(response);
        }
    }

    error.SetResponseHeaders(response.GetHeaders());
    error.SetResponseCode(status);
    // Runs after the marshaller because the type is known only then; an error that a 429 body
    // names keeps its own retry kind.
    if (rules.throttleUnknownOn429 && status == Http::HttpResponseCode::TOO_MANY_REQUESTS &&
        error.GetErrorType() == CoreErrors::UNKNOWN) {
        error.SetRetryableKind(RetryableKind::THROTTLING);
    }
    error.SetRemoteHostIpAddress(response.GetOriginatingRequest().GetResolvedRemoteHost());
    ZURO_LOGSTREAM_ERROR(rules.logTag, error);
    return error;
}

}  // namespace Zuro::Client
