/*
 * Reads the text of one geometry from left to right and appends its binary form as it goes,
 * without building a tree in between. The parsing methods share a cursor and a growing output
 * string: a step either moves the cursor past what it expects or throws. Headers go out before the
 * bodies they describe, while member counts are reserved first and filled in once the members have
 * been read. The entry point holds the rounding mode steady for the whole parse.
 */
#include "src/lib/conversion/geometry_wkt_to_wkb.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "src/lib/conversion/c_locale.h"
#include "src/lib/conversion/conversion_error.h"

namespace {

// The outermost geometry has depth 0, so a point inside 100 nested collections still passes. The
// limit bounds the recursion, and with it the stack, that a text can cause.
constexpr int kMaxCollectionDepth = 100;

// The values are the type codes written to the output and also the position in kKeywords plus one,
// so both orders must stay the same.
enum GeometryKind : uint32_t {
    kPoint = 1,
    kLineString = 2,
    kPolygon = 3,
    kMultiPoint = 4,
    kMultiLineString = 5,
    kMultiPolygon = 6,
    kGeometryCollection = 7,
};

[[noreturn]] void Fail() {
    lumara::conversion::ThrowConversionError("Fail", "Geometry column value is not well-known text.",
                                             lumara::conversion::kStateInvalidCharacter);
}

// Number parsing must round to nearest whatever mode the application left; flags raised while parsing
// are not kept.
class ScopedNearestRounding {
public:
    ScopedNearestRounding() {
        // feholdexcept also clears the flags and turns trapping off, so a number that overflows
        // during parsing cannot raise a signal in an application that enabled traps.
        if (feholdexcept(&saved_) != 0) {
            lumara::conversion::ThrowConversionError("ScopedNearestRounding",
                                                     "Cannot save the floating-point environment.", "HY000");
        }
        if (fesetround(FE_TONEAREST) != 0) {
            // A destructor does not run for an object whose constructor throws, so the saved
            // environment has to be put back here.
            fesetenv(&saved_);
            lumara::conversion::ThrowConversionError("ScopedNearestRounding", "Cannot set the geometry rounding mode.",
                                                     "HY000");
        }
    }
    ~ScopedNearestRounding() { fesetenv(&saved_); }
    ScopedNearestRounding(const ScopedNearestRounding&) = delete;
    ScopedNearestRounding& operator=(const ScopedNearestRounding&) = delete;

private:
    std::fenv_t saved_;
};

// Good for a single conversion: it only views the text, which must outlive it, and Convert moves
// the output away.
class WktParser {
public:
    explicit WktParser(std::string_view text) : text_(text) {}

    std::string Convert() {
        ParseGeometry(0, 0);
        if (position_ != text_.size()) Fail();
        return std::move(output_);
    }

private:
    // A mismatch leaves the cursor where it was, so callers can try one token after another. At
    // the end of the text substr yields an empty view, which matches no token.
    bool Consume(std::string_view token) {
        if (text_.substr(position_, token.size()) != token) return false;
        position_ += token.size();
        return true;
    }
    void Expect(std::string_view token) {
        if (!Consume(token)) Fail();
    }

    void WriteUInt32(uint32_t value) {
        for (int i = 0; i < 4; ++i) output_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void WriteDouble(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        for (int i = 0; i < 8; ++i) output_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    void WriteHeader(uint32_t type_code) {
        output_.push_back(1);
        WriteUInt32(type_code);
    }
    // Returns an index rather than a pointer, since the output may be reallocated while the
    // members are appended.
    std::size_t ReserveCount() {
        const std::size_t at = output_.size();
        WriteUInt32(0);
        return at;
    }
    void FillCount(std::size_t at, uint32_t count) {
        for (int i = 0; i < 4; ++i) output_[at + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    }

    static int OrdinateCount(uint32_t offset) noexcept { return offset == 0 ? 2 : (offset == 3000 ? 4 : 3); }

    void ParseGeometry(int depth, uint32_t inherited_offset) {
        if (depth > kMaxCollectionDepth) Fail();
        // Takes the whole run of capitals, so "POINTZ" is one unknown word and not POINT followed
        // by a dimension.
        std::size_t end = position_;
        while (end < text_.size() && text_[end] >= 'A' && text_[end] <= 'Z') ++end;
        const std::string_view keyword = text_.substr(position_, end - position_);
        static constexpr std::string_view kKeywords[] = {
            "POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};
        uint32_t kind = 0;
        for (uint32_t i = 0; i < 7; ++i) {
            if (kKeywords[i] == keyword) kind = i + 1;
        }
        if (kind == 0) Fail();
        position_ = end;
        Expect(" ");
        uint32_t offset = 0;
        bool stated = true;
        if (Consume("ZM ")) {
            offset = 3000;
        } else if (Consume("Z ")) {
            offset = 1000;
        } else if (Consume("M ")) {
            offset = 2000;
        } else {
            stated = false;
        }
        // Inside a Z collection "POINT Z" and plain "POINT" are both written as 1001, while "POINT
        // M" is refused.
        if (stated && inherited_offset != 0 && offset != inherited_offset) Fail();
        if (!stated) offset = inherited_offset;
        WriteHeader(kind + offset);
        if (Consume("EMPTY")) {
            WriteEmptyBody(kind, offset);
            return;
        }
        switch (kind) {
            case kPoint:
                Expect("(");
                ParsePoint(offset);
                Expect(")");
                break;
            case kLineString: ParseLineStringText(offset); break;
            case kPolygon: ParsePolygonBody(offset); break;
            case kMultiPoint:
                // Members are bare ordinates, as in "MULTIPOINT (1 2, 3 4)", yet each is written
                // as a full point with its own header. A parenthesis around a member would land in
                // the number token and be refused.
                ParseMembers([&] {
                    WriteHeader(kPoint + offset);
                    if (Consume("EMPTY")) {
                        WriteEmptyBody(kPoint, offset);
                    } else {
                        ParsePoint(offset);
                    }
                });
                break;
            case kMultiLineString:
                ParseMembers([&] {
                    WriteHeader(kLineString + offset);
                    ParseLineStringText(offset);
                });
                break;
            case kMultiPolygon:
                ParseMembers([&] {
                    WriteHeader(kPolygon + offset);
                    if (Consume("EMPTY")) {
                        WriteUInt32(0);
                    } else {
                        ParsePolygonBody(offset);
                    }
                });
                break;
            default: ParseMembers([&] { ParseGeometry(depth + 1, offset); }); break;
        }
    }

    void WriteEmptyBody(uint32_t kind, uint32_t offset) {
        // A point has no count field that could be zero, so its emptiness is shown by NaN in each
        // ordinate.
        if (kind != kPoint) {
            WriteUInt32(0);
            return;
        }
        constexpr uint64_t kQuietNanBits = 0x7FF8000000000000ULL;
        double quiet_nan;
        std::memcpy(&quiet_nan, &kQuietNanBits, sizeof(quiet_nan));
        for (int i = 0; i < OrdinateCount(offset); ++i) WriteDouble(quiet_nan);
    }

    // "(" member {", " member} ")", with the member count written before the members.
    template <typename Member>
    void ParseMembers(Member&& member) {
        Expect("(");
        const std::size_t count_at = ReserveCount();
        uint32_t count = 0;
        // The body runs at least once, so "()" fails inside the member. A comma without its blank
        // ends the loop and then fails at the closing parenthesis.
        do {
            member();
            ++count;
        } while (Consume(", "));
        Expect(")");
        FillCount(count_at, count);
    }

    // Writes a point count and points without a header, so it serves line strings, members of a
    // multi line string and polygon rings alike.
    void ParseLineStringText(uint32_t offset) {
        if (Consume("EMPTY")) {
            WriteUInt32(0);
            return;
        }
        ParseMembers([&] { ParsePoint(offset); });
    }

    void ParsePolygonBody(uint32_t offset) {
        ParseMembers([&] { ParseLineStringText(offset); });
    }

    void ParsePoint(uint32_t offset) {
        const int ordinates = OrdinateCount(offset);
        for (int i = 0; i < ordinates; ++i) {
            // With too few ordinates this meets ")" or "," and fails; with too many, the caller
            // finds a blank where it wants a separator or ")".
            if (i > 0) Expect(" ");
            WriteDouble(ParseNumber());
        }
    }

    double ParseNumber() {
        std::size_t end = position_;
        while (end < text_.size() && text_[end] != ' ' && text_[end] != ')' && text_[end] != ',') ++end;
        std::string_view token = text_.substr(position_, end - position_);
        position_ = end;
        const bool negative = !token.empty() && token.front() == '-';
        const std::string_view unsigned_token = negative ? token.substr(1) : token;
        if (unsigned_token == "nan") {
            return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        }
        if (unsigned_token == "inf") {
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
        if (!IsDecimalToken(unsigned_token)) Fail();
        // strtod_l needs a terminated string, which a view into the text is not. The sign stays in
        // the copy, so "-0" becomes negative zero.
        const std::string copy(token);
        char* parsed_end = nullptr;
        const double value = strtod_l(copy.c_str(), &parsed_end, ClassicCLocale());
        // An overflow such as "1e400" gives infinity and is refused; only the word "inf" may
        // produce one.
        if (parsed_end != copy.c_str() + copy.size() || !std::isfinite(value)) Fail();
        return value;
    }

    // Digits, optionally "." and digits, optionally "e", a sign and digits; nothing else.
    static bool IsDecimalToken(std::string_view token) noexcept {
        // Keeps out forms that strtod_l would accept, such as "0x10", ".5" or "1.": for "0x10" the
        // scan stops after the 0 and the length test fails.
        std::size_t i = 0;
        auto digits = [&] {
            const std::size_t start = i;
            while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
            return i > start;
        };
        if (!digits()) return false;
        if (i < token.size() && token[i] == '.') {
            ++i;
            if (!digits()) return false;
        }
        if (i < token.size() && token[i] == 'e') {
            ++i;
            if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
            if (!digits()) return false;
        }
        return i == token.size();
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::string output_;
};

}  // namespace

std::string ConvertWktToWkb(std::string_view text) {
    ScopedNearestRounding rounding;
    return WktParser(text).Convert();
}
