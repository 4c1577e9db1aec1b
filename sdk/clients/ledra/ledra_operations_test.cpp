// Every operation of the catalog-service client against the local service, which answers each operation it
// does not serve itself with one value of every top-level key of the operation's result.
#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_operation_list.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Zuro::Ledra {
namespace {

namespace StandIn = Lumara::Testing;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

class LedraOperationsTest : public StandIn::LumaraStandInSuite {};

// The top-level keys of each operation's result, as the service description lists them.
std::vector<std::string> ResultKeys(const JsonView& description, const std::string& operation) {
    const std::string result = description.GetObject("operations").GetObject(operation).GetString("result");
    std::vector<std::string> keys;
    const auto members = description.GetObject("results").GetArray(result);
    for (std::size_t i = 0; i < members.GetLength(); ++i) {
        const std::string member = members[i].AsString();
        keys.push_back(member.substr(0, member.find(' ')));
    }
    return keys;
}

// What one call's outcome held, whatever its result type.
struct Observed {
    std::string name;
    bool success = false;
    std::string error;
    std::vector<std::string> presentKeys;
    Http::HttpResponseCode responseCode = Http::HttpResponseCode::REQUEST_NOT_MADE;
};

template <class Outcome>
Observed Observe(const char* name, const Outcome& outcome) {
    Observed observed{name, outcome.IsSuccess(), {}, {}, Http::HttpResponseCode::REQUEST_NOT_MADE};
    if (!outcome.IsSuccess()) {
        observed.error = outcome.GetError().GetMessage();
        return observed;
    }
    for (const char* key : outcome.GetResult().PresentKeys()) observed.presentKeys.emplace_back(key);
    observed.responseCode = outcome.GetResult().GetHttpResponseCode();
    return observed;
}

// One small function per operation, called through a table: the 312 calls expanded in one function body took
// an optimising compiler most of an hour.
using Call = Observed (*)(const LedraClient& client);
#define LEDRA_CALL(Operation)                                                      \
    Observed Call##Operation(const LedraClient& client) {                          \
        return Observe(#Operation, client.Operation(Model::Operation##Request())); \
    }
LEDRA_OPERATIONS(LEDRA_CALL)
#undef LEDRA_CALL
#define LEDRA_ENTRY(Operation) &Call##Operation,
const Call kCalls[] = {LEDRA_OPERATIONS(LEDRA_ENTRY)};
#undef LEDRA_ENTRY

TEST_F(LedraOperationsTest, EveryOperationSendsItsTargetAndReadsEveryKeyOfItsResult) {
    const char* source = std::getenv("LUMARA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/tools/model_gen/services/ledra.json");
    std::stringstream text;
    text << file.rdbuf();
    const JsonValue description(text.str());
    ASSERT_TRUE(description.WasParseSuccessful());

    const LedraClient client(StandIn::StandInCredentials(), StandIn::StandInClientConfiguration(*standIn));
    // What each call gave, taken from its own outcome type and checked below by one piece of code.
    std::vector<Observed> observed;
    for (const Call call : kCalls) observed.push_back(call(client));

    // The driver's four operations are served from the sample catalog; they have their own tests.
    const std::vector<std::string> served = {"GetCatalogs", "GetDatabases", "GetTable", "GetTables"};
    std::vector<std::string> called;
    for (const Observed& call : observed) {
        SCOPED_TRACE(call.name);
        called.push_back(call.name);
        if (std::find(served.begin(), served.end(), call.name) != served.end()) continue;
        ASSERT_TRUE(call.success) << call.error;
        EXPECT_EQ(call.presentKeys, ResultKeys(description.View(), call.name));
        EXPECT_EQ(call.responseCode, Http::HttpResponseCode::OK);
    }

    ASSERT_EQ(called.size(), 312u);
    const JsonValue requests = standIn->Requests();
    const auto seen = requests.View().GetArray("requests");
    std::vector<std::string> targets;
    for (std::size_t i = 0; i < seen.GetLength(); ++i) {
        EXPECT_TRUE(seen[i].GetObject("verification").GetBool("ok"));
        targets.push_back(seen[i].GetObject("headers").GetString("x-vlr-target"));
    }
    ASSERT_EQ(targets.size(), called.size());
    for (std::size_t i = 0; i < called.size(); ++i) EXPECT_EQ(targets[i], "ZUROLedra." + called[i]);
}

}  // namespace
}  // namespace Zuro::Ledra
