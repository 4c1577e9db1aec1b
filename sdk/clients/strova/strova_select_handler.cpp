/*
 * Turns each message of a selection's event stream into at most one call of a callback the caller
 * has set. OnEvent sorts by the ":message-type" header: an event goes on to OnServiceEvent, which
 * sorts again by ":event-type", and an error reaches the error callback with its code and text.
 * Both read the current message through GetMessage. Callbacks are optional; an error is logged
 * even when none is set.
 */
#include "sdk/clients/strova/strova_select_handler.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/xml/xml_serializer.h"

namespace Zuro::Strova::Model {
namespace {

constexpr const char* kTag = "SelectObjectContentHandler";

// Gives an empty string for a header the message lacks, so a message without ":message-type" ends
// in OnEvent's warning branch.
std::string HeaderText(const Utils::Event::EventMessage& message, const char* name) {
    const auto& headers = message.GetEventHeaders();
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second.GetEventHeaderValueAsString();
}

}  // namespace

void SelectObjectContentHandler::OnEvent() {
    const Utils::Event::EventMessage& message = GetMessage();
    const std::string messageType = HeaderText(message, ":message-type");
    if (messageType == "event") {
        OnServiceEvent(HeaderText(message, ":event-type"));
    } else if (messageType == "error") {
        const std::string code = HeaderText(message, ":error-code");
        const std::string text = HeaderText(message, ":error-message");
        ZURO_LOGSTREAM_ERROR(kTag, "The selection failed inside the stream: " << code << ": " << text);
        if (m_onError) m_onError(code, text);
    } else {
        ZURO_LOGSTREAM_WARN(kTag, "Ignoring a message of unknown type \"" << messageType << "\"");
    }
}

void SelectObjectContentHandler::OnServiceEvent(const std::string& eventType) {
    const Utils::Event::EventMessage& message = GetMessage();
    if (eventType == "Records") {
        if (m_onRecords) m_onRecords(message.GetEventPayload());
    } else if (eventType == "Stats" || eventType == "Progress") {
        // Both kinds carry an XML payload whose root element holds the counts.
        const Utils::Xml::XmlDocument document =
            Utils::Xml::XmlDocument::CreateFromXmlString(message.GetEventPayloadAsString());
        if (eventType == "Stats" && m_onStats) m_onStats(Stats(document.GetRootElement()));
        if (eventType == "Progress" && m_onProgress) m_onProgress(Progress(document.GetRootElement()));
    } else if (eventType == "Cont") {
        if (m_onContinuation) m_onContinuation();
    } else if (eventType == "End") {
        if (m_onEnd) m_onEnd();
    } else if (eventType != "initial-response") {
        ZURO_LOGSTREAM_WARN(kTag, "Ignoring an event of unknown type \"" << eventType << "\"");
    }
}

}  // namespace Zuro::Strova::Model
