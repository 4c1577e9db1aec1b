#include "arrow/record_batch.h"

namespace arrow {

std::shared_ptr<RecordBatch> RecordBatch::Make(std::shared_ptr<Schema> schema, int64_t num_rows,
                                               std::vector<std::shared_ptr<ArrayData>> columns) {
    std::vector<std::shared_ptr<Array>> arrays;
    arrays.reserve(columns.size());
    for (auto& column : columns) arrays.push_back(column ? MakeArray(std::move(column)) : nullptr);
    return std::make_shared<RecordBatch>(std::move(schema), num_rows, std::move(arrays));
}

}  // namespace arrow
