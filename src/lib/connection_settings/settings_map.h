#pragma once

#include "src/lib/core/case_insensitive_less.h"

#include <map>
#include <string>

// Setting keys to their text values. pwd, Pwd and PWD name one setting; the map keeps the spelling under
// which a key was first stored. An empty value counts as unset.
using SettingsMap = std::map<std::string, std::string, CaseInsensitiveLess>;
