#pragma once

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/query_context.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/transports/column_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

class Descriptor;
class ResultSetFetcherBase;

namespace testing_support {

// A connected statement's implementation row descriptor, settings and query record for driving one fetcher
// directly, and the rows it yields as texts.
class FetcherTest : public ::testing::Test {
public:
    using Rows = std::vector<std::vector<std::optional<std::string>>>;

protected:
    void SetUp() override;

    ConnectionSettings& Settings();
    const EngineProfile& Engine();
    // Columns of the engine's vocabulary, named c1, c2, ... from their type texts.
    std::vector<ColumnInfo> Columns(const std::vector<std::string>& type_texts);

    // Every remaining row, each cell as text (absent for NULL), until SQL_NO_DATA.
    static Rows FetchAll(ResultSetFetcherBase& fetcher);

    OdbcHandles handles;
    Descriptor* ird = nullptr;
    QueryContext query;
};

}  // namespace testing_support
