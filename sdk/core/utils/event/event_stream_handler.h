#pragma once

#include "sdk/core/utils/event/event_message.h"

#include <string>

namespace Zuro::Utils::Event {

// Receives the messages an EventStreamDecoder decodes. A subclass reads each complete message in OnEvent;
// once decoding has failed the handler keeps the failure until Reset, and the decoder takes no more bytes.
class EventStreamHandler {
public:
    virtual ~EventStreamHandler() = default;

    // A complete message is readable through GetMessage; it is cleared after this returns.
    virtual void OnEvent() = 0;
    virtual void Reset();

    bool IsFailure() const { return m_failure; }
    explicit operator bool() const { return !m_failure; }
    // The runtime's error code and text of the failure; 0 and "" while none happened.
    int GetInternalError() const { return m_internalError; }
    const std::string& GetFailureMessage() const { return m_failureMessage; }
    void SetFailure(int internalError, const std::string& message);

    const EventMessage& GetMessage() const { return m_message; }
    EventMessage& GetMessage() { return m_message; }
    // Hands the complete message to OnEvent and starts the next one.
    void CompleteMessage();

private:
    bool m_failure = false;
    int m_internalError = 0;
    std::string m_failureMessage;
    EventMessage m_message;
};

}  // namespace Zuro::Utils::Event
