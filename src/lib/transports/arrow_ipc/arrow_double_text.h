#pragma once

#include <string_view>

namespace lumara::arrow_ipc {

// The general-format text of a double with 15 significant digits, as printf's %.15g writes it in the "C"
// locale (the text the general conversion gives a DOUBLE read as characters), written into `buffer`.
// Rounding to 15 digits with printf's precision is several times slower than scaling the magnitude by a
// power of ten in extended precision, which gives the digits of most values; the rest take the shortest
// digits that read back to the value, which give the same text except when they sit exactly on a rounding
// midpoint, which then takes the precise rounding.
std::string_view DoubleToGeneralText(double value, char (&buffer)[64]);

}  // namespace lumara::arrow_ipc
