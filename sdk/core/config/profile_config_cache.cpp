#include "sdk/core/config/profile_config_cache.h"

#include <memory>
#include <mutex>

namespace Zuro::Config {
namespace {

using Utils::Threading::ReaderLockGuard;
using Utils::Threading::WriterLockGuard;

// Created and destroyed by the single-threaded SDK start-up and shut-down; the mutex only keeps a stray
// lookup during either from reading a half-replaced pointer.
std::mutex g_managerMutex;

// Under g_managerMutex. Built on first use (a static initialiser elsewhere may start the SDK) and never
// destroyed: a thread that connects while the process exits still copies it after the exit has run the
// static destructors.
std::shared_ptr<ConfigAndCredentialsCacheManager>& ManagerSlot() {
    static auto& slot = *new std::shared_ptr<ConfigAndCredentialsCacheManager>();
    return slot;
}

std::shared_ptr<ConfigAndCredentialsCacheManager> Manager() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return ManagerSlot();
}

}  // namespace

ConfigAndCredentialsCacheManager::ConfigAndCredentialsCacheManager()
    : m_credentialsLoader(GetCredentialsProfileFilename(), false), m_configLoader(GetConfigProfileFilename(), true) {
    ReloadCredentialsFile();
    ReloadConfigFile();
}

void ConfigAndCredentialsCacheManager::ReloadConfigFile() {
    WriterLockGuard guard(m_configLock);
    m_configLoader.SetFileName(GetConfigProfileFilename());
    m_configLoader.Load();
}

void ConfigAndCredentialsCacheManager::ReloadCredentialsFile() {
    WriterLockGuard guard(m_credentialsLock);
    m_credentialsLoader.SetFileName(GetCredentialsProfileFilename());
    m_credentialsLoader.Load();
}

Profile ConfigAndCredentialsCacheManager::GetConfigProfile(const std::string& profileName) const {
    ReaderLockGuard guard(m_configLock);
    const auto& profiles = m_configLoader.GetProfiles();
    const auto found = profiles.find(profileName);
    return found == profiles.end() ? Profile() : found->second;
}

bool ConfigAndCredentialsCacheManager::HasConfigProfile(const std::string& profileName) const {
    ReaderLockGuard guard(m_configLock);
    return m_configLoader.GetProfiles().count(profileName) != 0;
}

std::string ConfigAndCredentialsCacheManager::GetConfig(const std::string& profileName,
                                                        const std::string& key) const {
    ReaderLockGuard guard(m_configLock);
    const auto& profiles = m_configLoader.GetProfiles();
    const auto found = profiles.find(profileName);
    return found == profiles.end() ? std::string() : found->second.GetValue(key);
}

void InitConfigAndCredentialsCacheManager() {
    if (Manager()) return;
    auto manager = std::make_shared<ConfigAndCredentialsCacheManager>();
    std::lock_guard<std::mutex> lock(g_managerMutex);
    if (!ManagerSlot()) ManagerSlot() = std::move(manager);
}

void CleanupConfigAndCredentialsCacheManager() {
    std::shared_ptr<ConfigAndCredentialsCacheManager> released;
    std::lock_guard<std::mutex> lock(g_managerMutex);
    released.swap(ManagerSlot());
}

void ReloadConfigAndCredentialsCache() {
    if (const auto manager = Manager()) {
        manager->ReloadCredentialsFile();
        manager->ReloadConfigFile();
        return;
    }
    InitConfigAndCredentialsCacheManager();
}

std::string GetConfig(const std::string& profileName, const std::string& key) {
    const auto manager = Manager();
    return manager ? manager->GetConfig(profileName, key) : std::string();
}

bool HasConfigProfile(const std::string& profileName) {
    const auto manager = Manager();
    return manager && manager->HasConfigProfile(profileName);
}

Profile GetConfigProfile(const std::string& profileName) {
    const auto manager = Manager();
    return manager ? manager->GetConfigProfile(profileName) : Profile();
}

std::string GetCachedConfigValue(const std::string& key) {
    return GetConfig(Auth::GetConfigProfileName(), key);
}

}  // namespace Zuro::Config
