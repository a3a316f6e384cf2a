#include "factsheet/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::factsheet {
namespace {

// The matches of one table row over `text`, as the scan sees them.
std::vector<std::string> row_matches(std::size_t row, std::string_view text) {
  std::vector<std::string> out;
  for (const PatternMatch& m : find_pattern_matches(text)) {
    if (m.row == &FACT_PATTERNS[row]) out.emplace_back(text.substr(m.start, m.end - m.start));
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(FactPatterns, TableShape) {
  ASSERT_EQ(collect_expression_rows().size(), 13u);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(collect_expression_rows()[i], &FACT_PATTERNS[i]);
  ASSERT_EQ(collect_keyword_rows().size(), 2u);
  EXPECT_EQ(collect_keyword_rows()[0], &FACT_PATTERNS[13]);
  EXPECT_EQ(collect_keyword_rows()[1], &FACT_PATTERNS[14]);
  EXPECT_EQ(collect_keywords(),
            (std::vector<std::string_view>{"api_key", "apikey", "secret", "begin private key",
                                           "password=", "shall", "must not", "indemnif",
                                           "no later than", "liable"}));
  EXPECT_EQ(build_keyword_row_index(), (std::vector<std::size_t>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(build_fact_expressions().size(), 13u);
  EXPECT_EQ(build_fact_pattern_set().size(), 13u);
}

TEST(FactPatterns, IdTokenValidator) {
  struct Case {
    const char* text;
    bool plausible;
  };
  const std::vector<Case> cases = {
      {"build_2024_rc", true}, {"Release2024", true}, {"release2024", false},
      {"2024-01-15", false},   {"ID-12345-AB", true}, {"abc-def", false},
      {"12345678", false},     {"a1-", true},         {"\xc3\x89\xc3\xa9-1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(id_token_is_plausible(c.text), c.plausible) << c.text;
}

struct RowCase {
  std::string text;
  std::size_t row;
  Strings expected;
};

void run_row_cases(const std::vector<RowCase>& cases) {
  for (const RowCase& c : cases) {
    EXPECT_EQ(row_matches(c.row, c.text), c.expected)
        << "row " << c.row << " on \"" << c.text << '"';
  }
}

constexpr const char* kUuid = "123e4567-e89b-42d3-a456-426614174000";

TEST(FactPatterns, HashesUuidsAndIds) {
  const std::string hex65(65, 'a');
  run_row_cases({
      {"abc1234", 0, {"abc1234"}},
      {"1234567", 0, {"1234567"}},
      {"abC1234", 0, {}},
      {"123456", 0, {}},
      {hex65, 0, {}},
      {std::string(64, 'f'), 0, {std::string(64, 'f')}},
      {kUuid, 1, {kUuid}},
      {kUuid, 3, {kUuid}},
      {kUuid, 0, {"123e4567", "426614174000"}},
      {"123E4567-E89B-42D3-A456-426614174000", 1, {"123E4567-E89B-42D3-A456-426614174000"}},
      {"123e4567-e89b-02d3-a456-426614174000", 1, {}},
      {"123e4567-e89b-42d3-c456-426614174000", 1, {}},
      {"ABC-123", 2, {"ABC-123"}},
      {"ABC-123", 3, {}},
      {"ID-12345-AB", 2, {"ID-12345-AB"}},
      {"ID-12345-AB", 3, {"ID-12345-AB"}},
      {"INV-2024-0001", 2, {"INV-2024-0001"}},
      {"INV-2024-0001", 3, {"INV-2024-0001"}},
      {"AB#123", 2, {"AB#123"}},
      {"A1234", 2, {}},
      {"A1234", 3, {}},
      {"build_2024_rc", 3, {"build_2024_rc"}},
      {"Release2024", 3, {"Release2024"}},
      {"release2024", 3, {}},
      {"2024-01-15", 3, {}},
  });
}

TEST(FactPatterns, UrlsEmailsAmountsAndQuantities) {
  run_row_cases({
      {"(see https://example.com/a/b)", 4, {"https://example.com/a/b"}},
      // The path after the host is part of the URL, not a path of its own.
      {"(see https://example.com/a/b)", 11, {}},
      {"https://example.com/a", 11, {}},
      {"https://example.com", 4, {"https://example.com"}},
      {"https://example.com", 11, {}},
      {"<http://x.org/p>", 4, {"http://x.org/p"}},
      {"[http://x.org/p] next", 4, {"http://x.org/p"}},
      {"mail first.last+tag@mail.example.org now", 5, {"first.last+tag@mail.example.org"}},
      {"user@localhost", 5, {}},
      {"$1,234.50", 6, {"$1,234.50"}},
      {"\xe2\x82\xac"
       "5",
       6,
       {"\xe2\x82\xac"
        "5"}},
      {"\xc2\xa5 100", 6, {"\xc2\xa5 100"}},
      {"\xc2\xa3"
       "7",
       6,
       {"\xc2\xa3"
        "7"}},
      {"$ 12", 6, {"$ 12"}},
      {"1,000 USD", 6, {"1,000 USD"}},
      {"5,000.00 EUR", 6, {"5,000.00 EUR"}},
      {"$  12", 6, {}},
      {"12 USDX", 6, {}},
      {"5 kg", 7, {"5 kg"}},
      {"1,500 kg", 7, {"1,500 kg"}},
      {"100ms", 7, {"100ms"}},
      {"10 s", 7, {"10 s"}},
      {"3 in the morning", 7, {"3 in"}},
      {"12.5%", 7, {}},
      {"12.5% more", 7, {}},
      {"x12.5%y", 7, {"5%"}},
  });
}

TEST(FactPatterns, DatesCitationsEquationsPathsAndSymbols) {
  run_row_cases({
      {"2024-01-15", 8, {"2024-01-15"}},
      {"1/2/24", 8, {"1/2/24"}},
      {"12/31/2024", 8, {"12/31/2024"}},
      {"Jan 5, 2024", 8, {"Jan 5, 2024"}},
      {"Sept. 3, 2021", 8, {"Sept. 3, 2021"}},
      {"March  3,  2020", 8, {"March  3,  2020"}},
      {"Mar 3,2020", 8, {}},
      {"1/2/24", 11, {"1/2/24"}},
      {"12/31/2024", 11, {"12/31/2024"}},
      {"[12]", 9, {"[12]"}},
      {"[1, 2,3]", 9, {"[1, 2,3]"}},
      {"[1,2", 9, {}},
      {"Eq. 3", 10, {"Eq. 3"}},
      {"Eq.(2)", 10, {"Eq.(2)"}},
      {"Eq (12)", 10, {"Eq (12)"}},
      {"Eq3", 10, {"Eq3"}},
      {"Eq 3.5)", 10, {"Eq 3.5)"}},
      {"Equation 4.1", 10, {"Equation 4.1"}},
      {"/usr/local/bin", 11, {"/usr/local/bin"}},
      {"docs/guide/intro.md", 11, {"docs/guide/intro.md"}},
      {"ab/cd/ef", 11, {"ab/cd/ef"}},
      {"C:/a/b", 11, {"C:/a/b"}},
      {"a/b", 11, {}},
      {"x.y/z", 11, {}},
      {"/a", 11, {}},
      {"Foo::bar::baz", 12, {"Foo::bar::baz"}},
      {"dir::etc::sourcelist and a::b", 12, {"dir::etc::sourcelist", "a::b"}},
      {"a::b:: x", 12, {"a::b"}},
      {"std::vector<int>::iterator", 12, {"std::vector"}},
  });
}

TEST(FactPatterns, UrlsAndPathsEndBeforeSentencePunctuation) {
  run_row_cases({
      {"Edit /etc/fstab.", 11, {"/etc/fstab"}},
      {"run /bin/sync, then reboot", 11, {"/bin/sync"}},
      {"see /a/b/c. Then /d/e/f.", 11, {"/a/b/c", "/d/e/f"}},
      {"docs/guide/intro.md;", 11, {"docs/guide/intro.md"}},
      {"C:/a/b.", 11, {"C:/a/b"}},
      {"/usr/lib/libz.so.1 loads", 11, {"/usr/lib/libz.so.1"}},
      {"/a/b... and", 11, {"/a/b"}},
      // What is left is no path: "/a/" has a single component.
      {"see /a/.", 11, {}},
      {"at https://salsa.debian.org/apt-team/apt, or",
       4,
       {"https://salsa.debian.org/apt-team/apt"}},
      {"at https://salsa.debian.org/apt-team/apt, or", 11, {}},
      {"Really http://x.org/a?!", 4, {"http://x.org/a"}},
      {"https://x.org/?q=1.", 4, {"https://x.org/?q=1"}},
      {"(https://x.org/a.)", 4, {"https://x.org/a"}},
      {"http://a. and http://...", 4, {"http://a"}},
      // A path outside every URL stays, beside the URL.
      {"/etc/x: https://h.org/a/b.", 11, {"/etc/x"}},
      {"/etc/x: https://h.org/a/b.", 4, {"https://h.org/a/b"}},
  });
}

TEST(FactPatterns, KeywordsIgnoreAsciiCaseAndWordBoundaries) {
  run_row_cases({
      {"MUST NOT", 14, {"MUST NOT"}},
      {"Indemnification", 14, {"Indemnif"}},
      {"Marshall", 14, {"shall"}},
      {"pay No Later Than May", 14, {"No Later Than"}},
      {"Password", 13, {}},
      {"Password=x", 13, {"Password="}},
      {"MY_API_KEY and ApiKey", 13, {"API_KEY", "ApiKey"}},
      {"-----BEGIN PRIVATE KEY-----", 13, {"BEGIN PRIVATE KEY"}},
  });
}

// The id-token row is searched run by run; its kept matches must be those of one plain search.
TEST(FactPatterns, IdTokenRowAgreesWithAPlainSearch) {
  const auto plain = [](std::string_view text) {
    Strings out;
    for (const RegexMatch& m : build_fact_expressions()[3].find_all(text)) {
      const std::string_view token = text.substr(m.start, m.end - m.start);
      if (id_token_is_plausible(token)) out.emplace_back(token);
    }
    return out;
  };
  std::string sparse(5000, ' ');
  sparse += "build_2024_rc";
  std::string dense;
  for (int i = 0; i < 400; ++i) dense += "Ab-12345 x-Y_9876543210 ";
  const std::vector<std::string> texts = {
      "Release2024",
      "Release2024\xc3\xa9",  // a letter after the run: no word boundary, no match
      "\xc3\xa9Release2024 ok",
      "Release2024\xff tail",  // an invalid byte is not a word character
      "Release2024\xe2\x80\x94"
      "dash",  // an em dash is not a word character
      "a-b-c-d-e-f-g-h-1 and Z" + std::string(70, 'z') + "9",
      "ID-12345-AB, INV-2024-0001; build_2024_rc/Release2024",
      sparse,
      dense,
  };
  // Padding keeps candidate runs rare, so that each is searched on its own; its token makes the
  // row match somewhere, so that the row is searched at all.
  const std::string pad = std::string(2048, ' ') + "build_2024_rc ";
  for (const std::string& text : texts) {
    for (const std::string& padded : {text, text + pad, pad + text}) {
      EXPECT_EQ(row_matches(3, padded), plain(padded)) << text.substr(0, 60);
    }
  }
  EXPECT_EQ(row_matches(3, "Release2024\xc3\xa9" + pad), Strings{"build_2024_rc"});
  EXPECT_EQ(row_matches(3, "Release2024\xff" + pad), (Strings{"Release2024", "build_2024_rc"}));
  EXPECT_EQ(row_matches(3, sparse), Strings{"build_2024_rc"});
}

TEST(FactPatterns, UnicodeClasses) {
  // \d is any decimal digit (here Arabic-Indic), \w any letter; written ranges stay ASCII.
  run_row_cases({
      {"\xd9\xa1\xd9\xa2 kg", 7, {"\xd9\xa1\xd9\xa2 kg"}},
      {"\xc3\xa9"
       "abc1234",
       0,
       {}},
      {"caf\xc3\xa9/men\xc3\xbc/x", 11, {"caf\xc3\xa9/men\xc3\xbc/x"}},
  });
}

}  // namespace
}  // namespace quarvel::factsheet
