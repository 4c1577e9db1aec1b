#pragma once

#include <string>
#include <vector>

namespace compat::dialog {
class FrontEnd;
}

// Asks whether a data source that lacks the keys a connection needs (`missing`, not empty) is saved all
// the same; true only for an explicit "Save anyway", false to go back to the form.
bool ConfirmSaveWithout(compat::dialog::FrontEnd& front_end, const std::string& dsn,
                        const std::vector<std::string>& missing);
