#pragma once

#include "src/lib/catalog/i_metadata_result_set.h"

#include <memory>
#include <utility>

// A catalog result whose first row is read when the catalog function runs, so a listing that cannot reach
// the service fails that call (08S01 for a link that broke) instead of succeeding and failing the first
// fetch. Every later row is still read as the application fetches.
class FirstRowReadAhead final : public IMetadataResultSet {
public:
    // Reads the first row now; the listing's failure is thrown from here.
    explicit FirstRowReadAhead(std::unique_ptr<IMetadataResultSet> result)
        : result_(std::move(result)), has_first_row_(result_->NextRow()) {}

    bool NextRow() override {
        if (first_row_pending_) {
            first_row_pending_ = false;
            return has_first_row_;
        }
        return has_first_row_ && result_->NextRow();
    }
    MetadataValue GetValue(int32_t column) override {
        return first_row_pending_ ? MetadataValue{} : result_->GetValue(column);
    }
    const MetadataColumnLayout& GetColumnDefinitions() const override { return result_->GetColumnDefinitions(); }

private:
    std::unique_ptr<IMetadataResultSet> result_;
    bool has_first_row_;
    bool first_row_pending_ = true;
};
