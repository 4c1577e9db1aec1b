#include "runtime/common/uri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/testing/codec_cases.h"
#include "runtime/testing/byte_views.h"

namespace {

using runtime_testing::kUriCases;
using runtime_testing::Text;

class Uri {
public:
    explicit Uri(const char* text) {
        zuro_byte_cursor cursor = zuro_byte_cursor_from_c_str(text);
        result = zuro_uri_init_parse(&uri, zuro_default_allocator(), &cursor);
    }
    ~Uri() { zuro_uri_clean_up(&uri); }
    zuro_uri uri;
    int result;
};

TEST(UriParse, FullUriWithBracketedHost) {
    Uri u("abc://[::1]:8443/a/b?x=1&y");
    ASSERT_EQ(u.result, 0);
    EXPECT_EQ(Text(zuro_uri_scheme(&u.uri)), "abc");
    EXPECT_EQ(Text(zuro_uri_authority(&u.uri)), "[::1]:8443");
    EXPECT_EQ(Text(zuro_uri_host_name(&u.uri)), "::1");
    EXPECT_EQ(zuro_uri_port(&u.uri), 8443u);
    EXPECT_EQ(Text(zuro_uri_path(&u.uri)), "/a/b");
    EXPECT_EQ(Text(zuro_uri_query_string(&u.uri)), "x=1&y");
    EXPECT_EQ(Text(zuro_uri_path_and_query(&u.uri)), "/a/b?x=1&y");

    zuro_array_list params;
    zuro_array_list_init_dynamic(&params, zuro_default_allocator(), 0, sizeof(zuro_uri_param));
    ASSERT_EQ(zuro_uri_query_params(&u.uri, &params), 0);
    ASSERT_EQ(zuro_array_list_length(&params), 2u);
    zuro_uri_param param;
    zuro_array_list_get_at(&params, &param, 0);
    EXPECT_EQ(Text(param.key), "x");
    EXPECT_EQ(Text(param.value), "1");
    zuro_array_list_get_at(&params, &param, 1);
    EXPECT_EQ(Text(param.key), "y");
    EXPECT_EQ(param.value.len, 0u);
    zuro_array_list_clean_up(&params);
}

TEST(UriParse, UserInformation) {
    Uri with_password("https://u:p@h/x");
    ASSERT_EQ(with_password.result, 0);
    EXPECT_EQ(Text(with_password.uri.user), "u");
    EXPECT_EQ(Text(with_password.uri.password), "p");
    EXPECT_EQ(Text(with_password.uri.host_name), "h");
    EXPECT_EQ(with_password.uri.port, 0u);
    Uri user_only("https://user@h");
    ASSERT_EQ(user_only.result, 0);
    EXPECT_EQ(Text(user_only.uri.user), "user");
    EXPECT_EQ(user_only.uri.password.len, 0u);
}

TEST(UriParse, AuthorityEndsAtTheFirstSlashAnywhere) {
    Uri u("h?q=/x");
    ASSERT_EQ(u.result, 0);
    EXPECT_EQ(Text(u.uri.authority), "h?q=");
    EXPECT_EQ(Text(u.uri.path), "/x");
    Uri query_only("h?q=1");
    ASSERT_EQ(query_only.result, 0);
    EXPECT_EQ(Text(query_only.uri.host_name), "h");
    EXPECT_EQ(Text(query_only.uri.query_string), "q=1");
    EXPECT_EQ(Text(query_only.uri.path_and_query), "?q=1");
}

TEST(UriParse, HostAndPortWithoutScheme) {
    Uri with_port("example:8080");
    ASSERT_EQ(with_port.result, 0);
    EXPECT_EQ(with_port.uri.scheme.len, 0u);
    EXPECT_EQ(Text(with_port.uri.host_name), "example");
    EXPECT_EQ(with_port.uri.port, 8080u);
    Uri empty_port("example:");
    ASSERT_EQ(empty_port.result, 0);
    EXPECT_EQ(empty_port.uri.port, 0u);
    Uri big_port("example:4294967295");
    ASSERT_EQ(big_port.result, 0);
    EXPECT_EQ(big_port.uri.port, 4294967295u);
}

TEST(UriParse, Errors) {
    for (const char* text : {"example:99999999999", "abc:/x", "", "abc://[::1", "h:8a/x", "abc://"}) {
        Uri u(text);
        EXPECT_EQ(u.result, ZURO_OP_ERR) << text;
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_MALFORMED_INPUT_STRING) << text;
        EXPECT_EQ(u.uri.uri_str.buffer, nullptr) << text;
    }
}

TEST(UriBuild, FromOptions) {
    zuro_array_list params;
    zuro_array_list_init_dynamic(&params, zuro_default_allocator(), 0, sizeof(zuro_uri_param));
    zuro_uri_builder_options options{};
    options.scheme = zuro_byte_cursor_from_c_str("abc");
    options.host_name = zuro_byte_cursor_from_c_str("h");
    options.port = 80;
    options.path = zuro_byte_cursor_from_c_str("/p");
    options.query_params = &params;
    zuro_uri uri;
    ASSERT_EQ(zuro_uri_init_from_builder_options(&uri, zuro_default_allocator(), &options), 0);
    EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&uri.uri_str)), "abc://h:80/p?");
    EXPECT_EQ(uri.query_string.len, 0u);
    zuro_uri_clean_up_secure(&uri);

    zuro_uri_param param{zuro_byte_cursor_from_c_str("a"), zuro_byte_cursor_from_c_str("1")};
    zuro_array_list_push_back(&params, &param);
    param = {zuro_byte_cursor_from_c_str("b"), zuro_byte_cursor_from_c_str("")};
    zuro_array_list_push_back(&params, &param);
    options.port = 4294967295u;
    ASSERT_EQ(zuro_uri_init_from_builder_options(&uri, zuro_default_allocator(), &options), 0);
    EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&uri.uri_str)), "abc://h:4294967295/p?a=1&b=");
    zuro_uri_clean_up(&uri);

    options.query_string = zuro_byte_cursor_from_c_str("x=1");
    EXPECT_EQ(zuro_uri_init_from_builder_options(&uri, zuro_default_allocator(), &options), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    options.query_params = nullptr;
    ASSERT_EQ(zuro_uri_init_from_builder_options(&uri, zuro_default_allocator(), &options), 0);
    EXPECT_EQ(Text(uri.query_string), "x=1");
    zuro_uri_clean_up(&uri);
    zuro_array_list_clean_up(&params);
}

std::vector<std::pair<std::string, std::string>> Params(const char* query) {
    std::vector<std::pair<std::string, std::string>> out;
    zuro_uri_param param{};
    while (zuro_query_string_next_param(zuro_byte_cursor_from_c_str(query), &param)) {
        out.emplace_back(Text(param.key), Text(param.value));
    }
    return out;
}

TEST(UriQuery, SkipsEmptyPiecesAndKeepsLaterEquals) {
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Params("&&a=1&&b=x=y&c&"), (P{{"a", "1"}, {"b", "x=y"}, {"c", ""}}));
    EXPECT_EQ(Params(""), P{});
    EXPECT_EQ(Params("=v"), (P{{"", "v"}}));
}

TEST(UriQuery, FullStaticListFails) {
    zuro_uri_param storage[1];
    zuro_array_list list;
    zuro_array_list_init_static(&list, storage, 1, sizeof(zuro_uri_param));
    EXPECT_EQ(zuro_query_string_params(zuro_byte_cursor_from_c_str("a=1&b=2"), &list), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_LIST_EXCEEDS_MAX_SIZE);
}

TEST(UriEncoding, AgreesWithPython) {
    for (const auto& c : kUriCases) {
        zuro_byte_cursor input = zuro_byte_cursor_from_array(c.input, c.length);
        zuro_byte_buf param;
        zuro_byte_buf_init(&param, zuro_default_allocator(), 0);
        ASSERT_EQ(zuro_byte_buf_append_encoding_uri_param(&param, &input), 0);
        EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&param)), c.param);
        zuro_byte_buf path;
        zuro_byte_buf_init(&path, zuro_default_allocator(), 0);
        ASSERT_EQ(zuro_byte_buf_append_encoding_uri_path(&path, &input), 0);
        EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&path)), c.path);
        zuro_byte_buf decoded;
        zuro_byte_buf_init(&decoded, zuro_default_allocator(), 0);
        zuro_byte_cursor encoded = zuro_byte_cursor_from_buf(&param);
        ASSERT_EQ(zuro_byte_buf_append_decoding_uri(&decoded, &encoded), 0);
        EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&decoded)), std::string(c.input, c.length));
        zuro_byte_buf_clean_up(&param);
        zuro_byte_buf_clean_up(&path);
        zuro_byte_buf_clean_up(&decoded);
    }
}

TEST(UriEncoding, Decoding) {
    zuro_byte_buf out;
    zuro_byte_buf_init(&out, zuro_default_allocator(), 0);
    zuro_byte_cursor mixed = zuro_byte_cursor_from_c_str("%4a%4A+");
    ASSERT_EQ(zuro_byte_buf_append_decoding_uri(&out, &mixed), 0);
    EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&out)), "JJ+");
    zuro_byte_buf_reset(&out, false);
    zuro_byte_cursor truncated = zuro_byte_cursor_from_c_str("x%4");
    EXPECT_EQ(zuro_byte_buf_append_decoding_uri(&out, &truncated), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_MALFORMED_INPUT_STRING);
    EXPECT_EQ(Text(zuro_byte_cursor_from_buf(&out)), "x");
    zuro_byte_cursor not_hex = zuro_byte_cursor_from_c_str("%zz");
    EXPECT_EQ(zuro_byte_buf_append_decoding_uri(&out, &not_hex), ZURO_OP_ERR);
    zuro_byte_buf_clean_up(&out);
}

}  // namespace
