/*
 * Folds setting values and extra texts, in the order given, into one 64-bit key.
 */
#include "src/lib/auth/caches/cache_key.h"

#include "src/lib/connection_settings/connection_settings.h"

uint64_t HashCombine(uint64_t key, const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up could be sign-extended where char is signed,
        // giving another hash on that platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return key ^ (hash + 0x9e3779b9ULL + (key << 6) + (key >> 2));
}

uint64_t ComputeCacheKey(const std::vector<std::string>& setting_names, const ConnectionSettings& settings,
                         const std::vector<std::string>& extra_parts) {
    uint64_t key = 0;
    for (const std::string& name : setting_names) key = HashCombine(key, settings.GetAsString(name));
    for (const std::string& part : extra_parts) key = HashCombine(key, part);
    return key;
}
