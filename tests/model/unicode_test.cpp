/*
 * Checks the UTF-8 codec and the Unicode property predicates. Well-formed sequences must
 * round-trip through decode_utf8, append_utf8 and decode_utf8_before. Every ill-formed start must
 * decode as a one-byte step yielding U+FFFD, so a scan always advances and a backward walk can
 * retrace the forward one. The property tests require is_word_char to equal the union of its
 * component predicates, and every range table to be sorted and free of touching ranges.
 */
#include "model/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::model {
namespace {

// Wraps append_utf8 so the encoder's output for one scalar can be compared with an expected byte
// string.
std::string utf8(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

TEST(Utf8, DecodesWellFormedSequences) {
  struct Case {
    std::string bytes;
    char32_t scalar;
  };
  // Each scalar sits at an edge: the last and first values of each encoded length, both sides of
  // the surrogate gap, and the highest scalar, 0x10FFFF.
  const Case cases[] = {
      {"A", U'A'},
      {"\xC2\xA0", 0xA0},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},
      {"\xEF\xBF\xBD", 0xFFFD},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const Case& c : cases) {
    Utf8Step s = decode_utf8(c.bytes, 0);
    EXPECT_TRUE(s.valid) << std::hex << static_cast<unsigned>(c.scalar);
    EXPECT_EQ(static_cast<unsigned>(s.scalar), static_cast<unsigned>(c.scalar));
    EXPECT_EQ(s.length, c.bytes.size());
    EXPECT_EQ(utf8(c.scalar), c.bytes);
    // Stepping back from the end must take the whole sequence in one step, matching the forward
    // step's length and scalar.
    Utf8Step back = decode_utf8_before(c.bytes, c.bytes.size());
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(static_cast<unsigned>(back.scalar), static_cast<unsigned>(c.scalar));
    EXPECT_EQ(back.length, c.bytes.size());
  }
}

TEST(Utf8, IllFormedSequencesAreOneByteSteps) {
  const std::string cases[] = {
      "\x80",              // stray continuation
      "\xC0\xAF",          // overlong
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF0\x80\x80\xAF",  // overlong
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // never a lead byte
      "\xFF",
      "\xE2\x82",      // cut short by the end
      "\xE2\x82Z",     // cut short by a non-continuation byte
      "\xF0\x9F\x98",  // cut short
  };
  for (const std::string& c : cases) {
    Utf8Step s = decode_utf8(c, 0);
    EXPECT_FALSE(s.valid) << testing::PrintToString(c);
    // Even a prefix cut short, as in the case ending in Z, takes one byte, so the bytes after it
    // are decoded on their own.
    EXPECT_EQ(s.length, 1u);
    EXPECT_EQ(static_cast<unsigned>(s.scalar), 0xFFFDu);
    EXPECT_FALSE(is_valid_utf8(c));
  }
}

TEST(Utf8, BackwardStepsRetraceForwardSteps) {
  const std::string text =
      "a\xC3\xA9\x80\xE2\x82\xAC\xE2\x82Z\xF0\x9F\x98\x80\xED\xA0\x80\xF0\x9F\x98 \xC2";
  // bounds holds the start of every forward step plus the final position text.size(), so each pair
  // of neighbouring entries brackets one step.
  std::vector<std::size_t> bounds{0};
  for (std::size_t pos = 0; pos < text.size();) {
    pos += decode_utf8(text, pos).length;
    bounds.push_back(pos);
  }
  // Walking from the end, each backward step from bounds[i] must land exactly on bounds[i - 1] and
  // agree on validity and scalar; a backward decoder that grouped a cut-short prefix with the
  // stray bytes beside it would fail here.
  for (std::size_t i = bounds.size() - 1; i > 0; --i) {
    Utf8Step fwd = decode_utf8(text, bounds[i - 1]);
    Utf8Step back = decode_utf8_before(text, bounds[i]);
    EXPECT_EQ(back.length, bounds[i] - bounds[i - 1]) << "at " << bounds[i];
    EXPECT_EQ(back.valid, fwd.valid);
    EXPECT_EQ(static_cast<unsigned>(back.scalar), static_cast<unsigned>(fwd.scalar));
  }
}

TEST(Utf8, AppendReplacesNonScalars) {
  // Surrogates and values past 0x10FFFF are not scalars, so they encode as the same three bytes
  // that U+FFFD gets in the first test.
  EXPECT_EQ(utf8(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8(0x110000), "\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x82\xAC text"));
  EXPECT_TRUE(is_valid_utf8(""));
}

TEST(UnicodeProperties, MatchUnicode15) {
  struct Case {
    char32_t c;
    bool space, digit, word;
  };
  const Case cases[] = {
      {U' ', true, false, false},    {U'\t', true, false, false},  {0x0B, true, false, false},
      {0x85, true, false, false},    {0xA0, true, false, false},   {0x1680, true, false, false},
      {0x2028, true, false, false},  {0x3000, true, false, false}, {0x180E, false, false, false},
      {0x200B, false, false, false},  // zero width space is not White_Space
      {U'7', false, true, true},     {0x0663, false, true, true},   // Arabic-Indic three
      {0xFF19, false, true, true},                                  // fullwidth nine
      {0x00B2, false, false, false},                                // superscript two is No
      {U'_', false, false, true},    {0x203F, false, false, true},  // undertie, Pc
      {0x0301, false, false, true},                                 // combining acute, Mn
      {0x200D, false, false, true},                                 // zero width joiner
      {0x00E9, false, false, true},  {0x4E00, false, false, true}, {0x1F600, false, false, false},
      {U'-', false, false, false},   {U'@', false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.space) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_decimal_digit(c.c), c.digit) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_word_char(c.c), c.word) << std::hex << static_cast<unsigned>(c.c);
  }
  EXPECT_TRUE(is_mark(0x0301));
  EXPECT_TRUE(is_mark(0x0903));        // Mc
  EXPECT_TRUE(is_alphabetic(0x0345));  // a mark that is also Alphabetic
  EXPECT_TRUE(is_connector_punctuation(0xFE4F));
  EXPECT_TRUE(is_join_control(0x200C));
  EXPECT_FALSE(is_join_control(0x200B));
}

TEST(UnicodeProperties, WordTableIsTheUnionOfItsParts) {
  // Checks every code point below 0x30000, then every 97th one; ASSERT stops at the first mismatch
  // instead of reporting thousands.
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x30000 ? 1 : 97)) {
    const bool parts = is_alphabetic(c) || is_mark(c) || is_decimal_digit(c) ||
                       is_connector_punctuation(c) || is_join_control(c);
    ASSERT_EQ(is_word_char(c), parts) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(UnicodeProperties, TablesAreSortedAndDisjoint) {
  for (auto table : {white_space_ranges(), decimal_digit_ranges(), alphabetic_ranges(),
                     mark_ranges(), connector_punctuation_ranges(), join_control_ranges(),
                     word_char_ranges(), grapheme_extend_ranges()}) {
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_LE(table[i].first, table[i].last);
      if (i > 0) {
        // Requiring first to exceed the previous last plus one rejects touching ranges as well as
        // overlaps: {0x30,0x39} followed by {0x3A,0x40} fails because 0x3A is not greater than
        // 0x3A, so such ranges must be merged.
        EXPECT_GT(table[i].first, table[i - 1].last + 1);
      }
    }
  }
}

}  // namespace
}  // namespace quarvel::model
