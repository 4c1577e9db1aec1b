#pragma once

#include <memory>
#include <string>
#include <string_view>

struct zuro_allocator;
struct zuro_string;
struct zuro_profile;
struct zuro_profile_collection;

// The shared configuration and credentials files as the credential sources read them: owning handles for
// the runtime's strings and profile collections, and property look-ups by name.
namespace Zuro::Crt::Auth::ProfileFiles {

struct StringDeleter {
    void operator()(zuro_string* text) const;
};
using String = std::unique_ptr<zuro_string, StringDeleter>;

struct CollectionDeleter {
    void operator()(zuro_profile_collection* collection) const;
};
using Collection = std::unique_ptr<zuro_profile_collection, CollectionDeleter>;

// The wrapper's allocator (or the runtime's default) when none is given.
zuro_allocator* AllocatorOrDefault(zuro_allocator* given);

String MakeString(zuro_allocator* allocator, std::string_view text);
std::string Text(const zuro_string* text);
// A new reference on a collection that may be null.
Collection Share(zuro_profile_collection* collection);

// The resolved profile name: the override when non-empty, else ZURO_PROFILE, else "default".
String ProfileName(zuro_allocator* allocator, std::string_view nameOverride);
// The configuration and credentials file paths: the override when non-empty, else the environment, else
// the home folder's default; null when none can be resolved.
String ConfigFilePath(zuro_allocator* allocator, std::string_view pathOverride);
String CredentialsFilePath(zuro_allocator* allocator, std::string_view pathOverride);

// Both files read and merged (the credentials file winning); null when neither could be read. Given the
// address of the profile source that reads them, whether each file could be read is logged in its name.
Collection ReadMerged(zuro_allocator* allocator, const zuro_string* configPath, const zuro_string* credentialsPath,
                      const void* profileSource = nullptr);
// The configuration file alone, its path from the override, the environment or the home folder; null
// when it cannot be read. When no path can be resolved, pathFailureFormat (one %s, the error's text) is the
// error line logged: a source may name its own initialization there.
Collection LoadConfig(zuro_allocator* allocator, std::string_view pathOverride,
                      const char* pathFailureFormat = "Failed to resolve config file path: %s");

const zuro_profile* FindProfile(const zuro_profile_collection* collection, const zuro_string* name);
bool HasProperty(zuro_allocator* allocator, const zuro_profile* profile, const char* name);
// Empty when the property is absent.
std::string Property(zuro_allocator* allocator, const zuro_profile* profile, const char* name);
// A property's sub-property of a named section of the services kind; empty when any step is absent.
std::string ServicesProperty(zuro_allocator* allocator, const zuro_profile_collection* collection,
                             const std::string& sectionName, const char* serviceKey, const char* subProperty);

}  // namespace Zuro::Crt::Auth::ProfileFiles
