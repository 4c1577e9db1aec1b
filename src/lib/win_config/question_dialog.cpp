#include "src/lib/win_config/question_dialog.h"

#include "src/lib/win_config/dialog_form.h"

using compat::dialog::ControlKind;
using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kQuestion = 1;
constexpr ControlLayout kLayout[] = {{kQuestion, "", ControlKind::kNote}};

class QuestionDialog final : public DialogForm {
public:
    QuestionDialog(const std::string& title, const std::string& question, const std::string& yes, const std::string& no,
                   EnterAnswers enter)
        : DialogForm(title, kLayout, {{kOkButton, yes, true}, {kCancelButton, no, true}}), enter_(enter) {
        SetTextFieldInDialog(question, kQuestion);
    }

    int DefaultButton() const override { return enter_ == EnterAnswers::kNo ? kCancelButton : 0; }

private:
    PressOutcome OnButton(int button, FrontEnd&) override {
        return button == kOkButton ? PressOutcome::kEndOk : PressOutcome::kEndCancel;
    }

    EnterAnswers enter_;
};

}  // namespace

bool AskQuestion(FrontEnd& front_end, const std::string& title, const std::string& question, const std::string& yes,
                 const std::string& no, EnterAnswers enter) {
    QuestionDialog dialog(title, question, yes, no, enter);
    return front_end.Run(dialog) == Result::kOk;
}
