#include "runtime/common/host_utils.h"

#include <stdio.h>
#include <string.h>

#include "runtime/common/string.h"

bool zuro_host_utils_is_ipv4(struct zuro_byte_cursor host) {
    if (host.len > 15) {
        return false;
    }
    char copy[16];
    if (host.len > 0) {
        memcpy(copy, host.ptr, host.len);
    }
    copy[host.len] = '\0';
    unsigned short octets[4] = {0};
    char rest[2] = {0};
    if (sscanf(copy, "%03hu.%03hu.%03hu.%03hu%1s", &octets[0], &octets[1], &octets[2], &octets[3], rest) != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (octets[i] > 255) {
            return false;
        }
    }
    return true;
}

static bool s_is_hex_or_colon(uint8_t c) {
    return zuro_isxdigit(c) || c == ':';
}

bool zuro_host_utils_is_ipv6(struct zuro_byte_cursor host, bool is_uri_encoded) {
    if (host.len == 0) {
        return false;
    }
    struct zuro_byte_cursor address = host;
    struct zuro_byte_cursor zone = {0};
    bool has_zone = false;
    uint8_t* percent = memchr(host.ptr, '%', host.len);
    if (percent) {
        address.len = (size_t)(percent - host.ptr);
        zone.ptr = percent + 1;
        zone.len = host.len - address.len - 1;
        has_zone = true;
    }
    if (address.len < 2 || address.len > 39 || !zuro_byte_cursor_satisfies_pred(&address, s_is_hex_or_colon)) {
        return false;
    }
    const uint8_t* p = address.ptr;
    size_t n = address.len;
    if ((p[0] == ':' && p[1] != ':') || (p[n - 1] == ':' && p[n - 2] != ':')) {
        return false;
    }
    size_t groups = 1;
    size_t digits = 0;
    bool double_colon = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == ':') {
            digits = 0;
            if (i > 0 && p[i - 1] == ':') {
                if (double_colon) {
                    return false;
                }
                double_colon = true;
            } else {
                ++groups;
            }
        } else if (++digits > 4) {
            return false;
        }
        if (groups > 8) {
            return false;
        }
    }
    if (has_zone) {
        if (is_uri_encoded) {
            if (zone.len < 3 || zone.ptr[0] != '2' || zone.ptr[1] != '5') {
                return false;
            }
        } else if (zone.len == 0) {
            return false;
        }
        if (!zuro_byte_cursor_satisfies_pred(&zone, zuro_isalnum)) {
            return false;
        }
    }
    return double_colon ? groups <= 8 : groups == 8;
}
