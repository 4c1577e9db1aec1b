/* Region patterns: a regular-expression subset chosen so that one greedy pass decides a match. */

#include "runtime/sdkutils/private/endpoints_regex.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/sdkutils.h"

/* The sizes count bytes. The pattern limit includes "^" and "$", so a body has at most 60 - 2 = 58
   bytes, which also lets the offsets and lengths of groups fit in a uint8_t. */
enum {
    MAX_PATTERN_SIZE = 60,
    MAX_TEXT_SIZE = 50,
    MAX_GROUP_ELEMENTS = 20,
    /* Both anchors are gone, so at most this many bytes remain to become tokens. */
    MAX_TOKENS = MAX_PATTERN_SIZE - 2,
};

/* A repetition is a token of its own, placed after the token it repeats, so "\d+" becomes
   TOKEN_DIGIT and then TOKEN_PLUS. Validation and matching both rely on this order. */
enum regex_token_kind {
    TOKEN_ANY = 0,
    TOKEN_STAR = 1,
    TOKEN_PLUS = 2,
    TOKEN_DIGIT = 3,
    TOKEN_LETTER = 4,
    TOKEN_LITERAL = 5,
    TOKEN_GROUP = 6,
};

/* Which fields count depends on the kind: literal for TOKEN_LITERAL, the span for TOKEN_GROUP. The
   rest stay zero. */
struct regex_token {
    uint8_t kind;
    /* The byte of a literal. */
    uint8_t literal;
    /* The alternatives of a group, as a span of the kept pattern text. */
    uint8_t group_offset;
    /* The parentheses are left out: in the body "(xa|xb)" the offset is 1 and the length is 5. */
    uint8_t group_len;
};

/* One block holds everything, so a single release frees it. Matching takes the regex as const and
   changes nothing in it. */
struct zuro_endpoints_regex {
    struct zuro_allocator* allocator;
    size_t token_count;
    struct regex_token tokens[MAX_TOKENS];
    /* The pattern without its anchors; groups point into it, so matching never allocates. */
    uint8_t text[MAX_TOKENS];
};

static int s_fail(int error_code) {
    return zuro_raise_error(error_code);
}

static bool s_is_repetition(uint8_t kind) {
    return kind == TOKEN_STAR || kind == TOKEN_PLUS;
}

/* The cursor points into regex->text and is valid only as long as the regex is. */
static struct zuro_byte_cursor s_group_text(const struct zuro_endpoints_regex* regex, const struct regex_token* token) {
    return zuro_byte_cursor_from_array(regex->text + token->group_offset, token->group_len);
}

/* Accepts a group only if it is a plain list of distinct alternatives made of letters and digits.
   Nested groups, escapes and repetitions inside the parentheses are refused by the character
   check. */
static int s_validate_group(const struct zuro_endpoints_regex* regex, const struct regex_token* token) {
    struct zuro_byte_cursor group = s_group_text(regex, token);
    if (group.len == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX, "Invalid regex pattern. Empty group.");
        return s_fail(ZURO_ERROR_INVALID_ARGUMENT);
    }
    for (size_t i = 0; i < group.len; ++i) {
        if (!zuro_isalnum(group.ptr[i]) && group.ptr[i] != '|') {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                            "Unsupported regex pattern. Only alternation groups are supported.");
            return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
        }
    }

    struct zuro_byte_cursor elements[MAX_GROUP_ELEMENTS];
    size_t element_count = 0;
    size_t start = 0;
    /* Running up to and including group.len treats the end as one more "|", so the last
       alternative is closed by the same code. In "a|" that extra step finds i == start == 2 and
       reports an empty element. */
    for (size_t i = 0; i <= group.len; ++i) {
        if (i < group.len && group.ptr[i] != '|') continue;
        if (i == start) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                            "Invalid regex pattern. Alternation element cannot be empty");
            return s_fail(ZURO_ERROR_INVALID_ARGUMENT);
        }
        /* Checked before the store, since elements has room for exactly this many: the twentieth
           alternative is kept and the twenty-first fails. */
        if (element_count == MAX_GROUP_ELEMENTS) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                            "Unsupported regex pattern. Too many elements in alternation");
            return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
        }
        elements[element_count++] = zuro_byte_cursor_from_array(group.ptr + start, i - start);
        start = i + 1;
    }

    /* Matching takes the first alternative that fits and never reconsiders, which is only exact when no
     * alternative can shadow another. */
    for (size_t i = 0; i < element_count; ++i) {
        /* Both orders of a pair are tested, and equal alternatives count as prefixes of each
           other. If "(a|ab)\-c" were allowed, the text "ab-c" would take "a", then meet "b" where
           "-" is due, and fail although "ab" fits. */
        for (size_t j = 0; j < element_count; ++j) {
            if (i != j && zuro_byte_cursor_starts_with(&elements[j], &elements[i])) {
                ZURO_LOGF_ERROR(
                    ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                    "Unsupported regex pattern. One alternation element cannot be a prefix of another element.");
                return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
            }
        }
    }
    return ZURO_OP_SUCCESS;
}

/* Runs after the whole pattern is tokenized, because a repetition is judged by the tokens on both
   sides of it. The matcher depends on what is enforced here: it does no backtracking and does not
   check the token order again. */
static int s_validate(const struct zuro_endpoints_regex* regex) {
    for (size_t i = 0; i < regex->token_count; ++i) {
        const struct regex_token* token = &regex->tokens[i];
        if (s_is_repetition(token->kind)) {
            if (i == 0) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                                "Invalid regex pattern. Regex cannot start with star or plus.");
                return s_fail(ZURO_ERROR_INVALID_ARGUMENT);
            }
            const struct regex_token* repeated = &regex->tokens[i - 1];
            /* This rules out repeated groups and a repetition of a repetition, so the matcher can
               treat the repeated token as one that tests a single byte. */
            if (repeated->kind != TOKEN_ANY && repeated->kind != TOKEN_DIGIT && repeated->kind != TOKEN_LETTER &&
                repeated->kind != TOKEN_LITERAL) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                                "Unsupported regex pattern. Star or plus after unsupported character.");
                return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
            }
            /* A repetition at the very end has no delimiter to protect and may take all that is
               left, so "^a.*$" is accepted. */
            if (i + 1 < regex->token_count) {
                const struct regex_token* next = &regex->tokens[i + 1];
                /* The "-" delimiter marks where a run ends. With "\w+b" the run would take the "b"
                   too, and the literal after it would find nothing. */
                if (next->kind != TOKEN_LITERAL || next->literal != '-') {
                    ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                                    "Unsupported regex pattern. Star or plus must be followed by - delimiter.");
                    return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
                }
                /* A greedy run that can swallow its own "-" delimiter would never give it back, and a text
                 * that should match would silently fail to. */
                if (repeated->kind == TOKEN_ANY || (repeated->kind == TOKEN_LITERAL && repeated->literal == '-')) {
                    ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                                    "Unsupported regex pattern. Star or plus after unsupported character.");
                    return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
                }
            }
        } else if (token->kind == TOKEN_GROUP) {
            if (s_validate_group(regex, token)) return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

/* Turns the body into tokens from left to right. Each round uses at least one byte and adds one
   token, so a body of at most MAX_TOKENS bytes cannot overrun the array. */
static int s_tokenize(struct zuro_endpoints_regex* regex, size_t len) {
    const uint8_t* text = regex->text;
    size_t i = 0;
    while (i < len) {
        struct regex_token token = {0};
        uint8_t c = text[i];
        if (c == '(') {
            /* The first ")" ends the group, with no regard to nesting or escapes; s_validate_group
               then refuses a "(" or a backslash caught inside. */
            const uint8_t* close = (const uint8_t*)memchr(text + i + 1, ')', len - i - 1);
            if (close == NULL) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                                "Invalid regex pattern. Missing closing parenthesis.");
                return s_fail(ZURO_ERROR_INVALID_ARGUMENT);
            }
            token.kind = TOKEN_GROUP;
            token.group_offset = (uint8_t)(i + 1);
            token.group_len = (uint8_t)(close - (text + i + 1));
            i = (size_t)(close - text) + 1;
        } else if (c == '*' || c == '+' || c == '.') {
            token.kind = c == '*' ? TOKEN_STAR : c == '+' ? TOKEN_PLUS : TOKEN_ANY;
            ++i;
        } else if (c == '\\') {
            /* Without this check the next line would read past the body. The pattern "^ab\$" ends
               up here, because its last "$" is taken as the anchor and the body left is "ab\". */
            if (i + 1 == len) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                                "Invalid regex pattern. Pattern ends with escape character.");
                return s_fail(ZURO_ERROR_INVALID_ARGUMENT);
            }
            uint8_t escaped = text[i + 1];
            if (escaped == 'd') {
                token.kind = TOKEN_DIGIT;
            } else if (escaped == 'w') {
                token.kind = TOKEN_LETTER;
            } else {
                /* Any other escaped byte stands for itself. This is how "-" gets into a pattern,
                   since a bare "-" is refused as an unknown character. */
                token.kind = TOKEN_LITERAL;
                token.literal = escaped;
            }
            i += 2;
        } else if (zuro_isalnum(c)) {
            token.kind = TOKEN_LITERAL;
            token.literal = c;
            ++i;
        } else {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX, "Unsupported regex pattern. Unknown character %c", c);
            return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
        }
        regex->tokens[regex->token_count++] = token;
    }
    return ZURO_OP_SUCCESS;
}

/* Compiles a pattern, or returns NULL with the last error set. The text is copied, so the caller's
   pattern need not outlive the call; the result is freed with zuro_endpoints_regex_destroy. */
struct zuro_endpoints_regex* zuro_endpoints_regex_new_from_string(struct zuro_allocator* allocator,
                                                                  struct zuro_byte_cursor pattern) {
    if (pattern.len == 0 || pattern.len > MAX_PATTERN_SIZE) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX, "Invalid regex pattern size. Must be between 1 and %d",
                        MAX_PATTERN_SIZE);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    /* A single byte cannot hold both anchors, and the length test also keeps pattern.len - 2 from
       wrapping around. "^$" passes with an empty body, but matches nothing because texts of length
       zero are refused. */
    if (pattern.len < 2 || pattern.ptr[0] != '^' || pattern.ptr[pattern.len - 1] != '$') {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX,
                        "Unsupported regex pattern. Supported patterns must match the whole text.");
        zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX);
        return NULL;
    }

    /* The zeroed block starts token_count at 0, which s_tokenize counts up from. */
    struct zuro_endpoints_regex* regex =
        (struct zuro_endpoints_regex*)zuro_mem_calloc(allocator, 1, sizeof(struct zuro_endpoints_regex));
    regex->allocator = allocator;
    size_t body_len = pattern.len - 2;
    if (body_len > 0) memcpy(regex->text, pattern.ptr + 1, body_len);

    /* Tokenizing has to come first and succeed, as validation reads the finished list. Either
       failure has already raised its error, so only the memory is left to give back. */
    if (s_tokenize(regex, body_len) || s_validate(regex)) {
        zuro_endpoints_regex_destroy(regex);
        return NULL;
    }
    return regex;
}

void zuro_endpoints_regex_destroy(struct zuro_endpoints_regex* regex) {
    if (regex == NULL) return;
    zuro_mem_release(regex->allocator, regex);
}

/* Tests one byte against one token. Repetitions and groups have no meaning for a single byte and
   end in the default; the matcher handles them itself. */
static bool s_token_matches(const struct regex_token* token, uint8_t c) {
    switch (token->kind) {
        case TOKEN_ANY: return true;
        case TOKEN_DIGIT: return zuro_isdigit(c);
        case TOKEN_LETTER: return zuro_isalpha(c);
        case TOKEN_LITERAL: return token->literal == c;
        default: return false;
    }
}

/* Consumes the first alternative that the text begins with; false when none does. */
static bool s_match_group(const struct zuro_endpoints_regex* regex, const struct regex_token* token,
                          struct zuro_byte_cursor* text) {
    /* Splits on "|" as validation did. An alternative longer than the remaining text simply does
       not fit, so no length check is needed. */
    struct zuro_byte_cursor group = s_group_text(regex, token);
    size_t start = 0;
    for (size_t i = 0; i <= group.len; ++i) {
        if (i < group.len && group.ptr[i] != '|') continue;
        struct zuro_byte_cursor element = zuro_byte_cursor_from_array(group.ptr + start, i - start);
        if (zuro_byte_cursor_starts_with(text, &element)) {
            zuro_byte_cursor_advance(text, element.len);
            return true;
        }
        start = i + 1;
    }
    return false;
}

/* Succeeds only if the tokens use up the whole text. The cursor is passed by value, so advancing
   it leaves the caller's copy alone. A text that does not fit and a text of the wrong size give
   different errors. */
int zuro_endpoints_regex_match(const struct zuro_endpoints_regex* regex, struct zuro_byte_cursor text) {
    if (text.len == 0 || text.len > MAX_TEXT_SIZE) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX, "Invalid text size. Must be between 1 and %d", MAX_TEXT_SIZE);
        return s_fail(ZURO_ERROR_INVALID_ARGUMENT);
    }

    size_t i = 0;
    while (i < regex->token_count) {
        const struct regex_token* token = &regex->tokens[i];
        const struct regex_token* next = i + 1 < regex->token_count ? &regex->tokens[i + 1] : NULL;
        /* The token after the current one is looked at first, since it decides whether this one
           stands for a single byte or a run. For "\d+" on "12-" the run is 2, the text moves on to
           "-", and i skips both tokens. */
        if (next != NULL && s_is_repetition(next->kind)) {
            /* Plus needs one byte that fits before the run is counted. Star has no such test, so a
               run of zero is fine and the text stays where it is. */
            if (next->kind == TOKEN_PLUS && (text.len == 0 || !s_token_matches(token, text.ptr[0]))) break;
            size_t run = 0;
            while (run < text.len && s_token_matches(token, text.ptr[run])) ++run;
            zuro_byte_cursor_advance(&text, run);
            i += 2;
        } else if (token->kind == TOKEN_GROUP) {
            if (!s_match_group(regex, token, &text)) break;
            ++i;
        } else {
            if (text.len == 0 || !s_token_matches(token, text.ptr[0])) break;
            zuro_byte_cursor_advance(&text, 1);
            ++i;
        }
    }

    /* Both halves matter: a break leaves i short of the end, while unused text such as the "a" in
       "xa-north-1a" remains after the last token. */
    if (i == regex->token_count && text.len == 0) return ZURO_OP_SUCCESS;
    return s_fail(ZURO_ERROR_SDKUTILS_ENDPOINTS_REGEX_NO_MATCH);
}
