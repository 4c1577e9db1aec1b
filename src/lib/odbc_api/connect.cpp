#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/handle_connect_return_code.h"
#include "src/lib/odbc_api/odbc_api.h"
#include "src/lib/odbc_handles/connect_request.h"

#include <algorithm>

namespace {

// A negative length other than SQL_NTS is a caller's mistake; read as empty text it would surface later as
// a missing setting that the caller did give.
void RefuseNegativeLength(SQLSMALLINT length) {
    if (length < 0 && length != SQL_NTS) ThrowSqlException("Invalid string or buffer length", "HY090");
}

// Connection-string and sign-in texts end at their first zero character, as the driver manager and every
// application that reads them as C strings see them. A zero within an explicit length is the terminator
// counted in (zeros alone may follow it); anything after it would be read by the driver alone, unseen by
// the caller: `Catalog=\0;SessionToken=x` would send a token the text does not show.
template <typename Char>
SQLSMALLINT LengthToTerminator(const Char* text, SQLSMALLINT length) {
    if (text == nullptr || length <= 0) return length;
    const Char* const end = text + length;
    const Char* const zero = std::find(text, end, Char{0});
    if (std::any_of(zero, end, [](Char c) { return c != Char{0}; })) {
        ThrowSqlException("Invalid string or buffer length", "HY090");
    }
    return static_cast<SQLSMALLINT>(zero - text);
}

std::string ToUtf8(const SQLCHAR* text, SQLSMALLINT length, std::string_view /*subject*/) {
    return SqlCharToString(text, LengthToTerminator(text, length));
}
std::string ToUtf8(const char16_t* text, SQLSMALLINT length, std::string_view subject) {
    return SqlWcharToString(text, LengthToTerminator(text, length), subject);
}

// A braced connection-string value with every "}" doubled, so that the parser reads it back unchanged
// whatever it holds.
void AppendBraced(std::string& connection_string, const char* key, const std::string& value) {
    connection_string += key;
    connection_string += "={";
    for (const char c : value) {
        connection_string += c;
        if (c == '}') connection_string += '}';
    }
    connection_string += "};";
}

bool Succeeded(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

template <typename Char>
SQLRETURN Connect(SQLHDBC handle, const Char* server_name, SQLSMALLINT server_name_length, const Char* user_name,
                  SQLSMALLINT user_name_length, const Char* authentication, SQLSMALLINT authentication_length) {
    if (Logger::Instance().IsEnabled()) {
        LOG_NOTHROW(Logger::TRACE, "DriverConnect", "handle:", handle);
    }
    return Driver::call(
        handle,
        [&](Connection& connection) -> SQLRETURN {
            for (const SQLSMALLINT length : {server_name_length, user_name_length, authentication_length}) {
                RefuseNegativeLength(length);
            }
            const std::string dsn = ToUtf8(server_name, server_name_length, "The data source name");
            std::string user = ToUtf8(user_name, user_name_length, "The user name");
            std::string password = ToUtf8(authentication, authentication_length, "The authentication text");
            const WipedAtExit<std::string> wiped_user(user);
            const WipedAtExit<std::string> wiped_password(password);
            ConnectRequest request;
            request.kind = ConnectRequest::kConnect;
            // Room for the three pairs braced, every '}' doubled, taken at once: a text that grew would leave
            // its shorter copies, the password in them, in the blocks it gave back.
            request.connection_string.reserve(2 * (dsn.size() + user.size() + password.size()) + 24);
            AppendBraced(request.connection_string, "DSN", dsn);
            if (user_name != nullptr) AppendBraced(request.connection_string, "UID", user);
            if (authentication != nullptr) AppendBraced(request.connection_string, "PWD", password);
            LOG_INFO("operator ()", "Attempting connection to DSN:", dsn);
            const SQLRETURN result = connection.EstablishConnection(request);
            if (Succeeded(result)) LOG_INFO("operator ()", "Connection established successfully to DSN:", dsn);
            return result;
        },
        true);
}

template <typename Char>
SQLRETURN DriverConnectWithString(SQLHDBC handle, ConnectRequest::Kind kind, SQLHWND window_handle,
                                  const Char* in_connection_string, SQLSMALLINT in_length, Char* out_connection_string,
                                  SQLSMALLINT buffer_length, SQLSMALLINT* out_length, SQLUSMALLINT driver_completion) {
    return Driver::call(
        handle,
        [&](Connection& connection) -> SQLRETURN {
            RefuseNegativeLength(in_length);
            ConnectRequest request;
            request.kind = kind;
            request.connection_string = ToUtf8(in_connection_string, in_length, "The connection string");
            request.driver_completion = driver_completion;
            request.window_handle = window_handle;
            const bool driver_connect = kind == ConnectRequest::kDriverConnect;
            // The connection string may hold a password: it is never written to the log.
            if (driver_connect) LOG_INFO("operator ()", "Attempting driver connection with connection string");
            const SQLRETURN result = connection.EstablishConnection(request);
            if (driver_connect && Succeeded(result))
                LOG_INFO("operator ()", "Driver connection established successfully");
            HandleConnectReturnCode(result, request, out_connection_string, buffer_length, out_length);
            return result;
        },
        true);
}

}  // namespace

namespace lumara::odbc_api {

SQLRETURN DriverConnect(SQLHDBC connection, const SQLCHAR* server_name, SQLSMALLINT server_name_length,
                        const SQLCHAR* user_name, SQLSMALLINT user_name_length, const SQLCHAR* authentication,
                        SQLSMALLINT authentication_length) {
    return Connect(connection, server_name, server_name_length, user_name, user_name_length, authentication,
                   authentication_length);
}

SQLRETURN DriverConnect(SQLHDBC connection, const char16_t* server_name, SQLSMALLINT server_name_length,
                        const char16_t* user_name, SQLSMALLINT user_name_length, const char16_t* authentication,
                        SQLSMALLINT authentication_length) {
    return Connect(connection, server_name, server_name_length, user_name, user_name_length, authentication,
                   authentication_length);
}

SQLRETURN DriverDriverConnect(SQLHDBC connection, SQLHWND window_handle, const SQLCHAR* in_connection_string,
                              SQLSMALLINT in_length, SQLCHAR* out_connection_string, SQLSMALLINT buffer_length,
                              SQLSMALLINT* out_length, SQLUSMALLINT driver_completion) {
    return DriverConnectWithString(connection, ConnectRequest::kDriverConnect, window_handle, in_connection_string,
                                   in_length, out_connection_string, buffer_length, out_length, driver_completion);
}

SQLRETURN DriverDriverConnect(SQLHDBC connection, SQLHWND window_handle, const char16_t* in_connection_string,
                              SQLSMALLINT in_length, char16_t* out_connection_string, SQLSMALLINT buffer_length,
                              SQLSMALLINT* out_length, SQLUSMALLINT driver_completion) {
    return DriverConnectWithString(connection, ConnectRequest::kDriverConnect, window_handle, in_connection_string,
                                   in_length, out_connection_string, buffer_length, out_length, driver_completion);
}

SQLRETURN DriverBrowseConnect(SQLHDBC connection, const SQLCHAR* in_connection_string, SQLSMALLINT in_length,
                              SQLCHAR* out_connection_string, SQLSMALLINT buffer_length, SQLSMALLINT* out_length) {
    return DriverConnectWithString(connection, ConnectRequest::kBrowseConnect, nullptr, in_connection_string, in_length,
                                   out_connection_string, buffer_length, out_length, SQL_DRIVER_NOPROMPT);
}

SQLRETURN DriverBrowseConnect(SQLHDBC connection, const char16_t* in_connection_string, SQLSMALLINT in_length,
                              char16_t* out_connection_string, SQLSMALLINT buffer_length, SQLSMALLINT* out_length) {
    return DriverConnectWithString(connection, ConnectRequest::kBrowseConnect, nullptr, in_connection_string, in_length,
                                   out_connection_string, buffer_length, out_length, SQL_DRIVER_NOPROMPT);
}

// A disconnect releases the clients and services a call on the connection itself may be using: it runs alone.
SQLRETURN DriverDisconnect(SQLHDBC connection) {
    return Driver::callAlone(connection, [](Connection& object) -> SQLRETURN {
        object.DeallocateResources();
        LOG_INFO("operator ()", "Driver Connection disconnected successfully");
        return SQL_SUCCESS;
    });
}

}  // namespace lumara::odbc_api
