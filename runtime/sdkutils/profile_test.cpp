#include "runtime/sdkutils/profile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/sdkutils.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { zuro_sdkutils_library_init(allocator_); }
    void TearDown() override {
        for (zuro_profile_collection* collection : collections_) zuro_profile_collection_release(collection);
        zuro_sdkutils_library_clean_up();
    }

    zuro_profile_collection* Parse(const std::string& text, zuro_profile_source_type source) {
        zuro_byte_buf buffer = zuro_byte_buf_from_array(text.data(), text.size());
        zuro_profile_collection* collection = zuro_profile_collection_new_from_buffer(allocator_, &buffer, source);
        if (collection) collections_.push_back(collection);
        return collection;
    }

    const zuro_profile* Section(const zuro_profile_collection* collection, const char* name,
                                zuro_profile_section_type kind = ZURO_PROFILE_SECTION_TYPE_PROFILE) {
        zuro_string* key = zuro_string_new_from_c_str(allocator_, name);
        const zuro_profile* profile = zuro_profile_collection_get_section(collection, kind, key);
        zuro_string_destroy(key);
        return profile;
    }

    const zuro_profile_property* Property(const zuro_profile* profile, const char* name) {
        zuro_string* key = zuro_string_new_from_c_str(allocator_, name);
        const zuro_profile_property* property = zuro_profile_get_property(profile, key);
        zuro_string_destroy(key);
        return property;
    }

    std::string Value(const zuro_profile* profile, const char* name) {
        const zuro_profile_property* property = profile ? Property(profile, name) : nullptr;
        return property ? zuro_string_c_str(zuro_profile_property_get_value(property)) : "<absent>";
    }

    std::string SubValue(const zuro_profile_property* property, const char* name) {
        zuro_string* key = zuro_string_new_from_c_str(allocator_, name);
        const zuro_string* value = zuro_profile_property_get_sub_property(property, key);
        zuro_string_destroy(key);
        return value ? zuro_string_c_str(value) : "<absent>";
    }

    zuro_allocator* allocator_ = zuro_default_allocator();
    std::vector<zuro_profile_collection*> collections_;
};

TEST_F(ProfileTest, KeywordDefaultWinsInEitherOrder) {
    for (const char* text : {"[default]\na = plain\n[profile default]\nb = keyword\n",
                             "[profile default]\nb = keyword\n[default]\na = plain\n"}) {
        const zuro_profile_collection* collection = Parse(text, ZURO_PST_CONFIG);
        ASSERT_NE(collection, nullptr) << text;
        const zuro_profile* profile = Section(collection, "default");
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(Value(profile, "b"), "keyword") << text;
        EXPECT_EQ(Value(profile, "a"), "<absent>") << text;
    }
}

TEST_F(ProfileTest, PlainNonDefaultSectionsDependOnTheFileKind) {
    const char* text = "[other]\nx = 1\n[profile p]\ny = 2\n";
    const zuro_profile_collection* config = Parse(text, ZURO_PST_CONFIG);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Section(config, "other"), nullptr);
    EXPECT_EQ(Value(Section(config, "p"), "y"), "2");
    const zuro_profile_collection* credentials = Parse("[other]\nx = 1\n[profile p]\ny = 2\n", ZURO_PST_CREDENTIALS);
    ASSERT_NE(credentials, nullptr);
    EXPECT_EQ(Value(Section(credentials, "other"), "x"), "1");
    EXPECT_EQ(Section(credentials, "p"), nullptr);
}

TEST_F(ProfileTest, SectionDeclarations) {
    const zuro_profile_collection* collection = Parse(
        "[profile   spaced  ] trailing text\nb=2\n[services svc]\nc=3\n[avenor-session s]\nd=4\n", ZURO_PST_CONFIG);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Value(Section(collection, "spaced"), "b"), "2");
    EXPECT_EQ(Value(Section(collection, "svc", ZURO_PROFILE_SECTION_TYPE_SERVICES), "c"), "3");
    EXPECT_EQ(Value(Section(collection, "s", ZURO_PROFILE_SECTION_TYPE_AVENOR_SESSION), "d"), "4");
    EXPECT_EQ(zuro_profile_collection_get_profile_count(collection), 1u);

    // Without whitespace after it the keyword is part of the name (a plain section, so credentials only).
    collection = Parse("[profilefoo]\na=1\n", ZURO_PST_CREDENTIALS);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Value(Section(collection, "profilefoo"), "a"), "1");
    EXPECT_EQ(Parse("[default\na=1\n", ZURO_PST_CONFIG), nullptr);
    EXPECT_EQ(Parse("[default#x]\na=1\n", ZURO_PST_CONFIG), nullptr);
    // Keyword sections are refused in a credentials file; their properties fall outside any profile.
    collection = Parse("[profile p]\nb=2\n[q]\nc=3\n", ZURO_PST_CREDENTIALS);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Section(collection, "p"), nullptr);
    EXPECT_EQ(Value(Section(collection, "q"), "c"), "3");
}

TEST_F(ProfileTest, CommentsAndContinuations) {
    const zuro_profile_collection* collection = Parse(
        "# comment\n; another\n[default]\nurl = http://h/#frag ; comment\nkey=a;b\n  # continued\n"
        "strova =\n  max = 10\n  region = r1\nempty_line_after =\r\n\r\n",
        ZURO_PST_CONFIG);
    ASSERT_NE(collection, nullptr);
    const zuro_profile* profile = Section(collection, "default");
    EXPECT_EQ(Value(profile, "url"), "http://h/#frag");
    EXPECT_EQ(Value(profile, "key"), "a;b\n# continued");
    const zuro_profile_property* strova = Property(profile, "strova");
    ASSERT_NE(strova, nullptr);
    EXPECT_STREQ(zuro_string_c_str(zuro_profile_property_get_value(strova)), "\nmax = 10\nregion = r1");
    EXPECT_EQ(zuro_profile_property_get_sub_property_count(strova), 2u);
    EXPECT_EQ(SubValue(strova, "max"), "10");
    EXPECT_EQ(SubValue(strova, "region"), "r1");
}

TEST_F(ProfileTest, ParseErrors) {
    EXPECT_EQ(Parse("  indented = before any property\n", ZURO_PST_CONFIG), nullptr);
    EXPECT_EQ(Parse("a = 1\n[default]\n", ZURO_PST_CONFIG), nullptr);
    EXPECT_EQ(Parse("[default]\nno assignment\n", ZURO_PST_CONFIG), nullptr);
    EXPECT_EQ(Parse("[default]\nstrova =\n  not a pair\n", ZURO_PST_CONFIG), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SDKUTILS_PARSE_FATAL);
    // Recoverable: a bad name skips the line; properties of a rejected section are outside a profile.
    const zuro_profile_collection* collection =
        Parse("[default]\nbad name = 1\ngood = 2\n[other]\nx = 3\n", ZURO_PST_CONFIG);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Value(Section(collection, "default"), "good"), "2");
    EXPECT_EQ(zuro_profile_get_property_count(Section(collection, "default")), 1u);
    const zuro_profile_collection* empty = Parse("", ZURO_PST_CONFIG);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(zuro_profile_collection_get_profile_count(empty), 0u);
}

TEST_F(ProfileTest, RepeatedPropertyAndRepeatedSection) {
    const zuro_profile_collection* collection =
        Parse("[default]\na = 1\n[profile p]\nb = 1\n[default]\na = 2\n", ZURO_PST_CONFIG);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Value(Section(collection, "default"), "a"), "2");
}

TEST_F(ProfileTest, MergeLetsCredentialsWin) {
    zuro_profile_collection* config = Parse("[profile p]\nregion = r1\nsecret = fromconfig\n", ZURO_PST_CONFIG);
    zuro_profile_collection* credentials = Parse("[p]\nsecret = fromcredentials\n", ZURO_PST_CREDENTIALS);
    zuro_profile_collection* merged = zuro_profile_collection_new_from_merge(allocator_, config, credentials);
    ASSERT_NE(merged, nullptr);
    collections_.push_back(merged);
    EXPECT_EQ(Value(Section(merged, "p"), "secret"), "fromcredentials");
    EXPECT_EQ(Value(Section(merged, "p"), "region"), "r1");
    zuro_profile_collection* only_config = zuro_profile_collection_merge(allocator_, config, nullptr);
    ASSERT_NE(only_config, nullptr);
    collections_.push_back(only_config);
    EXPECT_EQ(Value(Section(only_config, "p"), "secret"), "fromconfig");
    EXPECT_STREQ(zuro_string_c_str(zuro_profile_get_name(Section(only_config, "p"))), "p");
    zuro_profile_collection_acquire(merged);
    zuro_profile_collection_release(merged);
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_.c_str(), old_.c_str(), 1) : unsetenv(name_.c_str()); }

private:
    std::string name_, old_;
    bool had_ = false;
};

std::string Str(zuro_string* value) {
    std::string text = value ? zuro_string_c_str(value) : "<null>";
    zuro_string_destroy(value);
    return text;
}

TEST_F(ProfileTest, PathsAndNames) {
    ScopedEnv home("HOME", "/home/me");
    {
        ScopedEnv config("ZURO_CONFIG_FILE", nullptr);
        EXPECT_EQ(Str(zuro_get_config_file_path(allocator_, nullptr)), "/home/me/.zuro/config");
    }
    {
        ScopedEnv config("ZURO_CONFIG_FILE", "");
        EXPECT_EQ(Str(zuro_get_config_file_path(allocator_, nullptr)), "<null>");
    }
    {
        ScopedEnv credentials("ZURO_SHARED_CREDENTIALS_FILE", "~\\creds\\file");
        EXPECT_EQ(Str(zuro_get_credentials_file_path(allocator_, nullptr)), "/home/me/creds/file");
        zuro_byte_cursor override_path = zuro_byte_cursor_from_c_str("/etc/x/~/y");
        EXPECT_EQ(Str(zuro_get_credentials_file_path(allocator_, &override_path)), "/etc/x/~/y");
        zuro_byte_cursor tilde_prefix = zuro_byte_cursor_from_c_str("~user/x");
        EXPECT_EQ(Str(zuro_get_credentials_file_path(allocator_, &tilde_prefix)), "~user/x");
    }
    {
        ScopedEnv profile("ZURO_PROFILE", nullptr);
        EXPECT_EQ(Str(zuro_get_profile_name(allocator_, nullptr)), "default");
    }
    {
        ScopedEnv profile("ZURO_PROFILE", "");
        EXPECT_EQ(Str(zuro_get_profile_name(allocator_, nullptr)), "");
        zuro_byte_cursor override_name = zuro_byte_cursor_from_c_str("chosen");
        EXPECT_EQ(Str(zuro_get_profile_name(allocator_, &override_name)), "chosen");
    }
}

TEST_F(ProfileTest, FromFile) {
    char path[] = "/tmp/zuro_profile_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "[default]\nzuro_access_key_id = AKID\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    zuro_string* file = zuro_string_new_from_c_str(allocator_, path);
    zuro_profile_collection* collection = zuro_profile_collection_new_from_file(allocator_, file, ZURO_PST_CREDENTIALS);
    ASSERT_NE(collection, nullptr);
    collections_.push_back(collection);
    EXPECT_EQ(Value(Section(collection, "default"), "zuro_access_key_id"), "AKID");
    zuro_string_destroy(file);
    std::remove(path);
    zuro_string* missing = zuro_string_new_from_c_str(allocator_, "/nonexistent/zuro/credentials");
    EXPECT_EQ(zuro_profile_collection_new_from_file(allocator_, missing, ZURO_PST_CREDENTIALS), nullptr);
    zuro_string_destroy(missing);
}

}  // namespace
