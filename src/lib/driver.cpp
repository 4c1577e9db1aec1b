/*
 * Builds the process-wide object on first use, through a function-local static.
 */
#include "src/lib/driver.h"

Driver& Driver::Instance() noexcept {
    static Driver driver;
    return driver;
}

Driver::Driver() noexcept = default;

Driver::~Driver() = default;
