/*
 * Plays a queued script against forms. The chaining methods append closures to one queue, and Run
 * takes them from the front until a step ends the form or the queue runs dry. A pressed button may
 * open a nested form through this same object, which then consumes the following steps before the
 * outer form goes on.
 */
#include "compat/dialog/scripted_front_end.h"

namespace compat::dialog {

ScriptedFrontEnd& ScriptedFrontEnd::Type(int control, std::string text) {
    steps_.push_back([control, text = std::move(text)](Form& form, FrontEnd&) {
        form.SetText(control, text);
        return PressOutcome::kStayOpen;
    });
    return *this;
}

ScriptedFrontEnd& ScriptedFrontEnd::Check(int control, bool checked) {
    steps_.push_back([control, checked](Form& form, FrontEnd&) {
        form.SetChecked(control, checked);
        return PressOutcome::kStayOpen;
    });
    return *this;
}

ScriptedFrontEnd& ScriptedFrontEnd::Choose(int control, int index) {
    steps_.push_back([control, index](Form& form, FrontEnd&) {
        form.Select(control, index);
        return PressOutcome::kStayOpen;
    });
    return *this;
}

ScriptedFrontEnd& ScriptedFrontEnd::Press(int button) {
    steps_.push_back([button](Form& form, FrontEnd& front_end) { return form.Press(button, front_end); });
    return *this;
}

ScriptedFrontEnd& ScriptedFrontEnd::Inspect(std::function<void(const Form&)> look) {
    steps_.push_back([look = std::move(look)](Form& form, FrontEnd&) {
        look(form);
        return PressOutcome::kStayOpen;
    });
    return *this;
}

// Calls add up: two of them make the next two runs fail.
ScriptedFrontEnd& ScriptedFrontEnd::FailNextForm() {
    ++forms_to_fail_;
    return *this;
}

Result ScriptedFrontEnd::Run(Form& form) {
    // A failed run takes no step and leaves no caption in the record.
    if (forms_to_fail_ > 0) {
        --forms_to_fail_;
        return Result::kCannotCreate;
    }
    forms_shown_.push_back(form.Caption());
    while (!steps_.empty()) {
        // Taken off the queue before it runs, because a nested Run inside the step reads the same
        // queue and would otherwise play this step again.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        switch (step(form, *this)) {
            case PressOutcome::kEndOk: return Result::kOk;
            case PressOutcome::kEndCancel: return Result::kCancel;
            case PressOutcome::kStayOpen: break;
        }
    }
    return Result::kCancel;
}

void ScriptedFrontEnd::ShowMessage(const std::string& caption, const std::string& text) {
    messages_.emplace_back(caption, text);
}

}  // namespace compat::dialog
