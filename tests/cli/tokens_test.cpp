// The "chars_div_4_estimate_v0" estimate, the savings percentage and the floor verdict.
#include "cli/tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/text.h"

namespace quarvel::cli {
namespace {

TEST(EstimateTokens, CollapsesWhitespaceAndRoundsUp) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"a  b\n\nc", 2},  // "a b c": 5 characters
      {"", 0},
      {" \t\n ", 0},
      {"abcd", 1},
      {"abcde", 2},
      {"  abcd  ", 1},                          // leading and trailing white space is dropped
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1},  // four characters, eight bytes
      {"ab\xC2\xA0"
       "cd",
       2},  // U+00A0 separates words: "ab cd"
      {"ab\xE3\x80\x80"
       "cd",
       2},                      // U+3000 too
      {"\xff\xff\xff\xff", 1},  // each invalid byte is one U+FFFD
      {"\xF0\x9F\x98", 1},      // a cut-off four-byte sequence is one U+FFFD
      {"\xE0\x80\x80", 1},      // E0 80 is not a valid start: three replacements, 3 characters
      {"a\xED\xA0\x80z", 2},    // a surrogate: a, three U+FFFD, z
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(estimate_tokens(text), expected) << text;
  }
  EXPECT_EQ(lossy_utf8("\xE0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"
                       "a"),
            "\xEF\xBF\xBD"
            "a");
}

TEST(TokenEconomy, SavingsAndVerdict) {
  struct Case {
    std::uint64_t s, p;
    double pct;
    FloorVerdict verdict;
  };
  const std::vector<Case> cases = {
      {0, 0, 0.0, FloorVerdict::BelowFloor},
      {0, 10, 0.0, FloorVerdict::BelowFloor},
      {100, 100, 0.0, FloorVerdict::BelowFloor},
      {100, 150, -50.0, FloorVerdict::BelowFloor},
      {3, 2, 33.33, FloorVerdict::GrayZone},
      {3, 1, 66.67, FloorVerdict::GrayZone},
      {1199, 1000, 16.6, FloorVerdict::GrayZone},
      {1200, 1000, 16.67, FloorVerdict::AboveFloor},
      {8, 5, 37.5, FloorVerdict::GrayZone},
      {5, 0, 100.0, FloorVerdict::GrayZone},
      {10000, 1, 99.99, FloorVerdict::AboveFloor},
      {200000, 1, 100.0, FloorVerdict::AboveFloor},  // 99.9995 rounds half away from zero
  };
  for (const Case& c : cases) {
    const TokenEconomy e = make_token_economy(42, c.s, c.p);
    EXPECT_EQ(e.est_savings_pct, c.pct) << c.s << " " << c.p;
    EXPECT_EQ(e.floor_verdict, c.verdict) << c.s << " " << c.p;
    EXPECT_EQ(e.method, "chars_div_4_estimate_v0");
    EXPECT_EQ(e.source_bytes, 42u);
    EXPECT_FALSE(std::signbit(e.est_savings_pct) && e.est_savings_pct == 0.0);
  }
}

TEST(PathExtension, LastDotOfTheFileName) {
  EXPECT_EQ(path_extension("a/b.md"), "md");
  EXPECT_EQ(path_extension("a.tar.gz"), "gz");
  EXPECT_EQ(path_extension(".pdf"), "");
  EXPECT_EQ(path_extension("dir.d/name"), "");
  EXPECT_EQ(path_extension("noext"), "");
  EXPECT_TRUE(equals_ignore_ascii_case("PdF", "pdf"));
  EXPECT_FALSE(equals_ignore_ascii_case("pdfx", "pdf"));
}

TEST(Utf8, StrictCheck) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain \xEF\xBF\xBD \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
  EXPECT_FALSE(
      is_valid_utf8("ab\xff"
                    "cd"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
}

}  // namespace
}  // namespace quarvel::cli
