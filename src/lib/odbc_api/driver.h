#pragma once

#include "src/lib/core/logger.h"
#include "src/lib/odbc_handles/handle_registry.h"

#include <sql.h>

#include <optional>

class Environment;
class Connection;
class Statement;
class Descriptor;

// The one process-wide object of the entry layer, created by the first exported call: it loads the
// driver-wide log settings into the process's log and dispatches API calls to the handles the registry
// holds. The log and the registry are objects of their own, in the layers below.
class Driver {
public:
    // Inline: every exported call asks for it.
    static Driver& Instance() noexcept {
        static Driver driver;
        return driver;
    }

    Logger& GetLogger() noexcept { return Logger::Instance(); }

    Environment* allocateEnvironment() { return HandleRegistry::Instance().allocateEnvironment(); }
    void deallocateEnvironment(SQLHANDLE handle) { HandleRegistry::Instance().deallocateEnvironment(handle); }

    std::optional<Environment*> GetEnvironment(SQLHANDLE handle) const {
        return HandleRegistry::Instance().GetEnvironment(handle);
    }
    std::optional<Connection*> GetConnection(SQLHANDLE handle) const {
        return HandleRegistry::Instance().GetConnection(handle);
    }
    std::optional<Statement*> GetStatement(SQLHANDLE handle) const {
        return HandleRegistry::Instance().GetStatement(handle);
    }
    std::optional<Descriptor*> GetDescriptor(SQLHANDLE handle) const {
        return HandleRegistry::Instance().GetDescriptor(handle);
    }

    // Dispatch of an API call to a handle; defined in driver_dispatch.h. None of them lets an exception out.
    //
    // Typed: the class the closure takes decides which kind the handle value must name.
    template <typename Operation>
    static SQLRETURN call(SQLHANDLE handle, Operation&& operation, bool post_diag) noexcept;
    // By the handle type the application passes (SQL_HANDLE_ENV .. SQL_HANDLE_DESC).
    template <typename Operation>
    static SQLRETURN call(SQLSMALLINT handle_type, SQLHANDLE handle, Operation&& operation, bool post_diag) noexcept;
    // Without a handle: only for allocating an environment, where no handle exists to hold a record.
    template <typename Operation>
    static SQLRETURN call(Operation&& operation) noexcept;
    // Typed, for a call that takes down what the handle holds (SQLDisconnect): no other call is inside the
    // handle while it runs. While another call is inside, it answers SQL_ERROR and writes nothing to the handle,
    // as a free does; the records of its own run are posted on the handle.
    template <typename Operation>
    static SQLRETURN callAlone(SQLHANDLE handle, Operation&& operation) noexcept;
    // SQLFreeHandle: closes the handle's call gate and deallocates the handle with what it takes along. While
    // another call is inside the handle the free answers SQL_ERROR and writes nothing to it (refused_free.h);
    // any other refusal is posted on the handle, which is kept.
    template <typename Handle>
    static SQLRETURN release(SQLHANDLE handle) noexcept;

    template <typename Operation, typename Handle>
    static SQLRETURN invoke(Operation& operation, Handle& handle, bool post_diag) noexcept;
    // Runs the operation on the handle and turns every exception into a return code and, with post_diag,
    // into a record on the handle.
    template <typename Operation, typename Handle>
    static SQLRETURN InvokeNoThrow(Operation& operation, Handle& handle, bool post_diag) noexcept;

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

private:
    Driver() noexcept;
    ~Driver() = default;
};
