/*
 * Forwards each call on a statistics handler to the function in that handler's vtable, passing the
 * arguments on unchanged.
 */
#include "runtime/common/statistics.h"

#include <stddef.h>

void zuro_crt_statistics_handler_process_statistics(struct zuro_crt_statistics_handler* handler,
                                                    struct zuro_crt_statistics_sample_interval* interval,
                                                    struct zuro_array_list* stats, void* context) {
    /* Neither the handler nor its vtable entry is checked here, so both must be set. */
    handler->vtable->process_statistics(handler, interval, stats, context);
}

uint64_t zuro_crt_statistics_handler_get_report_interval_ms(struct zuro_crt_statistics_handler* handler) {
    return handler->vtable->get_report_interval_ms(handler);
}

void zuro_crt_statistics_handler_destroy(struct zuro_crt_statistics_handler* handler) {
    if (handler == NULL) {
        return;
    }
    handler->vtable->destroy(handler);
}
