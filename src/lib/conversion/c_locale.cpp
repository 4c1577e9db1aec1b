/*
 * Creates the "C" locale on the first call and returns the same one afterwards.
 */
#include "src/lib/conversion/c_locale.h"

locale_t ClassicCLocale() noexcept {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
