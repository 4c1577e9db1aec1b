#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ConnectionSettings;

// Folds one text into a running cache key: the text's 64-bit FNV-1a hash h, then
// key ^= h + 0x9e3779b9 + (key << 6) + (key >> 2). Earlier runs named their files with it: it must not change.
uint64_t HashCombine(uint64_t key, const std::string& text);
// From 0: each named setting's value (the empty text when unset), then each extra text.
uint64_t ComputeCacheKey(const std::vector<std::string>& setting_names, const ConnectionSettings& settings,
                         const std::vector<std::string>& extra_parts);
