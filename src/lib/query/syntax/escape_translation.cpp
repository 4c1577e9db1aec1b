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
    arguments.emplace_back(call.text);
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

// Renders a statement as its parser hands it over, one top-level piece at a time, so that only the tree
// of the escape sequence at hand is ever held. The marker order is kept only once it departs from the
// input order: a statement of plain markers holds no list of them.
class StatementRenderer final : public SequenceSink {
public:
    StatementRenderer(const EscapeSequenceHandlers& handlers, size_t text_size) : handlers_(handlers) {
        text_.reserve(text_size);
    }

    void AppendText(std::string_view text) override { text_ += text; }
    void AppendMarker(uint64_t marker) override { AddMarker(marker); }
    void AppendEscape(SqlFragment escape) override {
        RenderedFragment rendered = RenderFragment(escape, handlers_);
        text_ += rendered.text;
        for (uint64_t marker : rendered.markers) AddMarker(marker);
    }

    std::string TakeText() { return std::move(text_); }

    // Empty when the output holds exactly the input's markers in their order.
    std::vector<uint64_t> TakeOrder(uint64_t parameter_count) {
        if (!departed_ && in_order_ == parameter_count) return {};
        Depart();
        return std::move(order_);
    }

private:
    void AddMarker(uint64_t marker) {
        if (!departed_ && marker == in_order_) {
            ++in_order_;
            return;
        }
        Depart();
        order_.push_back(marker);
    }

    void Depart() {
        if (departed_) return;
        departed_ = true;
        order_.reserve(in_order_ + 1);
        for (uint64_t marker = 0; marker < in_order_; ++marker) order_.push_back(marker);
    }

    const EscapeSequenceHandlers& handlers_;
    std::string text_;
    // Markers rendered so far that were the input markers 0, 1, ... in order, until the first departure.
    uint64_t in_order_ = 0;
    bool departed_ = false;
    std::vector<uint64_t> order_;
};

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
    StatementRenderer renderer(handlers, text.size());
    parser.ParseStatement(renderer);
    result.text = renderer.TakeText();
    result.parameter_order = renderer.TakeOrder(result.parameter_count);
    return result;
}

}  // namespace lumara::query::syntax
