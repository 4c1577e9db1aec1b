#pragma once

#include "runtime/common/string.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

// The variable's value, null when it does not exist; an existing empty variable gives an empty string.
struct zuro_string* zuro_get_env(struct zuro_allocator* allocator, const char* name);
// As zuro_get_env, but an empty value gives null.
struct zuro_string* zuro_get_env_nonempty(struct zuro_allocator* allocator, const char* name);
// Stores zuro_get_env of the name (null when absent); always succeeds.
int zuro_get_environment_value(struct zuro_allocator* allocator, const struct zuro_string* variable_name,
                               struct zuro_string** value_out);
// $HOME, else the password database's entry of the current user; null when neither gives one.
struct zuro_string* zuro_get_home_directory(struct zuro_allocator* allocator);

#ifdef __cplusplus
}
#endif
