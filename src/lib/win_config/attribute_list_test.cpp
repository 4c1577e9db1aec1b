#include "src/lib/win_config/attribute_list.h"

#include "src/lib/win_config/installer_error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseAttributeList, AnItemWithoutEqualsEndsTheList) {
    const std::string narrow("DSN=Sales\0Orphan\0Catalog=c\0\0", 29);
    const std::u16string wide(u"DSN=Sal\u00e9s\0Orphan\0Catalog=c\0\0", 29);
    const AttributePairs expected{{"DSN", "Sales"}};
    EXPECT_EQ(ParseAttributeList(narrow.c_str()), expected);
    EXPECT_EQ(ParseAttributeList(wide.c_str()), (AttributePairs{{"DSN", "Sal\xc3\xa9s"}}));
    EXPECT_TRUE(ParseAttributeList(static_cast<const char*>(nullptr)).empty());
}

TEST(ParseAttributeList, KeepsEverythingAfterTheFirstEqualsUntrimmed) {
    const std::string list("PWD= a=b \0=empty key\0\0", 23);
    EXPECT_EQ(ParseAttributeList(list.c_str()), (AttributePairs{{"PWD", " a=b "}, {"", "empty key"}}));
}

TEST(ParseAttributeList, RefusesItemsTooLongToHoldInsteadOfCuttingThem) {
    for (const std::string& item :
         {std::string(1024, 'k') + "=v", "web_identity_token=" + std::string(4096, 'j')}) {
        const std::string list = item + std::string(2, '\0');
        EXPECT_THROW(ParseAttributeList(list.c_str()), InstallerError) << item.size();
    }
    const std::string fits = "k=" + std::string(4095, 'j') + std::string(2, '\0');
    EXPECT_EQ(ParseAttributeList(fits.c_str()).at(0).second.size(), 4095u);
}

}  // namespace
