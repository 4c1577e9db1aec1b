#pragma once

#include <string>

namespace compat::dialog {
class FrontEnd;
}

// What Enter does in a question: nothing, or answer no (for a choice the user must make on purpose).
enum class EnterAnswers { kNothing, kNo };

// Asks `question` under `title` with a `yes` and a `no` button; true only for an explicit press of `yes`.
bool AskQuestion(compat::dialog::FrontEnd& front_end, const std::string& title, const std::string& question,
                 const std::string& yes, const std::string& no, EnterAnswers enter);
