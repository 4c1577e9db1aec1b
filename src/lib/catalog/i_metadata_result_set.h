#pragma once

#include "src/lib/catalog/metadata_column_definition.h"
#include "src/lib/catalog/metadata_value.h"

#include <cstdint>

// The pull interface of every catalog result: rows are produced one at a time as the application fetches,
// so a listing failure surfaces from the fetch that needed the page (the first row's from the catalog call
// itself, see FirstRowReadAhead).
class IMetadataResultSet {
public:
    virtual ~IMetadataResultSet() = default;
    // False when there is no further row, and on every later call.
    virtual bool NextRow() = 0;
    // NULL for an index outside the layout or without a current row.
    virtual MetadataValue GetValue(int32_t column) = 0;
    virtual const MetadataColumnLayout& GetColumnDefinitions() const = 0;
};
