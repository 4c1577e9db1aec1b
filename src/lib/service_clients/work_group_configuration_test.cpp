/*
 * Checks the look-up of a work group's configuration without a network. One test feeds error types
 * straight to DescribeWorkGroupFailure; the others script the client's get_work_group callback and
 * call FetchWorkGroupConfiguration, once per configuration for the facts it returns and once for
 * the exception it throws.
 */
#include "src/lib/service_clients/work_group_configuration.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/result_transport.h"
#include "src/lib/testing/scripted_lumara_api_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace {

using lumara::service_clients::DescribeWorkGroupFailure;

TEST(WorkGroupFailure, EachErrorFamilyHasItsDescriptionAndState) {
    struct Case {
        int32_t type;
        const char* exception_name;
        const char* description;
        const char* state;
    };
    // The types are plain numbers, so the table also fails when an enumerator changes its value:
    // 22 has to land in the permission family and 99 in the network family. The last two rows
    // share type 100 and differ in the name alone, which is what moves the state from 08001 to
    // 28000.
    const Case cases[] = {
        {22, "SignatureDoesNotMatch", "permission denied: msg", "28000"},
        {0, "IncompleteSignature", "permission denied: msg", "28000"},
        {15, "AccessDeniedException", "permission denied: msg", "28000"},
        {99, "", "network failure: msg", "08001"},
        {13, "ThrottlingException", "network failure: msg", "08001"},
        {16, "ResourceNotFoundException", "workgroup not found: msg", "08001"},
        {24, "RequestTimeout", "request timed out: msg", "HYT00"},
        {130, "InvalidRequestException", "invalid request (workgroup may not exist): msg", "08001"},
        {100, "InternalServerException", "service error (InternalServerException): msg", "08001"},
        {100, "ExpiredTokenException", "service error (ExpiredTokenException): msg", "28000"},
    };
    for (const Case& test : cases) {
        const auto failure = DescribeWorkGroupFailure(test.type, test.exception_name, "msg");
        EXPECT_EQ(failure.description, test.description) << test.type;
        EXPECT_EQ(failure.sql_state, test.state) << test.type;
    }
}

using namespace Zuro::Lumara;

// Builds a successful answer. `managed` has three states: true and false set the managed-results
// configuration with that value, while nullopt leaves it out of the answer altogether.
GetWorkGroupOutcome WorkGroupAnswer(const char* engine, std::optional<bool> managed) {
    Model::WorkGroupConfiguration configuration;
    configuration.WithEngineVersion(Model::EngineVersion().WithEffectiveEngineVersion(engine));
    if (managed) {
        configuration.WithManagedQueryResultsConfiguration(
            Model::ManagedQueryResultsConfiguration().WithEnabled(*managed));
    }
    return Model::GetWorkGroupResult().WithWorkGroup(Model::WorkGroup().WithConfiguration(configuration));
}

TEST(WorkGroupConfiguration, TheEngineTextAndWhereResultsAreKept) {
    testing_support::ScriptedLumaraApiClient client;
    std::string asked;
    // Only an explicit true means managed storage. A configuration that is present but disabled
    // and one that is absent both have to yield the customer's bucket.
    const std::tuple<std::optional<bool>, ResultStorage> cases[] = {
        {true, ResultStorage::kManaged},
        {false, ResultStorage::kCustomerBucket},
        {std::nullopt, ResultStorage::kCustomerBucket},
    };
    for (const auto& [managed, storage] : cases) {
        // `managed = managed` makes a copy, as a structured binding can't be captured by plain
        // name before C++20. `asked` is captured by reference, so it has to outlive the calls made
        // through the client.
        client.get_work_group = [&asked, managed = managed](const Model::GetWorkGroupRequest& request) {
            asked = request.GetWorkGroup();
            return WorkGroupAnswer("DuckDB", managed);
        };
        const auto facts = lumara::service_clients::FetchWorkGroupConfiguration(client, "primary");
        // Shows that the name given to the look-up reached the request, which the scripted answer
        // alone would not reveal.
        EXPECT_EQ(asked, "primary");
        EXPECT_EQ(facts.engine_version, "DuckDB");
        EXPECT_EQ(facts.storage, storage);
    }
}

TEST(WorkGroupConfiguration, AFailedLookUpNamesTheWorkGroupAndTheServiceError) {
    testing_support::ScriptedLumaraApiClient client;
    client.get_work_group = [](const Model::GetWorkGroupRequest&) -> GetWorkGroupOutcome {
        return LumaraError(Zuro::Client::CoreErrors::SIGNATURE_DOES_NOT_MATCH, "SignatureDoesNotMatch",
                           "The request signature we calculated does not match", 0);
    };
    try {
        lumara::service_clients::FetchWorkGroupConfiguration(client, "primary");
        // Reached only when the look-up returns normally; without it, a look-up that throws
        // nothing would pass the test.
        FAIL() << "the failed look-up was not reported";
    } catch (const SqlException& error) {
        // State and text match what DescribeWorkGroupFailure gives for a signature mismatch:
        // "permission denied: " and the service's message, here behind a prefix that names the
        // work group.
        EXPECT_EQ(error.GetSqlState(), "28000");
        EXPECT_STREQ(error.what(),
                     "Failed to retrieve the configuration of workgroup 'primary': permission denied: The request "
                     "signature we calculated does not match");
    }
}

}  // namespace
