/*
 * Creates and frees the four kinds of ODBC handle, and carries out cursor closing, cancelling and
 * transaction ends on them. Allocation and release switch on the handle type to choose the class,
 * then run through Driver::call or Driver::release, which resolve the raw handle. New objects are
 * made by their parent: the driver makes environments, an environment makes connections, and a
 * connection makes statements and descriptors. Logging here uses LOG_NOTHROW, so a failing logger
 * does not change a result.
 */
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/odbc_api.h"

namespace {

// The new handle's value goes to the application only once the operation succeeded; a failure leaves
// SQL_NULL_HANDLE there.
SQLRETURN ReportAllocation(SQLRETURN result, SQLHANDLE* output_handle, const char* failure_function,
                           const char* failure_text, const char* success_text) {
    // Results other than SQL_ERROR and SQL_SUCCESS, such as SQL_INVALID_HANDLE, pass through
    // unlogged and leave *output_handle as it was.
    if (result == SQL_ERROR) {
        LOG_NOTHROW(Logger::ERROR, failure_function, failure_text);
        *output_handle = SQL_NULL_HANDLE;
    } else if (result == SQL_SUCCESS) {
        LOG_NOTHROW(Logger::INFO, "lumara::odbc_api::DriverAllocHandle", success_text);
    }
    return result;
}

// The template argument must match the handle type the application named, since it tells
// Driver::release which class to expect. The log line uses only fixed text, because the object
// must not be touched once it has been released.
template <typename Handle>
SQLRETURN DriverFreeHandles(SQLHANDLE handle, const char* success_text) {
    const SQLRETURN result = Driver::release<Handle>(handle);
    if (result == SQL_SUCCESS) LOG_NOTHROW(Logger::INFO, "lumara::odbc_api::DriverFreeHandles", success_text);
    return result;
}

}  // namespace

namespace lumara::odbc_api {

SQLRETURN DriverAllocHandle(SQLSMALLINT handle_type, SQLHANDLE input_handle, SQLHANDLE* output_handle) {
    Logger& logger = Logger::Instance();
    if (logger.IsEnabled()) {
        LOG_NOTHROW(Logger::TRACE, "DriverAllocHandle", "handle_type:", handle_type, "input_handle:", input_handle);
    }
    // Checked before the switch because both the lambdas and ReportAllocation write through this
    // pointer without testing it.
    if (output_handle == nullptr) {
        LOG_NOTHROW(Logger::ERROR, "lumara::odbc_api::DriverAllocHandle", "Invalid use of null pointer.");
        return SQL_ERROR;
    }
    switch (handle_type) {
        case SQL_HANDLE_ENV: {
            // An environment has no parent, so input_handle is ignored and the form of
            // Driver::call without a handle is used.
            const SQLRETURN result = Driver::call([&]() -> SQLRETURN {
                LOG_NOTHROW(Logger::TRACE, "operator ()");
                *output_handle = Driver::Instance().allocateEnvironment()->GetHandle();
                return SQL_SUCCESS;
            });
            // DriverAllocEnv and the similar names in the other cases are only labels for the log;
            // the allocation itself is done in this switch.
            return ReportAllocation(result, output_handle, "lumara::odbc_api::DriverAllocEnv",
                                    "Failed to allocate environment.", "Environment handle allocated successfully");
        }
        case SQL_HANDLE_DBC: {
            // input_handle must name an environment here. The output is assigned only after
            // allocateConnection() has returned, so an exception from it leaves the application's
            // variable untouched until ReportAllocation handles the result.
            const SQLRETURN result = Driver::call(
                input_handle,
                [&](Environment& environment) -> SQLRETURN {
                    LOG_NOTHROW(Logger::TRACE, "operator ()", "Environment handle:", environment.GetHandle());
                    *output_handle = environment.allocateConnection()->GetHandle();
                    return SQL_SUCCESS;
                },
                true);
            return ReportAllocation(result, output_handle, "lumara::odbc_api::DriverAllocCon",
                                    "Failed to allocate connection.", "Connection handle allocated successfully");
        }
        case SQL_HANDLE_STMT: {
            // Statements hang off a connection, so input_handle has to be a connection handle
            // here, not an environment.
            const SQLRETURN result = Driver::call(
                input_handle,
                [&](Connection& connection) -> SQLRETURN {
                    LOG_NOTHROW(Logger::TRACE, "operator ()", "Connection handle:", connection.GetHandle());
                    *output_handle = connection.allocateStatement()->GetHandle();
                    return SQL_SUCCESS;
                },
                true);
            return ReportAllocation(result, output_handle, "lumara::odbc_api::DriverAllocStmt",
                                    "Failed to allocate statement.", "Statement handle allocated successfully");
        }
        case SQL_HANDLE_DESC: {
            // This creates a descriptor on the connection itself; no statement is involved.
            const SQLRETURN result = Driver::call(
                input_handle,
                [&](Connection& connection) -> SQLRETURN {
                    LOG_NOTHROW(Logger::TRACE, "operator ()", "Connection handle:", connection.GetHandle());
                    *output_handle = connection.allocateDescriptor()->GetHandle();
                    return SQL_SUCCESS;
                },
                true);
            return ReportAllocation(result, output_handle, "lumara::odbc_api::DriverAllocDesc",
                                    "Failed to allocate descriptor.", "Descriptor handle allocated successfully");
        }
        default:
            LOG_NOTHROW(Logger::ERROR, "lumara::odbc_api::DriverAllocHandle",
                        "Invalid attribute/option identifier:", handle_type);
            return SQL_ERROR;
    }
}

// The caller's handle_type decides which class is released. A null handle and an unknown type are
// both refused with SQL_ERROR before Driver::release is reached.
SQLRETURN DriverFreeHandle(SQLSMALLINT handle_type, SQLHANDLE handle) {
    if (Logger::Instance().IsEnabled()) {
        LOG_NOTHROW(Logger::TRACE, "DriverFreeHandle", "handle_type:", handle_type, "input_handle:", handle);
    }
    if (handle == nullptr) {
        LOG_NOTHROW(Logger::ERROR, "lumara::odbc_api::DriverFreeHandle", "Invalid use of null pointer.");
        return SQL_ERROR;
    }
    switch (handle_type) {
        case SQL_HANDLE_ENV:
            return DriverFreeHandles<Environment>(handle, "Environment handle deallocated successfully");
        case SQL_HANDLE_DBC: return DriverFreeHandles<Connection>(handle, "Connection handle deallocated successfully");
        case SQL_HANDLE_STMT: return DriverFreeHandles<Statement>(handle, "Statement handle deallocated successfully");
        case SQL_HANDLE_DESC:
            return DriverFreeHandles<Descriptor>(handle, "Descriptor handle deallocated successfully");
        default:
            LOG_NOTHROW(Logger::ERROR, "lumara::odbc_api::DriverFreeHandle",
                        "Invalid attribute/option identifier:", handle_type);
            return SQL_ERROR;
    }
}

SQLRETURN DriverCloseCursor(SQLHSTMT statement) {
    if (statement == nullptr) {
        LOG_NOTHROW(Logger::ERROR, "lumara::odbc_api::DriverCloseCursor", "Invalid use of null pointer.");
        return SQL_ERROR;
    }
    return Driver::call(
        statement,
        [](Statement& object) -> SQLRETURN {
            // Drops only the fetching state; the statement stays allocated and its handle remains
            // valid. Whether a cursor is open is not asked here, so a statement without one takes
            // the same path.
            object.ResetFetcher();
            return SQL_SUCCESS;
        },
        true);
}

SQLRETURN DriverCancelHandle(SQLSMALLINT handle_type, SQLHANDLE handle) {
    switch (handle_type) {
        case SQL_HANDLE_STMT:
            // The result of CancelProcessing() is passed on as it is, unlike the connection case
            // below, which has a fixed answer.
            return Driver::call(
                handle, [](Statement& statement) { return statement.CancelProcessing(); }, false);
        case SQL_HANDLE_DBC:
            // Nothing is cancelled on a connection. The call still goes through Driver::call so
            // that the handle is resolved before success is reported.
            return Driver::call(
                handle, [](Connection&) -> SQLRETURN { return SQL_SUCCESS; }, true);
        default:
            LOG_NOTHROW(Logger::ERROR, "lumara::odbc_api::DriverCancelHandle", "Invalid handle type:", handle_type);
            return SQL_ERROR;
    }
}

// Every statement commits as it runs and auto-commit cannot be switched off, so no transaction is ever open:
// a commit or a rollback has nothing to do and succeeds, as ODBC has it for auto-commit mode. Bindings roll
// back before they disconnect; a refusal there fails their close and leaves the connection open for good.
SQLRETURN DriverEndTran(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion_type) {
    // Only environments and connections can end a transaction, so a statement or descriptor type
    // is turned away before any lookup of the handle.
    if (handle_type != SQL_HANDLE_ENV && handle_type != SQL_HANDLE_DBC) return SQL_INVALID_HANDLE;
    // The handle type is known only at run time, so this form of Driver::call takes it as an
    // argument. The lambda is generic because it must accept either an Environment or a
    // Connection; it uses neither.
    return Driver::call(
        handle_type, handle,
        [completion_type](auto&) -> SQLRETURN {
            // The check sits inside the lambda, so it runs only once the handle has been resolved:
            // a bad handle is reported ahead of a bad completion type. Even with no work to do, a
            // value other than SQL_COMMIT or SQL_ROLLBACK raises HY012.
            if (completion_type != SQL_COMMIT && completion_type != SQL_ROLLBACK)
                ThrowSqlException("Invalid transaction operation code", "HY012");
            return SQL_SUCCESS;
        },
        true);
}

}  // namespace lumara::odbc_api
