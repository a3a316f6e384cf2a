// Byte-level reading of PDF object syntax for the text scan: white space and delimiters,
// keywords, literal and hexadecimal strings, numbers, dictionary entries and references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::pdf {

// NUL, tab, line feed, vertical tab, form feed, carriage return and space.
bool is_pdf_space(unsigned char c);
// ( ) < > [ ] { } / %
bool is_pdf_delimiter(unsigned char c);

std::string_view trim_pdf_space(std::string_view text);

// The position of the first occurrence of `keyword` at or after `from` that is followed by the
// end of the text, white space or one of ( ) / < > [ ]; occurrences followed by anything else
// are passed over.
std::optional<std::size_t> find_pdf_keyword(std::string_view text, std::string_view keyword,
                                            std::size_t from = 0);

// Whether `keyword` stands at `pos`, followed as find_pdf_keyword requires.
bool is_pdf_keyword_at(std::string_view text, std::string_view keyword, std::size_t pos);

struct DecodedString {
  std::string bytes;
  std::size_t end = 0;      // just after the closing delimiter, or the end of the text
  bool terminated = false;  // false when the text ended first
};

// A literal string whose opening parenthesis is just before `start`. Balanced parentheses nest;
// the escapes \n \r \t \b \f \( \) \\ and one to three octal digits are decoded, a backslash
// before a line end joins the lines, and a backslash before any other byte is dropped.
DecodedString parse_pdf_literal_string(std::string_view text, std::size_t start);

// A hexadecimal string whose "<" is just before `start`: white space is ignored and an odd
// final digit is read as if followed by 0.
DecodedString parse_pdf_hex_string(std::string_view text, std::size_t start);

// A number word: optional sign, digits with an optional fraction (either part may be empty but
// not both), an optional exponent; "inf", "infinity" and "nan" in any letter case also count.
std::optional<double> parse_pdf_number(std::string_view word);

// The white-space separated words of `text` that parse as numbers, in order.
std::vector<double> parse_number_list(std::string_view text);

// The end of the object that starts at `pos` (white space and comments before it skipped):
// a dictionary, array, string, name or plain word; a "N G R" reference counts as one object.
// Nesting is counted, not recursed. None when the object is unterminated or absent.
std::optional<std::size_t> skip_pdf_object(std::string_view text, std::size_t pos);

// The value of `key` ("Type", without the slash) in the dictionary that `dict` starts with,
// as its source text. None when the key is absent or the dictionary is malformed.
std::optional<std::string_view> dict_get(std::string_view dict, std::string_view key);

// The leading dictionary of an object body ("<< ... >>"), without what follows it.
std::optional<std::string_view> leading_dict(std::string_view body);

struct ObjectRef {
  std::uint32_t number = 0;
  bool operator==(const ObjectRef&) const = default;
};

// "N G R" (and nothing else, white space aside).
std::optional<ObjectRef> parse_reference(std::string_view value);
// "[N G R N G R ...]": none when anything else is in the array.
std::optional<std::vector<ObjectRef>> parse_reference_array(std::string_view value);

// A word that is an optional "+" and decimal digits within 32 bits.
std::optional<std::uint32_t> parse_unsigned_word(std::string_view word);

// A PDF text string as UTF-8: UTF-16BE after its byte-order mark, UTF-8 after its mark, else
// PDFDocEncoding.
std::string decode_pdf_text_string(std::string_view bytes);

// Any bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// At most `max_bytes` bytes of UTF-8 text, cut at a character boundary.
std::string truncate_utf8(std::string text, std::size_t max_bytes);

}  // namespace quarvel::pdf
