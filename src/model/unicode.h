// UTF-8 decoding and encoding, and the Unicode character properties that text matching and
// whitespace handling need (White_Space, Nd, Alphabetic, M, Pc, Join_Control, Grapheme_Extend),
// Unicode 15.0.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quarvel::model {

// One decoding step. A well-formed sequence yields its scalar and byte length with `valid`
// set. Anything else (a stray continuation byte, an overlong form, an encoded surrogate, a value
// above U+10FFFF, a sequence cut short by the end of the text or by a byte that is not a
// continuation byte) yields {U+FFFD, 1, false}: exactly one byte is consumed, so the next step
// starts at the following byte and every byte of the text belongs to exactly one step.
struct Utf8Step {
  char32_t scalar;
  std::size_t length;
  bool valid;
};

// Decodes the step at text[pos]; pos must be < text.size().
Utf8Step decode_utf8(std::string_view text, std::size_t pos);
// Decodes the step that ends at text[pos - 1] in the segmentation decode_utf8 produces when run
// from the start of the text (or from any step boundary before pos); pos must be > 0 and itself a
// step boundary.
Utf8Step decode_utf8_before(std::string_view text, std::size_t pos);
bool is_valid_utf8(std::string_view text);
// Appends the UTF-8 form of c; a surrogate or a value above U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

bool is_white_space(char32_t c);            // White_Space
bool is_decimal_digit(char32_t c);          // general category Nd
bool is_alphabetic(char32_t c);             // Alphabetic
bool is_mark(char32_t c);                   // general category M (Mn, Mc, Me)
bool is_connector_punctuation(char32_t c);  // general category Pc
bool is_join_control(char32_t c);           // Join_Control
bool is_word_char(char32_t c);              // Alphabetic | M | Nd | Pc | Join_Control
bool is_grapheme_extend(char32_t c);        // Grapheme_Extend

// Inclusive code-point range; the tables below are sorted, disjoint and not adjacent.
struct CodepointRange {
  char32_t first;
  char32_t last;
};

std::span<const CodepointRange> white_space_ranges();
std::span<const CodepointRange> decimal_digit_ranges();
std::span<const CodepointRange> alphabetic_ranges();
std::span<const CodepointRange> mark_ranges();
std::span<const CodepointRange> connector_punctuation_ranges();
std::span<const CodepointRange> join_control_ranges();
std::span<const CodepointRange> word_char_ranges();
std::span<const CodepointRange> grapheme_extend_ranges();

}  // namespace quarvel::model
