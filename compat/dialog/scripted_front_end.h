#pragma once

#include "compat/dialog/form.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace compat::dialog {

// A front end that plays a queue of user actions, for tests of the dialogs' logic. Every form it runs,
// nested ones included, takes the next actions from the one queue; a form still running when the queue
// is empty ends with Cancel, as a user who closes it.
class ScriptedFrontEnd final : public FrontEnd {
public:
    ScriptedFrontEnd& Type(int control, std::string text);
    ScriptedFrontEnd& Check(int control, bool checked);
    ScriptedFrontEnd& Choose(int control, int index);
    ScriptedFrontEnd& Press(int button);
    // Looks at the running form at this point of the script.
    ScriptedFrontEnd& Inspect(std::function<void(const Form&)> look);
    // The next form run answers kCannotCreate without being shown.
    ScriptedFrontEnd& FailNextForm();

    Result Run(Form& form) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;

    // The captions of the forms run so far, in the order they opened.
    const std::vector<std::string>& FormsShown() const { return forms_shown_; }
    // The message boxes shown so far: caption and text.
    const std::vector<std::pair<std::string, std::string>>& Messages() const { return messages_; }
    bool Finished() const { return steps_.empty(); }

private:
    // A step answers whether the form ended, and how.
    using Step = std::function<PressOutcome(Form&, FrontEnd&)>;
    std::deque<Step> steps_;
    int forms_to_fail_ = 0;
    std::vector<std::string> forms_shown_;
    std::vector<std::pair<std::string, std::string>> messages_;
};

}  // namespace compat::dialog
