#pragma once

#include <locale.h>

// The classic "C" locale, created once per process: numbers are read and written in it whatever locale
// the host application has set.
locale_t ClassicCLocale() noexcept;
