#pragma once

#include <string>

namespace compat::dialog {
class FrontEnd;
}

// Asks whether the existing data source of that name may be replaced; true only for an explicit OK.
bool ConfirmReplace(compat::dialog::FrontEnd& front_end, const std::string& dsn);
