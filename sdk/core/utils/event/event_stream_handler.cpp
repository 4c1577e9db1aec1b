/*
 * Holds the message being assembled and the failure state: Reset clears both, CompleteMessage only
 * the message, so a failure outlasts the messages completed around it.
 */
#include "sdk/core/utils/event/event_stream_handler.h"

namespace Zuro::Utils::Event {

void EventStreamHandler::Reset() {
    m_failure = false;
    m_internalError = 0;
    m_failureMessage.clear();
    m_message.Reset();
}

void EventStreamHandler::SetFailure(int internalError, const std::string& message) {
    m_failure = true;
    m_internalError = internalError;
    m_failureMessage = message;
}

void EventStreamHandler::CompleteMessage() {
    OnEvent();
    m_message.Reset();
}

}  // namespace Zuro::Utils::Event
