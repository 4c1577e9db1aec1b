#pragma once

#include "compat/dialog/form.h"
#include "src/lib/win_config/dialog_layouts.h"

#include <span>
#include <string>
#include <vector>

class ConnectionSettings;

// A dialog as data and rules: its controls and buttons, with the small utilities every dialog uses to
// read and fill them. A dialog class adds its own reactions to edits and to its buttons.
class DialogForm : public compat::dialog::Form {
public:
    DialogForm(std::string caption, std::span<const ControlLayout> layout, std::vector<compat::dialog::Button> buttons);

    std::string Caption() const override { return caption_; }
    const std::vector<compat::dialog::Control>& Controls() const override { return controls_; }
    const std::vector<compat::dialog::Button>& Buttons() const override { return buttons_; }
    int FocusedControl() const override { return focus_; }
    std::vector<int> EmptyRequiredControls() const override { return empty_required_; }

    void SetText(int control, const std::string& text) override;
    void SetChecked(int control, bool checked) override;
    void Select(int control, int index) override;
    compat::dialog::PressOutcome Press(int button, compat::dialog::FrontEnd& front_end) override;

    // The control's text; the empty text for a number the dialog lacks. Nothing is cut.
    std::string GetTextFieldFromDialog(int control) const;
    // The text of the selected list entry; empty (with a TRACE line) when none is selected.
    std::string GetTextFromComboBox(int control) const;
    bool IsCheckboxChecked(int control) const;
    bool IsEnabled(int control) const;
    bool IsVisible(int control) const;
    bool IsButtonEnabled(int button) const;

protected:
    // A user's edit of the control reached the dialog.
    virtual void OnNotify(int /*control*/) {}
    // An enabled button was pressed.
    virtual compat::dialog::PressOutcome OnButton(int button, compat::dialog::FrontEnd& front_end) = 0;

    compat::dialog::Control* Find(int control);
    const compat::dialog::Control* Find(int control) const;

    void SetTextFieldInDialog(const std::string& text, int control);
    // Fills the control from its key's value, the empty text when unset.
    void LoadTextField(const ConnectionSettings& settings, int control);
    // Stores the control's text under its key.
    void SaveTextField(ConnectionSettings& settings, int control) const;
    // Checked exactly when the key's value is the one-character text "1".
    void LoadCheckBox(const ConnectionSettings& settings, int control);
    // "1" when checked, else "0".
    void SaveCheckBox(ConnectionSettings& settings, int control) const;
    // Fills a list and selects the first entry that begins with the value, ignoring letter case; nothing
    // is selected (and the field is empty) when none does.
    void FillChoices(int control, std::vector<std::string> choices, const std::string& value);
    void EnableControl(int control, bool enabled);
    void ShowControl(int control, bool visible);
    void EnableButton(int button, bool enabled);
    void SetFocus(int control) { focus_ = control; }
    // Notes which of the fields a button waits for are still empty; true when none is.
    bool CheckRequiredFields(std::span<const int> fields);

private:
    std::string caption_;
    std::vector<compat::dialog::Control> controls_;
    std::vector<compat::dialog::Button> buttons_;
    int focus_ = 0;
    std::vector<int> empty_required_;
};

// The OK and Cancel pair of the option dialogs.
std::vector<compat::dialog::Button> OkCancelButtons();
