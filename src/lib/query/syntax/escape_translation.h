#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumara::query::syntax {

class EscapeSequenceHandlers;
struct RenderedFragment;
struct SqlFragment;

// A statement translated for the engine.
struct EscapeTranslation {
    std::string text;
    // Number of parameter markers in the input text.
    uint64_t parameter_count = 0;
    // For each marker of the output, in output order, the input marker it came from; empty when the
    // output holds exactly the input markers in their order.
    std::vector<uint64_t> parameter_order;
};

// Translates the escape sequences of a statement; with the scan switch off only checks and counts.
EscapeTranslation RewriteEscapes(std::string_view text, bool scan, const EscapeSequenceHandlers& handlers);

RenderedFragment RenderFragment(const SqlFragment& fragment, const EscapeSequenceHandlers& handlers);

}  // namespace lumara::query::syntax
