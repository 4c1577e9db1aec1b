/*
 * Runs the query service against a scripted client and checks the requests it sends, its waits,
 * the statement's record and the errors it throws. The fixture shares its settings, client, cancel
 * flag and record across the cases of a test, so a loop over cases has to reset what the previous
 * case left behind. Waits are recorded instead of slept by default, but the service still reads
 * the real steady clock. Tests about time limits therefore put a real sleep back, let a poll
 * block, or have the client hold a request until the service's own continue handler ends it.
 */
#include "src/lib/query/lumara_query_service.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_errors.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_shapes.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/query_context.h"
#include "src/lib/testing/scripted_lumara_api_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace model = Zuro::Lumara::Model;
using Zuro::Lumara::GetQueryExecutionOutcome;
using Zuro::Lumara::StartQueryExecutionOutcome;
using Zuro::Lumara::StopQueryExecutionOutcome;

// The start answer and the poll answers share this id, so finding it in the record, the stop list
// or the log shows which execution is meant.
constexpr const char* kExecutionId = "11111111-2222-3333-4444-555555555555";

// The error is looked up by name so that it carries the type number the service compares:
// InvalidRequestException comes out as 130.
Zuro::Lumara::LumaraError ServiceError(const char* name, const char* message) {
    Zuro::Lumara::LumaraError error = Zuro::Lumara::LumaraErrorMapper::GetErrorForName(name);
    // Set explicitly because the expected messages print it, as in "ExceptionName:
    // InvalidRequestException".
    error.SetExceptionName(name);
    error.SetMessage(message);
    return error;
}

GetQueryExecutionOutcome Execution(model::QueryExecutionState state, model::QueryExecution execution = {}) {
    execution.WithQueryExecutionId(kExecutionId);
    // Works on a copy of the status the caller supplied and changes its state alone, so the error
    // and reason set by Ended survive.
    model::QueryExecutionStatus status = execution.GetStatus();
    execution.WithStatus(status.WithState(state));
    return model::GetQueryExecutionResult().WithQueryExecution(std::move(execution));
}

// Builds an execution that ended badly. An empty `message` with a `reason` exercises the fallback
// to the state change reason.
GetQueryExecutionOutcome Ended(model::QueryExecutionState state, int32_t error_type, const char* message,
                               const char* reason) {
    model::QueryExecutionStatus status;
    status.WithStateChangeReason(reason).WithLumaraError(
        model::LumaraError().WithErrorType(error_type).WithErrorMessage(message));
    return Execution(state, model::QueryExecution().WithStatus(std::move(status)));
}

// The body's members in name order, without the query text and the request token.
std::string WithoutTextAndToken(const Zuro::Utils::Json::JsonView& body) {
    Zuro::Utils::Json::JsonValue rest;
    for (const auto& [key, value] : body.GetAllObjects()) {
        // The token is new in each request and the text is checked separately; leaving both out
        // lets the rest be compared with a fixed string.
        if (key == "QueryString" || key == "ClientRequestToken") continue;
        Zuro::Utils::Json::JsonValue member;
        member = value;
        rest.WithObject(key, member);
    }
    return rest.View().WriteCompact();
}

// A request the service holds: kept until its continue handler says stop, as the HTTP client asks it at every
// network wait, and then failed as a stopped transfer is; after ten seconds without a stop, failed as the
// client's own request time-out would fail it. How it ended is recorded: on a loaded machine the wall clock
// says little about who ended it.
Zuro::Lumara::LumaraError TransferError(Zuro::Client::CoreErrors type, const char* message) {
    // Represents a transfer that broke, not an answer from the service, so it has a core error
    // type and a message but no exception name.
    Zuro::Lumara::LumaraError error(type, false);
    error.SetMessage(message);
    return error;
}

template <typename Outcome>
Outcome Held(const Zuro::VelarinWebServiceRequest& request, bool& stopped) {
    const auto& go_on = request.GetContinueRequestHandler();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The handler is asked before the give-up is honoured: a thread that was not scheduled for a while
        // still finds the stop that came meanwhile.
        if (go_on && !go_on(nullptr)) {
            stopped = true;
            // The service sees an ordinary failed outcome. It has to check its cancel flag and
            // deadline itself to report the right SQLSTATE, and that is what the held cases
            // verify.
            return Outcome(TransferError(Zuro::Client::CoreErrors::REQUEST_CANCELLED, "Request cancelled"));
        }
        if (std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopped = false;
    return Outcome(TransferError(Zuro::Client::CoreErrors::NETWORK_CONNECTION, "timed out"));
}

// The query-service client of one execution: answers StartQueryExecution with kExecutionId (or a scripted
// failure), each poll with the next scripted answer (the last one again when they run out), and records
// what the service sent.
class FakeQueryClient : public testing_support::ScriptedLumaraApiClient {
public:
    // Answers are functions, not stored values, so a script can also throw, sleep or raise the
    // cancel flag at the moment the request arrives.
    std::function<StartQueryExecutionOutcome()> start_answer = [] {
        return model::StartQueryExecutionResult().WithQueryExecutionId(kExecutionId);
    };
    std::deque<std::function<GetQueryExecutionOutcome()>> polls;
    std::function<StopQueryExecutionOutcome()> stop_answer = [] { return model::StopQueryExecutionResult(); };

    // The service holds these requests (see Held).
    bool hold_start = false;
    // Takes precedence over the scripted polls, so a test that holds its polls does not need to
    // script any.
    bool hold_polls = false;
    bool hold_stops = false;

    // Filled before the start is answered, so a refused or held start leaves its body here too.
    std::vector<std::string> start_bodies;
    std::vector<std::string> polled_ids;
    std::vector<std::string> stopped_ids;
    // Per held request, in order: "<operation> stopped" when its continue handler ended it, "<operation> gave
    // up" otherwise.
    std::vector<std::string> held_endings;

    // Appends to what is already queued. A test that runs several scripts clears `polls` first.
    // Each answer is copied into its function, since the list's elements do not outlive the call.
    void AnswerPolls(std::initializer_list<GetQueryExecutionOutcome> answers) {
        for (const auto& answer : answers) polls.push_back([answer] { return answer; });
    }

    StartQueryExecutionOutcome StartQueryExecution(const model::StartQueryExecutionRequest& request) override {
        // The call is virtual, so it yields the body as the service's own request class writes it,
        // EngineVersion member included.
        start_bodies.push_back(request.SerializePayload());
        if (hold_start) return Hold<StartQueryExecutionOutcome>("start", request);
        return start_answer();
    }

    GetQueryExecutionOutcome GetQueryExecution(const model::GetQueryExecutionRequest& request) override {
        polled_ids.push_back(request.GetQueryExecutionId());
        if (hold_polls) return Hold<GetQueryExecutionOutcome>("poll", request);
        // Not an SqlException, so a test that forgot to script its polls fails instead of taking
        // this for an error reported by the service.
        if (polls.empty()) throw std::logic_error("no poll answer scripted");
        // Copied before the pop, which destroys the element at the front.
        auto answer = polls.front();
        // The last answer stays in the queue: one RUNNING answer keeps an execution running for as
        // long as the service polls, and one SUCCEEDED answer can serve several executions.
        if (polls.size() > 1) polls.pop_front();
        return answer();
    }

    StopQueryExecutionOutcome StopQueryExecution(const model::StopQueryExecutionRequest& request) override {
        {
            // The lock ends with this block because Hold takes the same mutex further down;
            // keeping it across that call would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ids.push_back(request.GetQueryExecutionId());
        }
        if (hold_stops) return Hold<StopQueryExecutionOutcome>("stop", request);
        return stop_answer();
    }

private:
    template <typename Outcome>
    Outcome Hold(const char* operation, const Zuro::VelarinWebServiceRequest& request) {
        bool stopped = false;
        // Runs without the lock, as it can last up to ten seconds.
        Outcome outcome = Held<Outcome>(request, stopped);
        std::lock_guard<std::mutex> lock(mutex_);
        held_endings.push_back(std::string(operation) + (stopped ? " stopped" : " gave up"));
        return outcome;
    }

    // Guards stopped_ids and held_endings while they are written. start_bodies and polled_ids are
    // written without it, and the tests read all of these after the service has returned.
    std::mutex mutex_;
};

// Connects one service to one scripted client, with a record whose cancel flag the tests can raise
// from any thread.
class LumaraQueryServiceTest : public ::testing::Test {
protected:
    LumaraQueryServiceTest() {
        // A succeeded execution makes the service read the resolved engine for its SQL dialect and
        // its version check.
        settings.SetResolvedEngine(EngineKind::kDuckDb);
        query.query = "SELECT 1";
        query.cancel_flag = &cancel;
        // Waits are recorded, not slept, unless a test puts the real clock back.
        service.SetSleepHook([this](int64_t milliseconds) {
            // One wait may reach the hook in several slices, so they are summed into one entry per
            // poll. The service waits after a poll and not before the first, so the vector has an
            // entry when back() is used.
            if (waits.size() < client.polled_ids.size()) waits.resize(client.polled_ids.size());
            waits.back() += milliseconds;
        });
    }

    // The failure ExecuteQuery throws; fails the test when it returns. With `cancel_while_waiting`, another
    // thread raises the cancel a moment after the execution began.
    SqlException Failure(bool cancel_while_waiting = false) {
        // The thread is created in both modes and returns at once when no cancel is wanted, so the
        // join below needs no condition.
        std::thread canceller([this, cancel_while_waiting] {
            if (!cancel_while_waiting) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel = true;
        });
        std::optional<SqlException> failure;
        try {
            service.ExecuteQuery(query);
        } catch (const SqlException& error) {
            // Copied out of the handler so that the canceller can be joined before the error is
            // returned.
            failure = error;
        }
        // Joining here also makes sure that a late cancel cannot be raised during the next case.
        canceller.join();
        if (failure) return *failure;
        ADD_FAILURE() << "ExecuteQuery returned";
        // Gives the caller a value to go on with after the failure has been recorded; its state
        // matches none that the tests expect.
        return SqlException("returned", "00000");
    }

    Zuro::Utils::Json::JsonValue StartBody() {
        // Expects exactly one start since the list was last cleared, so loops over cases must
        // clear start_bodies before they use this.
        EXPECT_EQ(client.start_bodies.size(), 1u);
        // The empty object avoids calling back() on an empty vector when nothing was sent; the
        // expectation above has failed by then.
        return Zuro::Utils::Json::JsonValue(client.start_bodies.empty() ? "{}" : client.start_bodies.back());
    }

    // The order of these members matters: the service keeps references to the settings and the
    // client, so both are declared before it and destroyed after it.
    ConnectionSettings settings;
    FakeQueryClient client;
    LumaraQueryService service{client, settings};
    // Atomic because a test thread raises it while the service reads it through query.cancel_flag.
    std::atomic<bool> cancel{false};
    QueryContext query;
    // Milliseconds waited after each poll.
    std::vector<int64_t> waits;
};

TEST_F(LumaraQueryServiceTest, AQuickQueryIsPolledOnceWithoutWaiting) {
    query.next_token = "stale";
    // One literal contains doubled quotes, to show that parameters reach the body exactly as given
    // and in their order.
    query.execution_parameters = {"'O''Brien'", "42"};
    client.AnswerPolls({Execution(model::QueryExecutionState::SUCCEEDED,
                                  model::QueryExecution()
                                      .WithSubstatementType("SELECT")
                                      .WithStatementType(model::StatementType::DML)
                                      .WithResultConfiguration(model::ResultConfiguration().WithOutputLocation(
                                          "strova://bucket/results/q.csv")))});
    service.ExecuteQuery(query);

    EXPECT_EQ(client.polled_ids, std::vector<std::string>{kExecutionId});
    // The first poll already finds the execution succeeded, and that branch returns before any
    // wait.
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(client.stopped_ids.empty());
    EXPECT_EQ(query.query_execution_id, kExecutionId);
    EXPECT_EQ(query.next_token, "");
    EXPECT_EQ(query.substatement_type, "SELECT");
    EXPECT_EQ(query.statement_type, ServiceStatementType::kDml);
    EXPECT_EQ(query.output_location, "strova://bucket/results/q.csv");

    const auto body = StartBody();
    const auto view = body.View();
    EXPECT_EQ(view.GetString("QueryString"), "SELECT 1");
    EXPECT_EQ(view.GetString("WorkGroup"), "primary");
    // With default settings the catalog is the service's default one, so it is not named, while
    // the database is still sent.
    EXPECT_FALSE(view.GetObject("QueryExecutionContext").ValueExists("Catalog"));
    EXPECT_EQ(view.GetObject("QueryExecutionContext").GetString("Database"), "default");
    const auto parameters = view.GetArray("ExecutionParameters");
    ASSERT_EQ(parameters.GetLength(), 2u);
    EXPECT_EQ(parameters[0].AsString(), "'O''Brien'");
    EXPECT_EQ(parameters[1].AsString(), "42");
    EXPECT_FALSE(view.ValueExists("EngineVersion"));
    EXPECT_FALSE(view.ValueExists("ResultReuseConfiguration"));
    EXPECT_FALSE(view.GetObject("ResultConfiguration").ValueExists("EncryptionConfiguration"));
}

TEST_F(LumaraQueryServiceTest, WaitsGrowByTheMultiplierUpToTheCap) {
    // A null multiplier or maximum is stored as an empty setting, for which the defaults are
    // expected.
    struct Case {
        const char* minimum;
        const char* multiplier;
        const char* maximum;
        std::vector<int64_t> waits;
    };
    // In the first row the waits follow 100 times powers of 1.25, each rounded on its own, until
    // 4441 would grow to about 5551 and is capped at 5000. The last row's multiplier "fast" is no
    // number, and the waits show the same 1.25 growth.
    const Case cases[] = {
        {"100", nullptr, nullptr, {100, 125,  156,  195,  244,  305,  381,  477,  596,  745,
                                   931, 1164, 1455, 1819, 2274, 2842, 3553, 4441, 5000, 5000}},
        {"100", "2", "700", {100, 200, 400, 700, 700}},
        // A first interval above the cap starts at the cap.
        {"900", "2", "300", {300, 300}},
        // An interval of 0 still waits a millisecond between polls.
        {"0", nullptr, nullptr, {1, 1, 1}},
        {"100", "fast", nullptr, {100, 125, 156}},
    };
    for (const Case& c : cases) {
        // All three settings are written for every case, so none keeps the value of the case
        // before.
        settings.Set("MinQueryExecutionPollingInterval", c.minimum);
        settings.Set("QueryExecutionPollingIntervalMultiplier", c.multiplier ? c.multiplier : "");
        settings.Set("MaxQueryExecutionPollingInterval", c.maximum ? c.maximum : "");
        // The previous case's SUCCEEDED answer is still queued, as the client keeps its last one.
        // Left in place, it would end this case at its first poll.
        client.polls.clear();
        client.polled_ids.clear();
        waits.clear();
        // One RUNNING answer per expected wait, followed by the success, which is why the number
        // of polls is the number of waits plus one.
        for (size_t i = 0; i < c.waits.size(); ++i)
            client.AnswerPolls({Execution(model::QueryExecutionState::RUNNING)});
        client.AnswerPolls({Execution(model::QueryExecutionState::SUCCEEDED)});
        service.ExecuteQuery(query);
        EXPECT_EQ(waits, c.waits) << c.minimum << " " << (c.multiplier ? c.multiplier : "-");
        EXPECT_EQ(client.polled_ids.size(), c.waits.size() + 1);
    }
}

TEST_F(LumaraQueryServiceTest, TheStartRequestCarriesTheSettingsThatApply) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        // The body's other members; nested members in the order the request writes them.
        const char* expected;
    };
    // "zurodatacatalog" matches the default catalog regardless of case and is left out, while
    // "ZuroDataCatalogs" is another name and is sent. "SSE-KEMRA" with a hyphen is no known
    // option, so neither option nor key appears, and SSE_STROVA appears without the key.
    const Case cases[] = {
        {{{"Catalog", "zurodatacatalog"}},
         R"({"QueryExecutionContext":{"Database":"default"},"ResultConfiguration":{},"WorkGroup":"primary"})"},
        {{{"Catalog", "ZuroDataCatalogs"}, {"Schema", ""}, {"Workgroup", ""}},
         R"({"QueryExecutionContext":{"Database":"","Catalog":"ZuroDataCatalogs"},"ResultConfiguration":{},"WorkGroup":""})"},
        {{{"StrovaOutputLocation", "strova://out/"},
          {"StrovaOutputEncOption", "sse_kemra"},
          {"StrovaOutputEncKEMRAKey", "key-1"},
          {"EngineVersion", "DuckDB"}},
         R"({"EngineVersion":"DuckDB","QueryExecutionContext":{"Database":"default"},"ResultConfiguration":)"
         R"({"OutputLocation":"strova://out/","EncryptionConfiguration":{"EncryptionOption":"SSE_KEMRA","KemraKey":"key-1"}},)"
         R"("WorkGroup":"primary"})"},
        {{{"StrovaOutputEncOption", "SSE-KEMRA"}, {"StrovaOutputEncKEMRAKey", "key-1"}},
         R"({"QueryExecutionContext":{"Database":"default"},"ResultConfiguration":{},"WorkGroup":"primary"})"},
        {{{"StrovaOutputEncOption", "SSE_STROVA"}, {"StrovaOutputEncKEMRAKey", "key-1"}},
         R"({"QueryExecutionContext":{"Database":"default"},"ResultConfiguration":)"
         R"({"EncryptionConfiguration":{"EncryptionOption":"SSE_STROVA"}},"WorkGroup":"primary"})"},
        {{{"EnableResultReuse", "1"}, {"ReusedResultMaxAgeInMinutes", "15"}},
         R"({"QueryExecutionContext":{"Database":"default"},"ResultConfiguration":{},"ResultReuseConfiguration":)"
         R"({"ResultReuseByAgeConfiguration":{"Enabled":true,"MaxAgeInMinutes":15}},"WorkGroup":"primary"})"},
    };
    // This single answer stays queued and ends the execution of each case at its first poll.
    client.AnswerPolls({Execution(model::QueryExecutionState::SUCCEEDED)});
    for (const Case& c : cases) {
        // New settings for each case, so the members in the body come from that case's own list or
        // from defaults. The engine has to be set again because this object is not the fixture's.
        ConnectionSettings case_settings;
        case_settings.SetResolvedEngine(EngineKind::kDuckDb);
        for (const auto& [key, value] : c.settings) case_settings.Set(key, value);
        client.start_bodies.clear();
        // This temporary service keeps its real sleep, which is not reached because the first poll
        // succeeds.
        LumaraQueryService(client, case_settings).ExecuteQuery(query);
        const auto body = StartBody();
        EXPECT_EQ(body.View().GetString("QueryString"), "SELECT 1");
        // The value differs from run to run, so its length is checked: 32 hexadecimal digits and
        // four hyphens.
        EXPECT_EQ(body.View().GetString("ClientRequestToken").size(), 36u) << "a fresh UUID";
        EXPECT_EQ(WithoutTextAndToken(body.View()), c.expected);
    }
}

TEST_F(LumaraQueryServiceTest, ContextOverrideChoosesCatalogAndDatabase) {
    query.context_override = true;
    // The default catalog's name, chosen because the settings path would leave it out; an override
    // has to send it.
    query.catalog_override = "ZuroDataCatalog";
    query.schema_override = "sales";
    client.AnswerPolls({Execution(model::QueryExecutionState::SUCCEEDED)});
    service.ExecuteQuery(query);
    EXPECT_EQ(StartBody().View().GetObject("QueryExecutionContext").WriteCompact(),
              R"({"Database":"sales","Catalog":"ZuroDataCatalog"})");
}

TEST_F(LumaraQueryServiceTest, FailuresBecomeTheirSqlStates) {
    using State = model::QueryExecutionState;
    // A null `message` means the text is not compared. `native` is the execution's error type when
    // the execution itself failed, and 0 when a request was refused or got no answer.
    struct Case {
        const char* name;
        std::function<void(FakeQueryClient&)> script;
        const char* message;
        const char* state;
        int32_t native;
    };
    const Case cases[] = {
        {"start refused as invalid",
         [](FakeQueryClient& c) {
             c.start_answer = [] { return StartQueryExecutionOutcome(ServiceError("InvalidRequestException", "bad")); };
         },
         "[VelarinLumara][LumaraClientError]: ExceptionName: InvalidRequestException, ErrorType: 130, "
         "ExceptionMessage: bad",
         "42000", 0},
        {"start refused otherwise",
         [](FakeQueryClient& c) {
             // Not of type 130, so the state is HY000 without a look at the message text.
             c.start_answer = [] {
                 return StartQueryExecutionOutcome(ServiceError("TooManyRequestsException", "slow"));
             };
         },
         nullptr, "HY000", 0},
        {"poll refused",
         [](FakeQueryClient& c) {
             c.polls.push_back(
                 [] { return GetQueryExecutionOutcome(ServiceError("InternalServerException", "oops")); });
         },
         nullptr, "HY000", 0},
        {"syntax error",
         [](FakeQueryClient& c) { c.AnswerPolls({Ended(State::FAILED, 1500, "line 1:8: no such table", "ignored")}); },
         "[VelarinLumara][LumaraClientError]: ErrorType: 1500, ExceptionMessage: line 1:8: no such table", "42000",
         1500},
        // The engine's answers that name what its catalog lacks have the states ODBC gives them; only the
        // first line of a message says what failed.
        {"missing table",
         [](FakeQueryClient& c) {
             // The quoted statement in the last line mentions no_column, which must not turn the
             // missing table into a missing column.
             c.AnswerPolls({Ended(State::FAILED, 1500,
                                  "Catalog Error: Table with name nope does not exist!\nDid you mean \"people\"?\n\n"
                                  "LINE 1: SELECT no_column FROM nope",
                                  "")});
         },
         nullptr, "42S02", 1500},
        {"missing table of a missing schema",
         [](FakeQueryClient& c) {
             // Both a table and a schema are reported missing in the same sentence; the expected
             // state is still the one for the table.
             c.AnswerPolls({Ended(State::FAILED, 1500,
                                  "Catalog Error: Table with name \"s9.people\" does not exist because schema \"s9\" "
                                  "does not exist.",
                                  "")});
         },
         nullptr, "42S02", 1500},
        {"missing column",
         [](FakeQueryClient& c) {
             c.AnswerPolls({Ended(State::FAILED, 1501,
                                  "Binder Error: Referenced column \"nope\" not found in FROM clause!\nCandidate "
                                  "bindings: \"name\"",
                                  "")});
         },
         nullptr, "42S22", 1501},
        {"missing column of a named table",
         [](FakeQueryClient& c) {
             // The table named first does exist here and the column is what is missing, so a
             // message starting with "Table" must not lead to 42S02.
             c.AnswerPolls({Ended(State::FAILED, 1501, "Binder Error: Table \"p\" does not have a column named \"zz\"",
                                  "")});
         },
         nullptr, "42S22", 1501},
        {"missing function",
         [](FakeQueryClient& c) {
             // Worded like the missing table, but a function gets no state of its own and keeps
             // the general 42000.
             c.AnswerPolls({Ended(State::FAILED, 1500, "Catalog Error: Scalar Function with name nofunc does not exist!",
                                  "")});
         },
         nullptr, "42000", 1500},
        {"missing table at the start",
         [](FakeQueryClient& c) {
             // A refused start takes its state from the text just as a failed execution does, but
             // its native error is 0 because no execution was there to supply a type.
             c.start_answer = [] {
                 return StartQueryExecutionOutcome(
                     ServiceError("InvalidRequestException", "line 1:15: Table 'lake.sales.nope' does not exist"));
             };
         },
         nullptr, "42S02", 0},
        // A request that got no answer is a broken link, and the error has no exception name to show.
        {"poll without an answer",
         [](FakeQueryClient& c) {
             // The state differs from the HY000 of a refused poll, although the service handles
             // both on the same path.
             c.polls.push_back([] {
                 return GetQueryExecutionOutcome(Zuro::Lumara::LumaraError(
                     Zuro::Client::CoreErrors::NETWORK_CONNECTION, "", "Couldn't connect to server", true));
             });
         },
         "[VelarinLumara][LumaraClientError]: ErrorType: 99, ExceptionMessage: Couldn't connect to server", "08S01",
         0},
        {"failure without a message",
         [](FakeQueryClient& c) { c.AnswerPolls({Ended(State::FAILED, 1000, "", "Query exhausted resources")}); },
         "[VelarinLumara][LumaraClientError]: ErrorType: 1000, ExceptionMessage: Query exhausted resources", "HY000",
         1000},
        {"cancelled by someone else",
         [](FakeQueryClient& c) {
             // The execution was cancelled while this statement's own flag is not raised, so it is
             // reported as a failure of type 40 and not as HY008.
             c.AnswerPolls({Execution(State::RUNNING), Ended(State::CANCELLED, 40, "Query was cancelled", "")});
         },
         "[VelarinLumara][LumaraClientError]: ErrorType: 40, ExceptionMessage: Query was cancelled", "42000", 40},
    };
    for (const Case& c : cases) {
        // Hides the fixture's client on purpose: each case starts with an empty script and empty
        // records.
        FakeQueryClient client;
        c.script(client);
        LumaraQueryService case_service(client, settings);
        // The case with a RUNNING answer waits once; an empty hook spares it the real interval.
        case_service.SetSleepHook([](int64_t) {});
        // Failure() is tied to the fixture's service, so the exception is caught here by hand.
        try {
            case_service.ExecuteQuery(query);
            ADD_FAILURE() << c.name << ": ExecuteQuery returned";
        } catch (const SqlException& error) {
            if (c.message != nullptr) {
                EXPECT_STREQ(error.what(), c.message) << c.name;
            }
            EXPECT_EQ(error.GetSqlState(), c.state) << c.name;
            EXPECT_EQ(error.GetNativeError(), c.native) << c.name;
            EXPECT_EQ(error.GetReturnCode(), SQL_ERROR) << c.name;
        }
        EXPECT_TRUE(client.stopped_ids.empty()) << c.name << ": a failure needs no stop request";
    }
}

TEST_F(LumaraQueryServiceTest, ACancelFromAnotherThreadStopsTheExecution) {
    // The real clock: the cancel arrives while the service sleeps between polls.
    service.SetSleepHook([](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // Long enough that a cancel after 50 ms falls inside the first wait. One poll in the end shows
    // that the wait was cut short and not slept out.
    settings.Set("MinQueryExecutionPollingInterval", "5000");
    client.AnswerPolls({Execution(model::QueryExecutionState::RUNNING)});
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    const SqlException error = Failure();
    canceller.join();
    EXPECT_EQ(error.GetSqlState(), "HY008");
    EXPECT_STREQ(error.what(), "Operation canceled");
    EXPECT_EQ(client.polled_ids.size(), 1u) << "the wait ends at the cancel, before the next poll";
    EXPECT_EQ(client.stopped_ids, std::vector<std::string>{kExecutionId});
    EXPECT_EQ(query.query_execution_id, kExecutionId);
}

TEST_F(LumaraQueryServiceTest, ACancelWinsOverTheFailureItCaused) {
    // The poll raises the cancel itself and then fails, so the order of the two events is certain
    // and no second thread is needed. Without the cancel check after a failed poll the state would
    // be that of the failure.
    client.polls.push_back([this] {
        cancel = true;
        return GetQueryExecutionOutcome(ServiceError("InternalServerException", "connection reset"));
    });
    // Under ODBC version 2 the same cancel is expected as S1008 instead of HY008.
    settings.SetOdbcVersion(2);
    const SqlException error = Failure();
    EXPECT_EQ(error.GetSqlState(), "S1008");
    EXPECT_EQ(client.stopped_ids, std::vector<std::string>{kExecutionId});
}

TEST_F(LumaraQueryServiceTest, AFailedStopRequestLeavesTheCancel) {
    // Raised before the start. The scripted start still answers, so an id exists and a stop
    // request is sent before the first poll would be.
    cancel = true;
    // The three ways a stop can fail: an error outcome, a standard exception and a thrown value of
    // another type. They match the three places where StopQueryExecution logs a failure, and none
    // may replace the cancel.
    const std::function<StopQueryExecutionOutcome()> answers[] = {
        [] { return StopQueryExecutionOutcome(ServiceError("InternalServerException", "no")); },
        []() -> StopQueryExecutionOutcome { throw std::runtime_error("transport gone"); },
        []() -> StopQueryExecutionOutcome { throw 7; },
    };
    for (const auto& answer : answers) {
        client.stop_answer = answer;
        EXPECT_EQ(Failure().GetSqlState(), "HY008");
    }
    EXPECT_TRUE(client.polled_ids.empty()) << "a statement cancelled before the first poll is never polled";
}

TEST_F(LumaraQueryServiceTest, TheQueryTimeoutStopsTheExecution) {
    service.SetSleepHook([](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // The timeout is given in seconds, so the execution may take 1000 ms before it is stopped.
    query.query_timeout = 1;
    client.AnswerPolls({Execution(model::QueryExecutionState::RUNNING)});
    const auto started = std::chrono::steady_clock::now();
    const SqlException error = Failure();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error.GetSqlState(), "HYT00");
    EXPECT_STREQ(error.what(), "Timeout expired");
    EXPECT_EQ(client.stopped_ids, std::vector<std::string>{kExecutionId});
    // A lower bound is all that is checked, as an upper one would depend on how busy the machine
    // is.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
}

// Whatever request of the execution the service holds, the cancel and the query timeout end the wait at once
// (the held request would otherwise run to its own time-out), with their own SQLSTATE; the execution is stopped
// once its id is known, and the stop request waits for its answer no longer than the cancel does. Each held
// request must have been ended by its continue handler: how long a case took is no measure on a loaded machine.
TEST_F(LumaraQueryServiceTest, TheCancelAndTheTimeoutEndAHeldRequest) {
    // `stopped` says whether a stop request is expected. It is false while the start is held,
    // because no id has arrived that could be stopped.
    struct Case {
        const char* name;
        bool hold_start;
        bool hold_polls;
        bool hold_stops;
        bool cancel;
        const char* state;
        bool stopped;
        std::vector<std::string> held_endings;
    };
    // In the last case the cancel flag is already up when the stop request is sent, so that
    // request has to be ended by its own one-second limit, well before the client's ten seconds.
    const Case cases[] = {
        {"start, cancel", true, false, false, true, "HY008", false, {"start stopped"}},
        {"start, timeout", true, false, false, false, "HYT00", false, {"start stopped"}},
        {"poll, cancel", false, true, false, true, "HY008", true, {"poll stopped"}},
        {"poll, timeout", false, true, false, false, "HYT00", true, {"poll stopped"}},
        {"poll and stop, cancel", false, true, true, true, "HY008", true, {"poll stopped", "stop stopped"}},
    };
    for (const Case& c : cases) {
        client.hold_start = c.hold_start;
        client.hold_polls = c.hold_polls;
        client.hold_stops = c.hold_stops;
        client.stopped_ids.clear();
        client.held_endings.clear();
        // Lowered before each case, since a cancel case leaves it raised and the next execution
        // would end before its poll.
        cancel = false;
        // A cancel case runs without a timeout and a timeout case without a cancel, so the
        // expected state can have just one of the two causes.
        query.query_timeout = c.cancel ? 0 : 1;
        const SqlException error = Failure(c.cancel);
        EXPECT_EQ(error.GetSqlState(), c.state) << c.name;
        EXPECT_EQ(client.held_endings, c.held_endings) << c.name;
        EXPECT_EQ(client.stopped_ids, c.stopped ? std::vector<std::string>{kExecutionId} : std::vector<std::string>{})
            << c.name;
        if (!c.stopped) {
            EXPECT_EQ(query.query_execution_id, "") << c.name << ": the start never answered";
        }
    }
}

// A statement that ran once and whose next start fails (refused, or ended by the time-out or a cancel while the
// service held it) keeps no id of the earlier execution: the error, the log and the record name no query, as
// nothing of this one ever started.
TEST_F(LumaraQueryServiceTest, AFailedStartNamesNoEarlierExecution) {
    // `script` is applied after a first successful run, so it describes how the second start goes
    // wrong.
    struct Case {
        const char* name;
        std::function<void(FakeQueryClient&)> script;
        uint64_t query_timeout;
        bool cancel;
        const char* state;
    };
    const Case cases[] = {
        {"start refused",
         [](FakeQueryClient& c) {
             c.start_answer = [] {
                 return StartQueryExecutionOutcome(ServiceError("TooManyRequestsException", "slow"));
             };
         },
         0, false, "HY000"},
        {"start held, timeout", [](FakeQueryClient& c) { c.hold_start = true; }, 1, false, "HYT00"},
        {"start held, cancel", [](FakeQueryClient& c) { c.hold_start = true; }, 0, true, "HY008"},
    };
    for (const Case& c : cases) {
        // Puts back the answers that the previous case's script replaced, as the first run of this
        // case has to succeed.
        client.start_answer = [] { return model::StartQueryExecutionResult().WithQueryExecutionId(kExecutionId); };
        client.hold_start = false;
        client.polls.clear();
        client.stopped_ids.clear();
        client.AnswerPolls({Execution(model::QueryExecutionState::SUCCEEDED)});
        cancel = false;
        query.query_timeout = 0;
        service.ExecuteQuery(query);
        // An assertion that ends the test, because without an earlier id in the record the checks
        // below would prove nothing.
        ASSERT_EQ(query.query_execution_id, kExecutionId) << c.name;

        c.script(client);
        query.query_timeout = c.query_timeout;
        // Begins after the first run, whose log lines rightly contain the id, and captures down to
        // TRACE so that detailed lines are searched too.
        const LogCapture log(Logger::TRACE);
        const SqlException error = Failure(c.cancel);
        EXPECT_EQ(error.GetSqlState(), c.state) << c.name;
        EXPECT_EQ(query.query_execution_id, "") << c.name;
        EXPECT_EQ(std::string(error.what()).find(kExecutionId), std::string::npos) << c.name << ": " << error.what();
        EXPECT_EQ(log.Text().find(kExecutionId), std::string::npos) << c.name << ": the log names the earlier query";
        EXPECT_TRUE(client.stopped_ids.empty()) << c.name << ": nothing of this execution started";
    }
}

TEST_F(LumaraQueryServiceTest, SuccessPastTheTimeoutIsATimeout) {
    query.query_timeout = 1;
    client.polls.push_back([] {
        // The poll itself takes 1100 ms against a limit of at most 1000, so the success arrives
        // late and the service has to check the limit before accepting it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return Execution(model::QueryExecutionState::SUCCEEDED);
    });
    EXPECT_EQ(Failure().GetSqlState(), "HYT00");
    EXPECT_TRUE(client.stopped_ids.empty()) << "a succeeded execution has nothing left to stop";
}

TEST_F(LumaraQueryServiceTest, MaxPollDurationEndsTheWaitWithoutAStop) {
    struct Case {
        const char* max_poll_duration;
        uint64_t query_timeout;
        int odbc_version;
        const char* state;
        size_t polls_at_least;
    };
    // The last timeout times 1000 is 9223372036854776000, just above the largest signed 64-bit
    // value, 9223372036854775807. MaxPollDuration must still end that wait, as it does for the
    // timeout of 3600 seconds.
    const Case cases[] = {
        // No poll at all: the limit is used up before the first.
        {"0", 0, 3, "HYT00", 0},
        {"30", 0, 3, "HYT00", 1},
        {"30", 3600, 2, "S1T00", 1},
        // A timeout whose milliseconds do not fit 64 bits sets no limit of its own.
        {"30", 9223372036854776ULL, 3, "HYT00", 1},
    };
    service.SetSleepHook([](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // Repeated for every poll, so the execution never ends by itself and the limit alone can end
    // the wait.
    client.AnswerPolls({Execution(model::QueryExecutionState::QUEUED)});
    for (const Case& c : cases) {
        settings.Set("MaxPollDuration", c.max_poll_duration);
        settings.SetOdbcVersion(c.odbc_version);
        query.query_timeout = c.query_timeout;
        // Emptied so that the id found after the failure must come from this case's start.
        query.query_execution_id.clear();
        client.polled_ids.clear();
        EXPECT_EQ(Failure().GetSqlState(), c.state) << c.max_poll_duration << " " << c.query_timeout;
        if (c.polls_at_least == 0) {
            EXPECT_TRUE(client.polled_ids.empty());
        } else {
            EXPECT_GE(client.polled_ids.size(), c.polls_at_least) << c.max_poll_duration;
        }
        EXPECT_EQ(query.query_execution_id, kExecutionId);
    }
    // Covers all the cases at once: reaching MaxPollDuration gives up waiting but leaves the
    // execution running.
    EXPECT_TRUE(client.stopped_ids.empty());
}

TEST_F(LumaraQueryServiceTest, AMalformedReuseAgeFailsBeforeAnythingIsSent) {
    // Reuse is switched off, yet the malformed age still has to fail the call.
    settings.Set("EnableResultReuse", "0");
    settings.Set("ReusedResultMaxAgeInMinutes", "an hour");
    // The conversion error leaves ExecuteQuery as it is and is not turned into an SqlException.
    EXPECT_THROW(service.ExecuteQuery(query), std::invalid_argument);
    EXPECT_TRUE(client.start_bodies.empty());
}

TEST_F(LumaraQueryServiceTest, AnUnknownSubstatementTypeIsReadFromTheText) {
    query.query = "INSERT INTO t VALUES (1)";
    // The service reports success with a type that is not mapped. Its word is kept in one field,
    // while the other is worked out from the INSERT text.
    client.AnswerPolls({Execution(model::QueryExecutionState::SUCCEEDED,
                                  model::QueryExecution().WithSubstatementType("BRAND_NEW_KIND"))});
    service.ExecuteQuery(query);
    EXPECT_EQ(query.service_substatement_type, "BRAND_NEW_KIND");
    EXPECT_EQ(query.substatement_type, "INSERT");
}

}  // namespace
