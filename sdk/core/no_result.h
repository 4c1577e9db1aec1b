#pragma once

namespace Zuro {

// The result of an operation whose reply carries nothing the caller reads: made from any successful reply,
// which it leaves unread.
class NoResult {
public:
    NoResult() = default;
    template <typename Reply>
    explicit NoResult(const Reply&) {}
};

}  // namespace Zuro
