/*
 * Words a yes/no question about saving a data source whose settings lack sign-in keys, and hands
 * back the answer.
 */
#include "src/lib/win_config/incomplete_save_confirmation.h"

#include "src/lib/win_config/question_dialog.h"

namespace {

// Lists the keys as English text: one key gives "UID", two give "UID and PWD", three give "A, B
// and C". The last key is tested after the first, so a single key gets no "and". No keys give an
// empty text.
std::string Joined(const std::vector<std::string>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + keys[i];
    return text;
}

}  // namespace

bool ConfirmSaveWithout(compat::dialog::FrontEnd& front_end, const std::string& dsn,
                        const std::vector<std::string>& missing) {
    // Enter goes back: saving what cannot connect is the choice to make on purpose.
    return AskQuestion(front_end, "Save a data source that cannot connect?",
                       "The data source " + dsn + " has no " + Joined(missing) +
                           ", which a connection needs to sign in: every connection with it would then have to give "
                           "them in its connection string. Save it anyway, or go back to the form (Authentication "
                           "Options)?",
                       "Save anyway", "Back", EnterAnswers::kNo);
}
