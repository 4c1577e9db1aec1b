#pragma once

#include "arrow/array.h"

#include <memory>
#include <vector>

namespace arrow {

// Equal-length columns under a schema.
class RecordBatch {
public:
    RecordBatch(std::shared_ptr<Schema> schema, int64_t num_rows, std::vector<std::shared_ptr<Array>> columns)
        : schema_(std::move(schema)), num_rows_(num_rows), columns_(std::move(columns)) {}

    static std::shared_ptr<RecordBatch> Make(std::shared_ptr<Schema> schema, int64_t num_rows,
                                             std::vector<std::shared_ptr<ArrayData>> columns);

    const std::shared_ptr<Schema>& schema() const noexcept { return schema_; }
    int64_t num_rows() const noexcept { return num_rows_; }
    int num_columns() const noexcept { return static_cast<int>(columns_.size()); }
    const std::shared_ptr<Array>& column(int i) const { return columns_[static_cast<size_t>(i)]; }
    const std::vector<std::shared_ptr<Array>>& columns() const noexcept { return columns_; }

private:
    std::shared_ptr<Schema> schema_;
    int64_t num_rows_;
    std::vector<std::shared_ptr<Array>> columns_;
};

}  // namespace arrow
