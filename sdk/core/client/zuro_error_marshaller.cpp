/*
 * Turns error replies in JSON or XML into core errors. The protocol code digs an exception name
 * and a message out of the body or headers and hands them to the shared name lookup, which
 * subclasses can extend by overriding the virtual finders. When the reply gives no usable name,
 * the HTTP status decides instead. Messages taken from a reply are masked against the originating
 * request before they are logged or stored. The parsed document is moved into the error at the
 * end, so callers can read details that were not extracted.
 */
#include "sdk/core/client/zuro_error_marshaller.h"

#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/forgel/error/reply_error_builder.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Client {
namespace {

constexpr const char* kTag = "ZUROErrorMarshaller";
constexpr const char* kErrorTypeHeader = "x-vlrn-ErrorType";
constexpr const char* kRequestIdHeader = "x-vlrn-RequestId";
constexpr const char* kTypeMember = "__type";

// '#' separates a namespace from the name and wins over ':', which starts a trailing description.
std::string FormalExceptionName(const std::string& exceptionName) {
    // For example, "svc#NotFound" gives "NotFound", "NotFound:details" also gives "NotFound", and
    // a name with neither mark is returned unchanged.
    const auto hash = exceptionName.find('#');
    if (hash != std::string::npos) return exceptionName.substr(hash + 1);
    const auto colon = exceptionName.find(':');
    if (colon != std::string::npos) return exceptionName.substr(0, colon);
    return exceptionName;
}

// A missing child and an empty one both give an empty string. Callers that must tell them apart
// have to look at the node itself.
std::string ChildText(const Utils::Xml::XmlNode& parent, const char* name) {
    const Utils::Xml::XmlNode child = parent.FirstChild(name);
    return child.IsNull() ? std::string() : child.GetText();
}

std::string RequestIdOf(const Utils::Xml::XmlNode& node) {
    std::string requestId = ChildText(node, "RequestId");
    // The second spelling is tried when the first is missing or empty, so "RequestId" wins if both
    // hold text.
    if (requestId.empty()) requestId = ChildText(node, "RequestID");
    return requestId;
}

}  // namespace

// With no body there is no exception name, so the status is all there is to go on: 403 gives
// ACCESS_DENIED and 500 gives UNKNOWN. It returns just a type, which leaves the retry decision to
// the caller.
CoreErrors GuessBodylessErrorType(Http::HttpResponseCode responseCode) {
    switch (static_cast<int>(responseCode)) {
        case 401:
        case 403: return CoreErrors::ACCESS_DENIED;
        case 404: return CoreErrors::RESOURCE_NOT_FOUND;
        default: return CoreErrors::UNKNOWN;
    }
}

ZUROError<CoreErrors> ZUROErrorMarshaller::Marshall(const std::string& exceptionName,
                                                    const std::string& message) const {
    // Without a name there is nothing to look up, so the message is kept as it is and the error is
    // not retryable.
    if (exceptionName.empty()) return ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "", message, false);

    const std::string formalName = FormalExceptionName(exceptionName);
    // This call is virtual, so a subclass can recognise its own names here. A result of type
    // UNKNOWN means that the name was not found.
    ZUROError<CoreErrors> error = FindErrorByName(formalName.c_str());
    if (error.GetErrorType() != CoreErrors::UNKNOWN) {
        ZURO_LOGSTREAM_WARN(kTag, "Encountered ZUROError '" << formalName << "': " << message);
        // Just the name and message are replaced. The type and retry kind chosen by the lookup
        // must survive, since they decide how the client reacts.
        error.SetExceptionName(formalName);
        error.SetMessage(message);
        return error;
    }
    ZURO_LOGSTREAM_WARN(kTag, "Encountered Unknown ZUROError '" << exceptionName << "': " << message);
    // Keeps the name as received, prefix included, to help tracing. For "svc#Odd" with message "x"
    // the text is "Unable to parse ExceptionName: svc#Odd Message: x".
    return ZUROError<CoreErrors>(CoreErrors::UNKNOWN, exceptionName,
                                 "Unable to parse ExceptionName: " + exceptionName + " Message: " + message, false);
}

ZUROError<CoreErrors> ZUROErrorMarshaller::FindErrorByName(const char* exceptionName) const {
    return CoreErrorsMapper::GetErrorForName(exceptionName);
}

ZUROError<CoreErrors> ZUROErrorMarshaller::FindErrorByHttpResponseCode(Http::HttpResponseCode code) const {
    return CoreErrorsMapper::GetErrorForHttpResponseCode(code);
}

ZUROError<CoreErrors> ZUROErrorMarshaller::BuildZUROError(const std::shared_ptr<Http::HttpResponse>&) const {
    return ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "", "", false);
}

// The base extracts no region and returns an empty string. A subclass that can find one in the
// error overrides this, and the same goes for the endpoint below.
std::string ZUROErrorMarshaller::RegionFromError(const ZUROError<CoreErrors>&) const {
    return {};
}

std::string ZUROErrorMarshaller::EndpointFromError(const ZUROError<CoreErrors>&) const {
    return {};
}

// Does nothing by default. It is a hook for subclasses that need more from the reply than its name
// and message.
void ZUROErrorMarshaller::AmendMarshalledError(ZUROError<CoreErrors>&, const Http::HttpResponse&) const {}

ZUROError<CoreErrors> JsonErrorMarshaller::Marshall(const Http::HttpResponse& response) const {
    Utils::Json::JsonValue document(response.GetResponseBody());
    const Utils::Json::JsonView view = document.View();
    ZUROError<CoreErrors> error;
    const Http::HttpResponseCode status = response.GetResponseCode();

    const Http::HttpRequest& request = response.GetOriginatingRequest();
    if (document.WasParseSuccessful()) {
        ZURO_LOGSTREAM_TRACE(kTag, "Error response is " << Http::MaskRequestSecrets(view.WriteReadable(), request));
        std::string message;
        // Both spellings are accepted and the capitalised one wins. If neither is present, the
        // message stays empty.
        if (view.ValueExists("Message")) {
            message = view.GetString("Message");
        } else if (view.ValueExists("message")) {
            message = view.GetString("message");
        }
        // Must come before the calls below, because Marshall writes the message to the log as well
        // as storing it in the error.
        message = Http::MaskRequestSecrets(std::move(message), request);
        // The sources are tried in order: the error type header, then the body's "__type" member,
        // then the status. A header therefore overrides a different type in the body.
        if (response.HasHeader(kErrorTypeHeader)) {
            error = Marshall(response.GetHeader(kErrorTypeHeader), message);
        } else if (view.ValueExists(kTypeMember)) {
            error = Marshall(view.GetString(kTypeMember), message);
        } else {
            error = FindErrorByHttpResponseCode(status);
            error.SetMessage(message);
        }
    } else {
        // An unreadable body says nothing about the cause, so the type is UNKNOWN, but the status
        // can still allow a retry.
        const bool retryable = IsRetryableHttpResponseCode(status);
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to parse error payload: " << static_cast<int>(status) << ": ");
        error = ZUROError<CoreErrors>(CoreErrors::UNKNOWN, "", "Failed to parse error payload: ", retryable);
    }

    // Runs once the error has been chosen, as an earlier change would be lost in the assignments
    // above. The request ID, payload kind and payload are set afterwards and replace whatever the
    // hook put there.
    AmendMarshalledError(error, response);
    error.SetRequestId(response.HasHeader(kRequestIdHeader) ? response.GetHeader(kRequestIdHeader) : "");
    error.SetErrorPayloadKind(ErrorPayloadKind::JSON);
    // The move has to wait until here, because view was taken from this document and is read in
    // the branches above.
    error.SetJsonPayload(std::move(document));
    return error;
}

ZUROError<CoreErrors> JsonErrorMarshaller::BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const {
    // Passes itself to the shared builder. The options differ from the XML ones only in that the
    // body is not rewound.
    return BuildErrorFromReply(*this, *response, {kTag, /*rewindBody=*/false, /*throttleUnknownOn429=*/true});
}

ZUROError<CoreErrors> XmlErrorMarshaller::Marshall(const Http::HttpResponse& response) const {
    Utils::Xml::XmlDocument document = Utils::Xml::XmlDocument::CreateFromXmlStream(response.GetResponseBody());
    const Http::HttpRequest& request = response.GetOriginatingRequest();
    ZURO_LOGSTREAM_TRACE(kTag, "Error response is " << Http::MaskRequestSecrets(document.ConvertToString(), request));
    ZUROError<CoreErrors> error;
    // Becomes true only when a Code element is found. Well-formed XML without one is still handled
    // by status.
    bool parsed = false;

    const Utils::Xml::XmlNode root = document.GetRootElement();
    if (document.WasParseSuccessful() && !root.IsNull()) {
        std::string requestId = RequestIdOf(root);
        Utils::Xml::XmlNode errorNode = root;
        // Three layouts are accepted: Error as the root, Error directly under the root, and Error
        // inside an Errors element under the root. In the last case the first Error is taken and
        // any others are ignored.
        if (root.GetName() != "Error") {
            errorNode = root.FirstChild("Error");
            if (errorNode.IsNull()) {
                const Utils::Xml::XmlNode errors = root.FirstChild("Errors");
                if (!errors.IsNull()) errorNode = errors.FirstChild("Error");
            }
        }
        if (!errorNode.IsNull()) {
            // An ID found directly under the root takes precedence, and one inside the Error
            // element fills the gap.
            if (requestId.empty()) requestId = RequestIdOf(errorNode);
            const Utils::Xml::XmlNode code = errorNode.FirstChild("Code");
            if (!code.IsNull()) {
                // The qualified name calls the base version directly, so an override of the
                // two-string Marshall is bypassed here. The name lookup inside it is still
                // virtual. A missing Message simply gives an empty text.
                error = ZUROErrorMarshaller::Marshall(
                    Utils::StringUtils::Trim(code.GetText()),
                    Http::MaskRequestSecrets(Utils::StringUtils::Trim(ChildText(errorNode, "Message")), request));
                parsed = true;
            }
        }
        // Has to follow the Marshall call, whose assignment replaces the whole error, request ID
        // included.
        error.SetRequestId(requestId);
    }

    if (!parsed) {
        ZURO_LOGSTREAM_WARN(kTag, "Unable to generate a proper httpResponse from the response stream.   Response code: "
                                      << static_cast<int>(response.GetResponseCode()));
        // Covers malformed XML, an empty document, a missing Error and a missing Code alike.
        error = FindErrorByHttpResponseCode(response.GetResponseCode());
    }
    error.SetErrorPayloadKind(ErrorPayloadKind::XML);
    // Stored last, since the nodes used above were obtained from this document.
    error.SetXmlPayload(std::move(document));
    return error;
}

ZUROError<CoreErrors> XmlErrorMarshaller::BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const {
    return BuildErrorFromReply(*this, *response, {kTag, /*rewindBody=*/true, /*throttleUnknownOn429=*/true});
}

// The result is a reference obtained from the error, so keep the error alive and its payload
// unchanged while using it.
const Utils::Xml::XmlDocument& XmlErrorMarshaller::GetXmlPayloadFromError(const ZUROError<CoreErrors>& error) const {
    return error.GetXmlPayload();
}

}  // namespace Zuro::Client
