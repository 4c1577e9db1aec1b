// Makes every connection of this build of the driver connect through the scripted connect, so the
// end-to-end tests can drive connected connections and their statements through the driver manager
// without any service; only prompting for missing settings is the real one. Never part of the driver
// that is shipped.

#include "src/lib/odbc_handles/connect_dependencies.h"
#include "src/lib/testing/scripted_connect.h"

#include <memory>

namespace {

const bool kScriptedConnectInstalled = [] {
    InstallConnectDependenciesSource([] {
        ConnectDependencies dependencies =
            testing_support::MakeScriptedConnectDependencies(std::make_shared<testing_support::ConnectScript>());
        // Prompting is the driver's own: on the controlling terminal, IM008 without one.
        dependencies.prompt_user = MakeDefaultConnectDependencies().prompt_user;
        return dependencies;
    });
    return true;
}();

}  // namespace
