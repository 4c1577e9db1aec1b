#include "src/lib/win_config/test_connection.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/odbc_handles/connect_dependencies.h"
#include "src/lib/testing/scripted_connect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using testing_support::ConnectScript;
using testing_support::MakeScriptedConnectDependencies;

namespace {

// New connections of the test connect through the script; the real connect is back afterwards.
class TestConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallConnectDependenciesSource([script = script_] {
            return MakeScriptedConnectDependencies(script);
        });
        settings_.Set("ZuroRegion", "eu-1");
        settings_.Set("UID", "key");
        settings_.Set("PWD", "secret");
        settings_.Set("Catalog", "sales");
        settings_.Set("Workgroup", "analysts");
    }
    void TearDown() override { InstallConnectDependenciesSource(MakeDefaultConnectDependencies); }

    std::shared_ptr<ConnectScript> script_ = std::make_shared<ConnectScript>();
    ConnectionSettings settings_;
};

TEST_F(TestConnectionTest, ReportsTheEngineAndTheSettingsOfAMadeConnection) {
    settings_.Set("EnableConnectionCaching", "1");
    script_->work_group_engine = EngineKind::kDuckDb;
    std::string report = "before: ";
    EXPECT_TRUE(TestConnection(settings_, report));
    EXPECT_EQ(report,
              "before: Successfully connected to: DuckDB\r\n\r\nRegion: eu-1\r\nCatalog: sales\r\nWorkgroup: "
              "analysts\r\nAuth Type: Wardix Credentials");
    // Each test is a connection of its own, and the dialog's settings stay as they were.
    std::string again;
    EXPECT_TRUE(TestConnection(settings_, again));
    EXPECT_EQ(script_->clients_built, 2);
    EXPECT_EQ(settings_.GetAsString("EnableConnectionCaching"), "1");
    EXPECT_EQ(script_->dialogs_shown, 0);
}

TEST_F(TestConnectionTest, ReportsWhyTheConnectionFailed) {
    struct Case {
        std::function<void()> sign_in;
        const char* report;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("The security token included in the request is invalid."); },
         "Connection failed: The security token included in the request is invalid."},
        {[] { throw 42; }, "Connection failed: please check the driver logs."},
    };
    for (const Case& test : cases) {
        InstallConnectDependenciesSource([this, sign_in = test.sign_in] {
            ConnectDependencies dependencies = MakeScriptedConnectDependencies(script_);
            dependencies.make_clients = [sign_in](ConnectionSettings&) -> ConnectionClients {
                sign_in();
                return {};
            };
            return dependencies;
        });
        std::string report;
        EXPECT_FALSE(TestConnection(settings_, report));
        EXPECT_EQ(report, test.report);
    }
}

}  // namespace
