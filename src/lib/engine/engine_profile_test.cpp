/*
 * Pins the engine profiles and the transport tables they carry. Each test takes a table from
 * SelectEngineProfile and queries it either directly, for listing and accepting options, or
 * through ResolveResultTransport, which picks one row or throws. Availability is passed in as a
 * predicate, so the same tables can be tested as if the Arrow stream were absent. The expected
 * option lists depend on the order of rows in the tables, and the refusal texts are compared in
 * full.
 */
#include "src/lib/engine/engine_profile.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/result_transport.h"

#include <gtest/gtest.h>

namespace {

// Leaves storage and option name as the only filters on a row.
bool AllTransports(ResultTransportId) {
    return true;
}

TEST(EngineProfile, ThereIsOneProfilePerEngine) {
    const EngineProfile& trino = SelectEngineProfile(EngineKind::kTrino);
    EXPECT_EQ(trino.name, "Lumara engine version 3");
    EXPECT_TRUE(trino.transports.AcceptsDeprecatedOptions());
    EXPECT_EQ(trino.transports.Rows().size(), 10u);
    // Comparing addresses shows that repeated calls return the same object, not an equal copy.
    EXPECT_EQ(&trino, &SelectEngineProfile(EngineKind::kTrino));

    const EngineProfile& duckdb = SelectEngineProfile(EngineKind::kDuckDb);
    EXPECT_EQ(duckdb.name, "DuckDB");
    EXPECT_FALSE(duckdb.transports.AcceptsDeprecatedOptions());
    EXPECT_EQ(duckdb.transports.Rows().size(), 8u);
}

TEST(EngineProfile, AnUnknownKindIsAnError) {
    try {
        // EngineKind has int32_t as its underlying type, so 2 is a valid value with no enumerator.
        // It matches no case and reaches the throw after the switch.
        SelectEngineProfile(static_cast<EngineKind>(2));
        // Reached only when nothing was thrown; unlike FAIL, it lets the checks below the catch
        // still run.
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Unhandled engine version in profile selection.");
        EXPECT_EQ(error.GetSqlState(), "HY000");
    }
    EXPECT_THROW(StorageName(static_cast<ResultStorage>(7)), SqlException);
    EXPECT_THROW(TransportName(static_cast<ResultTransportId>(9)), SqlException);
}

TEST(TransportResolutionTable, ListsAndAcceptsOptionsByStorageAndAvailability) {
    const TransportResolutionTable& trino = SelectEngineProfile(EngineKind::kTrino).transports;
    const TransportResolutionTable& duckdb = SelectEngineProfile(EngineKind::kDuckDb).transports;
    // Without a storage, rows of both storages count, and each name appears once at its first
    // position: ten rows give five names.
    EXPECT_EQ(trino.SupportedOptions(std::nullopt, AllTransports),
              "auto, Strova, GetQueryResults, GetQueryResultsStream, GetQueryResultStream");
    // Strova is missing because its one DuckDB row serves customer-bucket storage.
    EXPECT_EQ(duckdb.SupportedOptions(ResultStorage::kManaged, AllTransports),
              "auto, GetQueryResultStream, GetQueryResultsStream, GetQueryResults");
    const auto without_arrow = [](ResultTransportId id) { return id != ResultTransportId::kGetQueryResultStream; };
    EXPECT_EQ(duckdb.SupportedOptions(ResultStorage::kManaged, IsResultTransportRegistered),
              "auto, GetQueryResultStream, GetQueryResultsStream, GetQueryResults");
    // Both stream spellings lead to the Arrow stream and drop out together; "auto" stays because
    // its second managed row uses GetQueryResults.
    EXPECT_EQ(duckdb.SupportedOptions(ResultStorage::kManaged, without_arrow), "auto, GetQueryResults");
    EXPECT_TRUE(duckdb.IsSupported("getqueryresultstream", ResultStorage::kManaged, IsResultTransportRegistered));
    EXPECT_FALSE(duckdb.IsSupported("GetQueryResultStream", ResultStorage::kManaged, without_arrow));
    // Availability alone is not enough: DuckDB has no customer-bucket row under either stream
    // spelling.
    EXPECT_FALSE(duckdb.IsSupported("GetQueryResultStream", ResultStorage::kCustomerBucket, AllTransports));
    EXPECT_FALSE(duckdb.IsSupported("GetQueryResultsStream", ResultStorage::kCustomerBucket, AllTransports));
    EXPECT_EQ(StorageName(ResultStorage::kCustomerBucket), "customer-bucket");
}

}  // namespace

namespace {

TEST(TransportResolution, OptionAndStoragePickTheFirstAvailableRow) {
    const auto everything = [](ResultTransportId) { return true; };
    const auto without_arrow = [](ResultTransportId id) { return id != ResultTransportId::kGetQueryResultStream; };
    const auto& trino = SelectEngineProfile(EngineKind::kTrino).transports;
    const auto& duckdb = SelectEngineProfile(EngineKind::kDuckDb).transports;

    // An empty option resolves as "auto".
    EXPECT_EQ(ResultTransportId::kGetQueryResultsStream,
              ResolveResultTransport(trino, "", ResultStorage::kManaged, everything).transport);
    const auto& customer = ResolveResultTransport(trino, "AUTO", ResultStorage::kCustomerBucket, everything);
    EXPECT_EQ(ResultTransportId::kStrova, customer.transport);
    EXPECT_TRUE(customer.has_fallback);
    EXPECT_EQ(ResultTransportId::kGetQueryResultStream,
              ResolveResultTransport(duckdb, "auto", ResultStorage::kManaged, everything).transport);
    // The first "auto" row is skipped as unavailable, so the next managed one wins.
    EXPECT_EQ(ResultTransportId::kGetQueryResults,
              ResolveResultTransport(duckdb, "auto", ResultStorage::kManaged, without_arrow).transport);
}

TEST(TransportResolution, RefusalsNameTheOptionAndTheStorages) {
    const auto everything = [](ResultTransportId) { return true; };
    const auto& duckdb = SelectEngineProfile(EngineKind::kDuckDb).transports;
    try {
        // The option is given in lower case, but the message shows the spelling of the table row,
        // 'Strova'.
        ResolveResultTransport(duckdb, "strova", ResultStorage::kManaged, everything);
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ("HY000", error.GetSqlState());
        EXPECT_STREQ(
            "Option 'ResultFetcher' value 'Strova' serves customer-bucket storage only; this query's "
            "results are in managed storage.",
            error.what());
    }
    try {
        // One letter more than a real name matches no row for any storage, so the refusal has its
        // own SQLSTATE, HYC00, and repeats the text as given.
        ResolveResultTransport(duckdb, "GetQueryResultStreams", ResultStorage::kManaged, everything);
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ("HYC00", error.GetSqlState());
        EXPECT_STREQ("Option 'ResultFetcher' value 'GetQueryResultStreams' is not supported.", error.what());
    }
}

// An application names "the result stream" the same way whatever engine its work group runs: both spellings
// open that engine's own stream, for every storage the stream serves.
TEST(TransportResolution, BothSpellingsOfTheResultStreamOpenTheEnginesStream) {
    const auto everything = [](ResultTransportId) { return true; };
    struct Case {
        EngineKind engine;
        ResultStorage storage;
        ResultTransportId stream;
    };
    const Case cases[] = {
        {EngineKind::kTrino, ResultStorage::kManaged, ResultTransportId::kGetQueryResultsStream},
        {EngineKind::kTrino, ResultStorage::kCustomerBucket, ResultTransportId::kGetQueryResultsStream},
        {EngineKind::kDuckDb, ResultStorage::kManaged, ResultTransportId::kGetQueryResultStream},
    };
    for (const Case& c : cases) {
        const TransportResolutionTable& table = SelectEngineProfile(c.engine).transports;
        // The last spelling differs only in case, which option matching ignores.
        for (const char* spelling : {"GetQueryResultsStream", "GetQueryResultStream", "getqueryresultsstream"}) {
            EXPECT_EQ(ResolveResultTransport(table, spelling, c.storage, everything).transport, c.stream)
                << SelectEngineProfile(c.engine).name << " " << StorageName(c.storage) << " " << spelling;
            EXPECT_TRUE(table.IsSupported(spelling, std::nullopt, IsResultTransportRegistered)) << spelling;
        }
    }
}

}  // namespace
