#include "src/lib/win_config/test_connection.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/connection_string.h"
#include "src/lib/core/logger.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connect_request.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/environment.h"
#include "src/lib/odbc_handles/handle_registry.h"

#include <cstdio>
#include <exception>

namespace {

constexpr const char* kFunction = "TestConnection";

// Releases the test's handles however the attempt ends: the connection first, then its environment.
class TestHandles {
public:
    TestHandles() : environment_(HandleRegistry::Instance().allocateEnvironment()) {
        connection_ = environment_->allocateConnection();
    }
    ~TestHandles() {
        if (connection_ != nullptr) connection_->DeallocateSelf();
        environment_->DeallocateSelf();
    }
    TestHandles(const TestHandles&) = delete;
    TestHandles& operator=(const TestHandles&) = delete;

    Connection& connection() { return *connection_; }

private:
    Environment* environment_;
    Connection* connection_ = nullptr;
};

void LogFailure(const char* what) noexcept {
    try {
        if (what != nullptr) {
            LOG_TRACE(kFunction, "Exception:", what);
        } else {
            LOG_TRACE(kFunction, "Unknown exception");
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "Exception from logger: %s\n", failure.what());
    } catch (...) {
        std::fputs("Unknown exception from logger\n", stderr);
    }
}

}  // namespace

bool TestConnection(const ConnectionSettings& settings, std::string& report) {
    try {
        TestHandles handles;
        ConnectionSettings copy;
        copy.Clear();
        copy.Merge(settings);
        copy.Set("EnableConnectionCaching", "0");
        copy.Set("LorvikCredentialsCache", "0");
        ConnectRequest request;
        // A plain connect: the test must never prompt.
        request.kind = ConnectRequest::kConnect;
        request.connection_string = BuildConnectionString(copy);
        const SQLRETURN result = handles.connection().EstablishConnection(request);
        if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) {
            LogFailure(nullptr);
            report += "Connection failed: please check the driver logs.";
            return false;
        }
        report += "Successfully connected to: ";
        report += handles.connection().GetSettings().GetResolvedEngine().name;
        report += "\r\n\r\nRegion: " + settings.GetAsString("ZuroRegion") +
                  "\r\nCatalog: " + settings.GetAsString("Catalog") +
                  "\r\nWorkgroup: " + settings.GetAsString("Workgroup") +
                  "\r\nAuth Type: " + settings.GetAsString("AuthenticationType");
        return true;
    } catch (const std::exception& failure) {
        LogFailure(failure.what());
        report += "Connection failed: ";
        report += failure.what();
    } catch (...) {
        LogFailure(nullptr);
        report += "Connection failed: please check the driver logs.";
    }
    return false;
}
