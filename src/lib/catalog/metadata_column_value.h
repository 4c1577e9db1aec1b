#pragma once

#include "src/lib/catalog/metadata_value.h"

#include <cstdint>
#include <string>

class Column;

// Catalog results are made in memory; their cells go into the result columns by value, not through the
// service's cell-text parser. The column's alternative was chosen by Column::ResetForType beforehand; a
// value that does not fit it is the runtime error "Failed to assign data, data types do not match!".
void AssignIntegerToColumn(Column& column, int32_t value);
void AssignTextToColumn(Column& column, const std::string& text);
// NULL clears the column's value; a text or an integer is assigned as above.
void StoreMetadataValue(Column& column, const MetadataValue& value);
