#include "runtime/http/system_tables.h"

#include "runtime/common/clock.h"

static const struct zuro_auth_http_system_table s_default_auth_http_system_table = {
    .zuro_http_connection_manager_new = zuro_http_connection_manager_new,
    .zuro_http_connection_manager_release = zuro_http_connection_manager_release,
    .zuro_http_connection_manager_acquire_connection = zuro_http_connection_manager_acquire_connection,
    .zuro_http_connection_manager_release_connection = zuro_http_connection_manager_release_connection,
    .zuro_http_connection_make_request = zuro_http_connection_make_request,
    .zuro_http_stream_activate = zuro_http_stream_activate,
    .zuro_http_stream_get_connection = zuro_http_stream_get_connection,
    .zuro_http_stream_get_incoming_response_status = zuro_http_stream_get_incoming_response_status,
    .zuro_http_stream_release = zuro_http_stream_release,
    .zuro_http_connection_close = zuro_http_connection_close,
    .zuro_high_res_clock_get_ticks = zuro_high_res_clock_get_ticks,
};

const struct zuro_auth_http_system_table* g_zuro_auth_http_system_table = &s_default_auth_http_system_table;
