#include "src/lib/catalog/catalog_parameters.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogParameters, IdentifierModeNormalisesNames) {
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
    EXPECT_FALSE(MatchesIdentifier("lake\\\\zone", parameters.catalog));
    EXPECT_FALSE(parameters.NeedsMoreCatalogs(false, "", {"other", "lake\\zone"}));
    EXPECT_TRUE(parameters.NeedsMoreCatalogs(false, "", {"lakezone"}));
}

TEST(CatalogParameters, PatternModeKeepsArgumentsAndCopiesTheTablePattern) {
    const CatalogParameters parameters = GetCatalogParameters("c%", "s_", "t\\_x", "col", "", false);
    EXPECT_EQ(parameters.catalog, "c%");
    EXPECT_EQ(parameters.schema, "s_");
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
    const Case cases[] = {
        {"orders", "ord%", true, true}, {"orders", "ord_rs", true, true}, {"orders", "%x", true, false},
        {"a_b", "a\\_b", true, true},   {"axb", "a\\_b", true, false},    {"anything", "", true, true},
        {"abc", "abc%%", true, true},   {"c1d", "c_d", true, true},       {"c_d", "C_D", true, false},
        {"c_d", "C_D", false, true},    {"abcbd", "a%bd", true, true},    {"ab", "a%b%c", true, false},
        {"", "%", true, true},          {"x", "", false, true},           {"a\\", "a\\", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LikeMatch(c.text, c.pattern, c.case_sensitive), c.expected) << c.text << " ~ " << c.pattern;
    }
}

TEST(LikePatternToRegex, TranslatesWildcardsAndEscapes) {
    EXPECT_EQ(LikePatternToRegex("sales_%"), "sales..*");
    EXPECT_EQ(LikePatternToRegex("a.b"), "a\\.b");
    EXPECT_EQ(LikePatternToRegex("100\\%"), "100%");
    EXPECT_EQ(LikePatternToRegex(""), "");
    EXPECT_EQ(LikePatternToRegex(std::string(257, 'a')), "");
    EXPECT_EQ(LikePatternToRegex(std::string(256, 'a')), std::string(256, 'a'));
}

TEST(CatalogParameters, CatalogMayMatchSeveral) {
    EXPECT_TRUE(GetCatalogParameters("", "", "", "", "", false).CatalogMayMatchSeveral(false));
    EXPECT_TRUE(GetCatalogParameters("a%", "", "", "", "", false).CatalogMayMatchSeveral(false));
    EXPECT_FALSE(GetCatalogParameters("a\\%", "", "", "", "", false).CatalogMayMatchSeveral(false));
    EXPECT_FALSE(GetCatalogParameters("a%", "", "", "", "", true).CatalogMayMatchSeveral(false));
    EXPECT_FALSE(GetCatalogParameters("", "", "", "", "", false).CatalogMayMatchSeveral(true));
}

TEST(CatalogParameters, NeedsMoreCatalogs) {
    const std::vector<std::string> listed = {"Sales", "my_cat"};
    EXPECT_FALSE(GetCatalogParameters("", "", "", "", "", false).NeedsMoreCatalogs(true, "SALES", listed));
    EXPECT_TRUE(GetCatalogParameters("", "", "", "", "", false).NeedsMoreCatalogs(true, "other", listed));
    EXPECT_TRUE(GetCatalogParameters("%", "", "", "", "", false).NeedsMoreCatalogs(false, "", listed));
    EXPECT_FALSE(GetCatalogParameters("my\\_cat", "", "", "", "", false).NeedsMoreCatalogs(false, "", listed));
    EXPECT_FALSE(GetCatalogParameters("sales", "", "", "", "", true).NeedsMoreCatalogs(false, "", listed));
    EXPECT_TRUE(GetCatalogParameters("sales", "", "", "", "", false).NeedsMoreCatalogs(false, "", listed));
}

}  // namespace
