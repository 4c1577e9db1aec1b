#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"

namespace Zuro::Http {
class HttpResponse;
}  // namespace Zuro::Http

namespace Zuro::Client {

class ZUROErrorMarshaller;

// Where the reply-based error builders differ from one another.
struct ReplyErrorRules {
    // Tag of the error-level line that shows the finished error.
    const char* logTag;
    // The XML builders re-read a body that an earlier reader may have consumed.
    bool rewindBody;
    // The marshallers mark an unknown error of a 429 reply as throttling themselves; the legacy clients leave
    // that to their request loop.
    bool throttleUnknownOn429;
};

// The error of a transfer that failed (before its reply existed, or while its body came): the transport's own;
// only a broken connection is worth another attempt, not a reply refused for what it brought, which every
// attempt would meet again.
ZUROError<CoreErrors> ClientSideError(const Http::HttpResponse& response);

// The error of a failed exchange: the transport's own failure when there is no usable reply, an error by
// status for a reply without a body, else the marshaller's reading of the body; then the reply's headers,
// status and the answering host's address, and one error-level log line with the whole error.
ZUROError<CoreErrors> BuildErrorFromReply(const ZUROErrorMarshaller& marshaller, Http::HttpResponse& response,
                                          const ReplyErrorRules& rules);

}  // namespace Zuro::Client
