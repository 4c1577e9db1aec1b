#pragma once

#include "src/lib/query/escape_sequence_helper/scalar_function.h"
#include "src/lib/query/syntax/syntax_flags.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumara::query::syntax {

// The engine text of one rendered piece and the input parameter markers it holds, in output order.
struct RenderedFragment {
    std::string text;
    std::vector<uint64_t> markers;
};

// What differs between the engines in the translation of escape sequences.
class EscapeSequenceHandlers {
public:
    explicit EscapeSequenceHandlers(const SyntaxFlags& flags) : flags_(flags) {}
    virtual ~EscapeSequenceHandlers() = default;

    // The keyword of a literal escape type ("d" gives DATE), in static storage; empty for an unknown type.
    virtual std::string_view LiteralKeyword(std::string_view type) const = 0;
    virtual bool IsFunctionSupported(std::string_view name) const = 0;
    virtual const char* UnsupportedFunctionState() const { return "HY000"; }
    // The 1-based order in which the rewritten call holds its arguments; empty: unchanged.
    virtual const std::vector<uint64_t>& ArgumentOrder(std::string_view name) const;
    // Appends the engine's text of a call; element 0 of the arguments is the name as written.
    virtual void RewriteFunction(RenderedFragment& output, ArgumentList& arguments) const = 0;
    // Whether "{" may open a struct or map literal.
    virtual bool HasBraceLiterals() const = 0;

    const SyntaxFlags& Flags() const noexcept { return flags_; }

protected:
    // Shared by both engines: the keywords of d, t, ts, interval and escape.
    static std::string_view StandardLiteralKeyword(std::string_view type);
    static const std::vector<uint64_t>& EmptyOrder();

private:
    SyntaxFlags flags_;
};

}  // namespace lumara::query::syntax
