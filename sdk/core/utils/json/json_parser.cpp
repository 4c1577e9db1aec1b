#include "sdk/core/utils/json/json_arena.h"
#include "sdk/core/utils/json/json_hooks.h"
#include "sdk/core/utils/json/skipped_members.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The SDK's lenient grammar: any byte up to the space is white space, raw control bytes inside strings are
// content, and numbers are what the C locale's text-to-double form reads ("01", "-.5"). Two things stay
// strict because the lenient reading would change data: a \u escape needs four hexadecimal digits (it
// would otherwise read as a U+0000 the text never held), and a number's kept text loses its leading zeros.
// Texts keep every byte they decode to, U+0000 included, with their length.
namespace Zuro::Utils::Json {
namespace {

struct ParseBuffer {
    const unsigned char* content;
    std::size_t length;
    std::size_t offset;
    int depth;
    // Every node and text of the document.
    detail::ParseArena* arena;
    // Members whose values are scanned, not built; null when every member is built.
    const SkippedMembersScope* skipped;

    bool CanRead(std::size_t count) const { return offset + count <= length; }
    bool AtEnd() const { return offset >= length; }
    unsigned char Current() const { return content[offset]; }
};

// Every byte up to the space is white space, the control bytes and NUL included.
bool IsJsonWhiteSpace(unsigned char c) {
    return c <= ' ';
}

void SkipWhiteSpace(ParseBuffer& buffer) {
    while (buffer.offset < buffer.length && IsJsonWhiteSpace(buffer.content[buffer.offset])) ++buffer.offset;
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

int SaturateToInt(double number) {
    if (number >= 2147483647.0) return 2147483647;
    if (number <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(number);
}

bool ParseValue(cJSON_TOLMEX* item, ParseBuffer& buffer);

thread_local const SkippedMembersScope* t_skippedMembers = nullptr;

// The first quote or backslash at or after `at`, or `limit` when there is none. Most texts (names, short
// values) end within their first bytes, which are read one at a time: those steps are predicted and overlap,
// where a vector step has to wait for its compare before the next one starts. Past them, where the target has
// 16-byte vector compares, a long text is searched 16 bytes a step (its last few bytes one at a time).
[[gnu::always_inline]] inline const unsigned char* NextQuoteOrBackslash(const unsigned char* at,
                                                                         const unsigned char* limit) {
    constexpr std::ptrdiff_t kFirstBytes = 16;
    const auto endsText = [](unsigned char c) { return c == '"' || c == '\\'; };
    for (const unsigned char* const firstEnd = limit - at > kFirstBytes ? at + kFirstBytes : limit; at < firstEnd;
         ++at) {
        if (endsText(*at)) return at;
    }
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (limit - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
        if (mask != 0) return at + std::countr_zero(mask);
        at += 16;
    }
#endif
    while (at < limit && !endsText(*at)) ++at;
    return at;
}

// Past the closing quote of a text whose content starts at `at`; null when it has none. A backslash always
// takes the byte after it.
[[gnu::always_inline]] inline const unsigned char* TextEnd(const unsigned char* at, const unsigned char* limit) {
    for (;;) {
        at = NextQuoteOrBackslash(at, limit);
        if (at == limit) return nullptr;
        if (*at == '"') return at + 1;
        if (limit - at < 2) return nullptr;
        at += 2;
    }
}

bool IsScalarByte(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' || c == '.';
}

// Past one value, nothing built: the same shape ParseValue reads (texts closed, brackets paired, members
// named and separated, within the nesting limit), a literal or number being the bytes up to the next
// delimiter. Skipped members are most of a large listing, so this is one loop over the bytes with the open
// containers on a stack of its own, instead of a call per value, per text and per run of white space. On a
// failure the offset is where the value stopped making sense (the end, for a text never closed).
bool SkipValue(ParseBuffer& buffer) {
    const unsigned char* const begin = buffer.content;
    const unsigned char* const limit = begin + buffer.length;
    const unsigned char* at = begin + buffer.offset;
    const auto stop = [&](const unsigned char* where) {
        buffer.offset = static_cast<std::size_t>(where - begin);
        return false;
    };
    const auto skipWhiteSpace = [&] {
        while (at < limit && IsJsonWhiteSpace(*at)) ++at;
    };
    // The closing bracket of every container opened here, the innermost last.
    char closes[kJsonNestingLimit];
    int open = 0;
    bool member = false;  // a member of the innermost container comes next, not a lone value
    for (;;) {
        if (member) {
            skipWhiteSpace();
            if (closes[open - 1] == '}') {
                if (at == limit || *at != '"') return stop(at);
                at = TextEnd(at + 1, limit);
                if (at == nullptr) return stop(limit);
                skipWhiteSpace();
                if (at == limit || *at != ':') return stop(at);
                ++at;
                skipWhiteSpace();
            }
        }
        if (at == limit) return stop(at);
        const unsigned char c = *at;
        if (c == '"') {
            at = TextEnd(at + 1, limit);
            if (at == nullptr) return stop(limit);
        } else if (c == '[' || c == '{') {
            if (buffer.depth >= kJsonNestingLimit) return stop(at);
            ++buffer.depth;
            closes[open++] = c == '[' ? ']' : '}';
            ++at;
            skipWhiteSpace();
            if (at == limit || *at != closes[open - 1]) {
                member = true;
                continue;
            }
            ++at;
            --buffer.depth;
            --open;
        } else {
            const unsigned char* const start = at;
            while (at < limit && IsScalarByte(*at)) ++at;
            if (at == start) return stop(at);
        }
        // A value ended: close the containers it completes, up to the next member.
        for (;;) {
            if (open == 0) {
                buffer.offset = static_cast<std::size_t>(at - begin);
                return true;
            }
            skipWhiteSpace();
            if (at == limit) return stop(at);
            if (*at == ',') {
                ++at;
                member = true;
                break;
            }
            if (*at != closes[open - 1]) return stop(at);
            ++at;
            --buffer.depth;
            --open;
        }
    }
}

cJSON_TOLMEX* NewMember(ParseBuffer& buffer) {
    auto* item = static_cast<cJSON_TOLMEX*>(buffer.arena->Allocate(sizeof(cJSON_TOLMEX)));
    if (item == nullptr) return nullptr;
    std::memset(item, 0, sizeof(cJSON_TOLMEX));
    item->storage = detail::kDocumentMember;
    return item;
}

char* CopyText(ParseBuffer& buffer, std::string_view text) {
    auto* copy = static_cast<char*>(buffer.arena->Allocate(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// A text's length as a node keeps it; false when it is longer than a node holds.
bool TextLength(std::size_t length, std::uint32_t& kept) {
    if (length > kJsonTextLimit) return false;
    kept = static_cast<std::uint32_t>(length);
    return true;
}

bool IsNumberRunByte(unsigned char c) {
    return IsDigit(c) || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

// The longest run of number bytes, read as far as the C locale's text-to-double form reaches: "01", "-.5"
// and "1." are numbers; in "1.5e" the "e" is left to the enclosing container.
bool ParseNumber(cJSON_TOLMEX* item, ParseBuffer& buffer) {
    std::size_t runEnd = buffer.offset;
    while (runEnd < buffer.length && IsNumberRunByte(buffer.content[runEnd])) ++runEnd;
    const char* first = reinterpret_cast<const char*>(buffer.content + buffer.offset);
    const char* const runLast = reinterpret_cast<const char*>(buffer.content + runEnd);
    double number = 0;
    // from_chars reads the C locale's form whatever the process locale is.
    const auto [last, error] = std::from_chars(first, runLast, number);
    if (last == first) return false;
    if (error == std::errc::result_out_of_range) {
        // Overflow keeps an infinite value (with the text below); underflow reads as zero.
        const bool negative = *first == '-';
        const std::string_view consumed(first, static_cast<std::size_t>(last - first));
        const std::size_t exponent = consumed.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < consumed.size() &&
                          consumed[exponent + 1] == '-';
        number = tiny ? (negative ? -0.0 : 0.0) : (negative ? -__builtin_huge_val() : __builtin_huge_val());
    } else if (error != std::errc()) {
        return false;
    }
    item->type = cJSON_TOLMEX_Number;
    item->valuedouble = number;
    item->valueint = SaturateToInt(number);
    const std::string_view consumed(first, static_cast<std::size_t>(last - first));
    if (consumed.find('.') == std::string_view::npos && (number > 2147483647.0 || number < -2147483648.0)) {
        // The kept text is printed back as it is: leading zeros would make it text no JSON reader accepts.
        const bool negative = consumed.front() == '-';
        std::size_t digits = negative ? 1 : 0;
        while (digits + 1 < consumed.size() && consumed[digits] == '0' && IsDigit(consumed[digits + 1])) ++digits;
        const std::string kept = std::string(negative ? "-" : "") + std::string(consumed.substr(digits));
        item->valuestring = CopyText(buffer, kept);
        if (item->valuestring == nullptr) return false;
        item->valuelength = static_cast<std::uint32_t>(kept.size());
    }
    buffer.offset += consumed.size();
    return true;
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p; -1 when any is not one.
long ReadHex4(const unsigned char* p) {
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexValue(p[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

unsigned char* AppendUtf8(unsigned char* out, unsigned long codePoint) {
    if (codePoint < 0x80) {
        *out++ = static_cast<unsigned char>(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        *out++ = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
        *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// Reads a quoted string at the offset into a new text; null on failure with the offset at the fault.
// `length` receives the bytes written before the terminator (NUL bytes among them are content).
char* ParseStringText(ParseBuffer& buffer, std::uint32_t& length) {
    if (buffer.AtEnd() || buffer.Current() != '"') return nullptr;
    const unsigned char* const begin = buffer.content + buffer.offset + 1;
    const unsigned char* const limit = buffer.content + buffer.length;
    const unsigned char* end = begin;
    std::size_t escapes = 0;
    // Raw control bytes are content, copied as they are; a backslash always takes the byte after it, so
    // a text that ends in one has no closing quote.
    for (;;) {
        end = NextQuoteOrBackslash(end, limit);
        if (end == limit || *end == '"') break;
        if (limit - end < 2) {
            end = limit;
            break;
        }
        ++escapes;
        end += 2;
    }
    if (end >= limit) {
        buffer.offset = buffer.length;
        return nullptr;
    }
    auto* text =
        static_cast<unsigned char*>(buffer.arena->Allocate(static_cast<std::size_t>(end - begin) - escapes + 1));
    if (text == nullptr) return nullptr;
    unsigned char* out = text;
    const unsigned char* in = begin;
    // The text's room stays with the document's storage, which a failed parse releases whole.
    const auto fail = [&](const unsigned char* at) {
        buffer.offset = static_cast<std::size_t>(at - buffer.content);
        return nullptr;
    };
    while (in < end) {
        if (*in != '\\') {
            const unsigned char* run = in;
            const void* escape = escapes == 0 ? nullptr : std::memchr(in, '\\', static_cast<std::size_t>(end - in));
            in = escape == nullptr ? end : static_cast<const unsigned char*>(escape);
            std::memcpy(out, run, static_cast<std::size_t>(in - run));
            out += in - run;
            continue;
        }
        switch (in[1]) {
            case '"':
            case '\\':
            case '/':
                *out++ = in[1];
                in += 2;
                break;
            case 'b':
                *out++ = '\b';
                in += 2;
                break;
            case 'f':
                *out++ = '\f';
                in += 2;
                break;
            case 'n':
                *out++ = '\n';
                in += 2;
                break;
            case 'r':
                *out++ = '\r';
                in += 2;
                break;
            case 't':
                *out++ = '\t';
                in += 2;
                break;
            case 'u': {
                if (end - in < 6) return fail(in);
                const long first = ReadHex4(in + 2);
                if (first < 0) return fail(in);
                unsigned long codePoint = static_cast<unsigned long>(first);
                std::size_t escapeLength = 6;
                if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) return fail(in);
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    if (end - in < 12 || in[6] != '\\' || in[7] != 'u') return fail(in);
                    const long second = ReadHex4(in + 8);
                    if (second < 0xDC00 || second > 0xDFFF) return fail(in);
                    codePoint = 0x10000 + (((codePoint & 0x3FF) << 10) | (static_cast<unsigned long>(second) & 0x3FF));
                    escapeLength = 12;
                }
                // The encoding is never longer than the escape it replaces.
                out = AppendUtf8(out, codePoint);
                in += escapeLength;
                break;
            }
            default: return fail(in);
        }
    }
    *out = '\0';
    if (!TextLength(static_cast<std::size_t>(out - text), length)) return fail(begin - 1);
    buffer.offset = static_cast<std::size_t>(end - buffer.content) + 1;
    return reinterpret_cast<char*>(text);
}

bool ParseString(cJSON_TOLMEX* item, ParseBuffer& buffer) {
    char* text = ParseStringText(buffer, item->valuelength);
    if (text == nullptr) return false;
    item->type = cJSON_TOLMEX_String;
    item->valuestring = text;
    return true;
}

// Links a parsed child after `last` (or first) and keeps the first child's back link on the last one.
void LinkChild(cJSON_TOLMEX* parent, cJSON_TOLMEX*& last, cJSON_TOLMEX* child) {
    if (last == nullptr) {
        parent->child = child;
    } else {
        last->next = child;
        child->prev = last;
    }
    last = child;
    parent->child->prev = last;
}

// Arrays and objects differ only in their brackets and in how one member is read; both count towards the
// nesting limit so that deep input fails cleanly instead of exhausting the stack.
template <typename ParseMember>
bool ParseContainer(cJSON_TOLMEX* item, ParseBuffer& buffer, int type, char close, ParseMember parse_member) {
    if (buffer.depth >= kJsonNestingLimit) return false;
    ++buffer.depth;
    item->type = type;
    ++buffer.offset;  // the opening bracket
    SkipWhiteSpace(buffer);
    if (!buffer.AtEnd() && buffer.Current() == close) {
        ++buffer.offset;
        --buffer.depth;
        return true;
    }
    cJSON_TOLMEX* last = nullptr;
    for (;;) {
        cJSON_TOLMEX* child = NewMember(buffer);
        if (child == nullptr) return false;
        LinkChild(item, last, child);
        SkipWhiteSpace(buffer);
        if (!parse_member(child)) return false;
        SkipWhiteSpace(buffer);
        if (buffer.AtEnd()) return false;
        if (buffer.Current() == ',') {
            ++buffer.offset;
            continue;
        }
        if (buffer.Current() != close) return false;
        ++buffer.offset;
        --buffer.depth;
        return true;
    }
}

bool ParseArray(cJSON_TOLMEX* item, ParseBuffer& buffer) {
    return ParseContainer(item, buffer, cJSON_TOLMEX_Array, ']',
                          [&buffer](cJSON_TOLMEX* child) { return ParseValue(child, buffer); });
}

bool ParseObject(cJSON_TOLMEX* item, ParseBuffer& buffer) {
    return ParseContainer(item, buffer, cJSON_TOLMEX_Object, '}', [&buffer](cJSON_TOLMEX* child) {
        child->string = ParseStringText(buffer, child->stringlength);
        if (child->string == nullptr) return false;
        SkipWhiteSpace(buffer);
        if (buffer.AtEnd() || buffer.Current() != ':') return false;
        ++buffer.offset;
        SkipWhiteSpace(buffer);
        if (buffer.skipped != nullptr && buffer.skipped->Skips(child->string, child->stringlength)) {
            child->type = cJSON_TOLMEX_NULL;
            return SkipValue(buffer);
        }
        return ParseValue(child, buffer);
    });
}

bool ParseValue(cJSON_TOLMEX* item, ParseBuffer& buffer) {
    const char* at = reinterpret_cast<const char*>(buffer.content + buffer.offset);
    if (buffer.CanRead(4) && std::memcmp(at, "null", 4) == 0) {
        item->type = cJSON_TOLMEX_NULL;
        buffer.offset += 4;
        return true;
    }
    if (buffer.CanRead(5) && std::memcmp(at, "false", 5) == 0) {
        item->type = cJSON_TOLMEX_False;
        buffer.offset += 5;
        return true;
    }
    if (buffer.CanRead(4) && std::memcmp(at, "true", 4) == 0) {
        item->type = cJSON_TOLMEX_True;
        item->valueint = 1;
        buffer.offset += 4;
        return true;
    }
    if (buffer.AtEnd()) return false;
    const unsigned char c = buffer.Current();
    if (c == '"') return ParseString(item, buffer);
    if (c == '-' || IsDigit(c)) return ParseNumber(item, buffer);
    if (c == '[') return ParseArray(item, buffer);
    if (c == '{') return ParseObject(item, buffer);
    return false;
}

}  // namespace

SkippedMembersScope::SkippedMembersScope(std::initializer_list<std::string_view> names)
    : m_names(names), m_outer(t_skippedMembers) {
    t_skippedMembers = this;
}

SkippedMembersScope::~SkippedMembersScope() {
    t_skippedMembers = m_outer;
}

bool SkippedMembersScope::Skips(const char* name, std::size_t length) const {
    const std::string_view member(name, length);
    for (const std::string_view skipped : m_names) {
        if (skipped == member) return true;
    }
    return false;
}

cJSON_TOLMEX* cJSON_TOLMEX_ParseWithLengthOpts(const char* value, std::size_t bufferLength, const char** returnParseEnd,
                                               bool requireNullTerminated) {
    if (value == nullptr) return nullptr;
    if (bufferLength == 0) {
        if (returnParseEnd != nullptr) *returnParseEnd = value;
        return nullptr;
    }
    const detail::ActiveHooks hooks = detail::CurrentHooks();
    detail::ParseArena arena(hooks, bufferLength);
    ParseBuffer buffer{reinterpret_cast<const unsigned char*>(value), bufferLength, 0, 0, &arena, t_skippedMembers};
    cJSON_TOLMEX* root = NewMember(buffer);
    bool ok = root != nullptr;
    if (ok) {
        if (buffer.length > 4 && std::memcmp(value, "\xEF\xBB\xBF", 3) == 0) buffer.offset = 3;
        SkipWhiteSpace(buffer);
        ok = ParseValue(root, buffer);
    }
    if (ok && requireNullTerminated) {
        SkipWhiteSpace(buffer);
        ok = buffer.AtEnd() || buffer.Current() == '\0';
    }
    if (ok) {
        if (returnParseEnd != nullptr) *returnParseEnd = value + buffer.offset;
        root->storage = detail::kDocumentRoot;
        root->arena = arena.TakeBlocks();
        return root;
    }
    // A failed document's nodes go with the arena.
    if (returnParseEnd != nullptr) {
        const std::size_t position = buffer.offset < buffer.length ? buffer.offset : buffer.length - 1;
        *returnParseEnd = value + position;
    }
    return nullptr;
}

cJSON_TOLMEX* cJSON_TOLMEX_ParseWithOpts(const char* value, const char** returnParseEnd, bool requireNullTerminated) {
    if (value == nullptr) return nullptr;
    return cJSON_TOLMEX_ParseWithLengthOpts(value, std::strlen(value) + 1, returnParseEnd, requireNullTerminated);
}

}  // namespace Zuro::Utils::Json
