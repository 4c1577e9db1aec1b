#pragma once

#include "sdk/core/utils/json/json_tree.h"

// The process-wide allocation hooks of the JSON tree; internal to the tree, parser and printer.
namespace Zuro::Utils::Json::detail {

struct ActiveHooks {
    void* (*allocate)(std::size_t size);
    void (*deallocate)(void* block);
    // Null unless both others are the C library's.
    void* (*reallocate)(void* block, std::size_t size);
};

// A copy of the hooks, taken at the start of a parse or print.
ActiveHooks CurrentHooks();

cJSON_TOLMEX* NewItem(const ActiveHooks& hooks);
char* CopyText(const char* text, std::size_t length, const ActiveHooks& hooks);

}  // namespace Zuro::Utils::Json::detail
