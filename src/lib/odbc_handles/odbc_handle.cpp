/*
 * Gives the virtual destructor of the handle base its out-of-line definition.
 */
#include "src/lib/odbc_handles/odbc_handle.h"

OdbcHandle::~OdbcHandle() = default;
