#include "runtime/auth/profile_files.h"

#include "compat/fs/sign_in_file.h"
#include "runtime/auth/auth.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/secure_zero.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/profile.h"
#include "runtime/wrapper/api_handle.h"

namespace Zuro::Crt::Auth::ProfileFiles {

void StringDeleter::operator()(zuro_string* text) const {
    zuro_string_destroy_secure(text);
}

void CollectionDeleter::operator()(zuro_profile_collection* collection) const {
    zuro_profile_collection_release(collection);
}

zuro_allocator* AllocatorOrDefault(zuro_allocator* given) {
    if (given != nullptr) return given;
    return ApiAllocator() != nullptr ? ApiAllocator() : zuro_default_allocator();
}

String MakeString(zuro_allocator* allocator, std::string_view text) {
    return String(zuro_string_new_from_array(allocator, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string Text(const zuro_string* text) {
    return text != nullptr ? std::string(zuro_string_c_str(text)) : std::string();
}

Collection Share(zuro_profile_collection* collection) {
    return Collection(collection != nullptr ? zuro_profile_collection_acquire(collection) : nullptr);
}

namespace {

String Resolve(zuro_allocator* allocator, std::string_view override,
               zuro_string* (*resolve)(zuro_allocator*, const zuro_byte_cursor*)) {
    const zuro_byte_cursor cursor = zuro_byte_cursor_from_array(override.data(), override.size());
    return String(resolve(allocator, override.empty() ? nullptr : &cursor));
}

Collection ReadFile(zuro_allocator* allocator, const zuro_string* path, zuro_profile_source_type type) {
    if (path == nullptr) return Collection(nullptr);
    // A file another user could change could run their credential_process, or sign in as them.
    compat::fs::SignInFileText read = compat::fs::ReadSignInFile(zuro_string_c_str(path));
    if (!read.text) {
        if (!read.refusal.empty()) {
            ZURO_LOGF_ERROR(ZURO_LS_AUTH_CREDENTIALS_PROVIDER, "The shared file %s is not read: %s",
                            zuro_string_c_str(path), read.refusal.c_str());
        }
        return Collection(nullptr);
    }
    Collection collection(zuro_profile_collection_new_from_contents(
        allocator, zuro_byte_cursor_from_array(read.text->data(), read.text->size()), type, path));
    // The file may hold secrets.
    zuro_secure_zero(read.text->data(), read.text->size());
    return collection;
}

}  // namespace

String ProfileName(zuro_allocator* allocator, std::string_view nameOverride) {
    return Resolve(allocator, nameOverride, zuro_get_profile_name);
}

String ConfigFilePath(zuro_allocator* allocator, std::string_view pathOverride) {
    return Resolve(allocator, pathOverride, zuro_get_config_file_path);
}

String CredentialsFilePath(zuro_allocator* allocator, std::string_view pathOverride) {
    return Resolve(allocator, pathOverride, zuro_get_credentials_file_path);
}

Collection ReadMerged(zuro_allocator* allocator, const zuro_string* configPath, const zuro_string* credentialsPath,
                      const void* profileSource) {
    const auto read = [&](const zuro_string* path, zuro_profile_source_type type, const char* kind) {
        Collection collection = ReadFile(allocator, path, type);
        if (profileSource != nullptr) {
            ZURO_LOGF_DEBUG(ZURO_LS_AUTH_CREDENTIALS_PROVIDER,
                            collection ? "(id=%p) Profile credentials provider successfully built %s profile collection "
                                         "from file at (%s)"
                                       : "(id=%p) Profile credentials provider failed to build %s profile collection "
                                         "from file at (%s)",
                            profileSource, kind, path != nullptr ? zuro_string_c_str(path) : "");
        }
        return collection;
    };
    const Collection config = read(configPath, ZURO_PST_CONFIG, "config");
    const Collection credentials = read(credentialsPath, ZURO_PST_CREDENTIALS, "credentials");
    if (!config && !credentials) return nullptr;
    return Collection(zuro_profile_collection_new_from_merge(allocator, config.get(), credentials.get()));
}

Collection LoadConfig(zuro_allocator* allocator, std::string_view pathOverride, const char* pathFailureFormat) {
    const String path = ConfigFilePath(allocator, pathOverride);
    if (!path) {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_CREDENTIALS_PROVIDER, pathFailureFormat, zuro_error_str(zuro_last_error()));
        return nullptr;
    }
    Collection collection = ReadFile(allocator, path.get(), ZURO_PST_CONFIG);
    if (collection) {
        ZURO_LOGF_DEBUG(ZURO_LS_AUTH_CREDENTIALS_PROVIDER, "Successfully built config profile collection from file at (%s)",
                        zuro_string_c_str(path.get()));
    } else {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_CREDENTIALS_PROVIDER, "Failed to build config profile collection from file at (%s) : %s",
                        zuro_string_c_str(path.get()), zuro_error_str(zuro_last_error()));
    }
    return collection;
}

const zuro_profile* FindProfile(const zuro_profile_collection* collection, const zuro_string* name) {
    if (collection == nullptr || name == nullptr) return nullptr;
    return zuro_profile_collection_get_profile(collection, name);
}

bool HasProperty(zuro_allocator* allocator, const zuro_profile* profile, const char* name) {
    if (profile == nullptr) return false;
    const String key(zuro_string_new_from_c_str(allocator, name));
    return zuro_profile_get_property(profile, key.get()) != nullptr;
}

std::string Property(zuro_allocator* allocator, const zuro_profile* profile, const char* name) {
    if (profile == nullptr) return {};
    const String key(zuro_string_new_from_c_str(allocator, name));
    const zuro_profile_property* property = zuro_profile_get_property(profile, key.get());
    return property != nullptr ? Text(zuro_profile_property_get_value(property)) : std::string();
}

std::string ServicesProperty(zuro_allocator* allocator, const zuro_profile_collection* collection,
                             const std::string& sectionName, const char* serviceKey, const char* subProperty) {
    const String name = MakeString(allocator, sectionName);
    const zuro_profile* section =
        zuro_profile_collection_get_section(collection, ZURO_PROFILE_SECTION_TYPE_SERVICES, name.get());
    if (section == nullptr) return {};
    const String key(zuro_string_new_from_c_str(allocator, serviceKey));
    const zuro_profile_property* property = zuro_profile_get_property(section, key.get());
    if (property == nullptr) return {};
    const String subKey(zuro_string_new_from_c_str(allocator, subProperty));
    return Text(zuro_profile_property_get_sub_property(property, subKey.get()));
}

}  // namespace Zuro::Crt::Auth::ProfileFiles
