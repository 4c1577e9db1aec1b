/*
 * Checks how LumaraCatalogService turns client replies and failures into pages, using scripted
 * clients for both services and an in-memory SHOW TABLES engine. A test usually assigns a lambda
 * to the client operation it expects, calls the service, then compares the returned page and the
 * request the lambda captured. The fixture owns the clients, the settings and the engine, and the
 * service only refers to them, so a script or setting changed in mid-test applies to the next
 * call. The cases follow one decision: whether a refusal is skipped as an empty page, answered by
 * the catalog service, or raised as an SqlException.
 */
#include "src/lib/catalog/lumara_catalog_service.h"

#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/core/client/core_errors.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/velarin_web_service_result.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_service.h"
#include "src/lib/testing/scripted_ledra_api_client.h"
#include "src/lib/testing/scripted_lumara_api_client.h"
#include "src/lib/transports/result_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace LumaraModel = Zuro::Lumara::Model;
namespace LedraModel = Zuro::Ledra::Model;
using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;

// The number is cast without a check, so a test can use codes of one service as well as the shared
// ones. It reappears unchanged in the error text: 133 is expected there as "ErrorType: 133".
ZUROError<CoreErrors> ServiceError(int type, const std::string& name, const std::string& message) {
    return ZUROError<CoreErrors>(static_cast<CoreErrors>(type), name, message, 0);
}

// Sets the error code and the exception name together, so the error reads as a denial whichever of
// the two is inspected. The message matters only where a test expects it quoted in a later
// failure.
ZUROError<CoreErrors> AccessDenied(const std::string& message = "not authorized") {
    return ServiceError(static_cast<int>(CoreErrors::ACCESS_DENIED), "AccessDeniedException", message);
}

LumaraModel::Column LumaraColumn(const std::string& name, const std::string& type) {
    return LumaraModel::Column().WithName(name).WithType(type);
}

LedraModel::Column LedraColumn(const std::string& name, const std::string& type) {
    return LedraModel::Column().WithName(name).WithType(type);
}

// A SHOW TABLES engine: the query it was given, and its answer in pages of one first-cell per row.
class ShowTablesEngine : public IQueryService, public IResultService {
public:
    // One inner vector is served per fetch. Fill it before the listing starts and give it at least
    // one page, even an empty one, because the first fetch reads page 0 with a checked access.
    std::vector<std::vector<std::string>> pages;
    // A copy taken on entry to ExecuteQuery, so it shows what the service asked for and not the
    // execution id written afterwards.
    QueryContext received;

    // Rewinds to page 0, which lets one test replace `pages` and run a second listing on the same
    // engine.
    void ExecuteQuery(QueryContext& query) override {
        received = query;
        query.query_execution_id = "show";
        next_page_ = 0;
    }
    // Serves the next page in order and ignores the requested row count. The position is kept in
    // next_page_, so the token handed out only says whether more follows. With two pages the first
    // fetch leaves next_page_ at 1 and answers "page-1"; the second leaves it at 2 and answers an
    // empty token, which ends the listing.
    ResultPageOutcome FetchResultBlock(QueryContext& query, uint64_t) override {
        std::vector<LumaraModel::Row> rows;
        // The checked at() makes a fetch past the last page throw, so a service that ignores the
        // empty token fails the test instead of reading outside the vector.
        for (const std::string& name : pages.at(next_page_)) {
            rows.push_back(LumaraModel::Row().WithData({LumaraModel::Datum().WithVarCharValue(name)}));
        }
        ++next_page_;
        query.next_token = next_page_ < pages.size() ? "page-" + std::to_string(next_page_) : "";
        return ResultPageOutcome(
            LumaraModel::GetQueryResultsResult().WithResultSet(LumaraModel::ResultSet().WithRows(rows)));
    }
    // Shares the cursor with the other overload, so mixing the two still walks the pages once and
    // in order.
    ResultPageOutcome FetchResultBlock(QueryContext& query) override { return FetchResultBlock(query, 1000); }
    // The text and stream routes never touch `pages`; names reach the service through
    // FetchResultBlock only.
    void FetchResultPageText(QueryContext&, std::string&) override {}
    ResultStreamResponse OpenResultBlockStream(QueryContext&) override { return {}; }
    int32_t GetConfiguredPageSize() const override { return 1000; }

private:
    size_t next_page_ = 0;
};

// Fixture with a fresh service per test. GoogleTest builds a new object for each TEST_F, so
// scripts, settings and engine pages don't leak from one test to the next.
class LumaraCatalogServiceTest : public ::testing::Test {
protected:
    // The service member is already built when this body runs. The settings still reach it because
    // it holds a reference to settings_ and not a copy. The engine kind decides the shape of a
    // SHOW TABLES answer: the DuckDB one used here begins with a header row.
    LumaraCatalogServiceTest() {
        settings_.Set("Workgroup", "analysts");
        settings_.SetResolvedEngine(EngineKind::kDuckDb);
    }

    LumaraCatalogService& Service() { return service_; }

    // Runs the call and returns the SQL state of its SqlException, copying the text to `message`
    // if one is given. Without a failure `message` keeps its old content. Exceptions of other
    // types pass through and fail the test.
    std::string FailureState(const std::function<void()>& call, std::string* message = nullptr) {
        try {
            call();
        } catch (const SqlException& error) {
            if (message != nullptr) *message = error.what();
            return error.GetSqlState();
        }
        // No real SQL state looks like this, so a call that wrongly succeeds can't match an
        // expected state.
        return "no failure";
    }

    testing_support::ScriptedLumaraApiClient query_client_;
    testing_support::ScriptedLedraApiClient catalog_client_;
    ConnectionSettings settings_;
    ShowTablesEngine engine_;
    // Must stay the last member: it refers to the four above, which have to be built before it and
    // destroyed after it. The engine is passed twice because it plays both the query service and
    // the result service.
    LumaraCatalogService service_{query_client_, settings_, engine_, engine_, &catalog_client_};
};

TEST_F(LumaraCatalogServiceTest, CatalogPagesCarryTypeNamesTheWorkGroupAndTheToken) {
    // Overwritten by each request, so after the second call it describes the second request only.
    LumaraModel::ListDataCatalogsRequest sent;
    query_client_.list_data_catalogs = [&](const LumaraModel::ListDataCatalogsRequest& request) {
        sent = request;
        return Zuro::Lumara::ListDataCatalogsOutcome(
            LumaraModel::ListDataCatalogsResult()
                .WithDataCatalogsSummary({LumaraModel::DataCatalogSummary().WithCatalogName("lake").WithType(
                                              LumaraModel::DataCatalogType::LEDRA),
                                          LumaraModel::DataCatalogSummary().WithCatalogName("untyped")})
                .WithNextToken("second"));
    };
    const PagedResult<CatalogEntry> first = Service().RetrieveCatalogsPage("");
    // The catalog type arrives as an enum value and is listed by its name; a summary with no type
    // gives an empty string and not an error.
    EXPECT_EQ(first.items, (std::vector<CatalogEntry>{{"lake", "LEDRA"}, {"untyped", ""}}));
    EXPECT_EQ(first.next_token, "second");
    EXPECT_EQ(sent.GetWorkGroup(), "analysts");
    // An empty token means the first page and must be left off the request, not sent as an empty
    // string. The page size is left unset too.
    EXPECT_FALSE(sent.NextTokenHasBeenSet());
    EXPECT_FALSE(sent.MaxResultsHasBeenSet());

    Service().RetrieveCatalogsPage("second");
    EXPECT_EQ(sent.GetNextToken(), "second");
}

// Throttling is neither a denial nor an inaccessible catalog, so it must surface. Listing an empty
// page here would make a busy service look like a schema without tables.
TEST_F(LumaraCatalogServiceTest, ThrottledListingFailsWithTheClientErrorText) {
    query_client_.list_table_metadata = [](const LumaraModel::ListTableMetadataRequest&) {
        return Zuro::Lumara::ListTableMetadataOutcome(ServiceError(133, "TooManyRequestsException", "slow down"));
    };
    std::string message;
    EXPECT_EQ(FailureState([&] { Service().RetrieveTablesPage("lake", "LEDRA", "s", "", false, ""); }, &message),
              "HY000");
    EXPECT_EQ(message,
              "[VelarinLumara][LumaraClientError]: ExceptionName: TooManyRequestsException, ErrorType: 133, "
              "ExceptionMessage: slow down");
}

TEST_F(LumaraCatalogServiceTest, SchemasAskForNamesOnly) {
    LumaraModel::ListDatabasesRequest sent;
    query_client_.list_databases = [&](const LumaraModel::ListDatabasesRequest& request) {
        sent = request;
        return Zuro::Lumara::ListDatabasesOutcome(LumaraModel::ListDatabasesResult().WithDatabaseList(
            {LumaraModel::Database().WithName("default"), LumaraModel::Database().WithName("sales")}));
    };
    const PagedResult<std::string> page = Service().RetrieveSchemasPage("lake", "");
    EXPECT_EQ(page.items, (std::vector<std::string>{"default", "sales"}));
    // The reply sets no token, and the empty string that results is what tells a caller to stop
    // paging.
    EXPECT_TRUE(page.next_token.empty());
    EXPECT_EQ(sent.GetCatalogName(), "lake");
    EXPECT_EQ(sent.GetWorkGroup(), "analysts");
    // Only names end up in the page, so the request names that single attribute.
    EXPECT_EQ(sent.GetAttributesToGet(),
              std::vector<LumaraModel::DatabaseAttribute>{LumaraModel::DatabaseAttribute::NAME});
}

// How a refused first schema page of each kind of catalog ends.
TEST_F(LumaraCatalogServiceTest, RefusedSchemaPagesAreSkippedOrFail) {
    struct Case {
        std::string catalog;
        std::string token;
        ZUROError<CoreErrors> error;
        std::string expected_state;  // empty: an empty last page
    };
    // The two "lake" rows differ only in the error: 131 is skipped as an unreadable catalog, 129
    // is raised. In the second row the name does hold "/", but "continued" is a query-service
    // token, so the listing can't switch to the other service halfway through.
    const std::vector<Case> cases = {
        {"sales", "", AccessDenied(), ""},                                       // no sub-catalog
        {"remote/sales", "continued", AccessDenied(), ""},                       // not on the first page
        {"lake", "", ServiceError(131, "MetadataException", "unreadable"), ""},  // not accessible
        {"lake", "", ServiceError(129, "InternalServerException", "boom"), "HY000"},
    };
    for (const Case& c : cases) {
        // The exception name is part of the trace because two rows share the catalog "lake".
        SCOPED_TRACE(c.catalog + " " + c.error.GetExceptionName());
        query_client_.list_databases = [&](const LumaraModel::ListDatabasesRequest&) {
            return Zuro::Lumara::ListDatabasesOutcome(c.error);
        };
        if (c.expected_state.empty()) {
            const PagedResult<std::string> page = Service().RetrieveSchemasPage(c.catalog, c.token);
            EXPECT_TRUE(page.items.empty());
            EXPECT_TRUE(page.next_token.empty());
        } else {
            EXPECT_EQ(FailureState([&] { Service().RetrieveSchemasPage(c.catalog, c.token); }), c.expected_state);
        }
    }
}

TEST_F(LumaraCatalogServiceTest, DeniedSubCatalogSchemasComeFromTheCatalogServiceWithPrefixedTokens) {
    query_client_.list_databases = [](const LumaraModel::ListDatabasesRequest&) {
        return Zuro::Lumara::ListDatabasesOutcome(AccessDenied());
    };
    // Keeps every request, since the first must go without a token and the second with one.
    std::vector<LedraModel::GetDatabasesRequest> sent;
    catalog_client_.get_databases = [&](const LedraModel::GetDatabasesRequest& request) {
        sent.push_back(request);
        LedraModel::GetDatabasesResult result;
        // The request is stored before the reply is built, so a size of 1 means the first call.
        // That call alone gets a continuation token.
        result.SetDatabaseList({LedraModel::Database().WithName(sent.size() == 1 ? "first" : "second")});
        if (sent.size() == 1) result.SetNextToken("t2");
        return Zuro::Ledra::GetDatabasesOutcome(result);
    };
    const PagedResult<std::string> first = Service().RetrieveSchemasPage("remote/sales", "");
    EXPECT_EQ(first.items, std::vector<std::string>{"first"});
    // The prefix is added on the way out and removed on the way back: "t2" is returned as
    // "ledra:t2", and the next request carries plain "t2" again.
    EXPECT_EQ(first.next_token, "ledra:t2");
    const PagedResult<std::string> second = Service().RetrieveSchemasPage("remote/sales", first.next_token);
    EXPECT_EQ(second.items, std::vector<std::string>{"second"});
    // The last page must have a truly empty token. A bare "ledra:" would look like a continuation,
    // and a caller would go on asking.
    EXPECT_TRUE(second.next_token.empty());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].GetCatalogId(), "remote/sales");
    EXPECT_FALSE(sent[0].NextTokenHasBeenSet());
    EXPECT_EQ(sent[1].GetNextToken(), "t2");
}

// Once the query service has refused, the catalog service's own error decides: a missing entity
// still ends as an empty page, while an internal failure is raised.
TEST_F(LumaraCatalogServiceTest, CatalogServiceFailuresAfterADenial) {
    query_client_.list_databases = [](const LumaraModel::ListDatabasesRequest&) {
        return Zuro::Lumara::ListDatabasesOutcome(AccessDenied("lumara says no"));
    };
    catalog_client_.get_databases = [](const LedraModel::GetDatabasesRequest&) {
        return Zuro::Ledra::GetDatabasesOutcome(ServiceError(140, "EntityNotFoundException", "gone"));
    };
    EXPECT_TRUE(Service().RetrieveSchemasPage("remote/sales", "").items.empty());

    catalog_client_.get_databases = [](const LedraModel::GetDatabasesRequest&) {
        return Zuro::Ledra::GetDatabasesOutcome(ServiceError(153, "InternalServiceException", "broken"));
    };
    std::string message;
    EXPECT_EQ(FailureState([&] { Service().RetrieveSchemasPage("remote/sales", ""); }, &message), "HY000");
    // The catalog service's error comes first and the earlier denial follows in parentheses, so
    // that one message shows both refusals.
    EXPECT_EQ(message,
              "[VelarinLumara][LedraClientError]: ExceptionName: InternalServiceException, ErrorType: 153, "
              "ExceptionMessage: broken (Ledra fallback after Lumara denial: lumara says no)");
    // A continuation of the catalog-service path has no query-service denial to name.
    EXPECT_EQ(FailureState([&] { Service().RetrieveSchemasPage("remote/sales", "ledra:t"); }, &message), "HY000");
    // The state check before this proves that the call threw, so `message` holds the new text and
    // not the one from the previous failure.
    EXPECT_EQ(message.find("fallback"), std::string::npos);
}

// Partition keys are listed as ordinary columns after the others, so "day" comes third, behind
// "id" and "x".
TEST_F(LumaraCatalogServiceTest, TablePagesCarryColumnsThenPartitionKeysAndTheTableExpression) {
    std::vector<LumaraModel::ListTableMetadataRequest> sent;
    query_client_.list_table_metadata = [&](const LumaraModel::ListTableMetadataRequest& request) {
        sent.push_back(request);
        return Zuro::Lumara::ListTableMetadataOutcome(
            LumaraModel::ListTableMetadataResult()
                .WithTableMetadataList({LumaraModel::TableMetadata()
                                            .WithName("orders")
                                            .WithTableType("EXTERNAL_TABLE")
                                            .WithColumns({LumaraColumn("id", "bigint"), LumaraColumn("x", "int")})
                                            .WithPartitionKeys({LumaraColumn("day", "date")})})
                .WithNextToken("more"));
    };
    const PagedResult<TableWithColumns> with = Service().RetrieveTablesPage("lake", "LEDRA", "s", "ord_rs%", true, "");
    ASSERT_EQ(with.items.size(), 1u);
    EXPECT_EQ(with.items[0].table_name, "orders");
    EXPECT_EQ(with.items[0].table_type, "EXTERNAL_TABLE");
    EXPECT_EQ(with.items[0].columns, (std::vector<CatalogColumn>{{"id", "bigint"}, {"x", "int"}, {"day", "date"}}));
    EXPECT_EQ(with.next_token, "more");
    // Each letter becomes a two-case class, "_" becomes "." and "%" becomes ".*". "ord_rs%"
    // therefore matches "orders" and "ORDERS" alike.
    EXPECT_EQ(sent[0].GetExpression(), "[oO][rR][dD].[rR][sS].*");
    EXPECT_EQ(sent[0].GetDatabaseName(), "s");
    // With columns wanted, no attribute list is sent, so the reply isn't narrowed.
    EXPECT_FALSE(sent[0].AttributesToGetHasBeenSet());

    const PagedResult<TableWithColumns> without =
        Service().RetrieveTablesPage("lake", "LEDRA", "s", std::string(257, 'a'), false, "more");
    // The scripted reply does carry columns. They are dropped because the caller didn't ask for
    // them, whatever the service sends back.
    EXPECT_TRUE(without.items[0].columns.empty());
    // This pattern has 257 characters, and the request goes out with no expression at all rather
    // than with a shortened one.
    EXPECT_FALSE(sent[1].ExpressionHasBeenSet());
    EXPECT_EQ(sent[1].GetNextToken(), "more");
}

// Same result shape as from the query service, though the catalog service keeps the columns in the
// storage descriptor and the partition keys on the table itself. The name pattern is translated
// the same way for both.
TEST_F(LumaraCatalogServiceTest, DeniedSubCatalogTablesComeFromTheCatalogService) {
    query_client_.list_table_metadata = [](const LumaraModel::ListTableMetadataRequest&) {
        return Zuro::Lumara::ListTableMetadataOutcome(AccessDenied());
    };
    LedraModel::GetTablesRequest sent;
    catalog_client_.get_tables = [&](const LedraModel::GetTablesRequest& request) {
        sent = request;
        LedraModel::Table table;
        table.SetName("events");
        table.SetTableType("VIRTUAL_VIEW");
        table.SetStorageDescriptor(LedraModel::StorageDescriptor().WithColumns({LedraColumn("id", "bigint")}));
        table.SetPartitionKeys({LedraColumn("day", "date")});
        return Zuro::Ledra::GetTablesOutcome(LedraModel::GetTablesResult().WithTableList({table}).WithNextToken("n"));
    };
    const PagedResult<TableWithColumns> page =
        Service().RetrieveTablesPage("remote/web", "LEDRA", "web", "ev%", true, "");
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].table_type, "VIRTUAL_VIEW");
    EXPECT_EQ(page.items[0].columns, (std::vector<CatalogColumn>{{"id", "bigint"}, {"day", "date"}}));
    EXPECT_EQ(page.next_token, "ledra:n");
    EXPECT_EQ(sent.GetCatalogId(), "remote/web");
    EXPECT_EQ(sent.GetDatabaseName(), "web");
    EXPECT_EQ(sent.GetExpression(), "[eE][vV].*");
}

// The reply parsed as the client parses it, while the service's reading of a page is under way.
template <typename Result>
Result ParsedReply(const std::string& json) {
    Zuro::Utils::Json::JsonValue value(json);
    // Checked before the value is moved into the result below. The failing text is printed, since
    // a typo in a raw string is otherwise hard to find.
    EXPECT_TRUE(value.WasParseSuccessful()) << json;
    return Result(Zuro::VelarinWebServiceResult<Zuro::Utils::Json::JsonValue>(std::move(value), {},
                                                                              Zuro::Http::HttpResponseCode::OK));
}

// A template because the two services have separate column types with the same getters. The order,
// columns and then keys, is the one the service must produce.
template <typename Column>
std::vector<CatalogColumn> ColumnsOf(const std::vector<Column>& columns, const std::vector<Column>& keys) {
    std::vector<CatalogColumn> result;
    for (const auto* list : {&columns, &keys}) {
        for (const auto& column : *list) result.emplace_back(column.GetName(), column.GetType());
    }
    return result;
}

// Tables carrying what a page never reads (parameters at every depth, views' query texts, storage details,
// escapes and nesting inside them) read as the whole reply parsed into the models reads, with and without
// columns, from either service.
TEST_F(LumaraCatalogServiceTest, PagesReadWhatTheWholeReplyHoldsWhateverTheTablesCarryBesides) {
    const std::string column = R"({"Name":"id","Type":"bigint","Comment":"the \"key\"","Parameters":{"a":"b"}})";
    // Built to mislead a reader that matches text instead of structure: the "Columns" key here
    // holds a string and sits one level too deep, and "nested" has escaped quotes and brackets
    // inside a string, which must not count as nesting.
    const std::string parameters = R"("Parameters":{"EXTERNAL":"TRUE","nested":"{\"x\":[1,2]}","Columns":"text"})";
    // The second table has neither a type nor partition keys, so absent fields must read as empty
    // and must not take over values from the table before it.
    const std::string lumara =
        R"({"TableMetadataList":[{"Name":"orders","TableType":"EXTERNAL_TABLE","CreateTime":1704067200,)"
        R"("LastAccessTime":1704067260.5,)" + parameters +
        R"(,"Columns":[)" + column + R"(,{"Name":"x","Type":"int"}],"PartitionKeys":[{"Name":"day","Type":"date"}]},)" +
        R"({"Name":"empty","Parameters":{},"Columns":[]}],"NextToken":"more"})";
    // Here the wanted "Columns" sits inside StorageDescriptor, next to other objects with their
    // own "Parameters". The times come as an exponent, as integers and as zero, and none of these
    // forms may disturb the fields around them.
    const std::string ledra =
        R"({"TableList":[{"Name":"v","TableType":"VIRTUAL_VIEW","ViewOriginalText":"SELECT \"a\" FROM t",)"
        R"("CreateTime":1.7040672e9,"UpdateTime":1704067201,"LastAccessTime":0,"LastAnalyzedTime":1704067202,)"
        R"("ViewExpandedText":"/* Presto View: e30= */",)" +
        parameters + R"(,"StorageDescriptor":{"Columns":[)" + column +
        R"(],"Location":"strova://b/v","SerdeInfo":{"Parameters":{"k":"v"}},"Parameters":{}},)"
        R"("PartitionKeys":[{"Name":"day","Type":"date"}]}],"NextToken":"n"})";

    // The reply is parsed inside the handler, so the parsing happens during the service's call.
    // Parsing it beforehand would leave that path untested.
    query_client_.list_table_metadata = [&](const LumaraModel::ListTableMetadataRequest&) {
        return Zuro::Lumara::ListTableMetadataOutcome(ParsedReply<LumaraModel::ListTableMetadataResult>(lumara));
    };
    catalog_client_.get_tables = [&](const LedraModel::GetTablesRequest&) {
        return Zuro::Ledra::GetTablesOutcome(ParsedReply<LedraModel::GetTablesResult>(ledra));
    };
    // Parsed outside any service call, these serve as the full reference that the pages are
    // compared with.
    const auto whole_lumara = ParsedReply<LumaraModel::ListTableMetadataResult>(lumara);
    const auto whole_ledra = ParsedReply<LedraModel::GetTablesResult>(ledra);
    for (const bool with_columns : {false, true}) {
        SCOPED_TRACE(with_columns ? "with columns" : "names only");
        const PagedResult<TableWithColumns> page =
            Service().RetrieveTablesPage("lake", "LEDRA", "s", "%", with_columns, "");
        ASSERT_EQ(page.items.size(), whole_lumara.GetTableMetadataList().size());
        for (std::size_t i = 0; i < page.items.size(); ++i) {
            const auto& table = whole_lumara.GetTableMetadataList()[i];
            EXPECT_EQ(page.items[i].table_name, table.GetName());
            EXPECT_EQ(page.items[i].table_type, table.GetTableType());
            EXPECT_EQ(page.items[i].columns, with_columns ? ColumnsOf(table.GetColumns(), table.GetPartitionKeys())
                                                          : std::vector<CatalogColumn>{});
        }
        EXPECT_EQ(page.next_token, "more");

        // The prefixed token alone sends this call to the catalog service. The query service is
        // scripted to succeed here, so a wrong route would give two tables instead of one.
        const PagedResult<TableWithColumns> ledra_page =
            Service().RetrieveTablesPage("remote/web", "LEDRA", "web", "%", with_columns, "ledra:start");
        ASSERT_EQ(ledra_page.items.size(), 1u);
        const auto& table = whole_ledra.GetTableList()[0];
        EXPECT_EQ(ledra_page.items[0].table_name, table.GetName());
        EXPECT_EQ(ledra_page.items[0].table_type, table.GetTableType());
        EXPECT_EQ(ledra_page.items[0].columns,
                  with_columns ? ColumnsOf(table.GetStorageDescriptor().GetColumns(), table.GetPartitionKeys())
                               : std::vector<CatalogColumn>{});
        EXPECT_EQ(ledra_page.next_token, "ledra:n");
    }
}

// This route needs both the setting and the catalog type "RUNEL". Rows from all engine pages are
// gathered into one sorted page, so the caller never gets a token.
TEST_F(LumaraCatalogServiceTest, ShowTablesRunsInTheCatalogAndFiltersEveryNameWithThePattern) {
    settings_.Set("UseQueryToListTables", "1");
    // DuckDB's answer starts with a header row.
    engine_.pages = {{"name", "b_c", "A_C", "abc"}, {"zz", "a_c"}};
    const PagedResult<TableWithColumns> page =
        Service().RetrieveTablesPage("lake", "RUNEL", "sales", "a\\_c", true, "");
    std::vector<std::string> names;
    for (const TableWithColumns& table : page.items) {
        names.push_back(table.table_name);
        EXPECT_EQ(table.table_type, "EXTERNAL");
        // Empty although columns were requested, because the engine's answer holds names only.
        EXPECT_TRUE(table.columns.empty());
    }
    // "abc" would pass an engine filter that ignores the escape; only the literal underscore matches.
    // The pattern ignores case, as every catalog pattern does.
    EXPECT_EQ(names, (std::vector<std::string>{"A_C", "a_c"}));
    EXPECT_TRUE(page.next_token.empty());
    // Catalog and schema travel as overrides in the query context, which the service must flag for
    // them to be seen as set.
    EXPECT_TRUE(engine_.received.context_override);
    EXPECT_EQ(engine_.received.catalog_override, "lake");
    EXPECT_EQ(engine_.received.schema_override, "sales");
    // The pattern is kept out of the SQL text and applied to the returned names instead.
    EXPECT_EQ(engine_.received.query.find("a\\_c"), std::string::npos);

    // An empty pattern lets every name through. The header row is dropped, which leaves two, and
    // "a" moves ahead of "b".
    engine_.pages = {{"name", "b", "a"}};
    const PagedResult<TableWithColumns> all = Service().RetrieveTablesPage("lake", "RUNEL", "sales", "", false, "");
    ASSERT_EQ(all.items.size(), 2u);
    EXPECT_EQ(all.items[0].table_name, "a");
}

// The type is compared with case, so "runel" doesn't count as "RUNEL". The engine has no pages
// here, so a listing that fetched from it would throw.
TEST_F(LumaraCatalogServiceTest, TablesOfOtherCatalogTypesIgnoreTheQuerySetting) {
    settings_.Set("UseQueryToListTables", "1");
    int listings = 0;
    query_client_.list_table_metadata = [&](const LumaraModel::ListTableMetadataRequest&) {
        ++listings;
        return Zuro::Lumara::ListTableMetadataOutcome(LumaraModel::ListTableMetadataResult());
    };
    Service().RetrieveTablesPage("lake", "runel", "s", "", false, "");
    EXPECT_EQ(listings, 1);
}

TEST_F(LumaraCatalogServiceTest, TableLookupFallsBackOnlyForSubCatalogs) {
    query_client_.get_table_metadata = [](const LumaraModel::GetTableMetadataRequest&) {
        return Zuro::Lumara::GetTableMetadataOutcome(AccessDenied());
    };
    // Unlike a listing, a lookup of one table in a plain catalog reports the denial, because an
    // empty answer would pass for a table without columns.
    EXPECT_EQ(FailureState([&] { Service().RetrieveTable("sales", "s", "t"); }), "HY000");

    LedraModel::GetTableRequest sent;
    catalog_client_.get_table = [&](const LedraModel::GetTableRequest& request) {
        sent = request;
        LedraModel::Table table;
        table.SetName("t");
        table.SetStorageDescriptor(
            LedraModel::StorageDescriptor().WithColumns({LedraColumn("a", "int"), LedraColumn("b", "string")}));
        table.SetPartitionKeys({LedraColumn("p", "date")});
        return Zuro::Ledra::GetTableOutcome(LedraModel::GetTableResult().WithTable(table));
    };
    // RetrieveColumns isn't declared by LumaraCatalogService, yet the call takes the same fallback
    // and ends in the scripted get_table.
    const std::vector<CatalogColumn> columns = Service().RetrieveColumns("remote/sales", "s", "t");
    EXPECT_EQ(columns, (std::vector<CatalogColumn>{{"a", "int"}, {"b", "string"}, {"p", "date"}}));
    EXPECT_EQ(sent.GetCatalogId(), "remote/sales");
    EXPECT_EQ(sent.GetName(), "t");

    catalog_client_.get_table = [](const LedraModel::GetTableRequest&) {
        return Zuro::Ledra::GetTableOutcome(AccessDenied("ledra says no"));
    };
    // Denied by both services, the lookup returns a bare table instead of throwing. Its name can
    // only come from the argument, as no reply supplied one.
    const TableWithColumns unreadable = Service().RetrieveTable("remote/sales", "s", "t");
    EXPECT_EQ(unreadable.table_name, "t");
    EXPECT_TRUE(unreadable.table_type.empty());
    EXPECT_TRUE(unreadable.columns.empty());
}

// The name alone doesn't make a sub-catalog. With a null client the same "remote/sales" is treated
// as a plain catalog, which keeps the fallback from using a client that isn't there.
TEST_F(LumaraCatalogServiceTest, WithoutACatalogServiceClientNoCatalogIsASubCatalog) {
    LumaraCatalogService without(query_client_, settings_, engine_, engine_, nullptr);
    EXPECT_FALSE(without.IsLedraSubCatalog("remote/sales"));
    EXPECT_TRUE(Service().IsLedraSubCatalog("remote/sales"));
    EXPECT_FALSE(Service().IsLedraSubCatalog("sales"));
    EXPECT_FALSE(Service().IsLedraSubCatalog(""));
}

}  // namespace
