// Checks the decimal arithmetic, the number texts and the well-known binary against an independent
// oracle: testing/conversion_oracle.py, run with Debian's Python, computes the expected answers with the
// decimal and struct modules for a few thousand generated cases.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/geometry_wkt_to_wkb.h"
#include "src/lib/conversion/numeric_targets.h"
#include "src/lib/conversion/testing/conversion_test_support.h"

using testing_support::StateOf;

namespace {

using UInt128 = unsigned __int128;

// Peels digits off from the right and puts each one in front. The loop tests after the first
// digit, so zero gives "0" rather than an empty text.
std::string DecimalOf(UInt128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Reads val as little-endian, from the top byte down: val[0] = 0x39 and val[1] = 0x30 give 0x3039,
// which is 12345. Sign and scale are left to the caller.
UInt128 MagnitudeOf(const SQL_NUMERIC_STRUCT& numeric) {
    UInt128 value = 0;
    for (int i = 15; i >= 0; --i) value = (value << 8) | numeric.val[i];
    return value;
}

// Two digits per byte in memory order, so a number's exact bits reach the oracle without a
// rounding through decimal text.
std::string HexOf(const void* data, std::size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

// Random but repeatable inputs. The methods draw from one engine, so adding, removing or
// reordering a draw changes the cases that come after it.
class CaseGenerator {
public:
    std::string Digits(int count) {
        std::string digits;
        for (int i = 0; i < count; ++i) digits.push_back(static_cast<char>('0' + rng_() % 10));
        return digits;
    }
    // Gives 0 to limit - 1. The limit must be positive, since it is the divisor of the remainder.
    int Below(int limit) { return static_cast<int>(rng_() % static_cast<uint64_t>(limit)); }
    uint64_t Bits() { return rng_(); }

    // Builds forms such as ".5", "12." and " -007e+12", mixing an optional leading blank, sign,
    // extra zeros, fraction and exponent.
    std::string DecimalText() {
        std::string text = Below(5) == 0 ? " " : "";
        // The length is passed because the literal starts with a NUL, which would otherwise end it
        // at once. Drawing 0 picks that NUL, which the next line drops again: no sign.
        text += std::string("\0-+", 3).substr(Below(3), 1);
        if (text.back() == '\0') text.pop_back();
        int integer_digits = Below(26);
        const bool point = Below(2) == 0;
        const int fraction_digits = point ? Below(21) : 0;
        // Keeps at least one digit in the text, which could otherwise be a bare "." or nothing.
        if (integer_digits == 0 && fraction_digits == 0) integer_digits = 1;
        if (Below(6) == 0) text += "00";
        text += Digits(integer_digits);
        if (point) text += "." + Digits(fraction_digits);
        if (Below(3) == 0) {
            text += Below(2) == 0 ? "e" : "E";
            text += std::string("\0-+", 3).substr(Below(3), 1);
            if (text.back() == '\0') text.pop_back();
            // Exponents up to 40 in either direction push values past 38 digits or below the
            // target's scale, so refusals and truncations are covered too.
            text += std::to_string(Below(41));
        }
        return text;
    }

    // Fills 0 to 16 low bytes and leaves the rest zero, so magnitudes range from zero to the full
    // 128 bits. The scale runs from -5 to 40, which includes negative scales; sign 1 is positive
    // and 0 negative.
    SQL_NUMERIC_STRUCT Numeric() {
        SQL_NUMERIC_STRUCT numeric{};
        const int bytes = Below(17);
        for (int i = 0; i < bytes; ++i) numeric.val[i] = static_cast<SQLCHAR>(rng_());
        numeric.scale = static_cast<SQLSCHAR>(Below(46) - 5);
        numeric.sign = static_cast<SQLCHAR>(Below(2));
        numeric.precision = 38;
        return numeric;
    }

    std::string Coordinate() {
        std::string text = Below(3) == 0 ? "-" : "";
        text += std::to_string(Below(100000));
        if (Below(2) == 0) text += "." + Digits(1 + Below(6));
        if (Below(4) == 0) text += "e" + std::string(Below(2) == 0 ? "-" : "") + std::to_string(1 + Below(20));
        return text;
    }

    std::string Point(int ordinates) {
        std::string text;
        for (int i = 0; i < ordinates; ++i) text += (i ? " " : "") + Coordinate();
        return text;
    }

    // Calls `member` anew for each element, so the elements differ. The callers pass a count of at
    // least 1, so "()" is not generated.
    template <typename Member>
    std::string List(int count, Member member) {
        std::string text = "(";
        for (int i = 0; i < count; ++i) text += (i ? ", " : "") + member();
        return text + ")";
    }

    // Serves as a linestring's body, a polygon's ring and a multilinestring's member, so EMPTY
    // also turns up inside lists, as in "((0 0, 1 1), EMPTY)". Rings are not closed on purpose of
    // shape: the cases exercise syntax and encoding, not geometric validity.
    std::string Line(int ordinates) {
        if (Below(10) == 0) return "EMPTY";
        return List(1 + Below(4), [&] { return Point(ordinates); });
    }

    std::string Polygon(int ordinates) {
        return List(1 + Below(3), [&] { return Line(ordinates); });
    }

    // `inherited` is the dimension of the enclosing collection, 0 at the top or inside a plain XY
    // one: 1 is Z, 2 is M, 3 is ZM.
    std::string Geometry(int depth, int inherited) {
        static const char* const kKeywords[] = {"POINT",           "LINESTRING",   "POLYGON",           "MULTIPOINT",
                                                "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};
        static const char* const kDimensions[] = {"", "Z ", "M ", "ZM "};
        // From depth 3 on, the draw leaves out GEOMETRYCOLLECTION, the last keyword, which bounds
        // the recursion.
        const int kind = Below(depth >= 3 ? 6 : 7) + 1;
        std::string text = std::string(kKeywords[kind - 1]) + " ";
        int dimension = inherited;
        if (inherited == 0) {
            dimension = Below(4);
            text += kDimensions[dimension];
        } else if (Below(2) == 0) {
            // A member of a Z, M or ZM collection repeats the tag half the time and otherwise
            // omits it, as in "GEOMETRYCOLLECTION Z (POINT (1 2 3))"; its ordinate count follows
            // the collection either way.
            text += kDimensions[dimension];
        }
        const int ordinates = dimension == 0 ? 2 : (dimension == 3 ? 4 : 3);
        if (Below(10) == 0) return text + "EMPTY";
        switch (kind) {
            case 1: return text + "(" + Point(ordinates) + ")";
            case 2: return text + Line(ordinates);
            case 3: return text + Polygon(ordinates);
            // Points are written without parentheses of their own: "MULTIPOINT (1 2, 3 4)".
            case 4: return text + List(1 + Below(4), [&] { return Point(ordinates); });
            case 5: return text + List(1 + Below(3), [&] { return Line(ordinates); });
            case 6: return text + List(1 + Below(3), [&] { return Polygon(ordinates); });
            default: return text + List(1 + Below(3), [&] { return Geometry(depth + 1, dimension); });
        }
    }

private:
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937_64 rng_{20261216};
};

// The oracle script: under LUMARA_SOURCE_DIR (set by ctest), else beside this source file, whose path the
// compiler recorded relative to the build directory (the parent of the test program's folder).
std::string OracleScript() {
    namespace fs = std::filesystem;
    const fs::path relative = fs::path(__FILE__).parent_path() / "testing" / "conversion_oracle.py";
    std::vector<fs::path> candidates;
    if (const char* source_dir = std::getenv("LUMARA_SOURCE_DIR")) {
        candidates.push_back(fs::path(source_dir) / "src/lib/conversion/testing/conversion_oracle.py");
    }
    candidates.push_back(relative);
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // If the compiler recorded an absolute path, joining it here yields that path unchanged.
    if (!error) candidates.push_back(program.parent_path().parent_path() / relative);
    for (const fs::path& candidate : candidates) {
        // With the error_code overload, a candidate that cannot be examined counts as absent
        // instead of throwing.
        if (fs::exists(candidate, error)) return candidate.string();
    }
    return "";
}

// Runs the oracle over the cases and answers its lines, one per case.
std::vector<std::string> AskOracle(const std::vector<std::string>& cases) {
    const std::string script = OracleScript();
    EXPECT_FALSE(script.empty()) << "conversion_oracle.py not found; set LUMARA_SOURCE_DIR";
    char input_path[] = "/tmp/conversion_oracle_in_XXXXXX";
    // mkstemp creates the file and writes its unique name into input_path, so runs at the same
    // time do not share files. The descriptor is closed because the stream below opens the file by
    // name.
    const int input_fd = mkstemp(input_path);
    EXPECT_GE(input_fd, 0);
    close(input_fd);
    const std::string output_path = std::string(input_path) + ".out";
    {
        // The enclosing block closes the stream, and so flushes it, before the oracle reads the
        // file.
        std::ofstream input(input_path);
        for (const std::string& line : cases) input << line << '\n';
    }
    const std::string command = "/usr/bin/python3 '" + script + "' < '" + input_path + "' > '" + output_path + "'";
    const int status = std::system(command.c_str());
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed run goes on
    // and shows up again in the caller's check of the answer count.
    EXPECT_EQ(status, 0) << command;
    std::vector<std::string> answers;
    std::ifstream output(output_path);
    for (std::string line; std::getline(output, line);) answers.push_back(line);
    std::remove(input_path);
    std::remove(output_path.c_str());
    return answers;
}

// `cases` and `ours` grow in step: entry i of one answers entry i of the other, and the oracle's
// lines are matched by the same index.
TEST(ConversionOracleTest, AgreesWithPythonDecimalAndStruct) {
    CaseGenerator generator;
    std::vector<std::string> cases;
    std::vector<std::string> ours;

    for (int i = 0; i < 3000; ++i) {
        const std::string text = generator.DecimalText();
        ConversionTarget target;
        target.precision = static_cast<SQLSMALLINT>(1 + generator.Below(38));
        // The scale lies between 0 and the precision just drawn.
        target.scale = static_cast<SQLSMALLINT>(generator.Below(target.precision + 1));
        cases.push_back("decimal\t" + text + "\t" + std::to_string(target.precision) + "\t" +
                        std::to_string(target.scale));
        SQL_NUMERIC_STRUCT numeric{};
        const std::string state = StateOf([&] { DecimalTextToNumericStruct(text, numeric, target); });
        if (!state.empty()) {
            ours.push_back(state);
        } else {
            // A success starts with a tab and a refusal is the bare SQLSTATE, so the two cannot be
            // confused. For "1.5" at precision 5 and scale 1 the answer holds sign 1, magnitude 15
            // and warning 0.
            ours.push_back("\t" + std::to_string(numeric.sign) + "\t" + DecimalOf(MagnitudeOf(numeric)) + "\t" +
                           (target.has_warning ? "1" : "0"));
        }
    }

    for (int i = 0; i < 2000; ++i) {
        const SQL_NUMERIC_STRUCT numeric = generator.Numeric();
        // One set of fields feeds two cases, the text and the integer conversion of the same
        // number.
        const std::string fields = DecimalOf(MagnitudeOf(numeric)) + "\t" + std::to_string(numeric.scale) + "\t" +
                                   std::to_string(numeric.sign);
        cases.push_back("numstr\t" + fields);
        ours.push_back(NumericToString(numeric));
        cases.push_back("numint\t" + fields);
        ConversionTarget target;
        int64_t value = 0;
        const std::string state = StateOf([&] { NumericToIntegral(numeric, value, target); });
        ours.push_back(state.empty() ? "\t" + std::to_string(value) + "\t" + (target.has_warning ? "1" : "0") : state);
    }

    for (int i = 0; i < 2000; ++i) {
        uint64_t bits = generator.Bits();
        // Raw bits mostly give huge or tiny doubles. Every second value therefore keeps its sign
        // and mantissa but takes an exponent field of 1000 to 1099, which with the bias of 1023
        // means 2^-23 to 2^76.
        if (i % 2 == 0)
            bits = (bits & 0x800FFFFFFFFFFFFFULL) | (static_cast<uint64_t>(1000 + generator.Below(100)) << 52);
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        // Skipped before either list grows, which keeps them aligned.
        if (std::isnan(value)) continue;
        cases.push_back("float64\t" + HexOf(&value, sizeof(value)));
        ours.push_back(FloatToText(value));
        // The factor brings doubles near 1e300 down to about 1e10, within float's range; values of
        // ordinary size become zero.
        const float single = static_cast<float>(generator.Below(2) == 0 ? value : value * 1e-290);
        if (std::isnan(single)) continue;
        cases.push_back("float32\t" + HexOf(&single, sizeof(single)));
        ours.push_back(FloatToText(single));
    }

    for (int i = 0; i < 500; ++i) {
        const std::string text = generator.Geometry(0, 0);
        cases.push_back("wkt\t" + text);
        // Runs outside StateOf because the generated texts are meant to be accepted: a refusal
        // here fails the test.
        const std::string wkb = ConvertWktToWkb(text);
        ours.push_back(HexOf(wkb.data(), wkb.size()));
    }

    const std::vector<std::string> expected = AskOracle(cases);
    // Has to be fatal, as the loop below would read past the end of `expected` if the oracle
    // stopped early.
    ASSERT_EQ(expected.size(), cases.size());
    int mismatches = 0;
    // Stops after 20 mismatches, so one systematic difference does not flood the log with
    // thousands of cases.
    for (std::size_t i = 0; i < cases.size() && mismatches < 20; ++i) {
        if (ours[i] != expected[i]) {
            ++mismatches;
            ADD_FAILURE() << "case: " << cases[i] << "\n ours:     " << ours[i] << "\n expected: " << expected[i];
        }
    }
}

}  // namespace
