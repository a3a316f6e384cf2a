// UTF-8 steps and property lookups over the generated range tables in unicode_tables.cpp.
#include "model/unicode.h"

#include <algorithm>

namespace quarvel::model {

namespace unicode_tables {
// Defined in the generated unicode_tables.cpp.
extern const std::span<const CodepointRange> kWhiteSpace;
extern const std::span<const CodepointRange> kDecimalDigit;
extern const std::span<const CodepointRange> kAlphabetic;
extern const std::span<const CodepointRange> kMark;
extern const std::span<const CodepointRange> kConnectorPunctuation;
extern const std::span<const CodepointRange> kJoinControl;
extern const std::span<const CodepointRange> kWordChar;
extern const std::span<const CodepointRange> kGraphemeExtend;
}  // namespace unicode_tables

namespace {

// Every rejection in both decoders returns this value, so stepping by length always moves exactly
// one byte past bad input.
constexpr Utf8Step kInvalid{U'\uFFFD', 1, false};

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// upper_bound finds the first range starting above c, and only the range just before it can hold c
// because the table is sorted and disjoint. With [0x41,0x5A] and [0x61,0x7A], c = 0x62 falls in
// the second range, c = 0x5F fails c <= 0x5A, and an empty table or a c below every range leaves
// it at begin and yields false.
bool in_ranges(std::span<const CodepointRange> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const CodepointRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace

// The lead byte fixes the count of continuation bytes and its payload bits; C0, C1, F5 to FF and
// bare continuation bytes fall to the final else. Tracing E2 82 AC: value starts at 0x2, the
// second byte makes it 0x82, the third makes it 0x20AC, length 3.
Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return Utf8Step{b0, 1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80;  // bounds of the second byte, which exclude overlongs and surrogates
  unsigned char hi = 0xBF;
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // E0 with a second byte below A0 would be an overlong form, ED above 9F would encode a
    // surrogate, F0 below 90 an overlong four-byte form, and F4 above 8F a value past U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kInvalid;
  }
  // need + 1 bytes must remain from pos; the precondition pos < size keeps this subtraction from
  // wrapping.
  if (text.size() - pos <= need) return kInvalid;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  if (b1 < lo || b1 > hi) return kInvalid;
  value = (value << 6) | (b1 & 0x3F);
  // Only the second byte carries the narrowed bounds; the third and fourth need only be
  // continuation bytes.
  for (std::size_t i = 2; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(b)) return kInvalid;
    value = (value << 6) | (b & 0x3F);
  }
  return Utf8Step{value, need + 1, true};
}

// Walks back to the nearest non-continuation byte and decodes forward from it; the result counts
// only if that step ends exactly at pos. For C3 A9 A9 with pos 3 the walk stops at C3, but the
// forward step is two bytes long, so the last A9 is a stray byte and kInvalid is returned, as
// forward decoding would find.
Utf8Step decode_utf8_before(std::string_view text, std::size_t pos) {
  const auto last = static_cast<unsigned char>(text[pos - 1]);
  if (last < 0x80) return Utf8Step{last, 1, true};
  if (!is_continuation(last)) return kInvalid;
  for (std::size_t k = 2; k <= 4 && k <= pos; ++k) {
    const auto b = static_cast<unsigned char>(text[pos - k]);
    if (is_continuation(b)) continue;
    Utf8Step step = decode_utf8(text, pos - k);
    return step.valid && step.length == k ? step : kInvalid;
  }
  return kInvalid;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Utf8Step step = decode_utf8(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

// After the substitution c is at most 0x10FFFF, so every lead byte fits its pattern. 0xE9 gives C0
// | 3 = C3, then 80 | 29 = A9.
void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  // ASCII is answered without a search: space and 0x09 to 0x0D; every other code point goes to the
  // table.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return in_ranges(unicode_tables::kWhiteSpace, c);
}
bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(unicode_tables::kDecimalDigit, c);
}
bool is_alphabetic(char32_t c) {
  return in_ranges(unicode_tables::kAlphabetic, c);
}
bool is_mark(char32_t c) {
  return in_ranges(unicode_tables::kMark, c);
}
bool is_connector_punctuation(char32_t c) {
  return in_ranges(unicode_tables::kConnectorPunctuation, c);
}
bool is_join_control(char32_t c) {
  // Tested directly; the kJoinControl table is not consulted here.
  return c == 0x200C || c == 0x200D;
}
bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return in_ranges(unicode_tables::kWordChar, c);
}
bool is_grapheme_extend(char32_t c) {
  // Anything below U+0300 returns false without searching the table.
  return c >= 0x0300 && in_ranges(unicode_tables::kGraphemeExtend, c);
}

// Each accessor returns a view of the generated table, not a copy.
std::span<const CodepointRange> white_space_ranges() {
  return unicode_tables::kWhiteSpace;
}
std::span<const CodepointRange> decimal_digit_ranges() {
  return unicode_tables::kDecimalDigit;
}
std::span<const CodepointRange> alphabetic_ranges() {
  return unicode_tables::kAlphabetic;
}
std::span<const CodepointRange> mark_ranges() {
  return unicode_tables::kMark;
}
std::span<const CodepointRange> connector_punctuation_ranges() {
  return unicode_tables::kConnectorPunctuation;
}
std::span<const CodepointRange> join_control_ranges() {
  return unicode_tables::kJoinControl;
}
std::span<const CodepointRange> word_char_ranges() {
  return unicode_tables::kWordChar;
}
std::span<const CodepointRange> grapheme_extend_ranges() {
  return unicode_tables::kGraphemeExtend;
}

}  // namespace quarvel::model
