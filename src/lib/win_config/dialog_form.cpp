#include "src/lib/win_config/dialog_form.h"

#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"

#include <utility>

using compat::dialog::Button;
using compat::dialog::Control;
using compat::dialog::ControlKind;
using compat::dialog::PressOutcome;

DialogForm::DialogForm(std::string caption, std::span<const ControlLayout> layout, std::vector<Button> buttons)
    : caption_(std::move(caption)), buttons_(std::move(buttons)) {
    controls_.reserve(layout.size());
    for (const ControlLayout& entry : layout) {
        Control control;
        control.id = entry.id;
        control.label = entry.label;
        control.kind = entry.kind;
        // Looked up without GetDsnNameField, which traces the controls (reports, passcodes) that set no key.
        const auto& keys = DsnDialogFieldKeys();
        if (const auto key = keys.find(entry.id); key != keys.end()) control.name = key->second;
        controls_.push_back(std::move(control));
    }
}

Control* DialogForm::Find(int control) {
    for (Control& candidate : controls_) {
        if (candidate.id == control) return &candidate;
    }
    return nullptr;
}

const Control* DialogForm::Find(int control) const {
    return const_cast<DialogForm*>(this)->Find(control);
}

void DialogForm::SetText(int control, const std::string& text) {
    Control* target = Find(control);
    if (target == nullptr || !target->visible || !target->enabled || target->kind == ControlKind::kCheckBox ||
        target->kind == ControlKind::kStaticText)
        return;
    if (target->kind == ControlKind::kChoice) {
        // Typing into a list's field leaves no entry selected, whatever the text.
        if (!target->editable) return;
        target->selected = -1;
    }
    target->text = text;
    OnNotify(control);
}

void DialogForm::SetChecked(int control, bool checked) {
    Control* target = Find(control);
    if (target == nullptr || !target->visible || !target->enabled || target->kind != ControlKind::kCheckBox) return;
    target->checked = checked;
    OnNotify(control);
}

void DialogForm::Select(int control, int index) {
    Control* target = Find(control);
    if (target == nullptr || !target->visible || !target->enabled || target->kind != ControlKind::kChoice) return;
    if (index < 0 || static_cast<std::size_t>(index) >= target->choices.size()) return;
    target->selected = index;
    target->text = target->choices[static_cast<std::size_t>(index)];
    OnNotify(control);
}

PressOutcome DialogForm::Press(int button, compat::dialog::FrontEnd& front_end) {
    if (!IsButtonEnabled(button)) return PressOutcome::kStayOpen;
    focus_ = 0;
    return OnButton(button, front_end);
}

std::string DialogForm::GetTextFieldFromDialog(int control) const {
    const Control* target = Find(control);
    return target == nullptr ? std::string() : target->text;
}

std::string DialogForm::GetTextFromComboBox(int control) const {
    const Control* target = Find(control);
    if (target == nullptr || target->selected < 0 ||
        static_cast<std::size_t>(target->selected) >= target->choices.size()) {
        LOG_TRACE("GetTextFromComboBox", "CB_GETCURSEL message failed on item:", control);
        return {};
    }
    return target->choices[static_cast<std::size_t>(target->selected)];
}

bool DialogForm::IsCheckboxChecked(int control) const {
    const Control* target = Find(control);
    return target != nullptr && target->checked;
}

bool DialogForm::IsEnabled(int control) const {
    const Control* target = Find(control);
    return target != nullptr && target->enabled;
}

bool DialogForm::IsVisible(int control) const {
    const Control* target = Find(control);
    return target != nullptr && target->visible;
}

bool DialogForm::IsButtonEnabled(int button) const {
    for (const Button& candidate : buttons_) {
        if (candidate.id == button) return candidate.enabled;
    }
    return false;
}

void DialogForm::SetTextFieldInDialog(const std::string& text, int control) {
    Control* target = Find(control);
    if (target == nullptr) {
        LOG_TRACE("SetTextFieldInDialog", "SetDlgItemText() is failed to set the text value in Dialog.");
        return;
    }
    target->text = text;
}

void DialogForm::LoadTextField(const ConnectionSettings& settings, int control) {
    SetTextFieldInDialog(settings.GetAsString(GetDsnNameField(control)), control);
}

void DialogForm::SaveTextField(ConnectionSettings& settings, int control) const {
    settings.Set(GetDsnNameField(control), GetTextFieldFromDialog(control));
}

void DialogForm::LoadCheckBox(const ConnectionSettings& settings, int control) {
    if (Control* target = Find(control)) target->checked = settings.GetAsString(GetDsnNameField(control)) == "1";
}

void DialogForm::SaveCheckBox(ConnectionSettings& settings, int control) const {
    settings.Set(GetDsnNameField(control), IsCheckboxChecked(control) ? "1" : "0");
}

void DialogForm::FillChoices(int control, std::vector<std::string> choices, const std::string& value) {
    Control* target = Find(control);
    if (target == nullptr) return;
    target->choices = std::move(choices);
    target->selected = -1;
    target->text.clear();
    // The window system's list search: the first entry the text begins, without regard to case; the empty
    // text selects nothing.
    if (value.empty()) return;
    for (std::size_t i = 0; i < target->choices.size(); ++i) {
        const std::string& entry = target->choices[i];
        if (entry.size() >= value.size() &&
            CaseInsensitiveEquals(std::string_view(entry).substr(0, value.size()), value)) {
            target->selected = static_cast<int>(i);
            target->text = entry;
            return;
        }
    }
}

bool DialogForm::CheckRequiredFields(std::span<const int> fields) {
    empty_required_.clear();
    for (const int field : fields) {
        if (GetTextFieldFromDialog(field).empty()) empty_required_.push_back(field);
    }
    return empty_required_.empty();
}

void DialogForm::EnableControl(int control, bool enabled) {
    if (Control* target = Find(control)) target->enabled = enabled;
}

void DialogForm::ShowControl(int control, bool visible) {
    if (Control* target = Find(control)) target->visible = visible;
}

void DialogForm::EnableButton(int button, bool enabled) {
    for (Button& candidate : buttons_) {
        if (candidate.id == button) candidate.enabled = enabled;
    }
}

std::vector<Button> OkCancelButtons() {
    return {{kOkButton, "OK", true}, {kCancelButton, "Cancel", true}};
}
