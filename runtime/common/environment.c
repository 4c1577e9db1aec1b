/*
 * Reads environment variables and finds the user's home directory, making the resulting strings
 * with the caller's allocator. A null result stands for a missing value.
 */
#include "runtime/common/environment.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"

struct zuro_string* zuro_get_env(struct zuro_allocator* allocator, const char* name) {
    const char* value = getenv(name);
    return value ? zuro_string_new_from_c_str(allocator, value) : NULL;
}

struct zuro_string* zuro_get_env_nonempty(struct zuro_allocator* allocator, const char* name) {
    const char* value = getenv(name);
    return value && value[0] != '\0' ? zuro_string_new_from_c_str(allocator, value) : NULL;
}

int zuro_get_environment_value(struct zuro_allocator* allocator, const struct zuro_string* variable_name,
                               struct zuro_string** value_out) {
    *value_out = zuro_get_env(allocator, zuro_string_c_str(variable_name));
    return ZURO_OP_SUCCESS;
}

struct zuro_string* zuro_get_home_directory(struct zuro_allocator* allocator) {
    /* An existing but empty HOME is returned as an empty string, without asking the password
       database. */
    struct zuro_string* home = zuro_get_env(allocator, "HOME");
    if (home) {
        return home;
    }
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    /* sysconf gives -1 when the system states no limit, so a fixed size is used then. */
    size_t size = suggested > 0 ? (size_t)suggested : 16384;
    char* scratch = zuro_mem_acquire(allocator, size);
    struct passwd entry;
    struct passwd* found = NULL;
    /* getpwuid_r also returns 0 when the user has no entry; only a null found reveals that. */
    if (getpwuid_r(getuid(), &entry, scratch, size, &found) == 0 && found && found->pw_dir) {
        home = zuro_string_new_from_c_str(allocator, found->pw_dir);
    } else {
        zuro_raise_error(ZURO_ERROR_GET_HOME_DIRECTORY_FAILED);
    }
    /* found->pw_dir points into scratch, so this must follow its last use. */
    zuro_mem_release(allocator, scratch);
    return home;
}
