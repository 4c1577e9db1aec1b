#pragma once

#include <string_view>

// The text a DOUBLE or REAL shows as characters: the fewest significant digits that read back as the very
// same value (at most 17 for a double, 9 for a float), laid out as printf's %g lays out that many digits
// ("C" locale, trailing zeros dropped, exponent form below 1e-4 and from 1e17, or 1e9 for a float), written
// into `buffer`. Fifteen digits would be shorter but lose data: 0.30000000000000004 would read back as 0.3
// and DBL_MAX as infinity.
std::string_view DoubleToGeneralText(double value, char (&buffer)[64]);
std::string_view FloatToGeneralText(float value, char (&buffer)[64]);

// The text DoubleToGeneralText gives the double that a plain decimal text reads as ("-" optional, digits, "."
// and digits optional, at most 24 characters), found from the text's own digits: neither reading the number
// nor rendering it. False, with nothing to use, for any other text and for texts of more than 15 significant
// digits, whose shortest digits only the double itself tells.
bool DecimalTextToGeneralText(std::string_view text, char (&buffer)[64], std::string_view& rendered);
