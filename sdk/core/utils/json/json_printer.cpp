#include "sdk/core/utils/json/json_hooks.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Zuro::Utils::Json {
namespace {

constexpr std::size_t kInitialPrintBuffer = 256;

class PrintBuffer {
public:
    explicit PrintBuffer(const detail::ActiveHooks& hooks) : m_hooks(hooks) {
        m_buffer = static_cast<char*>(m_hooks.allocate(kInitialPrintBuffer));
        m_capacity = m_buffer != nullptr ? kInitialPrintBuffer : 0;
    }
    ~PrintBuffer() {
        if (m_buffer != nullptr) m_hooks.deallocate(m_buffer);
    }
    PrintBuffer(const PrintBuffer&) = delete;
    PrintBuffer& operator=(const PrintBuffer&) = delete;

    bool Ok() const { return m_buffer != nullptr; }

    // Room for `needed` more bytes plus a terminator.
    char* Ensure(std::size_t needed) {
        if (m_buffer == nullptr) return nullptr;
        const std::size_t required = m_length + needed + 1;
        if (required <= m_capacity) return m_buffer + m_length;
        if (required > 2147483647u) return Fail();
        const std::size_t newCapacity = required > 1073741823u ? 2147483647u : required * 2;
        char* grown;
        if (m_hooks.reallocate != nullptr) {
            grown = static_cast<char*>(m_hooks.reallocate(m_buffer, newCapacity));
            if (grown == nullptr) return Fail();
        } else {
            grown = static_cast<char*>(m_hooks.allocate(newCapacity));
            if (grown == nullptr) return Fail();
            std::memcpy(grown, m_buffer, m_length);
            m_hooks.deallocate(m_buffer);
        }
        m_buffer = grown;
        m_capacity = newCapacity;
        return m_buffer + m_length;
    }

    bool Append(const char* text, std::size_t length) {
        char* at = Ensure(length);
        if (at == nullptr) return false;
        std::memcpy(at, text, length);
        m_length += length;
        return true;
    }
    bool Append(char c) { return Append(&c, 1); }
    bool Append(const char* text) { return Append(text, std::strlen(text)); }
    void Advance(std::size_t count) { m_length += count; }

    // Hands back an exact-size copy of the text; null on failure.
    char* Release() {
        if (m_buffer == nullptr) return nullptr;
        m_buffer[m_length] = '\0';
        char* result;
        if (m_hooks.reallocate != nullptr) {
            result = static_cast<char*>(m_hooks.reallocate(m_buffer, m_length + 1));
            if (result == nullptr) return nullptr;  // the destructor frees the buffer
        } else {
            result = static_cast<char*>(m_hooks.allocate(m_length + 1));
            if (result == nullptr) return nullptr;
            std::memcpy(result, m_buffer, m_length + 1);
            m_hooks.deallocate(m_buffer);
        }
        m_buffer = nullptr;
        return result;
    }

private:
    char* Fail() {
        m_hooks.deallocate(m_buffer);
        m_buffer = nullptr;
        return nullptr;
    }

    detail::ActiveHooks m_hooks;
    char* m_buffer = nullptr;
    std::size_t m_length = 0;
    std::size_t m_capacity = 0;
};

bool PrintNumber(const cJSON_TOLMEX* item, PrintBuffer& out) {
    if (item->valuestring != nullptr) return out.Append(item->valuestring, item->valuelength);
    const double number = item->valuedouble;
    if (std::isnan(number) || std::isinf(number)) return out.Append("null", 4);
    char text[32];
    // to_chars writes the "%1.15g" form in the C locale whatever the process locale is.
    auto result = std::to_chars(text, text + sizeof(text), number, std::chars_format::general, 15);
    double readBack = 0;
    const auto parsed = std::from_chars(text, result.ptr, readBack);
    const double tolerance = std::fmax(std::fabs(readBack), std::fabs(number)) * 2.220446049250313e-16;
    if (parsed.ec != std::errc() || std::fabs(readBack - number) > tolerance) {
        result = std::to_chars(text, text + sizeof(text), number, std::chars_format::general, 17);
    }
    if (result.ec != std::errc() || result.ptr - text > 25) return false;
    return out.Append(text, static_cast<std::size_t>(result.ptr - text));
}

// A NUL inside the text is written as \u0000, like the other control bytes.
bool PrintString(const char* text, std::size_t length, PrintBuffer& out) {
    if (text == nullptr) return out.Append("\"\"", 2);
    static constexpr char kHex[] = "0123456789abcdef";
    if (!out.Append('"')) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + length;
    while (p < end) {
        const unsigned char* run = p;
        while (p < end && *p >= 0x20 && *p != '"' && *p != '\\') ++p;
        if (p > run && !out.Append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run))) return false;
        if (p == end) break;
        char escape[6] = {'\\', 0, 0, 0, 0, 0};
        std::size_t length = 2;
        switch (*p) {
            case '"': escape[1] = '"'; break;
            case '\\': escape[1] = '\\'; break;
            case '\b': escape[1] = 'b'; break;
            case '\f': escape[1] = 'f'; break;
            case '\n': escape[1] = 'n'; break;
            case '\r': escape[1] = 'r'; break;
            case '\t': escape[1] = 't'; break;
            default:
                escape[1] = 'u';
                escape[2] = '0';
                escape[3] = '0';
                escape[4] = kHex[*p >> 4];
                escape[5] = kHex[*p & 0x0F];
                length = 6;
        }
        if (!out.Append(escape, length)) return false;
        ++p;
    }
    return out.Append('"');
}

bool PrintValue(const cJSON_TOLMEX* item, std::size_t depth, bool format, PrintBuffer& out);

bool PrintArray(const cJSON_TOLMEX* item, std::size_t depth, bool format, PrintBuffer& out) {
    if (!out.Append('[')) return false;
    for (const cJSON_TOLMEX* child = item->child; child != nullptr; child = child->next) {
        if (!PrintValue(child, depth + 1, format, out)) return false;
        if (child->next != nullptr && !(format ? out.Append(", ", 2) : out.Append(','))) return false;
    }
    return out.Append(']');
}

bool AppendTabs(std::size_t count, PrintBuffer& out) {
    char* at = out.Ensure(count);
    if (at == nullptr) return false;
    std::memset(at, '\t', count);
    out.Advance(count);
    return true;
}

bool PrintObject(const cJSON_TOLMEX* item, std::size_t depth, bool format, PrintBuffer& out) {
    const std::size_t innerDepth = depth + 1;
    if (!(format ? out.Append("{\n", 2) : out.Append('{'))) return false;
    for (const cJSON_TOLMEX* child = item->child; child != nullptr; child = child->next) {
        if (format && !AppendTabs(innerDepth, out)) return false;
        if (!PrintString(child->string, child->stringlength, out)) return false;
        if (!(format ? out.Append(":\t", 2) : out.Append(':'))) return false;
        if (!PrintValue(child, innerDepth, format, out)) return false;
        if (child->next != nullptr && !out.Append(',')) return false;
        if (format && !out.Append('\n')) return false;
    }
    if (format && !AppendTabs(depth, out)) return false;
    return out.Append('}');
}

// `depth` counts the enclosing containers.
bool PrintValue(const cJSON_TOLMEX* item, std::size_t depth, bool format, PrintBuffer& out) {
    switch (item->type & 0xFF) {
        case cJSON_TOLMEX_NULL: return out.Append("null", 4);
        case cJSON_TOLMEX_False: return out.Append("false", 5);
        case cJSON_TOLMEX_True: return out.Append("true", 4);
        case cJSON_TOLMEX_Number: return PrintNumber(item, out);
        case cJSON_TOLMEX_String: return PrintString(item->valuestring, item->valuelength, out);
        case cJSON_TOLMEX_Array: return PrintArray(item, depth, format, out);
        case cJSON_TOLMEX_Object: return PrintObject(item, depth, format, out);
        default: return false;
    }
}

char* Print(const cJSON_TOLMEX* item, bool format) {
    if (item == nullptr) return nullptr;
    PrintBuffer out(detail::CurrentHooks());
    if (!out.Ok() || !PrintValue(item, 0, format, out)) return nullptr;
    return out.Release();
}

}  // namespace

char* cJSON_TOLMEX_Print(const cJSON_TOLMEX* item) {
    return Print(item, true);
}

char* cJSON_TOLMEX_PrintUnformatted(const cJSON_TOLMEX* item) {
    return Print(item, false);
}

}  // namespace Zuro::Utils::Json
