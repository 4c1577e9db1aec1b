#include "arrow/status.h"

namespace arrow {

Status::Status(StatusCode code, std::string message) {
    if (code != StatusCode::OK) state_ = std::make_shared<const State>(State{code, std::move(message)});
}

const std::string& Status::message() const noexcept {
    // Never destroyed: a call still running on another thread while the process exits may ask for it.
    static const std::string& kEmpty = *new std::string();
    return state_ ? state_->message : kEmpty;
}

std::string Status::CodeAsString() const {
    switch (code()) {
        case StatusCode::OK: return "OK";
        case StatusCode::OutOfMemory: return "Out of memory";
        case StatusCode::KeyError: return "Key error";
        case StatusCode::TypeError: return "Type error";
        case StatusCode::Invalid: return "Invalid";
        case StatusCode::IOError: return "IOError";
        case StatusCode::CapacityError: return "Capacity error";
        case StatusCode::IndexError: return "Index error";
        case StatusCode::NotImplemented: return "NotImplemented";
        case StatusCode::UnknownError: break;
    }
    return "Unknown error";
}

std::string Status::ToString() const {
    if (ok()) return "OK";
    return CodeAsString() + ": " + message();
}

}  // namespace arrow
