#include "src/lib/win_config/testing/form_probe.h"

#include <gtest/gtest.h>

using compat::dialog::Control;
using compat::dialog::Form;

const Control& ControlOf(const Form& form, int id) {
    for (const Control& control : form.Controls()) {
        if (control.id == id) return control;
    }
    ADD_FAILURE() << "no control " << id << " in " << form.Caption();
    static const Control kNone;
    return kNone;
}

bool ButtonEnabled(const Form& form, int id) {
    for (const auto& button : form.Buttons()) {
        if (button.id == id) return button.enabled;
    }
    ADD_FAILURE() << "no button " << id << " in " << form.Caption();
    return false;
}

std::string SelectedChoice(const Form& form, int id) {
    const Control& control = ControlOf(form, id);
    if (control.selected < 0) return {};
    return control.choices.at(static_cast<std::size_t>(control.selected));
}
