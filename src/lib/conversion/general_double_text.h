#pragma once

#include <string_view>

// The general-format text of a double with 15 significant digits, as printf's %.15g writes it in the "C"
// locale (the text a DOUBLE read as characters shows), written into `buffer`. Rounding to 15 digits with
// printf's precision is several times slower than scaling the magnitude by a power of ten in extended
// precision, which gives the digits of most values; the rest take the shortest digits that read back to the
// value, which give the same text except when they sit exactly on a rounding midpoint, which then takes the
// precise rounding.
std::string_view DoubleToGeneralText(double value, char (&buffer)[64]);

// The text DoubleToGeneralText gives the double that a plain decimal text reads as ("-" optional, digits, "."
// and digits optional, at most 24 characters), found from the text's own digits: neither reading the number
// nor rendering it. False, with nothing to use, for any other text and for the few digit runs that lie too
// close to a rounding midpoint for the text alone to tell which way the double rounds.
bool DecimalTextToGeneralText(std::string_view text, char (&buffer)[64], std::string_view& rendered);
