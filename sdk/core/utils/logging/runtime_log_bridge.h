#pragma once

#include <memory>

namespace Zuro::Utils::Logging {

class CRTLogSystemInterface;

// Installs the runtime libraries' root logger so that their lines reach the given runtime log system (and
// through the default one, the SDK log system).
void InstallRuntimeLogSystem(std::shared_ptr<CRTLogSystemInterface> runtimeLogSystem);
void RemoveRuntimeLogSystem();
CRTLogSystemInterface* GetRuntimeLogSystem();

}  // namespace Zuro::Utils::Logging
