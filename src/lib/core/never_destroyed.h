#pragma once

#include <utility>

// A process-wide value that is built once and never destroyed. A call still running on another thread when the
// process exits goes on reading the driver's fixed tables while the exit runs the static destructors; a value
// held here stays whole until the process is gone. Its address is a constant, so a reference to it can be
// bound at compile time (`constinit`) and taken by tables in other files whatever their order of start-up.
template <typename T>
union NeverDestroyed {
    template <typename... Arguments>
    explicit NeverDestroyed(Arguments&&... arguments) : value(std::forward<Arguments>(arguments)...) {}
    // The member is left as it is: a union runs no destructor of its members.
    ~NeverDestroyed() {}

    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T value;
};
