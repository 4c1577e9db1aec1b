#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Zuro::Utils::Secrets {

// A text read the way every encoder that carries a secret in a request or an answer could have written it,
// so that a secret compares equal with any spelling of it, and with spellings of spellings. Reading undoes,
// as often as they were applied and in any mixture:
//   - percent-encoding (%XX in either case, and %uXXXX); quoted-printable's soft line breaks, =3D, =20 and
//     =09, and its bytes (=C3=A9) where they spell a character beyond ASCII: an "=" before two capitals is
//     everyday text ("key=DEADBEEF"), and undoing it would eat the first characters of a value quoted after
//     the "=";
//   - HTML and XML references: the whole HTML5 table of names (&eacute; &ast; &plus; ...), decimal and
//     hexadecimal references (&#39; &#x27;), with or without their ';' (&#42&#126);
//   - backslash escapes of JSON, JavaScript, C and Python: \" \' \\ \/ \b \f \n \r \t \v, \xHH, \uXXXX (and
//     pairs of them), \u{X...}, \UXXXXXXXX;
//   - bytes spelt one by one (%C3%A9, \xC3\xA9, =C3=A9), and UTF-8 read as Latin-1 or Windows-1252 ("Ã©"),
//     taken back to the characters they encode; a byte that encodes none stands for its Latin-1 character
//     (%E9 is é);
//   - the ways a character is composed: every character is taken apart into its canonical decomposition, so
//     "é" and "e" followed by U+0301 read alike;
//   - full-width forms (U+FF01 to U+FF5E, and U+3000 for a blank) as the ASCII characters they are;
//   - NULs (the high bytes of UTF-16 text taken as bytes) dropped;
//   - blanks: every blank, tab, line break and '+' (a form's blank) is dropped, and the character after it
//     marked as following one, so that a value wrapped over lines, or with blanks where it had none, or none
//     where it had some, reads as it is.
// An escape is undone where it ends, against what has been read before it, so what one undoes is read again
// as part of what follows ("%2541" reads "%41", then "A"); each undoing shortens what has been read, so the
// work is linear in the text's length. Reading a text and reading the secret alike is what makes the two
// compare: what reading does to one it does to the other.
struct ReadCharacter {
    char32_t code_point = 0;
    // Where the character was written in the text: the bytes [begin, end) (an escape's whole spelling).
    uint32_t begin = 0;
    uint32_t end = 0;
    // A blank, line break or '+' stood right before it.
    bool after_blank = false;
    // It was written as a character code (\x5C, \u005C, %5C, &#92;): such a backslash escapes nothing that
    // follows it, as its writer escaped it to be read as itself.
    bool written_as_code = false;
};

enum class Reading {
    // Every escape undone, as above.
    kUndoingEscapes,
    // Only blanks and composed characters taken as above: the text as typed. An escape undone against what
    // stands before a secret ("key=" then a value that begins "3D") would eat the value's first characters;
    // the text as typed still holds it whole.
    kAsTyped,
};

// The characters of the text as read; `undid_escapes`, when given, tells whether any escape was undone (when
// none was, both readings are the same). A text of 4 GiB or more is not read (the result is empty).
std::vector<ReadCharacter> ReadText(std::string_view text, Reading reading = Reading::kUndoingEscapes,
                                    bool* undid_escapes = nullptr);

// The text's characters as read, without where they stood.
std::vector<char32_t> ReadCodePoints(std::string_view text, Reading reading = Reading::kUndoingEscapes);

// Whether a character read is a letter or a digit, or any character beyond ASCII: what a word is made of.
bool IsWordCharacter(char32_t code_point) noexcept;

// Whether a character read combines with the one before it (an accent taken apart from its letter).
bool IsCombiningMark(char32_t code_point) noexcept;

// Fills the characters with zeros, then empties them: what was read may be a secret. Only the characters
// up to the size are wiped: a reader that shortened its characters sets the size back first.
void Wipe(std::vector<ReadCharacter>& characters) noexcept;
// Wipes the characters and keeps their buffer for the next reading.
void Recycle(std::vector<ReadCharacter>& characters);
void Wipe(std::vector<char32_t>& code_points) noexcept;

}  // namespace Zuro::Utils::Secrets
