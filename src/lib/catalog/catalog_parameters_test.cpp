/*
 * Checks how catalog arguments are stored in each mode and how they are then matched, both through
 * the CatalogParameters methods and through the free functions beneath them. The cases concentrate
 * on the places where the modes part: backslashes, wildcards, empty arguments and letter case. The
 * backslashes in the literals are C++ escapes, so "\\" is one character in the tested text.
 */
#include "src/lib/catalog/catalog_parameters.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogParameters, IdentifierModeNormalisesNames) {
    // Each argument exercises one rule: the catalog loses its quotes and what follows them, the
    // schema its trailing blanks, the table keeps its leading ones, and the column a\b gets its
    // backslash doubled.
    const CatalogParameters parameters =
        GetCatalogParameters("\"My Table\" rest", "sales  \t", "  lead", "a\\b", "TABLE", true);
    EXPECT_EQ(parameters.catalog, "My Table");
    EXPECT_EQ(parameters.schema, "sales");
    EXPECT_EQ(parameters.table, "  lead");
    EXPECT_EQ(parameters.column, "a\\\\b");
    EXPECT_EQ(parameters.table_pattern, "");
    EXPECT_EQ(parameters.table_types, "TABLE");
    EXPECT_TRUE(parameters.metadata_id);
}

TEST(CatalogParameters, IdentifierModeFindsNamesThatHoldABackslash) {
    const CatalogParameters parameters = GetCatalogParameters("Lake\\Zone", "", "", "", "", true);
    EXPECT_TRUE(MatchesIdentifier("lake\\zone", parameters.catalog));
    // The stored form has two backslashes, but undoing the doubling leaves one, so a name that
    // really holds two is a different name.
    EXPECT_FALSE(MatchesIdentifier("lake\\\\zone", parameters.catalog));
    EXPECT_FALSE(parameters.NeedsMoreCatalogs(false, "", {"other", "lake\\zone"}));
    // Dropping the backslash altogether makes a different name too, so the search has to go on.
    EXPECT_TRUE(parameters.NeedsMoreCatalogs(false, "", {"lakezone"}));
}

TEST(CatalogParameters, PatternModeKeepsArgumentsAndCopiesTheTablePattern) {
    const CatalogParameters parameters = GetCatalogParameters("c%", "s_", "t\\_x", "col", "", false);
    EXPECT_EQ(parameters.catalog, "c%");
    EXPECT_EQ(parameters.schema, "s_");
    // The escape is stored as written; only identifier mode doubles backslashes.
    EXPECT_EQ(parameters.table, "t\\_x");
    EXPECT_EQ(parameters.table_pattern, "t\\_x");
    EXPECT_FALSE(parameters.metadata_id);
}

TEST(LikeMatch, SearchPatterns) {
    struct Case {
        const char* text;
        const char* pattern;
        bool case_sensitive;
        bool expected;
    };
    // The rows cover widening a % after a false start (a%bd), pattern left over at the end
    // (a%b%c), a run of closing % signs, empty text and empty pattern, and a lone final backslash
    // that matches itself.
    const Case cases[] = {
        {"orders", "ord%", true, true}, {"orders", "ord_rs", true, true}, {"orders", "%x", true, false},
        {"a_b", "a\\_b", true, true},   {"axb", "a\\_b", true, false},    {"anything", "", true, true},
        {"abc", "abc%%", true, true},   {"c1d", "c_d", true, true},       {"c_d", "C_D", true, false},
        {"c_d", "C_D", false, true},    {"abcbd", "a%bd", true, true},    {"ab", "a%b%c", true, false},
        {"", "%", true, true},          {"x", "", false, true},           {"a\\", "a\\", true, true},
    };
    for (const Case& c : cases) {
        // The streamed text and pattern tell which row failed.
        EXPECT_EQ(LikeMatch(c.text, c.pattern, c.case_sensitive), c.expected) << c.text << " ~ " << c.pattern;
    }
}

// The service filters with the expression before the driver matches names: a letter stands for both its cases
// there too, or a name in other letters would never reach the driver's own match.
TEST(LikePatternToRegex, TranslatesWildcardsEscapesAndBothCasesOfEachLetter) {
    // The closing "..*" is two pieces: "." for the underscore and ".*" for the percent sign.
    EXPECT_EQ(LikePatternToRegex("sales_%"), "[sS][aA][lL][eE][sS]..*");
    EXPECT_EQ(LikePatternToRegex("Peo%"), "[pP][eE][oO].*");
    EXPECT_EQ(LikePatternToRegex("a.b"), "[aA]\\.[bB]");
    // An escaped % is an ordinary character, and since it has no special meaning in the expression
    // it is written bare.
    EXPECT_EQ(LikePatternToRegex("100\\%"), "100%");
    EXPECT_EQ(LikePatternToRegex("t_1[x]"), "[tT].1\\[[xX]\\]");
    // What follows the escape stands for itself, as LikeMatch reads it.
    EXPECT_EQ(LikePatternToRegex("a\\.b"), "[aA]\\.[bB]");
    // \E becomes a plain letter in both cases, not an escape sequence of the expression, and the
    // escaped backslash comes out as an escaped backslash.
    EXPECT_EQ(LikePatternToRegex("\\Ea\\\\b"), "[eE][aA]\\\\[bB]");
    EXPECT_EQ(LikePatternToRegex("a\\"), "[aA]\\\\");
    EXPECT_EQ(LikePatternToRegex(""), "");
    // One character over the limit gives no filter at all, while 256 characters, checked below,
    // are still translated in full.
    EXPECT_EQ(LikePatternToRegex(std::string(257, 'a')), "");
    std::string folded;
    for (int i = 0; i < 256; ++i) folded += "[aA]";
    EXPECT_EQ(LikePatternToRegex(std::string(256, 'a')), folded);
}

TEST(CatalogParameters, CatalogMayMatchSeveral) {
    EXPECT_TRUE(GetCatalogParameters("", "", "", "", "", false).CatalogMayMatchSeveral(false));
    EXPECT_TRUE(GetCatalogParameters("a%", "", "", "", "", false).CatalogMayMatchSeveral(false));
    EXPECT_FALSE(GetCatalogParameters("a\\%", "", "", "", "", false).CatalogMayMatchSeveral(false));
    // In identifier mode % is part of the name, so only one catalog can be meant.
    EXPECT_FALSE(GetCatalogParameters("a%", "", "", "", "", true).CatalogMayMatchSeveral(false));
    // The single-catalog setting wins even over an empty catalog, which otherwise means several.
    EXPECT_FALSE(GetCatalogParameters("", "", "", "", "", false).CatalogMayMatchSeveral(true));
}

// SQLColumns takes its catalog as a name (an ordinary argument): "%" and "_" stand for themselves, case does
// not count, and an empty catalog (the application passed none) takes every catalog.
TEST(CatalogParameters, TheCatalogOfSqlColumnsIsAName) {
    // The same "%" that would take every catalog as a pattern is here the name of one catalog,
    // while schema, table and column stay patterns.
    const CatalogParameters percent = GetColumnsParameters("%", "s%", "t_", "c%", false);
    EXPECT_EQ(percent.schema, "s%");
    EXPECT_EQ(percent.table_pattern, "t_");
    EXPECT_FALSE(percent.MatchesCatalog("lake"));
    EXPECT_TRUE(percent.MatchesCatalog("%"));
    EXPECT_FALSE(percent.CatalogMayMatchSeveral(false));
    // Neither listed name is literally "%", so the catalog is still missing.
    EXPECT_TRUE(percent.NeedsMoreCatalogs(false, "", {"lake", "other"}));
    EXPECT_FALSE(percent.NeedsMoreCatalogs(false, "", {"lake", "%"}));

    const CatalogParameters named = GetColumnsParameters("My_Lake", "", "", "", false);
    EXPECT_TRUE(named.MatchesCatalog("my_lake"));
    // As a pattern, My_Lake would accept this name; as a name, the underscore fits only itself.
    EXPECT_FALSE(named.MatchesCatalog("myxlake"));
    EXPECT_FALSE(named.CatalogMayMatchSeveral(false));

    const CatalogParameters every = GetColumnsParameters("", "", "", "", false);
    EXPECT_TRUE(every.MatchesCatalog("lake"));
    EXPECT_TRUE(every.CatalogMayMatchSeveral(false));

    // With both flags set, the identifier comparison applies and still ignores case.
    EXPECT_TRUE(GetColumnsParameters("LAKE", "", "", "", true).MatchesCatalog("lake"));
    // SQLTables keeps its catalog a pattern, matched without case.
    EXPECT_TRUE(GetCatalogParameters("L%", "", "", "", "", false).MatchesCatalog("lake"));
}

TEST(CatalogParameters, NeedsMoreCatalogs) {
    const std::vector<std::string> listed = {"Sales", "my_cat"};
    // Only the configured name counts here: SALES finds Sales without regard to case, although the
    // call names no catalog.
    EXPECT_FALSE(GetCatalogParameters("", "", "", "", "", false).NeedsMoreCatalogs(true, "SALES", listed));
    EXPECT_TRUE(GetCatalogParameters("", "", "", "", "", false).NeedsMoreCatalogs(true, "other", listed));
    // Both listed names match %, yet more are wanted, because names not listed so far could match
    // too.
    EXPECT_TRUE(GetCatalogParameters("%", "", "", "", "", false).NeedsMoreCatalogs(false, "", listed));
    // The escaped underscore leaves no wildcard, so the pattern stands for one name and finding
    // my_cat ends the search.
    EXPECT_FALSE(GetCatalogParameters("my\\_cat", "", "", "", "", false).NeedsMoreCatalogs(false, "", listed));
    EXPECT_FALSE(GetCatalogParameters("sales", "", "", "", "", true).NeedsMoreCatalogs(false, "", listed));
    // A pattern ignores case, as the identifier does.
    EXPECT_FALSE(GetCatalogParameters("sales", "", "", "", "", false).NeedsMoreCatalogs(false, "", listed));
    // The match covers the whole name, so sale does not find Sales.
    EXPECT_TRUE(GetCatalogParameters("sale", "", "", "", "", false).NeedsMoreCatalogs(false, "", listed));
}

}  // namespace
