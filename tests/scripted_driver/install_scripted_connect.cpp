// Makes every connection of this build of the driver connect through the scripted connect, so the
// end-to-end tests can drive connected connections and their statements through the driver manager
// without any service. Never part of the driver that is shipped.

#include "src/lib/odbc_handles/connect_dependencies.h"
#include "src/lib/testing/scripted_connect.h"

#include <memory>

namespace {

const bool kScriptedConnectInstalled = [] {
    InstallConnectDependenciesSource([] {
        return testing_support::MakeScriptedConnectDependencies(std::make_shared<testing_support::ConnectScript>());
    });
    return true;
}();

}  // namespace
