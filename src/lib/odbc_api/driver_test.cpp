#include "src/lib/odbc_api/driver.h"

#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/testing/connected_connection.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using testing_support::CapturedLog;
using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

TEST(DriverRegistry, LooksHandlesUpOnlyUnderTheirOwnKind) {
    OdbcHandles handles;
    Driver& driver = Driver::Instance();
    EXPECT_TRUE(driver.GetEnvironment(handles.environment).has_value());
    EXPECT_FALSE(driver.GetConnection(handles.environment).has_value());
    EXPECT_TRUE(driver.GetConnection(handles.connection).has_value());
    EXPECT_FALSE(driver.GetStatement(handles.connection).has_value());
    EXPECT_TRUE(driver.GetStatement(handles.statement).has_value());
    EXPECT_FALSE(driver.GetDescriptor(handles.statement).has_value());
    EXPECT_FALSE(driver.GetEnvironment(nullptr).has_value());
    EXPECT_EQ(handles.statement, (*driver.GetStatement(handles.statement))->GetHandle());
}

TEST(DriverRegistry, FreedHandlesAreGoneWithTheirChildren) {
    SQLHENV environment = SQL_NULL_HANDLE;
    SQLHDBC connection = SQL_NULL_HANDLE;
    SQLHSTMT statement = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));
    testing_support::ConnectScripted(connection);
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement));
    SQLHDESC row_descriptor = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, &row_descriptor, 0, nullptr));
    ASSERT_TRUE(Driver::Instance().GetDescriptor(row_descriptor).has_value());

    Driver& driver = Driver::Instance();
    // The environment is not freed while its connection is allocated; the connection takes its children.
    ASSERT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    EXPECT_TRUE(driver.GetStatement(statement).has_value());
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(connection));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection));
    EXPECT_FALSE(driver.GetConnection(connection).has_value());
    EXPECT_FALSE(driver.GetStatement(statement).has_value());
    EXPECT_FALSE(driver.GetDescriptor(row_descriptor).has_value());
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeHandle(SQL_HANDLE_STMT, statement));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    EXPECT_FALSE(driver.GetEnvironment(environment).has_value());
}

// A thread that has just found a handle remembers it; freeing that handle (or its parent) must still make
// the next call on it invalid, and a handle made at the same address must be found as what it now is.
TEST(DriverRegistry, AHandleFoundJustBeforeItIsFreedIsGoneAfter) {
    OdbcHandles handles;
    Driver& driver = Driver::Instance();
    SQLHSTMT statement = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &statement));
    SQLULEN rowset = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ROWSET_SIZE, &rowset, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ROWSET_SIZE, &rowset, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement));
    EXPECT_FALSE(driver.GetStatement(statement).has_value());
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetStmtAttr(statement, SQL_ROWSET_SIZE, &rowset, 0, nullptr));

    // Found from another thread while this one still remembers it.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &statement));
    ASSERT_TRUE(driver.GetStatement(statement).has_value());
    std::thread([statement] { EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement)); }).join();
    EXPECT_FALSE(driver.GetStatement(statement).has_value());
    EXPECT_FALSE(driver.GetConnection(statement).has_value()) << "still looked up under its own kind";
}

template <typename Handle>
constexpr SQLSMALLINT kHandleTypeOf = std::is_same_v<Handle, Environment>  ? SQL_HANDLE_ENV
                                      : std::is_same_v<Handle, Connection> ? SQL_HANDLE_DBC
                                      : std::is_same_v<Handle, Statement>  ? SQL_HANDLE_STMT
                                                                           : SQL_HANDLE_DESC;

// A call another thread runs on a handle, held inside the driver until Release. It succeeds, or, when asked,
// fails with a record of its own; its thread then reads the handle's records, as its caller would.
class CallHeldInside {
public:
    enum Outcome { kSucceeds, kTimesOut };

    template <typename Handle>
    CallHeldInside(std::type_identity<Handle>, SQLHANDLE handle, Outcome outcome = kSucceeds)
        : thread_([this, handle, outcome] {
              result_ = Driver::call(
                  handle,
                  [this, outcome](Handle&) -> SQLRETURN {
                      entered_.count_down();
                      release_.wait();
                      if (outcome == kTimesOut) ThrowSqlException("Timeout expired", "HYT00");
                      return SQL_SUCCESS;
                  },
                  true);
              own_records_ = ReadDiagnostics(kHandleTypeOf<Handle>, handle);
          }) {
        entered_.wait();
    }
    ~CallHeldInside() {
        if (thread_.joinable()) Release();
    }
    CallHeldInside(const CallHeldInside&) = delete;
    CallHeldInside& operator=(const CallHeldInside&) = delete;

    // The call's own answer, once it has returned.
    SQLRETURN Release() {
        release_.count_down();
        thread_.join();
        return result_;
    }
    // The SQLSTATEs its thread read on the handle after the call, once it has returned.
    std::vector<std::string> OwnStates() const {
        std::vector<std::string> states;
        for (const auto& record : own_records_) states.push_back(record.sql_state);
        return states;
    }

private:
    std::latch entered_{1};
    std::latch release_{1};
    SQLRETURN result_ = SQL_ERROR;
    std::vector<testing_support::DiagnosticText> own_records_;
    std::thread thread_;
};

SQLHDESC RowDescriptorOf(SQLHSTMT statement) {
    SQLHDESC descriptor = SQL_NULL_HANDLE;
    EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ATTR_IMP_ROW_DESC, &descriptor, 0, nullptr));
    return descriptor;
}

// A free that meets another thread's call on the handle, or on one it takes with it, refuses with HY010 and
// frees nothing; once the call has returned, the same free goes through and the handles it took are unknown.
// A disconnect is a free of what the connection holds: it meets a call on the connection itself, too. The
// refusal is the free caller's alone: the call, which times out, reports its own record and nothing else,
// while the free's thread reads the refusal on the handle it freed.
TEST(DriverRelease, AFreeThatMeetsARunningCallRefusesUntilTheCallReturns) {
    enum class Held { kStatement, kRowDescriptor, kExplicitDescriptor, kConnection, kEnvironment };
    struct Case {
        const char* name;
        Held held;
        SQLSMALLINT freed_type;
        // SQLFreeHandle of the freed handle, or SQLDisconnect.
        bool disconnect;
    };
    const std::vector<Case> cases = {
        {"statement, a call on it", Held::kStatement, SQL_HANDLE_STMT, false},
        {"statement, a call on its row descriptor", Held::kRowDescriptor, SQL_HANDLE_STMT, false},
        {"disconnect, a call on a statement", Held::kStatement, SQL_HANDLE_DBC, true},
        {"disconnect, a call on a statement's row descriptor", Held::kRowDescriptor, SQL_HANDLE_DBC, true},
        {"disconnect, a call on an explicit descriptor", Held::kExplicitDescriptor, SQL_HANDLE_DBC, true},
        {"disconnect, a call on the connection", Held::kConnection, SQL_HANDLE_DBC, true},
        {"connection, a call on a statement", Held::kStatement, SQL_HANDLE_DBC, false},
        {"connection, a call on it", Held::kConnection, SQL_HANDLE_DBC, false},
        {"environment, a call on it", Held::kEnvironment, SQL_HANDLE_ENV, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OdbcHandles handles(test.held == Held::kEnvironment ? OdbcHandles::kNotConnected : OdbcHandles::kConnected);
        SQLHDESC explicit_descriptor = SQL_NULL_HANDLE;
        if (test.held == Held::kExplicitDescriptor) {
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, handles.connection, &explicit_descriptor));
        }
        if (test.held == Held::kEnvironment) {
            ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, handles.connection));
            handles.connection = SQL_NULL_HANDLE;
        }
        const SQLHANDLE freed = test.freed_type == SQL_HANDLE_STMT  ? handles.statement
                                : test.freed_type == SQL_HANDLE_DBC ? handles.connection
                                                                    : handles.environment;
        const auto free_it = [&] {
            return test.disconnect ? SQLDisconnect(freed) : SQLFreeHandle(test.freed_type, freed);
        };
        SQLHANDLE held = SQL_NULL_HANDLE;
        std::unique_ptr<CallHeldInside> call;
        constexpr CallHeldInside::Outcome kTimesOut = CallHeldInside::kTimesOut;
        switch (test.held) {
            case Held::kStatement:
                held = handles.statement;
                call = std::make_unique<CallHeldInside>(std::type_identity<Statement>{}, held, kTimesOut);
                break;
            case Held::kRowDescriptor:
                held = RowDescriptorOf(handles.statement);
                call = std::make_unique<CallHeldInside>(std::type_identity<Descriptor>{}, held, kTimesOut);
                break;
            case Held::kExplicitDescriptor:
                held = explicit_descriptor;
                call = std::make_unique<CallHeldInside>(std::type_identity<Descriptor>{}, held, kTimesOut);
                break;
            case Held::kConnection:
                held = handles.connection;
                call = std::make_unique<CallHeldInside>(std::type_identity<Connection>{}, held, kTimesOut);
                break;
            case Held::kEnvironment:
                held = handles.environment;
                call = std::make_unique<CallHeldInside>(std::type_identity<Environment>{}, held, kTimesOut);
                break;
        }

        ASSERT_EQ(SQL_ERROR, free_it());
        const auto read_refusal = [&] {
            const auto records = ReadDiagnostics(test.freed_type, freed);
            ASSERT_EQ(1u, records.size());
            EXPECT_EQ("HY010", records[0].sql_state);
            SQLINTEGER count = 0;
            SQLSMALLINT header_code = 0;
            EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(test.freed_type, freed, 0, SQL_DIAG_NUMBER, &count, 0, nullptr));
            EXPECT_EQ(SQL_SUCCESS,
                      SQLGetDiagField(test.freed_type, freed, 0, SQL_DIAG_RETURNCODE, &header_code, 0, nullptr));
            EXPECT_EQ(1, count);
            EXPECT_EQ(SQL_ERROR, header_code);
        };
        read_refusal();
        EXPECT_EQ(SQL_ERROR, call->Release());
        EXPECT_EQ(std::vector<std::string>{"HYT00"}, call->OwnStates()) << "the held call reports itself alone";
        // The call's own records stand on the handle; the free is still this thread's last call on it.
        read_refusal();
        const auto connected = [&] { return (*Driver::Instance().GetConnection(handles.connection))->IsConnected(); };
        if (test.disconnect) {
            EXPECT_TRUE(connected()) << "the refused disconnect left the connection as it was";
        }

        ASSERT_EQ(SQL_SUCCESS, free_it());
        const auto any = [](OdbcHandle&) -> SQLRETURN { return SQL_SUCCESS; };
        const SQLSMALLINT held_type = test.held == Held::kStatement     ? SQL_HANDLE_STMT
                                      : test.held == Held::kConnection  ? SQL_HANDLE_DBC
                                      : test.held == Held::kEnvironment ? SQL_HANDLE_ENV
                                                                        : SQL_HANDLE_DESC;
        if (test.disconnect && test.held == Held::kConnection) {
            // A disconnect keeps the connection handle itself.
            EXPECT_FALSE(connected());
        } else {
            EXPECT_EQ(SQL_INVALID_HANDLE, Driver::call(held_type, held, any, true));
        }
        if (test.freed_type == SQL_HANDLE_DBC && !test.disconnect) handles.connection = SQL_NULL_HANDLE;
        if (test.freed_type == SQL_HANDLE_ENV) handles.environment = SQL_NULL_HANDLE;
    }
}

// Whether the thread sleeps in the kernel: a thread that runs no loop of its own does only where its call waits.
bool ThreadSleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t after_name = text.rfind(')');
    return after_name != std::string::npos && text.compare(after_name, 3, ") S") == 0;
}

// A call on another thread that uses an explicit descriptor, held inside the driver until Release.
class DescriptorUseHeld {
public:
    enum class Use { kRowDescriptorOfAStatementCall, kParameterDescriptorOfAStatementCall, kCopySource, kInstalled };

    DescriptorUseHeld(Use use, const OdbcHandles& handles, SQLHDESC descriptor) {
        switch (use) {
            case Use::kRowDescriptorOfAStatementCall:
            case Use::kParameterDescriptorOfAStatementCall: {
                const SQLINTEGER role =
                    use == Use::kRowDescriptorOfAStatementCall ? SQL_ATTR_APP_ROW_DESC : SQL_ATTR_APP_PARAM_DESC;
                EXPECT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, role, descriptor, 0));
                statement_call_ = std::make_unique<CallHeldInside>(std::type_identity<Statement>{}, handles.statement);
                break;
            }
            case Use::kCopySource: {
                // The copy waits in its source's description, as a copy from a statement's row descriptor waits
                // for the statement to describe its result.
                (*Driver::Instance().GetDescriptor(descriptor))->SetPopulateCallback([this] {
                    entered_.count_down();
                    release_.wait();
                });
                SQLHDESC target = SQL_NULL_HANDLE;
                EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_APP_ROW_DESC, &target, 0, nullptr));
                thread_ = std::thread([this, descriptor, target] { result_ = SQLCopyDesc(descriptor, target); });
                entered_.wait();
                break;
            }
            case Use::kInstalled: {
                // The install waits for the statement's lock, which a running operation holds.
                statement_lock_ = &(*Driver::Instance().GetStatement(handles.statement))->GetLock();
                statement_lock_->lock();
                std::atomic<pid_t> installer{0};
                thread_ = std::thread([this, &installer, statement = handles.statement, descriptor] {
                    installer = static_cast<pid_t>(syscall(SYS_gettid));
                    result_ = SQLSetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, descriptor, 0);
                });
                while (installer == 0 || !ThreadSleeps(installer))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                break;
            }
        }
    }
    ~DescriptorUseHeld() { Release(); }
    DescriptorUseHeld(const DescriptorUseHeld&) = delete;
    DescriptorUseHeld& operator=(const DescriptorUseHeld&) = delete;

    // The call's own answer, once it has returned.
    SQLRETURN Release() {
        if (statement_call_) {
            result_ = statement_call_->Release();
            statement_call_.reset();
        } else if (thread_.joinable()) {
            release_.count_down();
            if (statement_lock_ != nullptr) statement_lock_->unlock();
            thread_.join();
        }
        return result_;
    }

private:
    std::unique_ptr<CallHeldInside> statement_call_;
    Statement::StatementMutex* statement_lock_ = nullptr;
    std::latch entered_{1};
    std::latch release_{1};
    SQLRETURN result_ = SQL_ERROR;
    std::thread thread_;
};

// A free of an explicit descriptor that meets a call using it (a call on a statement it serves as row or
// parameter descriptor, a copy from it, an install of it) refuses with HY010 and frees nothing; once the call
// has returned, the free goes through, the descriptor is unknown and the statement has its own again.
TEST(DriverRelease, AnExplicitDescriptorFreedUnderACallThatUsesItRefusesUntilTheCallReturns) {
    using Use = DescriptorUseHeld::Use;
    const std::vector<std::pair<const char*, Use>> cases = {
        {"a call on a statement it is the row descriptor of", Use::kRowDescriptorOfAStatementCall},
        {"a call on a statement it is the parameter descriptor of", Use::kParameterDescriptorOfAStatementCall},
        {"SQLCopyDesc from it", Use::kCopySource},
        {"SQLSetStmtAttr that installs it", Use::kInstalled},
    };
    for (const auto& [name, use] : cases) {
        SCOPED_TRACE(name);
        OdbcHandles handles;
        SQLHDESC descriptor = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, handles.connection, &descriptor));
        DescriptorUseHeld held(use, handles, descriptor);

        // Every case runs to its end whatever fails: a free that went through shows as a fault of the call.
        EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_DESC, descriptor));
        const auto records = ReadDiagnostics(SQL_HANDLE_DESC, descriptor);
        EXPECT_EQ(1u, records.size());
        if (!records.empty()) {
            EXPECT_EQ("HY010", records[0].sql_state);
        }
        EXPECT_EQ(SQL_SUCCESS, held.Release()) << "the held call returns whole";

        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DESC, descriptor));
        const auto any = [](OdbcHandle&) -> SQLRETURN { return SQL_SUCCESS; };
        EXPECT_EQ(SQL_INVALID_HANDLE, Driver::call(SQL_HANDLE_DESC, descriptor, any, true));
        for (const SQLINTEGER role : {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC}) {
            SQLHDESC in_force = SQL_NULL_HANDLE;
            ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, role, &in_force, 0, nullptr));
            EXPECT_NE(descriptor, in_force) << "the statement's own descriptor is in force again";
        }
    }
}

TEST(DriverRegistry, DeallocatingAnUnknownEnvironmentOnlyLogs) {
    CapturedLog log(Logger::DEBUG);
    int not_a_handle = 0;
    Driver::Instance().deallocateEnvironment(&not_a_handle);
    Driver::Instance().deallocateEnvironment(&not_a_handle);
    EXPECT_EQ(2, log.CountLines("Environment deallocation completed for handle:"));
}

TEST(DriverRegistry, ConcurrentAllocationsGetDistinctLiveHandles) {
    constexpr int kThreads = 8;
    std::vector<SQLHENV> environments(kThreads, SQL_NULL_HANDLE);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&environments, i] { SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environments[i]); });
    }
    for (auto& thread : threads) thread.join();
    for (SQLHENV environment : environments) {
        ASSERT_TRUE(Driver::Instance().GetEnvironment(environment).has_value());
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }
}

TEST(DriverCall, InvalidAndMismatchedHandlesRunNothingAndPostNothing) {
    OdbcHandles handles;
    CapturedLog log(Logger::ERROR);
    bool ran = false;
    const auto on_statement = [&](Statement&) -> SQLRETURN {
        ran = true;
        return SQL_SUCCESS;
    };
    int unregistered = 0;
    EXPECT_EQ(SQL_INVALID_HANDLE, Driver::call(handles.connection, on_statement, true));
    EXPECT_EQ(SQL_INVALID_HANDLE, Driver::call(nullptr, on_statement, true));
    EXPECT_EQ(SQL_INVALID_HANDLE, Driver::call(&unregistered, on_statement, true));
    EXPECT_FALSE(ran);
    EXPECT_EQ(3, log.CountLines("Driver::call: Handle type does not match."));
}

TEST(DriverCall, ExceptionsBecomeRecordsOnlyWithPostDiag) {
    OdbcHandles handles;
    struct Case {
        std::function<SQLRETURN(Statement&)> operation;
        SQLRETURN expected_result;
        std::string expected_state;
        std::string expected_message;
    };
    const std::vector<Case> cases = {
        {[](Statement&) -> SQLRETURN { throw SqlException("Invalid cursor state", "24000", SQL_ERROR); }, SQL_ERROR,
         "24000", "Invalid cursor state"},
        {[](Statement&) -> SQLRETURN {
             throw SqlException("String data, right-truncated", "01004", SQL_SUCCESS_WITH_INFO);
         },
         SQL_SUCCESS_WITH_INFO, "01004", "String data, right-truncated"},
        {[](Statement&) -> SQLRETURN { throw std::out_of_range("stol argument out of range"); }, SQL_ERROR, "HY000",
         "stol argument out of range"},
        {[](Statement&) -> SQLRETURN { throw 42; }, SQL_ERROR, "HY000", "Unknown exception is thrown."},
    };
    for (const Case& test : cases) {
        const auto operation = [&](Statement& statement) { return test.operation(statement); };
        EXPECT_EQ(test.expected_result, Driver::call(handles.statement, operation, true));
        const auto records = ReadDiagnostics(SQL_HANDLE_STMT, handles.statement);
        ASSERT_EQ(1u, records.size()) << test.expected_message;
        EXPECT_EQ(test.expected_state, records[0].sql_state);
        EXPECT_EQ(test.expected_message, records[0].message);
        SQLSMALLINT header_code = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 0, SQL_DIAG_RETURNCODE, &header_code, 0, nullptr);
        EXPECT_EQ(test.expected_result, header_code);

        // Without post_diag the same failure is returned but leaves the records of the last call alone.
        EXPECT_EQ(test.expected_result, Driver::call(handles.statement, operation, false));
        EXPECT_EQ(1u, ReadDiagnostics(SQL_HANDLE_STMT, handles.statement).size());
    }
    // A successful call clears what the last one left.
    EXPECT_EQ(SQL_SUCCESS, Driver::call(
                               handles.statement, [](Statement&) -> SQLRETURN { return SQL_SUCCESS; }, true));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_STMT, handles.statement).empty());
}

TEST(DriverCall, ByTypeRefusesUnknownTypesAndClassesTheClosureDoesNotTake) {
    OdbcHandles handles;
    CapturedLog log(Logger::ERROR);
    const auto any = [](OdbcHandle&) -> SQLRETURN { return SQL_SUCCESS; };
    EXPECT_EQ(SQL_INVALID_HANDLE, Driver::call(SQLSMALLINT{5}, handles.statement, any, false));
    EXPECT_EQ(1, log.CountLines("Unknown handle type."));
    EXPECT_EQ(1, log.CountLines("Handle type does not match."));
    EXPECT_EQ(SQL_SUCCESS, Driver::call(SQLSMALLINT{SQL_HANDLE_STMT}, handles.statement, any, false));
    EXPECT_EQ(SQL_INVALID_HANDLE, Driver::call(SQLSMALLINT{SQL_HANDLE_DBC}, handles.statement, any, false));

    const auto connection_only = [](Connection&) -> SQLRETURN { return SQL_SUCCESS; };
    EXPECT_EQ(SQL_ERROR, Driver::call(SQLSMALLINT{SQL_HANDLE_STMT}, handles.statement, connection_only, false));
    EXPECT_EQ(1, log.CountLines("Driver::invoke: handle:"));
}

TEST(DriverCall, HandlelessFormTurnsExceptionsIntoErrors) {
    CapturedLog log(Logger::ERROR);
    EXPECT_EQ(SQL_SUCCESS, Driver::call([]() -> SQLRETURN { return SQL_SUCCESS; }));
    EXPECT_EQ(SQL_ERROR, Driver::call([]() -> SQLRETURN { throw std::runtime_error("no memory"); }));
    EXPECT_EQ(SQL_ERROR, Driver::call([]() -> SQLRETURN { throw 1; }));
    EXPECT_EQ(1, log.CountLines("Driver::call: Exception:  no memory"));
    EXPECT_EQ(1, log.CountLines("Driver::call: Unknown exception."));
}

}  // namespace
