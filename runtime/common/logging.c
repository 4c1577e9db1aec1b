/*
 * Holds the process-wide logger and the registry that turns log subject numbers into names. Until
 * a logger is set, a silent one stands in, so the getter does not return null. A subject number
 * splits into a slot, which selects a registered list, and an index into that list; registering
 * and unregistering fill and clear the slots.
 */
#include "runtime/common/logging.h"

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

#include "runtime/common/assert.h"

static int s_silent_log(struct zuro_logger* logger, enum zuro_log_level log_level, zuro_log_subject_t subject,
                        const char* format, ...) {
    (void)logger;
    (void)log_level;
    (void)subject;
    (void)format;
    return 0;
}

static enum zuro_log_level s_silent_get_log_level(struct zuro_logger* logger, zuro_log_subject_t subject) {
    (void)logger;
    (void)subject;
    /* Reports the level for no output, so a caller that checks the level first can skip
       formatting. */
    return ZURO_LL_NONE;
}

static void s_silent_clean_up(struct zuro_logger* logger) {
    (void)logger;
}

/* set_log_level is null here, so code that changes levels has to test the pointer before calling
   it. */
static const struct zuro_logger_vtable s_silent_vtable = {
    .log = s_silent_log,
    .get_log_level = s_silent_get_log_level,
    .clean_up = s_silent_clean_up,
    .set_log_level = NULL,
};

/* Static and without allocator or state, which is why its clean up has nothing to do. */
static struct zuro_logger s_silent_logger = {.vtable = &s_silent_vtable, .allocator = NULL, .p_impl = NULL};

static struct zuro_logger* s_root_logger = &s_silent_logger;

struct zuro_logger* zuro_logger_get(void) {
    return s_root_logger;
}

/* Null brings back the silent logger. The previous logger is not cleaned up here; that stays with
   whoever created it. */
void zuro_logger_set(struct zuro_logger* logger) {
    s_root_logger = logger ? logger : &s_silent_logger;
}

#define ZURO_LOG_SUBJECT_SLOTS 32
/* Holds pointers, not copies, so a list must stay alive while it is registered. */
static const struct zuro_log_subject_info_list* s_subject_slots[ZURO_LOG_SUBJECT_SLOTS];

const char* zuro_log_subject_name(zuro_log_subject_t subject) {
    uint32_t slot = subject >> ZURO_LOG_SUBJECT_STRIDE_BITS;
    /* The low bits are the position in the list. If the stride were 10 bits, subject 1027 would
       give slot 1 and index 3. */
    uint32_t index = subject & ((1U << ZURO_LOG_SUBJECT_STRIDE_BITS) - 1);
    /* The slot bound is tested first, so the array is not read past its end, and the null test
       comes before count is read. */
    if (slot >= ZURO_LOG_SUBJECT_SLOTS || !s_subject_slots[slot] || index >= s_subject_slots[slot]->count) {
        return "Unknown";
    }
    return s_subject_slots[slot]->subject_list[index].subject_name;
}

static uint32_t s_slot_of(const struct zuro_log_subject_info_list* log_subject_list) {
    ZURO_FATAL_ASSERT(log_subject_list);
    ZURO_FATAL_ASSERT(log_subject_list->subject_list);
    /* An empty list has no first entry, and the slot is taken from that entry's id. */
    ZURO_FATAL_ASSERT(log_subject_list->count);
    return log_subject_list->subject_list[0].subject_id >> ZURO_LOG_SUBJECT_STRIDE_BITS;
}

void zuro_register_log_subject_info_list(const struct zuro_log_subject_info_list* log_subject_list) {
    uint32_t slot = s_slot_of(log_subject_list);
    if (slot >= ZURO_LOG_SUBJECT_SLOTS) {
        fprintf(stderr, "Bad log subject slot index 0x%016x\n", slot);
        abort();
    }
    /* A later list for the same slot replaces the earlier one. */
    s_subject_slots[slot] = log_subject_list;
}

void zuro_unregister_log_subject_info_list(const struct zuro_log_subject_info_list* log_subject_list) {
    uint32_t slot = s_slot_of(log_subject_list);
    if (slot >= ZURO_LOG_SUBJECT_SLOTS) {
        fprintf(stderr, "Bad log subject slot index 0x%016x\n", slot);
        ZURO_FATAL_ASSERT(false);
    }
    /* Clears the slot whichever list occupies it, after which its subjects read as "Unknown". */
    s_subject_slots[slot] = NULL;
}

/* Names are found by position, not by subject_id, so the order here must follow the numeric order
   of the ids without gaps. */
static const struct zuro_log_subject_info s_common_subjects[] = {
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_GENERAL, "zuro-c-common",
                                 "Subject for zuro-c-common logging that doesn't belong to any particular category"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_TASK_SCHEDULER, "task-scheduler",
                                 "Subject for task scheduler or task specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_THREAD, "thread", "Subject for logging thread related functions."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_MEMTRACE, "memtrace", "Output from the zuro_mem_trace_dump function"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_XML_PARSER, "xml-parser", "Subject for xml parser specific logging."),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_IO, "common-io", "Common IO utilities"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_BUS, "bus", "Message bus"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_TEST, "test", "Unit/integration testing"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_JSON_PARSER, "json-parser", "Subject for json parser specific logging"),
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LS_COMMON_CBOR, "cbor", "Subject for CBOR encode and decode"),
};

static const struct zuro_log_subject_info_list s_common_subject_list = {
    .subject_list = s_common_subjects,
    .count = sizeof(s_common_subjects) / sizeof(s_common_subjects[0]),
};

/* Returns static storage that the caller must not free; the list gives names only once it is
   registered. */
const struct zuro_log_subject_info_list* zuro_common_log_subject_list(void) {
    return &s_common_subject_list;
}
