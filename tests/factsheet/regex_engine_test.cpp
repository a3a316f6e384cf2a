#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "factsheet/regex.h"
#include "factsheet/regex_program.h"
#include "model/unicode.h"

namespace quarvel::factsheet {
namespace {

// The expressions of the fact table, kept here as test data for the engine.
const std::vector<std::string>& fact_patterns() {
  static const std::vector<std::string> kPatterns = {
      R"(\b[0-9a-f]{7,64}\b)",
      R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}\b)",
      R"(\b[A-Z]{2,8}[-#]?\d{3,}(?:-[A-Z0-9]+)?\b)",
      R"(\b[A-Za-z0-9][A-Za-z0-9_-]{7,63}\b)",
      R"(https?://[^\s)>\]]+)",
      R"(\b[\w.+-]+@[\w-]+(?:\.[\w-]+)+\b)",
      R"([$\x{20ac}\x{a3}\x{a5}]\s?\d[\d,.]*(?:\.\d+)?|\b\d[\d,.]*(?:\.\d+)?\s?(?:USD|EUR|GBP|CNY|JPY)\b)",
      R"(\b\d[\d,.]*\s?(?:kg|g|mg|lb|oz|mm|cm|m|km|in|ft|%|bps|ms|s)\b)",
      R"(\b\d{4}-\d{2}-\d{2}\b|\b\d{1,2}/\d{1,2}/\d{2,4}\b|\b(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\.?\s+\d{1,2},\s+\d{4}\b)",
      R"(\[\d+(?:,\s*\d+)*\])",
      R"(\b(?:Eq\.?|Equation)\s*\(?\d+(?:\.\d+)?\)?)",
      R"((?:[A-Za-z]:)?(?:/[\w.@-]+){2,}|(?:[\w.-]+/){2,}[\w.@-]+)",
      R"(\b[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)+\b)",
  };
  return kPatterns;
}

Regex must_compile(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.ok()) << pattern << ": " << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

std::vector<std::string> matched_texts(const Regex& re, std::string_view text) {
  std::vector<std::string> out;
  for (const RegexMatch& m : re.find_all(text)) {
    out.emplace_back(text.substr(m.start, m.end - m.start));
  }
  return out;
}

using Texts = std::vector<std::string>;

TEST(RegexCompile, RejectsWhatTheSyntaxLacks) {
  const std::string cases[] = {
      "(a)",
      "a.b",
      "^a",
      "a$",
      "a*?",
      "a+?",
      "a**",
      "a{3,2}",
      "a{1001,}",
      "a{,3}",
      "a{2",
      "[]",
      "[a",
      "[^]",
      "(?:a",
      "a)",
      "\\n",
      "\\x{110000}",
      "\\x{d800}",
      "\\x41",
      "\\x{}",
      "[z-a]",
      "[\\d-z]",
      "[a-\\d]",
      "*a",
      "a|*b",
      "\\b+",
      "(?i)a",
      "(?=a)",
      "(?<name>a)",
      "\\1",
      "a]",
      "a}",
      "\\B",
      "\\",
      "[\\b]",
      "[[:alpha:]]",
      "\xFF",
      "(?:)\\p{L}",
      "\\Q",
      "(?:a){1,2}{3,}",
  };
  for (const std::string& p : cases) {
    auto r = Regex::compile(p);
    EXPECT_FALSE(r.ok()) << testing::PrintToString(p);
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(RegexCompile, ErrorSaysWhereAndWhat) {
  auto r = Regex::compile("ab(c)");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("offset 2"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("non-capturing"), std::string::npos) << r.error();
}

TEST(RegexCompile, EnforcesNestingAndSizeLimits) {
  std::string deep;
  for (std::size_t i = 0; i <= kRegexMaxNesting; ++i) deep += "(?:";
  deep += "a";
  for (std::size_t i = 0; i <= kRegexMaxNesting; ++i) deep += ")";
  EXPECT_FALSE(Regex::compile(deep).ok());

  std::string ok_depth;
  for (std::size_t i = 0; i < kRegexMaxNesting; ++i) ok_depth += "(?:";
  ok_depth += "a";
  for (std::size_t i = 0; i < kRegexMaxNesting; ++i) ok_depth += ")";
  EXPECT_TRUE(Regex::compile(ok_depth).ok());

  EXPECT_FALSE(Regex::compile("(?:(?:a{1000,1000}){1000,1000}){1000,}").ok());
  EXPECT_FALSE(Regex::compile("[ab]{1000,1000}[cd]{1000,}(?:x{1000,1000}){200,}").ok());
  EXPECT_TRUE(Regex::compile("a{1000,1000}").ok());
}

TEST(RegexCompile, AcceptsEveryFactPattern) {
  for (const auto& p : fact_patterns()) EXPECT_TRUE(Regex::compile(p).ok()) << p;
  EXPECT_TRUE(RegexSet::compile(fact_patterns()).ok());
}

// The fact table's own cases: row, text, the matches of that row in order.
TEST(RegexFactPatterns, MatchTheTableCases) {
  struct Case {
    int row;
    std::string text;
    Texts want;
  };
  const std::string uuid = "123e4567-e89b-42d3-a456-426614174000";
  const std::string upper_uuid = "123E4567-E89B-42D3-A456-426614174000";
  const Case cases[] = {
      {0, "abc1234", {"abc1234"}},
      {0, "1234567", {"1234567"}},
      {0, "abC1234 abcdef01", {"abcdef01"}},
      {0, std::string(65, 'a'), {}},
      {0, std::string(64, 'a'), {std::string(64, 'a')}},
      {0, uuid, {"123e4567", "426614174000"}},
      {1, uuid, {uuid}},
      {1, upper_uuid, {upper_uuid}},
      {1, "123e4567-e89b-02d3-a456-426614174000", {}},
      {1, "123e4567-e89b-42d3-c456-426614174000", {}},
      {2, "ABC-123", {"ABC-123"}},
      {2, "ID-12345-AB", {"ID-12345-AB"}},
      {2, "INV-2024-0001", {"INV-2024-0001"}},
      {2, "AB#123", {"AB#123"}},
      {2, "A1234", {}},
      {2, "AB-1234-X_y", {"AB-1234"}},
      {3, "ABC-123", {}},
      {3, "ID-12345-AB", {"ID-12345-AB"}},
      {3, "build_2024_rc Release2024 2024-01-15", {"build_2024_rc", "Release2024", "2024-01-15"}},
      {4,
       "(see https://example.com/a/b) and <http://x.org>",
       {"https://example.com/a/b", "http://x.org"}},
      {4, "https://a.b/c]d e", {"https://a.b/c"}},
      {5, "mail a.b+c@ex-ample.co.uk now", {"a.b+c@ex-ample.co.uk"}},
      {5, "user@localhost", {}},
      {6, "$1,234.50", {"$1,234.50"}},
      {6, "\u20AC5", {"\u20AC5"}},
      {6, "\u00A5 100", {"\u00A5 100"}},
      {6, "$ 12", {"$ 12"}},
      {6, "1,000 USD", {"1,000 USD"}},
      {6, "5,000.00 EUR", {"5,000.00 EUR"}},
      {6, "$  12", {}},
      {6, "12 USDX", {}},
      {7, "5 kg", {"5 kg"}},
      {7, "1,500 kg", {"1,500 kg"}},
      {7, "100ms", {"100ms"}},
      {7, "10 s", {"10 s"}},
      {7, "3 in the morning", {"3 in"}},
      {7, "12.5%", {}},
      {7, "12.5% of", {}},
      {7, "x12.5%y", {"5%"}},
      {8, "2024-01-15", {"2024-01-15"}},
      {8, "1/2/24", {"1/2/24"}},
      {8, "12/31/2024", {"12/31/2024"}},
      {8, "Jan 5, 2024", {"Jan 5, 2024"}},
      {8, "Sept. 3, 2021", {"Sept. 3, 2021"}},
      {8, "March  3,  2020", {"March  3,  2020"}},
      {8, "Mar 3,2020", {}},
      {9, "[12] and [1, 2,3]", {"[12]", "[1, 2,3]"}},
      {9, "[1,2", {}},
      {10, "Eq. 3", {"Eq. 3"}},
      {10, "Eq.(2)", {"Eq.(2)"}},
      {10, "Eq (12)", {"Eq (12)"}},
      {10, "Eq3", {"Eq3"}},
      {10, "Eq 3.5)", {"Eq 3.5)"}},
      {10, "Equation 4.1", {"Equation 4.1"}},
      {11, "/usr/local/bin", {"/usr/local/bin"}},
      {11, "docs/guide/intro.md", {"docs/guide/intro.md"}},
      {11, "ab/cd/ef", {"ab/cd/ef"}},
      {11, "C:/a/b", {"C:/a/b"}},
      {11, "1/2/24 12/31/2024", {"1/2/24", "12/31/2024"}},
      {11, "a/b", {}},
      {11, "x.y/z", {}},
      {11, "/a", {}},
      {11, "https://example.com/a", {"/example.com/a"}},
      {11, "https://example.com", {}},
      {12, "Foo::bar::baz", {"Foo::bar::baz"}},
      {12, "a::b:: x::y", {"a::b", "x::y"}},
      {12, "a::b", {"a::b"}},
  };
  std::vector<Regex> rows;
  for (const auto& p : fact_patterns()) rows.push_back(must_compile(p));
  for (const Case& c : cases) {
    EXPECT_EQ(matched_texts(rows[c.row], c.text), c.want) << "row " << c.row << " on " << c.text;
  }
}

TEST(RegexUnicode, ClassesFollowUnicodeProperties) {
  struct Case {
    std::string pattern;
    std::string text;
    Texts want;
  };
  const Case cases[] = {
      // Arabic-Indic and Devanagari digits are Nd.
      {R"(\d+)", "x\u0661\u0662\u0663y\u0967", {"\u0661\u0662\u0663", "\u0967"}},
      {R"([0-9]+)", "\u0661\u0662 12", {"12"}},
      // A combining mark is a word character, so there is no boundary before the digits.
      {R"(\b[0-9a-f]{7,64}\b)",
       "\u0301"
       "1234567",
       {}},
      {R"(\b[0-9a-f]{7,64}\b)", "-1234567", {"1234567"}},
      {R"(\w+)", "e\u0301t\u00E9 \u200D_\u203F", {"e\u0301t\u00E9", "\u200D_\u203F"}},
      {R"(\w+)", "\u4E2D\u6587 \U0001F600", {"\u4E2D\u6587"}},
      // NBSP and the ideographic space are White_Space; the Mongolian vowel separator is not.
      {R"(a\sb)", "a\u00A0b a\u3000b a\u180Eb a\u200Bb", {"a\u00A0b", "a\u3000b"}},
      {R"(\S+)", "a\u180Eb c", {"a\u180Eb", "c"}},
      {R"([^\s]+)", "x\u2028y", {"x", "y"}},
      {R"([\x{20ac}\x{a3}]\d)", "\u20AC5 \u00A37 $9", {"\u20AC5", "\u00A37"}},
      {R"([\x{1F600}-\x{1F64F}]+)", "hi \U0001F600\U0001F64F!", {"\U0001F600\U0001F64F"}},
      {"\u00E9+", "\u00E9\u00E9e\u0301", {"\u00E9\u00E9"}},
      // Written ranges mean only the characters written.
      {R"([A-Za-z]+)", "\u00C9t\u00E9", {"t"}},
      {R"(\bcaf\b)", "caf\u00E9 caf", {"caf"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matched_texts(must_compile(c.pattern), c.text), c.want)
        << c.pattern << " on " << c.text;
  }
}

TEST(RegexInvalidUtf8, InvalidBytesAreNonWordUnitsOnlyNegationsMatch) {
  struct Case {
    std::string pattern;
    std::string text;
    std::vector<RegexMatch> want;
  };
  const Case cases[] = {
      {R"([^a]+)",
       "a\xFF\x80"
       "b",
       {{1, 4}}},
      {R"(\W)", "\xC3", {{0, 1}}},
      {R"(\S\S)",
       "\xE2\x82"
       "a",
       {{0, 2}}},
      {R"(\x{fffd})", "\xFF \xEF\xBF\xBD", {{2, 5}}},
      {R"([\x{80}-\x{10FFFF}])", "\xFF\xC3\xA9", {{1, 3}}},
      {R"(\babc\b)",
       "\xFF"
       "abc\xFE",
       {{1, 4}}},
      {R"(\w+)",
       "ab\xE9"
       "cd",
       {{0, 2}, {3, 5}}},
      // A truncated sequence is one unit per byte; the following character is whole.
      {R"([^x])", "\xE2\x82\xE2\x82\xAC", {{0, 1}, {1, 2}, {2, 5}}},
      {R"(\D*)",
       "\xF0\x9F"
       "1",
       {{0, 2}, {2, 2}, {3, 3}}},
  };
  for (const Case& c : cases) {
    const Regex re = must_compile(c.pattern);
    const auto got = re.find_all(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.pattern << " on " << testing::PrintToString(c.text);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], c.want[i]) << c.pattern << " match " << i;
    }
  }
}

TEST(RegexSearch, WordBoundaryLooksBeforeTheSearchStart) {
  const Regex re = must_compile(R"(\b\w+)");
  EXPECT_EQ(re.find_at("abc def", 1), (RegexMatch{4, 7}));
  EXPECT_EQ(re.find_at("abc def", 3), (RegexMatch{4, 7}));
  EXPECT_EQ(re.find_at("abc def", 4), (RegexMatch{4, 7}));
  EXPECT_FALSE(re.find_at("abc def", 5).has_value());
  EXPECT_EQ(re.find_at("\u00E9abc", 2), std::nullopt);  // é before is a word character
  EXPECT_EQ(must_compile(R"(c\b)").find_at("abc", 3), std::nullopt);
  EXPECT_EQ(must_compile(R"(\b)").find_at("ab", 2), (RegexMatch{2, 2}));
  EXPECT_EQ(must_compile("a").find_at("a", 5), std::nullopt);
  // A start inside a character moves to its end.
  EXPECT_EQ(must_compile(R"(\S+)").find_at("\u20AC\u00E9x", 1), (RegexMatch{3, 6}));
  EXPECT_EQ(must_compile(R"([^a])").find_at("\xE2\x82", 1), (RegexMatch{1, 2}));
}

TEST(RegexSearch, LeftmostFirstPrefersEarlierAlternativesAndGreed) {
  struct Case {
    std::string pattern;
    std::string text;
    Texts want;
  };
  const Case cases[] = {
      {"a|ab", "ab", {"a"}},
      {"ab|a", "ab", {"ab"}},
      {"(?:a|ab)(?:c|bcd)", "abcd", {"abcd"}},
      {"a{2,3}", "aaaaaaa", {"aaa", "aaa"}},
      {"a{2,}", "aaaaa", {"aaaaa"}},
      {"x?x?x", "xx", {"xx"}},
      {"(?:ab)+b?", "ababab", {"ababab"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matched_texts(must_compile(c.pattern), c.text), c.want) << c.pattern;
  }
}

TEST(RegexSearch, EmptyMatchesAdvanceOneCharacter) {
  const Regex re = must_compile("x*");
  const auto got = re.find_all("\u00E9a");
  const std::vector<RegexMatch> want{{0, 0}, {2, 2}, {3, 3}};
  EXPECT_EQ(got, want);
  const std::vector<RegexMatch> after_match{{0, 2}, {2, 2}, {3, 3}};
  EXPECT_EQ(must_compile("a*").find_all("aab"), after_match);
  EXPECT_EQ(must_compile("a*").find_all(""), (std::vector<RegexMatch>{{0, 0}}));
  EXPECT_TRUE(must_compile("a*").is_match(""));
  EXPECT_FALSE(must_compile("a").is_match(""));
}

TEST(RegexSet, ReportsEveryMatchingPatternInOrder) {
  auto set = RegexSet::compile(fact_patterns());
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->size(), 13u);
  EXPECT_EQ(set->matching(""), std::vector<std::size_t>{});
  EXPECT_EQ(set->matching("see ID-12345-AB"), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(set->matching("Total: $1,234.50 and 1,500 kg"), (std::vector<std::size_t>{6, 7}));
  EXPECT_EQ(set->matching("plain words only"), std::vector<std::size_t>{});
  std::vector<Regex> rows;
  for (const auto& p : fact_patterns()) rows.push_back(must_compile(p));
  const std::string texts[] = {
      "123e4567-e89b-42d3-a456-426614174000 on 2024-01-15",
      "Mail a@b.co about https://x.org/a/b, Eq. 3 and [1, 2].",
      "Foo::bar costs \u20AC5 or 5 kg; see docs/guide/intro.md",
      "\u0301"
      "1234567 \xFF\xFE abcdef1",
  };
  for (const std::string& t : texts) {
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].is_match(t)) want.push_back(i);
    }
    EXPECT_EQ(set->matching(t), want) << t;
  }
  auto empty = RegexSet::compile({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->matching("anything").empty());
  EXPECT_FALSE(RegexSet::compile(std::vector<std::string>(65, "a")).ok());
  EXPECT_FALSE(RegexSet::compile({"a", "(b)"}).ok());
}

// Random patterns over Unicode and invalid text: the memoised searches must agree with the
// plain Pike VM at every start position.
TEST(RegexSearch, CachedSearchesAgreeWithThePikeVm) {
  std::mt19937 rng(99);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const char* const atoms[] = {"a",
                               "\u00E9",
                               "\\d",
                               "\\w",
                               "\\s",
                               "\\W",
                               "[^a\\s]",
                               "\\b",
                               "1",
                               "\u0661",
                               "[\\x{300}-\\x{36f}]",
                               "-",
                               "(?:a|\u00E9b)",
                               "\\S",
                               "[a-c\u00E9]"};
  const char* const quants[] = {"", "", "", "?", "*", "+", "{1,3}", "{2,}"};
  const std::string pieces[] = {"a",      "b",    "\u00E9",   " ", "\u00A0", "1",         "\u0661",
                                "\u0301", "\xFF", "\xE2\x82", "-", "\u200D", "\U0001F600"};
  for (int p = 0; p < 400; ++p) {
    std::string pattern;
    const std::size_t items = 1 + pick(4);
    for (std::size_t i = 0; i < items; ++i) {
      if (i > 0 && pick(6) == 0) pattern += '|';
      std::string atom = atoms[pick(std::size(atoms))];
      pattern += atom;
      if (atom != "\\b") pattern += quants[pick(std::size(quants))];
    }
    auto re = Regex::compile(pattern);
    ASSERT_TRUE(re.ok()) << pattern << ": " << re.error();
    std::vector<regex_detail::Ast> asts;
    asts.push_back(std::move(regex_detail::parse_regex(pattern)).value());
    const auto fwd = std::move(regex_detail::compile_program(asts, false)).value();
    for (int t = 0; t < 15; ++t) {
      std::string text;
      const std::size_t n = pick(12);
      for (std::size_t i = 0; i < n; ++i) text += pieces[pick(std::size(pieces))];
      for (std::size_t from = 0; from <= text.size();) {
        ASSERT_EQ(re->find_at(text, from), regex_detail::pike_find_at(fwd, text, from))
            << pattern << " on " << testing::PrintToString(text) << " from " << from;
        if (from == text.size()) break;
        from += model::decode_utf8(text, from).length;
      }
      EXPECT_EQ(re->is_match(text), regex_detail::pike_matching(fwd, text) != 0);
    }
  }
}

// A pattern with far more automaton states than the memo holds: results must not change when
// the memo is cleared in the middle of a search.
TEST(RegexSearch, SurvivesMemoOverflow) {
  std::string pattern = "[ab]*a[ab]{17}c";
  for (char c = 'd'; c <= 'z'; ++c) pattern += std::string("|") + c + "\u00E9" + c;
  for (char32_t c = 0x400; c < 0x440; ++c) {
    pattern += "|";
    model::append_utf8(pattern, c);
  }
  const Regex re = must_compile(pattern);
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 300000; ++i) text.push_back("ab"[rng() & 1]);
  text += "c";
  std::vector<regex_detail::Ast> asts;
  asts.push_back(std::move(regex_detail::parse_regex(pattern)).value());
  const auto fwd = std::move(regex_detail::compile_program(asts, false)).value();
  const auto got = re.find_at(text, 0);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got, regex_detail::pike_find_at(fwd, text, 0));
  EXPECT_EQ(got->end, text.size());
}

TEST(RegexSearch, SharedAcrossThreads) {
  const Regex re = must_compile(fact_patterns()[3]);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "token_" + std::to_string(i * 7919) + " word ";
  const auto want = re.find_all(text);
  ASSERT_FALSE(want.empty());
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] { same[t] = re.find_all(text) == want ? 1 : 0; });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(same, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace quarvel::factsheet
