#pragma once

#include "src/lib/transports/column_info.h"
#include "src/lib/transports/result_service.h"
#include "src/lib/transports/strova_fetcher.h"

#include <vector>

namespace Zuro::Lumara::Model {
class ColumnInfo;
}

// The result columns the query service described, each typed by the engine's vocabulary from its type text.
std::vector<ColumnInfo> BuildColumnInfos(const std::vector<Zuro::Lumara::Model::ColumnInfo>& service_columns,
                                         const lumara::query::syntax::TypeVocabulary& vocabulary);

// What one GetQueryResults page says of the result: its columns and its update count.
ResultPageDescription DescribeResultPage(const ResultPageOutcome& page,
                                         const lumara::query::syntax::TypeVocabulary& vocabulary);
