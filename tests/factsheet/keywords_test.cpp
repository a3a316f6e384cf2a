#include "factsheet/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::factsheet {

void PrintTo(const KeywordMatch& m, std::ostream* os) {
  *os << "[" << m.start << "," << m.end << ")#" << m.keyword;
}

namespace {

const std::vector<std::string> kFactKeywords = {
    "api_key", "apikey",   "secret",   "begin private key", "password=",
    "shall",   "must not", "indemnif", "no later than",     "liable",
};

KeywordMatcher fact_matcher() {
  auto m = KeywordMatcher::build(kFactKeywords);
  EXPECT_TRUE(m.ok());
  return std::move(m).value();
}

TEST(Keywords, FindsOccurrencesInAnyAsciiCaseAndInsideWords) {
  struct Case {
    std::string text;
    std::vector<KeywordMatch> want;
  };
  const Case cases[] = {
      {"", {}},
      {"MUST NOT", {{0, 8, 6}}},
      {"Indemnification", {{0, 8, 7}}},
      {"Marshall", {{3, 8, 5}}},
      {"Password", {}},
      {"API_KEY and Password= shall", {{0, 7, 0}, {12, 21, 4}, {22, 27, 5}}},
      {"-----BEGIN PRIVATE KEY-----", {{5, 22, 3}}},
      {"must  not", {}},
      {"no later thanliable", {{0, 13, 8}, {13, 19, 9}}},
      // Non-ASCII letters are compared exactly: no folding of the dotted capital I.
      {"\xC4\xB0ndemnif SHALL\xC3\x9F", {{10, 15, 5}}},
      {"shalshall", {{4, 9, 5}}},
  };
  const KeywordMatcher m = fact_matcher();
  for (const Case& c : cases) EXPECT_EQ(m.find_all(c.text), c.want) << c.text;
}

TEST(Keywords, LeftmostLongestAndNonOverlapping) {
  auto m = KeywordMatcher::build({"ab", "abcd", "bc", "cde", "d"});
  ASSERT_TRUE(m.ok());
  // At 0 the longest keyword "abcd" wins and "cde", overlapping it, is not reported.
  EXPECT_EQ(m->find_all("abcde"), (std::vector<KeywordMatch>{{0, 4, 1}}));
  EXPECT_EQ(m->find_all("xbcde"), (std::vector<KeywordMatch>{{1, 3, 2}, {3, 4, 4}}));
  EXPECT_EQ(m->find_all("ABCDD"), (std::vector<KeywordMatch>{{0, 4, 1}, {4, 5, 4}}));
}

TEST(Keywords, DuplicatesKeepTheFirstNumber) {
  auto m = KeywordMatcher::build({"Key", "other", "KEY"});
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->find_all("a key"), (std::vector<KeywordMatch>{{2, 5, 0}}));
}

TEST(Keywords, RejectsAnEmptyKeyword) {
  EXPECT_FALSE(KeywordMatcher::build({"a", ""}).ok());
  auto none = KeywordMatcher::build({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->find_all("anything").empty());
}

TEST(Keywords, BytesAboveAsciiAndNulAreMatchedExactly) {
  auto m = KeywordMatcher::build({std::string("a\0b", 3), "\xC3\xA9t\xC3\xA9"});
  ASSERT_TRUE(m.ok());
  const std::string text = std::string("A\0B \xC3\x89T\xC3\x89 \xC3\xA9T\xC3\xA9", 15);
  EXPECT_EQ(m->find_all(text), (std::vector<KeywordMatch>{{0, 3, 0}, {10, 15, 1}}));
}

}  // namespace
}  // namespace quarvel::factsheet
