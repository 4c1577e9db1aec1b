#pragma once

// The dispatch templates of Driver: the one road from an API function to a handle, and the one place where
// exceptions become return codes and diagnostic records. Included by the API layer only.

#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_api/driver.h"
#include "src/lib/odbc_api/refused_free.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/environment.h"
#include "src/lib/odbc_handles/statement.h"

#include <sqlext.h>

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lumara::driver_dispatch {

// The handle class a typed closure takes: the class of its one reference parameter.
template <typename Signature>
struct ClosureHandleOf;
template <typename Closure, typename Result, typename Handle>
struct ClosureHandleOf<Result (Closure::*)(Handle&) const> {
    using type = Handle;
};
template <typename Closure, typename Result, typename Handle>
struct ClosureHandleOf<Result (Closure::*)(Handle&)> {
    using type = Handle;
};
template <typename Closure>
using ClosureHandle = typename ClosureHandleOf<decltype(&std::decay_t<Closure>::operator())>::type;

// Posting a record may itself fail (memory); the dispatch must still return, so that failure ends here.
inline void PostNoThrow(DiagnosticManager& diagnostics, const char* sql_state, const char* message,
                        SQLINTEGER native_error, SQLRETURN return_code) noexcept {
    try {
        diagnostics.AddRecord(sql_state, message, native_error);
    } catch (...) {
        Logger::ReportLoggerFailure("diagnostic record could not be stored");
    }
    diagnostics.SetReturnCode(return_code);
}

// The SQLSTATE of a link to the service that broke.
inline constexpr std::string_view kLinkLost = "08S01";

// A failure that lost the link marks the connection the handle belongs to as dead (SQL_ATTR_CONNECTION_DEAD):
// the state is read from the records the call left, since a fetch posts its cells' records itself.
template <typename Handle>
void NoteLinkLostIfRecorded(Handle& handle, const DiagnosticManager& diagnostics) noexcept {
    Connection* connection = nullptr;
    if constexpr (std::is_same_v<Handle, Connection>) {
        connection = &handle;
    } else if constexpr (std::is_same_v<Handle, Statement>) {
        connection = &handle.GetConnection();
    } else {
        return;
    }
    try {
        const std::size_t count = diagnostics.RecordCount();
        for (std::size_t index = 0; index < count; ++index) {
            if (diagnostics.GetRecord(static_cast<SQLSMALLINT>(index)).sql_state == kLinkLost) {
                connection->NoteLinkLost();
                return;
            }
        }
    } catch (...) {
        // Another thread cleared the records meanwhile: that call reports its own state.
    }
}

// Closes the gate of the handle a free or a disconnect is admitted on, so that no other call is inside it
// while it takes down what the handle holds. False, with nothing written to the handle, while another thread's
// call is inside it: that call's records are its own, and the refusal is this thread's alone (refused_free.h).
inline bool CloseCalledHandleOrRefuse(ClosingHandles& closing, const OdbcHandle& handle,
                                      const char* function) noexcept {
    if (closing.CloseCalledHandle(handle)) return true;
    LOG_NOTHROW(Logger::ERROR, function, ClosingHandles::kRefusalText);
    RememberRefusedFree(handle);
    return false;
}

inline void LogHandleMismatch() noexcept {
    LOG_NOTHROW(Logger::ERROR, "Driver::call", "Handle type does not match.");
}

// The return code of the exception being handled, posted on the handle with `post_diag`. Called only from a
// handler.
template <typename Handle>
SQLRETURN AnswerFailure(Handle& handle, DiagnosticManager& diagnostics, bool post_diag) noexcept {
    try {
        throw;
    } catch (const SqlException& error) {
        const SQLRETURN result = error.GetReturnCode();
        const int32_t level = (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) ? Logger::WARN : Logger::ERROR;
        LOG_NOTHROW(level, "Driver::InvokeNoThrow", "Exception: ", error.what());
        if (post_diag) {
            PostNoThrow(diagnostics, error.GetSqlState().c_str(), error.what(), error.GetNativeError(), result);
            if (result == SQL_ERROR) NoteLinkLostIfRecorded(handle, diagnostics);
        }
        return result;
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, "Driver::InvokeNoThrow", "Exception: ", error.what());
        if (post_diag) PostNoThrow(diagnostics, "HY000", error.what(), 0, SQL_ERROR);
        return SQL_ERROR;
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, "Driver::InvokeNoThrow", "Unknown exception.");
        if (post_diag) PostNoThrow(diagnostics, "HY000", "Unknown exception is thrown.", 0, SQL_ERROR);
        return SQL_ERROR;
    }
}

// Admits a call on the handle of the given kind; empty for a value that names none.
template <typename Handle>
HandleCall<Handle> AdmitNoThrow(SQLHANDLE handle) noexcept {
    try {
        return HandleRegistry::Instance().Admit<Handle>(handle);
    } catch (...) {
        // A registry lock that cannot be taken is as good as an unknown handle.
        return {};
    }
}

// Runs `run` on the handle of the given kind, admitted until `run` has returned: the return code and the records
// are written before a free can take the handle. SQL_INVALID_HANDLE for a value that names none.
template <typename Handle, typename Run>
SQLRETURN RunAdmitted(SQLHANDLE handle, Run&& run) noexcept {
    const HandleCall<Handle> admitted = AdmitNoThrow<Handle>(handle);
    if (!admitted) {
        LogHandleMismatch();
        return SQL_INVALID_HANDLE;
    }
    return run(*admitted);
}

}  // namespace lumara::driver_dispatch

template <typename Operation, typename Handle>
SQLRETURN Driver::InvokeNoThrow(Operation& operation, Handle& handle, bool post_diag) noexcept {
    DiagnosticManager& diagnostics = handle;
    if (post_diag) {
        diagnostics.Clear();
        lumara::driver_dispatch::ForgetRefusedFree(handle);
    }
    try {
        const SQLRETURN result = operation(handle);
        if (post_diag) diagnostics.SetReturnCode(result);
        if (result == SQL_ERROR) lumara::driver_dispatch::NoteLinkLostIfRecorded(handle, diagnostics);
        return result;
    } catch (...) {
        return lumara::driver_dispatch::AnswerFailure(handle, diagnostics, post_diag);
    }
}

template <typename Operation>
SQLRETURN Driver::call(SQLHANDLE handle, Operation&& operation, bool post_diag) noexcept {
    using Handle = std::remove_cv_t<lumara::driver_dispatch::ClosureHandle<Operation>>;
    // The first exported call makes the driver (and loads the log settings) before it logs anything.
    static_cast<void>(Instance());
    return lumara::driver_dispatch::RunAdmitted<Handle>(
        handle, [&](Handle& object) noexcept { return InvokeNoThrow(operation, object, post_diag); });
}

template <typename Operation, typename Handle>
SQLRETURN Driver::invoke(Operation& operation, Handle& handle, bool post_diag) noexcept {
    if constexpr (std::is_invocable_v<Operation&, Handle&>) {
        return InvokeNoThrow(operation, handle, post_diag);
    } else {
        LOG_NOTHROW(Logger::ERROR, "Driver::invoke", "handle:", handle.GetHandle(), "post_diag:", post_diag);
        return SQL_ERROR;
    }
}

template <typename Operation>
SQLRETURN Driver::call(SQLSMALLINT handle_type, SQLHANDLE handle, Operation&& operation, bool post_diag) noexcept {
    static_cast<void>(Instance());
    const auto dispatch = [&]<typename Handle>(std::type_identity<Handle>) noexcept -> SQLRETURN {
        return lumara::driver_dispatch::RunAdmitted<Handle>(
            handle, [&](Handle& object) noexcept { return invoke(operation, object, post_diag); });
    };
    switch (handle_type) {
        case SQL_HANDLE_ENV: return dispatch(std::type_identity<Environment>{});
        case SQL_HANDLE_DBC: return dispatch(std::type_identity<Connection>{});
        case SQL_HANDLE_STMT: return dispatch(std::type_identity<Statement>{});
        case SQL_HANDLE_DESC: return dispatch(std::type_identity<Descriptor>{});
        default:
            LOG_NOTHROW(Logger::ERROR, "Driver::call", "Unknown handle type.");
            lumara::driver_dispatch::LogHandleMismatch();
            return SQL_INVALID_HANDLE;
    }
}

template <typename Handle>
SQLRETURN Driver::release(SQLHANDLE handle) noexcept {
    static_cast<void>(Instance());
    return lumara::driver_dispatch::RunAdmitted<Handle>(handle, [](Handle& object) noexcept -> SQLRETURN {
        ClosingHandles closing;
        if (!lumara::driver_dispatch::CloseCalledHandleOrRefuse(closing, object, "Driver::release")) {
            return SQL_ERROR;
        }
        // From here no other call is inside the handle until the gate reopens, after the answer is written.
        DiagnosticManager& diagnostics = object;
        diagnostics.Clear();
        lumara::driver_dispatch::ForgetRefusedFree(object);
        try {
            object.DeallocateSelf();
            closing.Keep();
            // The handle is gone: nothing is written to it.
            return SQL_SUCCESS;
        } catch (...) {
            // Nothing was freed: the refusal goes to the handle.
            return lumara::driver_dispatch::AnswerFailure(object, diagnostics, true);
        }
    });
}

template <typename Operation>
SQLRETURN Driver::callAlone(SQLHANDLE handle, Operation&& operation) noexcept {
    using Handle = std::remove_cv_t<lumara::driver_dispatch::ClosureHandle<Operation>>;
    static_cast<void>(Instance());
    return lumara::driver_dispatch::RunAdmitted<Handle>(handle, [&](Handle& object) noexcept -> SQLRETURN {
        ClosingHandles closing;
        if (!lumara::driver_dispatch::CloseCalledHandleOrRefuse(closing, object, "Driver::callAlone")) {
            return SQL_ERROR;
        }
        // Calls that arrive meanwhile wait at the gate, which reopens once the answer is written.
        return InvokeNoThrow(operation, object, true);
    });
}

template <typename Operation>
SQLRETURN Driver::call(Operation&& operation) noexcept {
    Instance();
    try {
        return operation();
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, "Driver::call", "Exception: ", error.what());
        return SQL_ERROR;
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, "Driver::call", "Unknown exception.");
        return SQL_ERROR;
    }
}
