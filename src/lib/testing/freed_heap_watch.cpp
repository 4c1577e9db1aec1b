#include "src/lib/testing/freed_heap_watch.h"

#include "sdk/core/utils/secrets/secret_matcher.h"
#include "src/lib/testing/sanitizer_allocator_hooks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace testing_support {
namespace {

// Everything the release hook reads is made before the watch is armed and let go after it is disarmed: the hook
// may run on any thread, and must neither allocate nor read memory a watch is giving back.
constexpr std::size_t kLongestWatchedSecret = 128;
// A form of the watch's own is at most three characters per byte of the secret (percent-encoded).
constexpr std::size_t kLongestFormCharacters = 3 * kLongestWatchedSecret;
constexpr std::size_t kPieceCharacters = Zuro::Utils::Secrets::kShortestStretch;

// The texts the driver and the libraries it calls spell a secret as: a form's or URL's encoding, a dump's hex,
// an authorization header's or a document's base64 (which puts the secret at any byte offset of a longer
// text, and decides only the characters of whole groups of its bits). Besides these, each spelling the log
// masking makes of the secret to look for it (its own encodings, readings and folded copies: secret_matcher.h),
// as it lies in memory.
enum class Spelling : uint8_t {
    kAsTyped,
    kPercentEncoded,
    kFormEncoded,
    kHexLower,
    kHexUpper,
    kBase64,
    kBase64Offset1,
    kBase64Offset2,
    kBase64Url,
    kBase64UrlOffset1,
    kBase64UrlOffset2,
    kMaskingSpelling,
};
constexpr Spelling kSpellings[] = {Spelling::kAsTyped,       Spelling::kPercentEncoded,   Spelling::kFormEncoded,
                                   Spelling::kHexLower,      Spelling::kHexUpper,         Spelling::kBase64,
                                   Spelling::kBase64Offset1, Spelling::kBase64Offset2,    Spelling::kBase64Url,
                                   Spelling::kBase64UrlOffset1, Spelling::kBase64UrlOffset2};
// Each spelling in UTF-8, UTF-16 and UTF-32 (little-endian, as this machine writes them).
constexpr std::size_t kCodeUnitSizes[] = {1, 2, 4};

const char* SpellingName(Spelling spelling) {
    switch (spelling) {
        case Spelling::kAsTyped: return "as typed";
        case Spelling::kPercentEncoded: return "percent-encoded";
        case Spelling::kFormEncoded: return "form-encoded";
        case Spelling::kHexLower: return "hex";
        case Spelling::kHexUpper: return "upper-case hex";
        case Spelling::kBase64: return "base64";
        case Spelling::kBase64Offset1: return "base64 at offset 1";
        case Spelling::kBase64Offset2: return "base64 at offset 2";
        case Spelling::kBase64Url: return "base64url";
        case Spelling::kBase64UrlOffset1: return "base64url at offset 1";
        case Spelling::kBase64UrlOffset2: return "base64url at offset 2";
        case Spelling::kMaskingSpelling: return "as the log masking spells it";
    }
    return "?";
}

// The spelling's characters (ASCII), written to `out`; their count.
std::size_t Spell(Spelling spelling, std::string_view secret, char* out) {
    static constexpr char kLowerDigits[] = "0123456789abcdef";
    static constexpr char kUpperDigits[] = "0123456789ABCDEF";
    std::size_t count = 0;
    const auto escaped = [&](unsigned char byte) {
        out[count++] = '%';
        out[count++] = kUpperDigits[byte >> 4];
        out[count++] = kUpperDigits[byte & 0xF];
    };
    const auto is_unreserved = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               (c != 0 && std::strchr("-._~", c) != nullptr);
    };
    switch (spelling) {
        case Spelling::kAsTyped:
            for (const char c : secret) out[count++] = c;
            return count;
        case Spelling::kPercentEncoded:
        case Spelling::kFormEncoded:
            // A form's encoding differs from a URL's in its blanks only.
            for (const unsigned char c : secret) {
                if (is_unreserved(c)) {
                    out[count++] = static_cast<char>(c);
                } else if (c == ' ' && spelling == Spelling::kFormEncoded) {
                    out[count++] = '+';
                } else {
                    escaped(c);
                }
            }
            return count;
        case Spelling::kHexLower:
        case Spelling::kHexUpper: {
            const char* digits = spelling == Spelling::kHexLower ? kLowerDigits : kUpperDigits;
            for (const unsigned char c : secret) {
                out[count++] = digits[c >> 4];
                out[count++] = digits[c & 0xF];
            }
            return count;
        }
        default: break;
    }
    const bool url = spelling >= Spelling::kBase64Url;
    const std::size_t offset = static_cast<std::size_t>(spelling) -
                               static_cast<std::size_t>(url ? Spelling::kBase64Url : Spelling::kBase64);
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The secret's bits are [8 * offset, 8 * (offset + size)) of the encoded text's; a character stands for
    // six of them, and belongs to the secret alone when all six are the secret's.
    const std::size_t first_bit = 8 * offset;
    const std::size_t end_bit = first_bit + 8 * secret.size();
    for (std::size_t bit = (first_bit + 5) / 6 * 6; bit + 6 <= end_bit; bit += 6) {
        unsigned value = 0;
        for (std::size_t at = bit; at < bit + 6; ++at) {
            const auto byte = static_cast<unsigned char>(secret[(at - first_bit) / 8]);
            value = value << 1 | ((byte >> (7 - (at - first_bit) % 8)) & 1U);
        }
        out[count++] = alphabet[value];
    }
    return count;
}

struct Form {
    Spelling spelling = Spelling::kAsTyped;
    std::size_t code_unit = 1;
    std::vector<unsigned char> bytes;
    // The bytes of a run that counts as the secret: a piece of kPieceCharacters characters, or the whole.
    std::size_t piece = 0;
};

// A piece of a form long enough to be looked up by its first eight bytes.
struct Piece {
    uint64_t first_bytes;
    uint16_t form;
    uint16_t offset;
};

constexpr std::size_t kKeptRecords = 256;
constexpr std::size_t kStackDepth = 32;

struct Record {
    std::size_t size;
    uint16_t form;
    std::size_t depth;
    void* trace[kStackDepth];
};

struct WatchedSecret {
    std::mutex mutex;
    std::atomic<bool> armed{false};
    // Filled and emptied only while the watch is disarmed.
    std::vector<Form> forms;
    std::vector<Piece> pieces;
    // Whether a piece begins with the two bytes (a quick no for almost every position of a block).
    std::array<uint64_t, 65536 / 64> first_pairs{};
    bool print_stacks = false;
    std::atomic<int> hits{0};
    Record records[kKeptRecords];
    std::size_t record_count = 0;
};

WatchedSecret& WatchState() {
    // Never destroyed: releases go on after the tests end.
    static WatchedSecret& watched = *new WatchedSecret();
    return watched;
}

uint64_t FirstBytes(const unsigned char* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

unsigned FirstPair(const unsigned char* bytes) {
    return bytes[0] | unsigned{bytes[1]} << 8;
}

// The bytes of one character of a spelling the masking made of an ASCII secret: the widest unit (of four bytes,
// two, one) each of which holds exactly one byte that is not zero (UTF-32 and UTF-16 of ASCII either way
// round, or one byte a character).
std::size_t CodeUnitOf(std::string_view spelling) {
    for (const std::size_t unit : {std::size_t{4}, std::size_t{2}}) {
        if (spelling.size() % unit != 0) continue;
        bool one_byte_each = true;
        for (std::size_t at = 0; at < spelling.size() && one_byte_each; at += unit) {
            const auto zeros = std::count(spelling.begin() + at, spelling.begin() + at + unit, '\0');
            one_byte_each = static_cast<std::size_t>(zeros) == unit - 1;
        }
        if (one_byte_each) return unit;
    }
    return 1;
}

// Adds a form (its bytes in `form.bytes`), unless the same bytes are sought already (a base64url form without
// the two letters that differ is the base64 one; the masking spells much as the watch does).
void AddForm(WatchedSecret& watched, Form&& form, std::size_t secret_length) {
    const bool repeated = std::any_of(watched.forms.begin(), watched.forms.end(),
                                      [&form](const Form& other) { return other.bytes == form.bytes; });
    if (repeated || form.bytes.empty()) {
        std::fill(form.bytes.begin(), form.bytes.end(), 0);
        return;
    }
    const std::size_t characters = form.bytes.size() / form.code_unit;
    const std::size_t piece_characters =
        secret_length < kPieceCharacters ? characters : std::min(characters, kPieceCharacters);
    form.piece = piece_characters * form.code_unit;
    watched.forms.push_back(std::move(form));
}

// Lists the pieces of every form long enough to have them (the others are looked for whole), by their first
// bytes. Made in storage of their number: a list that grew would leave the first bytes of pieces in the blocks
// it gave back.
void IndexPieces(WatchedSecret& watched) {
    const auto each_piece = [&watched](const auto& visit) {
        for (std::size_t index = 0; index < watched.forms.size(); ++index) {
            const Form& form = watched.forms[index];
            if (form.piece < sizeof(uint64_t)) continue;
            for (std::size_t offset = 0; offset + form.piece <= form.bytes.size(); offset += form.code_unit) {
                visit(static_cast<uint16_t>(index), form.bytes.data() + offset, static_cast<uint16_t>(offset));
            }
        }
    };
    std::size_t count = 0;
    each_piece([&count](uint16_t, const unsigned char*, uint16_t) { ++count; });
    watched.pieces.reserve(count);
    each_piece([&watched](uint16_t form, const unsigned char* bytes, uint16_t offset) {
        watched.pieces.push_back({FirstBytes(bytes), form, offset});
        const unsigned pair = FirstPair(bytes);
        watched.first_pairs[pair / 64] |= uint64_t{1} << (pair % 64);
    });
    std::sort(watched.pieces.begin(), watched.pieces.end(),
              [](const Piece& a, const Piece& b) { return a.first_bytes < b.first_bytes; });
}

// Wipes and lets go of the forms and their pieces (the watch is disarmed).
void Forget(WatchedSecret& watched) {
    for (Form& form : watched.forms) std::fill(form.bytes.begin(), form.bytes.end(), 0);
    std::fill(watched.pieces.begin(), watched.pieces.end(), Piece{});
    watched.forms.clear();
    watched.pieces.clear();
    watched.first_pairs.fill(0);
}

// Fills the forms and their pieces for `secret` (the watch is disarmed).
void Prepare(WatchedSecret& watched, std::string_view secret) {
    Forget(watched);
    if (secret.empty()) return;
    char spelled[kLongestFormCharacters];
    for (const Spelling spelling : kSpellings) {
        const std::size_t characters = Spell(spelling, secret, spelled);
        for (const std::size_t code_unit : kCodeUnitSizes) {
            Form form;
            form.spelling = spelling;
            form.code_unit = code_unit;
            form.bytes.assign(characters * code_unit, 0);
            for (std::size_t at = 0; at < characters; ++at) {
                form.bytes[at * code_unit] = static_cast<unsigned char>(spelled[at]);
            }
            AddForm(watched, std::move(form), secret.size());
        }
    }
    std::memset(spelled, 0, sizeof spelled);
    // Both kinds of secret the masking seeks: anywhere in a text, and a passcode only as a word of its own.
    Zuro::Utils::Secrets::VisitMatcherSpellings(secret, [&watched, secret](std::string_view spelling) {
        Form form;
        form.spelling = Spelling::kMaskingSpelling;
        form.code_unit = CodeUnitOf(spelling);
        form.bytes.assign(spelling.begin(), spelling.end());
        AddForm(watched, std::move(form), secret.size());
    });
    IndexPieces(watched);
}

std::string FormName(const Form& form) {
    const char* encoding = form.code_unit == 1 ? "UTF-8" : form.code_unit == 2 ? "UTF-16" : "UTF-32";
    return std::string(SpellingName(form.spelling)) + ", " + encoding;
}

}  // namespace
}  // namespace testing_support

#if defined(__SANITIZE_ADDRESS__)

namespace testing_support {
namespace {

constexpr bool kReleasesReported = true;

void IgnoreAllocation(const volatile void*, size_t) {}

// The form a block holds a piece of (or the whole of a form with too short a piece), or -1.
int FormHeldBy(const WatchedSecret& watched, const unsigned char* block, std::size_t size) {
    for (std::size_t index = 0; index < watched.forms.size(); ++index) {
        const Form& form = watched.forms[index];
        if (form.piece < sizeof(uint64_t) && size >= form.piece &&
            memmem(block, size, form.bytes.data(), form.piece) != nullptr) {
            return static_cast<int>(index);
        }
    }
    const Piece* const pieces_begin = watched.pieces.data();
    const Piece* const pieces_end = pieces_begin + watched.pieces.size();
    for (std::size_t at = 0; at + sizeof(uint64_t) <= size; ++at) {
        const unsigned pair = FirstPair(block + at);
        if ((watched.first_pairs[pair / 64] >> (pair % 64) & 1U) == 0) continue;
        const uint64_t first = FirstBytes(block + at);
        const Piece* piece = std::lower_bound(pieces_begin, pieces_end, first,
                                              [](const Piece& p, uint64_t value) { return p.first_bytes < value; });
        for (; piece != pieces_end && piece->first_bytes == first; ++piece) {
            const Form& form = watched.forms[piece->form];
            if (at + form.piece <= size && std::memcmp(block + at, form.bytes.data() + piece->offset, form.piece) == 0) {
                return piece->form;
            }
        }
    }
    return -1;
}

// Called before the block is given back, while it is still readable.
void CheckRelease(const volatile void* block) {
    WatchedSecret& watched = WatchState();
    if (block == nullptr || !watched.armed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(watched.mutex);
    if (watched.forms.empty()) return;
    const std::size_t size = __sanitizer_get_allocated_size(block);
    auto* bytes = static_cast<const unsigned char*>(const_cast<const void*>(block));
    const int form = FormHeldBy(watched, bytes, size);
    if (form < 0) return;
    watched.hits.fetch_add(1, std::memory_order_relaxed);
    if (watched.record_count < kKeptRecords) {
        Record& record = watched.records[watched.record_count++];
        record.size = size;
        record.form = static_cast<uint16_t>(form);
        int thread = 0;
        record.depth = __asan_get_alloc_stack(const_cast<void*>(block), record.trace, kStackDepth, &thread);
    }
    if (watched.print_stacks) __sanitizer_print_stack_trace();
}

void StartWatching() {
    static std::once_flag installed;
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(IgnoreAllocation, CheckRelease); });
}

// The frames (several where code was inlined) of a return address, as "function file:line in module".
void AddFrames(void* return_address, std::vector<std::string>& frames) {
    char text[4096];
    __sanitizer_symbolize_pc(return_address, "%f %L in %m", text, sizeof text);
    // One text per frame, each ending in a zero byte, the last followed by another.
    for (const char* frame = text; *frame != '\0' && frame < text + sizeof text; frame += std::strlen(frame) + 1) {
        frames.emplace_back(frame);
    }
}

}  // namespace
}  // namespace testing_support

#else

namespace testing_support {
namespace {
constexpr bool kReleasesReported = false;
void StartWatching() {}
void AddFrames(void*, std::vector<std::string>&) {}
}  // namespace
}  // namespace testing_support

#endif

namespace testing_support {

FreedHeapWatch::FreedHeapWatch(std::string_view secret) {
    StartWatching();
    WatchedSecret& watched = WatchState();
    std::lock_guard<std::mutex> lock(watched.mutex);
    Prepare(watched, secret.substr(0, kLongestWatchedSecret));
    watched.print_stacks = std::getenv("LUMARA_FREED_HEAP_WATCH_STACKS") != nullptr;
    watched.hits.store(0);
    watched.record_count = 0;
    watched.armed.store(!watched.forms.empty(), std::memory_order_release);
}

FreedHeapWatch::~FreedHeapWatch() {
    WatchedSecret& watched = WatchState();
    std::lock_guard<std::mutex> lock(watched.mutex);
    watched.armed.store(false, std::memory_order_release);
    Forget(watched);
}

bool FreedHeapWatch::Available() {
    return kReleasesReported;
}

int FreedHeapWatch::Hits() const {
    return WatchState().hits.load(std::memory_order_relaxed);
}

std::vector<FreedSecretBlock> FreedHeapWatch::Blocks() const {
    WatchedSecret& watched = WatchState();
    // A record is written once, under the lock, before the count takes it in: those counted are read as
    // they are, without the lock (a release while it is held, by the allocations below, would wait for it).
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(watched.mutex);
        count = watched.record_count;
    }
    const Record* records = watched.records;
    std::vector<FreedSecretBlock> blocks;
    for (std::size_t at = 0; at < count; ++at) {
        FreedSecretBlock block;
        block.size = records[at].size;
        block.form = FormName(watched.forms[records[at].form]);
        for (std::size_t frame = 0; frame < records[at].depth; ++frame) {
            AddFrames(records[at].trace[frame], block.allocated_at);
        }
        block.made_by_the_masking =
            std::any_of(block.allocated_at.begin(), block.allocated_at.end(), [](const std::string& frame) {
                return frame.find("sdk/core/utils/secrets/") != std::string::npos;
            });
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::string DescribeFreedBlocks(const std::vector<FreedSecretBlock>& blocks) {
    std::string text;
    for (const FreedSecretBlock& block : blocks) {
        text += std::to_string(block.size) + " bytes holding the secret " + block.form +
                (block.made_by_the_masking ? " (the masking's own)" : "") + ", allocated at:\n";
        for (const std::string& frame : block.allocated_at) text += "    " + frame + "\n";
    }
    return text;
}

}  // namespace testing_support
