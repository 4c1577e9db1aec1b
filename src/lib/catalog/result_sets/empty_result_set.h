#pragma once

#include "src/lib/catalog/i_metadata_result_set.h"

#include <utility>

// A catalog result with the standard columns and no rows, for the catalog functions the query service has
// nothing to report for (keys, indexes, privileges, procedures).
class EmptyResultSet final : public IMetadataResultSet {
public:
    explicit EmptyResultSet(MetadataColumnLayout layout) : layout_(std::move(layout)) {}

    bool NextRow() override { return false; }
    MetadataValue GetValue(int32_t) override { return {}; }
    const MetadataColumnLayout& GetColumnDefinitions() const override { return layout_; }

private:
    MetadataColumnLayout layout_;
};
