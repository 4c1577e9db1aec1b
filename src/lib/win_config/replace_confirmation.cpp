#include "src/lib/win_config/replace_confirmation.h"

#include "src/lib/win_config/question_dialog.h"

bool ConfirmReplace(compat::dialog::FrontEnd& front_end, const std::string& dsn) {
    return AskQuestion(front_end, "Replace data source", "A data source named " + dsn + " exists already. Replace it?",
                       "Replace", "Cancel", EnterAnswers::kNothing);
}
