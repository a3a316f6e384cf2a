// The token estimate over a text handed over in pieces: wherever the pieces split the text,
// inside a character included, the count is that of the whole text.
#include "package/token_estimate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::package {
namespace {

TEST(TokenEstimator, PiecesSplitAnywhereCountAsTheWholeText) {
  const std::vector<std::string> texts = {
      "",
      "a  b\n\nc",
      "ab\xE3\x80\x80"
      "cd",                                                  // U+3000 separates words
      "x\xC2\xA0y",                                          // so does U+00A0
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9",  // four-byte and two-byte letters
      "\xF0\x9F\x98",                                        // cut off at the very end: one U+FFFD
      "\xF0\x9F\x98 a",                                      // cut off before a space
      "a\xE2\x80",                                           // cut off after a word
      "\xE0\x80\x80 \xED\xA0\x80 \xff\xfe",                  // invalid starts: one U+FFFD per byte
      "\xE2\x80\xA8\xE2\x80\x83word\xE2\x80\x89",            // white space of three bytes
  };
  for (const std::string& text : texts) {
    const std::uint64_t whole = estimate_tokens(text);
    // Every split into two pieces, and into three pieces one or two bytes apart.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      TokenEstimator two;
      two.add(text.substr(0, cut));
      two.add(text.substr(cut));
      EXPECT_EQ(two.tokens(), whole) << text << " cut at " << cut;
      for (std::size_t gap = 1; gap <= 2 && cut + gap <= text.size(); ++gap) {
        TokenEstimator three;
        three.add(text.substr(0, cut));
        three.add(text.substr(cut, gap));
        three.add(text.substr(cut + gap));
        EXPECT_EQ(three.tokens(), whole) << text << " cut at " << cut << "+" << gap;
      }
    }
    // One byte at a time.
    TokenEstimator bytes;
    for (const char c : text) bytes.add(std::string_view(&c, 1));
    EXPECT_EQ(bytes.tokens(), whole) << text;
  }
}

TEST(TokenEstimator, WholeTexts) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"abcd", 1},
      {"abcde", 2},
      {"a  b\n\nc", 2},  // "a b c"
      {"\xF0\x9F\x98", 1},
      {"\xE0\x80\x80", 1},      // three replacement characters
      {"\x80\xC1\xF5\xFF", 1},  // bytes that start no character: one U+FFFD each
      {"\xC0", 1},
      {"word \xF0\x9F\x98", 2},  // "word " and one U+FFFD: 6 characters
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(estimate_tokens(text), tokens) << text;
}

}  // namespace
}  // namespace quarvel::package
