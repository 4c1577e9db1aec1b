#include "src/lib/query/syntax/escape_translation.h"

#include "src/lib/query/syntax/escape_parser.h"
#include "src/lib/query/syntax/escape_sequence_handlers.h"
#include "src/lib/query/syntax/sql_scanner.h"

namespace lumara::query::syntax {
namespace {

void RenderInto(const SqlFragment& fragment, const EscapeSequenceHandlers& handlers, RenderedFragment& output);

// A call's rewritten text, with the markers of its arguments in the order the rewrite placed them.
void RenderFunctionCall(const SqlFragment& call, const EscapeSequenceHandlers& handlers, RenderedFragment& output) {
    ArgumentList arguments;
    arguments.reserve(call.children.size() + 1);
    arguments.push_back(call.text);
    std::vector<RenderedFragment> rendered(call.children.size());
    for (size_t index = 0; index < call.children.size(); ++index) {
        RenderInto(call.children[index], handlers, rendered[index]);
        arguments.push_back(rendered[index].text);
    }
    RenderedFragment rewritten;
    handlers.RewriteFunction(rewritten, arguments);
    output.text += rewritten.text;

    auto append_markers = [&](size_t index) {
        if (index >= rendered.size()) return;
        const std::vector<uint64_t>& markers = rendered[index].markers;
        output.markers.insert(output.markers.end(), markers.begin(), markers.end());
    };
    const std::vector<uint64_t>& order = handlers.ArgumentOrder(call.text);
    if (order.empty()) {
        for (size_t index = 0; index < rendered.size(); ++index) append_markers(index);
    } else {
        for (uint64_t position : order) append_markers(static_cast<size_t>(position - 1));
    }
}

void RenderInto(const SqlFragment& fragment, const EscapeSequenceHandlers& handlers, RenderedFragment& output) {
    if (fragment.is_function_call) {
        RenderFunctionCall(fragment, handlers, output);
        return;
    }
    output.text += fragment.text;
    output.markers.insert(output.markers.end(), fragment.parameter_markers.begin(), fragment.parameter_markers.end());
    for (const SqlFragment& child : fragment.children) RenderInto(child, handlers, output);
}

bool IsIdentityOrder(const std::vector<uint64_t>& order, uint64_t count) {
    if (order.size() != count) return false;
    for (size_t index = 0; index < order.size(); ++index) {
        if (order[index] != index) return false;
    }
    return true;
}

}  // namespace

RenderedFragment RenderFragment(const SqlFragment& fragment, const EscapeSequenceHandlers& handlers) {
    RenderedFragment output;
    RenderInto(fragment, handlers, output);
    return output;
}

EscapeTranslation RewriteEscapes(std::string_view text, bool scan, const EscapeSequenceHandlers& handlers) {
    SqlScanner scanner(text, handlers.Flags(), handlers.HasBraceLiterals());
    EscapeTranslation result;
    result.parameter_count = scanner.CountParameterMarkers();
    if (!scan) {
        scanner.CheckTokensComplete();
        result.text.assign(text);
        return result;
    }
    EscapeParser parser(scanner, handlers);
    SqlFragment tree = parser.ParseSequence(false, false);
    RenderedFragment rendered;
    rendered.text.reserve(text.size());
    RenderInto(tree, handlers, rendered);
    result.text = std::move(rendered.text);
    if (!IsIdentityOrder(rendered.markers, result.parameter_count))
        result.parameter_order = std::move(rendered.markers);
    return result;
}

}  // namespace lumara::query::syntax
