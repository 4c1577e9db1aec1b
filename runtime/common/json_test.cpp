/*
 * Exercises the JSON value functions through their public interface: each test builds or parses
 * values, reads them back, and checks results together with the last error code. That code
 * outlives the call that raised it, so tests that expect no error reset it first and then compare
 * it with 0. Values handed to an object or array end with that container, while a value whose add
 * failed is destroyed by the test itself.
 */
#include "runtime/common/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/testing/byte_views.h"

namespace {

using runtime_testing::Cursor;
using runtime_testing::Text;

// Gtest constructs a fresh fixture for each test; it supplies the default allocator used for
// values and buffers.
class JsonTest : public ::testing::Test {
protected:
    zuro_allocator* allocator_ = zuro_default_allocator();
};

// Lookups such as ACCESSKEYID for AccessKeyId must succeed; a wrong kind, an absent key and a bad
// index are then tried on the same document.
TEST_F(JsonTest, ParseAndReadMembersWithoutCase) {
    zuro_json_value* doc = zuro_json_value_new_from_string(
        allocator_, Cursor(R"({"AccessKeyId":"AKID","Expiration":3.5,"Valid":true,"List":[1,2,3]})"));
    ASSERT_NE(doc, nullptr);
    zuro_json_value* key = zuro_json_value_get_from_object(doc, Cursor("ACCESSKEYID"));
    ASSERT_NE(key, nullptr);
    zuro_byte_cursor text{};
    ASSERT_EQ(zuro_json_value_get_string(key, &text), 0);
    EXPECT_EQ(Text(text), "AKID");
    double number = 0;
    ASSERT_EQ(zuro_json_value_get_number(zuro_json_value_get_from_object_c_str(doc, "expiration"), &number), 0);
    EXPECT_EQ(number, 3.5);
    bool valid = false;
    ASSERT_EQ(zuro_json_value_get_boolean(zuro_json_value_get_from_object(doc, Cursor("valid")), &valid), 0);
    EXPECT_TRUE(valid);
    // key holds the string AKID, and asking it for a number is an error, not a conversion.
    EXPECT_EQ(zuro_json_value_get_number(key, &number), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_json_value_get_from_object(doc, Cursor("missing")), nullptr);
    EXPECT_TRUE(zuro_json_value_has_key(doc, Cursor("list")));
    zuro_json_value* list = zuro_json_value_get_from_object(doc, Cursor("List"));
    EXPECT_EQ(zuro_json_get_array_size(list), 3u);
    // The list has three elements, so indexes 0 to 2 are valid and 3 is the first one refused.
    EXPECT_EQ(zuro_json_get_array_element(list, 3), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_INDEX);
    // doc is an object and list an array, so these two lookups meet the wrong container and raise
    // a different code from the bad index above.
    EXPECT_EQ(zuro_json_get_array_element(doc, 0), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_json_value_get_from_object(list, Cursor("x")), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // key and list belong to doc and end with it; destroying them separately would free them
    // twice.
    zuro_json_value_destroy(doc);
}

TEST_F(JsonTest, NotJsonGivesNullWithoutRaising) {
    // A code left by an earlier call would make the check for 0 below fail.
    zuro_reset_error();
    EXPECT_EQ(zuro_json_value_new_from_string(allocator_, Cursor("{\"a\":")), nullptr);
    EXPECT_EQ(zuro_last_error(), 0);
}

// Texts and names are kept up to their first NUL, so a document holding one reads as another document
// ("abc\u0000def" as "abc", a member "State\u0000" as "State"): it is refused. So is a second value after the
// first. An escaped backslash before "u0000" is text, not U+0000; NUL bytes that end the text are its terminator.
TEST_F(JsonTest, DocumentsThatWouldReadAsOthersAreRefused) {
    // Built by count, because a std::string made from the literal "\0" would stop at the NUL and
    // be empty.
    const std::string nul(1, '\0');
    const struct {
        std::string text;
        bool refusedByName;  // or read as a document
        const char* key;
        const char* value;
    } cases[] = {
        {R"({"SecretAccessKey":"abc\u0000def"})", true, nullptr, nullptr},
        {R"({"State\u0000":"SUCCEEDED","State":"FAILED"})", true, nullptr, nullptr},
        {"{\"SecretAccessKey\":\"abc" + nul + "def\"}", true, nullptr, nullptr},
        {R"({"a":"x"})" + nul + R"({"a":"y"})", true, nullptr, nullptr},
        {R"({"a":"\\u0000"})", false, "a", "\\u0000"},
        {R"({"a":"\\\u0041"})", false, "a", "\\A"},
        {R"({"a":"x"} {"a":"y"})", false, nullptr, nullptr},
        {R"({"a":"x"}  )"
         "\n",
         false, "a", "x"},
        {R"({"a":"x"})" + nul + nul, false, "a", "x"},
    };
    for (const auto& [text, refusedByName, key, value] : cases) {
        zuro_reset_error();
        zuro_json_value* doc = zuro_json_value_new_from_string(allocator_, Cursor(text));
        EXPECT_EQ(zuro_last_error(), refusedByName ? ZURO_ERROR_MALFORMED_INPUT_STRING : 0) << text;
        // With no document there is nothing to read or destroy, so the row ends here.
        if (key == nullptr) {
            EXPECT_EQ(doc, nullptr) << text;
            continue;
        }
        ASSERT_NE(doc, nullptr) << text;
        zuro_byte_cursor read{};
        ASSERT_EQ(zuro_json_value_get_string(zuro_json_value_get_from_object_c_str(doc, key), &read), 0) << text;
        EXPECT_EQ(Text(read), value) << text;
        zuro_json_value_destroy(doc);
    }
}

TEST_F(JsonTest, DuplicateKeyInAnyCaseFailsWithoutRaising) {
    zuro_json_value* object = zuro_json_value_new_object(allocator_);
    zuro_json_value* first = zuro_json_value_new_number(allocator_, 1);
    ASSERT_EQ(zuro_json_value_add_to_object(object, Cursor("Key"), first), 0);
    zuro_json_value* second = zuro_json_value_new_number(allocator_, 2);
    zuro_reset_error();
    // KEY equals Key without case, so the add fails and second still belongs to the test, which
    // destroys it below.
    EXPECT_EQ(zuro_json_value_add_to_object(object, Cursor("KEY"), second), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), 0);
    zuro_byte_buf out;
    zuro_byte_buf_init(&out, allocator_, 0);
    ASSERT_EQ(zuro_byte_buf_append_json_string(object, &out), 0);
    // The failed add changed nothing: the first number and the first spelling of the key remain.
    EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&out)), R"({"Key":1})");
    zuro_byte_buf_clean_up(&out);
    zuro_json_value_destroy(second);

    // Removing an absent key reports failure only through the return value, as the duplicate add
    // does.
    EXPECT_EQ(zuro_json_value_remove_from_object(object, Cursor("absent")), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), 0);
    EXPECT_EQ(zuro_json_value_remove_from_object(object, Cursor("key")), 0);
    EXPECT_FALSE(zuro_json_value_has_key(object, Cursor("Key")));
    zuro_json_value_destroy(object);
}

TEST_F(JsonTest, PrintingCompactAndIndented) {
    zuro_json_value* object = zuro_json_value_new_object(allocator_);
    // The object takes over the new string, so no pointer is kept for a later destroy.
    zuro_json_value_add_to_object(object, Cursor("name"), zuro_json_value_new_string(allocator_, Cursor("x\"y")));
    zuro_json_value* array = zuro_json_value_new_array(allocator_);
    zuro_json_value_add_array_element(array, zuro_json_value_new_boolean(allocator_, false));
    zuro_json_value_add_to_object(object, Cursor("flags"), array);
    zuro_byte_buf compact;
    zuro_byte_buf_init(&compact, allocator_, 0);
    ASSERT_EQ(zuro_byte_buf_append_json_string(object, &compact), 0);
    // Members print in the order they were added, and the quote inside the string comes out
    // escaped.
    EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&compact)), R"({"name":"x\"y","flags":[false]})");
    zuro_byte_buf indented;
    zuro_byte_buf_init(&indented, allocator_, 0);
    ASSERT_EQ(zuro_byte_buf_append_json_string_formatted(object, &indented), 0);
    std::string formatted = Text(zuro_byte_cursor_from_buf(&indented));
    // Checks just the line break and tab before the first member, not the whole indented layout.
    EXPECT_NE(formatted.find("\n\t\"name\":"), std::string::npos) << formatted;
    zuro_byte_buf_clean_up(&compact);
    zuro_byte_buf_clean_up(&indented);
    EXPECT_EQ(zuro_byte_buf_append_json_string(nullptr, &compact), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_json_value_destroy(object);
}

TEST_F(JsonTest, IterationStopsWhenAsked) {
    zuro_json_value* doc = zuro_json_value_new_from_string(allocator_, Cursor(R"({"a":1,"b":2,"c":3})"));
    std::vector<std::string> keys;
    // A lambda without captures converts to the plain callback type, so the collected keys travel
    // through user_data.
    ASSERT_EQ(zuro_json_const_iterate_object(
                  doc,
                  [](const zuro_byte_cursor* key, const zuro_json_value*, bool* out_continue, void* user) {
                      static_cast<std::vector<std::string>*>(user)->push_back(Text(*key));
                      *out_continue = false;
                      return 0;
                  },
                  &keys),
              0);
    EXPECT_EQ(keys, (std::vector<std::string>{"a"}));
    // The callback returns 1, which must surface as ZURO_OP_ERR, in contrast to the early stop
    // above that counts as success.
    EXPECT_EQ(zuro_json_const_iterate_object(
                  doc, [](const zuro_byte_cursor*, const zuro_json_value*, bool*, void*) { return 1; }, nullptr),
              ZURO_OP_ERR);

    zuro_json_value* array = zuro_json_value_new_from_string(allocator_, Cursor("[10,20,30]"));
    std::vector<size_t> indexes;
    // This callback leaves the continue flag untouched, and the walk must still visit indexes 0, 1
    // and 2.
    ASSERT_EQ(zuro_json_const_iterate_array(
                  array,
                  [](size_t index, const zuro_json_value*, bool*, void* user) {
                      static_cast<std::vector<size_t>*>(user)->push_back(index);
                      return 0;
                  },
                  &indexes),
              0);
    EXPECT_EQ(indexes, (std::vector<size_t>{0, 1, 2}));
    // doc is an object, so the array walk must be refused; the null callback is not to be called.
    EXPECT_EQ(zuro_json_const_iterate_array(doc, nullptr, nullptr), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_json_value_destroy(array);
    zuro_json_value_destroy(doc);
}

TEST_F(JsonTest, KindTests) {
    zuro_json_value* number = zuro_json_value_new_number(allocator_, 4);
    EXPECT_TRUE(zuro_json_value_is_number(number));
    EXPECT_FALSE(zuro_json_value_is_string(number));
    EXPECT_FALSE(zuro_json_value_is_object(nullptr));
    zuro_json_value* object = zuro_json_value_new_object(allocator_);
    // A number cannot hold members or elements, so both adds fail and object remains the test's to
    // destroy.
    EXPECT_EQ(zuro_json_value_add_to_object(number, Cursor("k"), object), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_json_value_add_array_element(number, object), ZURO_OP_ERR);
    zuro_json_value_destroy(object);
    zuro_json_value_destroy(number);
    // Destroying null must be harmless.
    zuro_json_value_destroy(nullptr);
}

}  // namespace
