#include "src/lib/catalog/result_sets/table_types_result_set.h"

#include "src/lib/catalog/metadata_layouts.h"

#include <array>
#include <string>

namespace {

constexpr int32_t kTableTypeColumn = 3;
constexpr std::array<const char*, 2> kTableTypes = {"TABLE", "VIEW"};

}  // namespace

bool TableTypesResultSet::NextRow() {
    // Stays past the end once there, so a row index cannot wrap however often the caller asks.
    if (row_ < static_cast<int32_t>(kTableTypes.size())) ++row_;
    return row_ < static_cast<int32_t>(kTableTypes.size());
}

MetadataValue TableTypesResultSet::GetValue(int32_t column) {
    if (column != kTableTypeColumn || row_ < 0 || row_ >= static_cast<int32_t>(kTableTypes.size())) return {};
    return std::string(kTableTypes[row_]);
}

const MetadataColumnLayout& TableTypesResultSet::GetColumnDefinitions() const {
    return TablesLayout(odbc_version_);
}
