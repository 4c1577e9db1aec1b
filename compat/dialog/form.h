#pragma once

#include <string>
#include <vector>

// The seam between a dialog's logic and whatever shows it. A dialog is a form: a caption, controls with
// their current state, and buttons. The dialog's own rules (what is required, what is enabled, what OK
// stores) live in the form; a front end only shows it, hands the user's edits back and presses buttons.
namespace compat::dialog {

enum class ControlKind {
    kText,      // one line of text
    kSecret,    // one line of text that is never shown
    kCheckBox,  // on or off
    kChoice,    // one entry of a list; `editable` also allows a typed text
    kNote,      // read-only text the user is only shown
    kStaticText,  // a fixed line placed under the control before it (a hint on what to enter); its label is the text
};

struct Control {
    int id = 0;
    std::string label;
    ControlKind kind = ControlKind::kText;
    bool visible = true;
    bool enabled = true;
    std::string text;  // edits, secrets, notes and the field of a choice
    bool checked = false;
    std::vector<std::string> choices;
    int selected = -1;  // index into `choices`, -1 for none
    bool editable = false;
    // What the value is called outside the dialog (the key a connection string gives it), or empty. A
    // front end shows it beside the label, so that users learn which key each field sets.
    std::string name;
};

struct Button {
    int id = 0;
    std::string label;
    bool enabled = true;
};

class FrontEnd;

// How a form reacts to a pressed button.
enum class PressOutcome {
    kStayOpen,   // the form keeps running (a nested dialog or a message was shown, or the press was refused)
    kEndOk,      // the form ended with OK
    kEndCancel,  // the form ended with Cancel
};

// What running a form came to.
enum class Result {
    kOk,
    kCancel,
    kCannotCreate,  // there is no way to show a form here
};

class Form {
public:
    virtual ~Form() = default;

    virtual std::string Caption() const = 0;
    // A line shown under the caption (a version text), or empty.
    virtual std::string Banner() const { return {}; }
    virtual const std::vector<Control>& Controls() const = 0;
    virtual const std::vector<Button>& Buttons() const = 0;
    // The control the form wants the user to look at next (after a refused OK), or 0.
    virtual int FocusedControl() const { return 0; }
    // The fields that must be filled before the disabled buttons can be pressed, in the form's order:
    // what a front end names when the user chooses a button that is not available.
    virtual std::vector<int> EmptyRequiredControls() const { return {}; }
    // True when the user has just been asked for what the form lacks: a front end then shows the fields and
    // goes to the buttons, instead of asking every field again.
    virtual bool OpensAtTheButtons() const { return false; }
    // The button that Enter presses (a dialog's default push button), or 0 for none: by default the
    // button labelled "OK".
    virtual int DefaultButton() const {
        for (const Button& button : Buttons()) {
            if (button.label == "OK") return button.id;
        }
        return 0;
    }

    // The user's edits. Each is ignored for a control that is absent, hidden or disabled, and each lets the
    // form react as to a notification of that control.
    virtual void SetText(int control, const std::string& text) = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    virtual void Select(int control, int index) = 0;

    // The user pressed a button; a disabled or unknown button stays unpressed. Nested dialogs and messages
    // go through the same front end.
    virtual PressOutcome Press(int button, FrontEnd& front_end) = 0;
};

// Shows forms. One front end serves a whole request with its nested dialogs.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Runs the form until it ends; kCannotCreate when nothing can be shown, the form then untouched.
    virtual Result Run(Form& form) = 0;
    // A message box: the caption and the text, closed by the user.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// The front end for a request that cannot show anything: every form answers kCannotCreate.
class NoFrontEnd final : public FrontEnd {
public:
    Result Run(Form&) override { return Result::kCannotCreate; }
    void ShowMessage(const std::string&, const std::string&) override {}
};

}  // namespace compat::dialog
