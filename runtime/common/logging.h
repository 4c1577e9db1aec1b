#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// The runtime logs through one process-wide root logger that the embedding layer installs; a log site
// asks the logger's level for its subject before it formats anything. Subjects are numbered like error
// codes: each library registers the names of its block of 1024.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

enum zuro_log_level {
    ZURO_LL_NONE = 0,
    ZURO_LL_FATAL = 1,
    ZURO_LL_ERROR = 2,
    ZURO_LL_WARN = 3,
    ZURO_LL_INFO = 4,
    ZURO_LL_DEBUG = 5,
    ZURO_LL_TRACE = 6,
};

typedef uint32_t zuro_log_subject_t;

#define ZURO_LOG_SUBJECT_STRIDE_BITS 10
#define ZURO_LOG_SUBJECT_BEGIN_RANGE(slot) ((slot) * (1U << ZURO_LOG_SUBJECT_STRIDE_BITS))

enum zuro_common_log_subject {
    ZURO_LS_COMMON_GENERAL = 0,
    ZURO_LS_COMMON_TASK_SCHEDULER,
    ZURO_LS_COMMON_THREAD,
    ZURO_LS_COMMON_MEMTRACE,
    ZURO_LS_COMMON_XML_PARSER,
    ZURO_LS_COMMON_IO,
    ZURO_LS_COMMON_BUS,
    ZURO_LS_COMMON_TEST,
    ZURO_LS_COMMON_JSON_PARSER,
    ZURO_LS_COMMON_CBOR,
    ZURO_LS_COMMON_LAST = ZURO_LOG_SUBJECT_BEGIN_RANGE(1) - 1,
};

struct zuro_log_subject_info {
    zuro_log_subject_t subject_id;
    const char* subject_name;
    const char* subject_description;
};

#define ZURO_DEFINE_LOG_SUBJECT_INFO(id, name, desc) \
    { (id), (name), (desc) }

struct zuro_log_subject_info_list {
    const struct zuro_log_subject_info* subject_list;
    size_t count;
};

struct zuro_logger;

struct zuro_logger_vtable {
    int (*log)(struct zuro_logger* logger, enum zuro_log_level log_level, zuro_log_subject_t subject,
               const char* format, ...);
    enum zuro_log_level (*get_log_level)(struct zuro_logger* logger, zuro_log_subject_t subject);
    // Called by the logger's owner, never by the root-logger functions.
    void (*clean_up)(struct zuro_logger* logger);
    // May be null.
    int (*set_log_level)(struct zuro_logger* logger, enum zuro_log_level level);
};

struct zuro_logger {
    const struct zuro_logger_vtable* vtable;
    struct zuro_allocator* allocator;
    void* p_impl;
};

// The current root logger; the silent logger when none is installed.
struct zuro_logger* zuro_logger_get(void);
// Installs the logger as root logger (null installs the silent logger); the previous one is not touched.
void zuro_logger_set(struct zuro_logger* logger);

const char* zuro_log_subject_name(zuro_log_subject_t subject);
void zuro_register_log_subject_info_list(const struct zuro_log_subject_info_list* log_subject_list);
void zuro_unregister_log_subject_info_list(const struct zuro_log_subject_info_list* log_subject_list);

// The subjects of zuro-c-common, registered by zuro_common_library_init.
const struct zuro_log_subject_info_list* zuro_common_log_subject_list(void);

#ifdef __cplusplus
}
#endif

// Log-site convention: ask the level first, format only when it is admitted; the result of log is ignored.
#define ZURO_LOGF(log_level, subject, ...)                                                                \
    do {                                                                                                  \
        struct zuro_logger* zuro_logger_site_ = zuro_logger_get();                                        \
        if (zuro_logger_site_ != NULL &&                                                                  \
            zuro_logger_site_->vtable->get_log_level(zuro_logger_site_, (subject)) >= (log_level)) {      \
            (void)zuro_logger_site_->vtable->log(zuro_logger_site_, (log_level), (subject), __VA_ARGS__); \
        }                                                                                                 \
    } while (0)

#define ZURO_LOGF_FATAL(subject, ...) ZURO_LOGF(ZURO_LL_FATAL, subject, __VA_ARGS__)
#define ZURO_LOGF_ERROR(subject, ...) ZURO_LOGF(ZURO_LL_ERROR, subject, __VA_ARGS__)
#define ZURO_LOGF_WARN(subject, ...) ZURO_LOGF(ZURO_LL_WARN, subject, __VA_ARGS__)
#define ZURO_LOGF_INFO(subject, ...) ZURO_LOGF(ZURO_LL_INFO, subject, __VA_ARGS__)
#define ZURO_LOGF_DEBUG(subject, ...) ZURO_LOGF(ZURO_LL_DEBUG, subject, __VA_ARGS__)
#define ZURO_LOGF_TRACE(subject, ...) ZURO_LOGF(ZURO_LL_TRACE, subject, __VA_ARGS__)
