#pragma once

#include <cstddef>
#include <string_view>

namespace Zuro::Utils::Secrets {

// Where a text spells a secret, as typed or as the encoders that carry it in requests and answers write it.
//
// Rather than a list of precomputed forms (one per encoder, and per letter case of every escape), the text
// is compared with the secret character by character, each character of the secret taken in any of the
// ways an encoder writes one:
//   - as typed;
//   - percent-encoded, its UTF-8 bytes as %XX in either letter case (RFC 3986, .NET's lower-case form,
//     and whatever an encoder keeps unencoded, such as encodeURIComponent's '!()*~ or URLSearchParams' *);
//   - a blank as "+" (form bodies: URLSearchParams, Java's URLEncoder);
//   - a character of Latin-1 as its one byte %XX (%E9 for é, as Latin-1 encoders write it);
//   - an HTML or XML reference: &amp; &lt; &gt; &quot; &apos;, decimal &#39; and hexadecimal &#x27; (digits in
//     either case, leading zeros allowed), and each of them escaped once more (&amp;#39;), as a raw XML
//     document holds a text that was HTML before;
//   - a JSON escape: \uXXXX (a pair of them for a character beyond the first plane), \" \\ \/ \n \r \t.
// So every mixture of these is found too, which costs nothing and masks no less. The comparison follows at
// most kMaxSpellings ways through the text at once, so the work per position is bounded by the secret's
// length whatever the text holds.
inline constexpr std::size_t kMaxSpellings = 8;

// Whether a byte may begin a way of writing a character other than as typed ('%', '&', '\\', and '+' for a
// blank): a spelling of a secret begins with its first byte or with one of these.
bool BeginsAnEscape(char byte);

// The length of the longest stretch of `text` from `at` that spells `secret`; 0 when there is none.
std::size_t SpelledLengthAt(std::string_view text, std::size_t at, std::string_view secret);

// Whether the stretch [begin, end) of the text stands alone: no letter or digit (nor a character beyond
// ASCII) right before or after it, once an escape next to it is decoded ("%20ab%20" holds "ab" alone).
bool StandsAlone(std::string_view text, std::size_t begin, std::size_t end);

// The number of characters of a UTF-8 text (a byte that begins no valid sequence counts as one), counted up
// to `enough` at most.
std::size_t CharacterCount(std::string_view text, std::size_t enough);

}  // namespace Zuro::Utils::Secrets
