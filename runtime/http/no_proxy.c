#include <string.h>

#include "compat/net/net.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/logging.h"
#include "runtime/http/http.h"
#include "runtime/http/proxy.h"

// Longest text of an address (with its prefix) worth parsing; anything longer is no address.
#define MAX_ADDRESS_TEXT 64

enum host_kind { HOST_NAME, HOST_IPV4, HOST_IPV6 };

struct classified_host {
    enum host_kind kind;
    uint8_t address[16];
    struct zuro_byte_cursor name;
};

static bool s_parse(struct zuro_byte_cursor text, bool ipv6, uint8_t* bytes) {
    char buffer[MAX_ADDRESS_TEXT + 1];
    if (text.len == 0 || text.len > MAX_ADDRESS_TEXT) return false;
    memcpy(buffer, text.ptr, text.len);
    buffer[text.len] = '\0';
    return ipv6 ? compat_net_parse_ipv6(buffer, bytes) : compat_net_parse_ipv4(buffer, bytes);
}

static struct zuro_byte_cursor s_strip_brackets(struct zuro_byte_cursor text) {
    if (text.len >= 2 && text.ptr[0] == '[' && text.ptr[text.len - 1] == ']') {
        zuro_byte_cursor_advance(&text, 1);
        text.len -= 1;
    }
    return text;
}

static struct classified_host s_classify(struct zuro_byte_cursor host) {
    struct classified_host result = {.kind = HOST_NAME, .name = host};
    if (s_parse(host, false, result.address)) {
        result.kind = HOST_IPV4;
    } else if (s_parse(s_strip_brackets(host), true, result.address)) {
        result.kind = HOST_IPV6;
    } else {
        while (result.name.len > 0 && result.name.ptr[result.name.len - 1] == '.') result.name.len -= 1;
    }
    return result;
}

static bool s_name_matches(struct zuro_byte_cursor entry, struct zuro_byte_cursor host) {
    while (entry.len > 0 && entry.ptr[0] == '.') zuro_byte_cursor_advance(&entry, 1);
    if (entry.len == 0 || entry.len > host.len) return false;
    if (entry.len == host.len) return zuro_byte_cursor_eq_ignore_case(&entry, &host);
    // A domain covers its subdomains: "example.com" covers "a.example.com", not "badexample.com".
    return host.ptr[host.len - entry.len - 1] == '.' &&
           zuro_array_eq_ignore_case(host.ptr + host.len - entry.len, entry.len, entry.ptr, entry.len);
}

// An address entry with an optional "/prefix"; false for entries that cannot be read.
static bool s_address_matches(struct zuro_byte_cursor entry, const struct classified_host* host) {
    bool ipv6 = host->kind == HOST_IPV6;
    unsigned width = ipv6 ? 128 : 32;
    struct zuro_byte_cursor address = entry;
    uint64_t prefix = 0;
    const uint8_t* slash = memchr(entry.ptr, '/', entry.len);
    if (slash != NULL) {
        address.len = (size_t)(slash - entry.ptr);
        struct zuro_byte_cursor digits = entry;
        zuro_byte_cursor_advance(&digits, address.len + 1);
        if (digits.len == 0 || digits.len > 3) return false;
        for (size_t i = 0; i < digits.len; ++i) {
            if (digits.ptr[i] < '0' || digits.ptr[i] > '9') return false;
            prefix = prefix * 10 + (uint64_t)(digits.ptr[i] - '0');
        }
    }
    if (ipv6 && prefix == 0) prefix = 128;
    if (prefix > width) return false;
    uint8_t bytes[16];
    if (!s_parse(ipv6 ? s_strip_brackets(address) : address, ipv6, bytes)) return false;
    // IPv4 prefixes 0 and 32 both ask for the very address.
    if (!ipv6 && (prefix == 0 || prefix == 32)) return memcmp(bytes, host->address, 4) == 0;
    size_t whole = (size_t)(prefix / 8);
    if (memcmp(bytes, host->address, whole) != 0) return false;
    unsigned rest = (unsigned)(prefix % 8);
    if (rest == 0) return true;
    uint8_t mask = (uint8_t)(0xFF << (8 - rest));
    return (bytes[whole] & mask) == (host->address[whole] & mask);
}

static bool s_is_space(uint8_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

bool zuro_http_host_matches_no_proxy(struct zuro_byte_cursor host, struct zuro_byte_cursor no_proxy) {
    if (host.len == 0 || no_proxy.len == 0) return false;
    if (no_proxy.len == 1 && no_proxy.ptr[0] == '*') {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION, "wildcard no_proxy found, bypassing any proxy");
        return true;
    }
    struct classified_host classified = s_classify(host);
    struct zuro_byte_cursor entry;
    memset(&entry, 0, sizeof(entry));
    while (zuro_byte_cursor_next_split(&no_proxy, ',', &entry)) {
        struct zuro_byte_cursor text = entry;
        while (text.len > 0 && s_is_space(text.ptr[0])) zuro_byte_cursor_advance(&text, 1);
        if (text.len == 0) continue;
        bool matches = classified.kind == HOST_NAME ? s_name_matches(text, classified.name)
                                                    : s_address_matches(text, &classified);
        if (matches) return true;
    }
    return false;
}
