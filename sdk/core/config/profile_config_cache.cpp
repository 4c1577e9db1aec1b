#include "sdk/core/config/profile_config_cache.h"

#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <fstream>
#include <memory>

namespace Zuro::Config {
namespace {

using Utils::StringUtils;
using Utils::Threading::ReaderLockGuard;
using Utils::Threading::ReaderWriterLock;
using Utils::Threading::WriterLockGuard;

ReaderWriterLock g_cacheLock;
std::unique_ptr<std::map<std::string, Profile>> g_profiles;

std::string ConfigFilePath() {
    std::string path = Environment::GetEnv("ZURO_CONFIG_FILE");
    if (!path.empty()) return path;
    const std::string home = Environment::GetEnv("HOME");
    return home.empty() ? std::string() : home + "/.zuro/config";
}

// The service names of a services section as the profiles carry them: upper case, spaces as '_'.
std::string ServiceKey(const std::string& serviceName) {
    std::string key = StringUtils::ToUpper(serviceName);
    for (char& c : key) {
        if (c == ' ') c = '_';
    }
    return key;
}

// "[default]" and "[profile name]" open profiles; "[services name]" opens a section whose unindented keys
// name services and whose indented "endpoint_url" lines give their endpoints; any other section (portal
// sessions) closes the current one. Other indented lines continue a key's nested block and are not keys.
std::map<std::string, Profile> ParseConfigFile(const std::string& path) {
    std::map<std::string, Profile> profiles;
    std::map<std::string, std::map<std::string, std::string>> serviceSections;
    std::ifstream file(path);
    Profile* current = nullptr;
    std::map<std::string, std::string>* currentServices = nullptr;
    std::string currentService;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        const std::string text = StringUtils::Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text.front() == '[' && text.back() == ']') {
            const std::string section = StringUtils::Trim(text.substr(1, text.size() - 2));
            std::string name;
            if (section == "default") {
                name = section;
            } else if (section.rfind("profile ", 0) == 0) {
                name = StringUtils::Trim(section.substr(8));
            }
            current = nullptr;
            currentServices = nullptr;
            currentService.clear();
            if (!name.empty()) {
                current = &profiles[name];
                current->name = name;
            } else if (section.rfind("services ", 0) == 0) {
                currentServices = &serviceSections[StringUtils::Trim(section.substr(9))];
            }
            continue;
        }
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = StringUtils::Trim(text.substr(0, equals));
        const std::string value = StringUtils::Trim(text.substr(equals + 1));
        if (currentServices != nullptr) {
            if (!indented) {
                currentService = ServiceKey(key);
            } else if (!currentService.empty() && key == "endpoint_url") {
                (*currentServices)[currentService] = value;
            }
            continue;
        }
        if (current == nullptr || indented) continue;
        current->settings[key] = value;
        if (key == "region") current->region = value;
        if (key == "role_qrid") current->roleQrid = value;
    }
    for (auto& [name, profile] : profiles) {
        const auto services = serviceSections.find(profile.GetValue("services"));
        if (services != serviceSections.end()) profile.serviceEndpointUrls = services->second;
    }
    return profiles;
}

}  // namespace

std::string Profile::GetValue(const std::string& key) const {
    const auto found = settings.find(key);
    return found == settings.end() ? std::string() : found->second;
}

void InitProfileFileCache() {
    WriterLockGuard guard(g_cacheLock);
    if (!g_profiles) g_profiles = std::make_unique<std::map<std::string, Profile>>(ParseConfigFile(ConfigFilePath()));
}

void CleanupProfileFileCache() {
    WriterLockGuard guard(g_cacheLock);
    g_profiles.reset();
}

void ReloadProfileFileCache() {
    auto parsed = std::make_unique<std::map<std::string, Profile>>(ParseConfigFile(ConfigFilePath()));
    WriterLockGuard guard(g_cacheLock);
    g_profiles = std::move(parsed);
}

std::string GetConfig(const std::string& profileName, const std::string& key) {
    ReaderLockGuard guard(g_cacheLock);
    if (!g_profiles) return {};
    const auto found = g_profiles->find(profileName);
    return found == g_profiles->end() ? std::string() : found->second.GetValue(key);
}

bool HasConfigProfile(const std::string& profileName) {
    ReaderLockGuard guard(g_cacheLock);
    return g_profiles && g_profiles->count(profileName) != 0;
}

Profile GetConfigProfile(const std::string& profileName) {
    ReaderLockGuard guard(g_cacheLock);
    if (!g_profiles) return {};
    const auto found = g_profiles->find(profileName);
    return found == g_profiles->end() ? Profile() : found->second;
}

std::string GetCachedConfigValue(const std::string& key) {
    return GetConfig(Auth::GetConfigProfileName(), key);
}

}  // namespace Zuro::Config

namespace Zuro::Auth {

std::string GetConfigProfileName() {
    std::string name = Environment::GetEnv("ZURO_DEFAULT_PROFILE");
    if (name.empty()) name = Environment::GetEnv("ZURO_PROFILE");
    return name.empty() ? std::string("default") : name;
}

}  // namespace Zuro::Auth
