// Differential test: on ASCII text the engine's semantics coincide with those of a backtracking
// engine, so random patterns of the supported syntax are run against PCRE2 over random texts.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "factsheet/regex.h"

namespace quarvel::factsheet {
namespace {

// Builds random patterns of the engine's syntax over a small alphabet, so that matches happen.
class PatternGen {
 public:
  // The seed fixes the whole sequence of patterns and texts, so a failing case comes back on every
  // run with the same seed.
  explicit PatternGen(std::uint32_t seed) : rng_(seed) {}

  // Every pattern starts at depth 0, and groups nest at most three levels deep because item only
  // opens a group below depth 3.
  std::string pattern() {
    std::string out;
    alternation(out, 0);
    return out;
  }

  std::string text() {
    // Texts are 0 to 24 characters drawn from this alphabet. The empty text is included, and
    // space, tab and newline exercise \s and \b.
    static constexpr std::string_view kChars = "aab c1-2._A\t\nbx9";
    std::string out;
    const int len = pick(0, 24);
    for (int i = 0; i < len; ++i) out.push_back(kChars[pick(0, kChars.size() - 1)]);
    return out;
  }

 private:
  // uniform_int_distribution is inclusive at both ends, so pick(0, 3) yields one of four values.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Takes the size_t bound of a local table and narrows it to int.
  int pick(int lo, std::size_t hi) { return pick(lo, static_cast<int>(hi)); }

  void alternation(std::string& out, int depth) {
    // One alternation in four gets two branches; the rest get one.
    const int alts = pick(0, 3) == 0 ? 2 : 1;
    for (int i = 0; i < alts; ++i) {
      if (i > 0) out += '|';
      sequence(out, depth);
    }
  }

  void sequence(std::string& out, int depth) {
    // A sequence is never empty: it always has one to four items.
    const int items = pick(1, 4);
    for (int i = 0; i < items; ++i) item(out, depth);
  }

  void item(std::string& out, int depth) {
    // Of twelve kinds, 0 opens a non-capturing group only below depth 3 and otherwise falls
    // through to an atom. Kind 1 emits a word boundary, and the other ten emit an atom.
    const int kind = pick(0, 11);
    if (kind == 0 && depth < 3) {
      out += "(?:";
      alternation(out, depth + 1);
      out += ')';
    } else if (kind == 1) {
      out += "\\b";
      // Returning here skips the quantifier, so \b is never repeated.
      return;  // nothing to repeat
    } else {
      atom(out);
    }
    quantifier(out);
  }

  void atom(std::string& out) {
    static const char* const kAtoms[] = {
        "a",     "b",      "c",       "1",     " ",       "-",       "\\.",     "\\-",
        "_",     "\\d",    "\\w",     "\\s",   "\\D",     "\\W",     "\\S",     "[a-c]",
        "[^ab]", "[\\d.]", "[^\\s-]", "[\\w]", "[a\\-z]", "[.1-]",   "\\x{61}", "[^\\W\\d]",
        "A",     "x",      "\\(",     "[ab]",  "9",       "[0-9a-f]"};
    // Each entry is a whole token, so concatenating atoms never splits an escape or a class.
    out += kAtoms[pick(0, std::size(kAtoms) - 1)];
  }

  void quantifier(std::string& out) {
    // Cases 6 to 9 add nothing, so four items in ten stay unquantified.
    switch (pick(0, 9)) {
      case 0:
        out += '?';
        break;
      case 1:
        out += '*';
        break;
      case 2:
        out += '+';
        break;
      case 3: {
        const int m = pick(0, 3);
        // The upper bound is never below the lower one. For example, m = 2 plus 1 gives {2,3}.
        out += '{' + std::to_string(m) + ',' + std::to_string(m + pick(0, 3)) + '}';
        break;
      }
      case 4:
        out += '{' + std::to_string(pick(0, 3)) + ",}";
        break;
      case 5:
        out += '{' + std::to_string(pick(0, 3)) + '}';
        break;
      default:
        break;
    }
  }

  std::mt19937 rng_;
};

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct DataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

class Oracle {
 public:
  explicit Oracle(const std::string& pattern) {
    int err = 0;
    PCRE2_SIZE off = 0;
    // Compiles with no options and no compile context. On failure code_ stays null, which ok()
    // reports; the error code and offset are not used.
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &err,
                              &off, nullptr));
    // Match data is sized from the pattern and is only created when compilation succeeded.
    if (code_) data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  }
  bool ok() const { return code_ != nullptr; }
  // Whether any search since the last reset ended without a verdict.
  bool gave_up() const { return gave_up_; }
  // It is const because gave_up_ is mutable. Call it before each text so a flag from an earlier
  // text does not carry over.
  void reset() const { gave_up_ = false; }

  std::optional<RegexMatch> find_at(const std::string& text, std::size_t from) const {
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                         0, data_.get(), nullptr);
    // No match is a real verdict. Only other negative codes mark the text as undecided.
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
      // Backtracking blew its match limit on a nested quantifier: no verdict for this text.
      gave_up_ = true;
      return std::nullopt;
    }
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
    // ov[0] and ov[1] are the byte bounds of the whole match.
    return RegexMatch{ov[0], ov[1]};
  }

  // The same iteration as Regex::find_all: resume at the end of a match, one character past
  // an empty one.
  std::vector<RegexMatch> find_all(const std::string& text) const {
    std::vector<RegexMatch> out;
    std::size_t pos = 0;
    // The <= lets a search start at the end of the text. For example, a* on "b" yields [0,0), then
    // [1,1), and then pos becomes 2 and the loop stops.
    while (pos <= text.size()) {
      auto m = find_at(text, pos);
      if (!m) break;
      out.push_back(*m);
      pos = m->end > m->start ? m->end : m->end + 1;
    }
    return out;
  }

 private:
  std::unique_ptr<pcre2_code, CodeDeleter> code_;
  std::unique_ptr<pcre2_match_data, DataDeleter> data_;
  mutable bool gave_up_ = false;
};

std::string show(const std::vector<RegexMatch>& ms) {
  std::string s;
  // Matches are written as half-open ranges, such as "[0,2)[3,3)", so a mismatch shows both lists
  // side by side.
  for (const auto& m : ms) s += "[" + std::to_string(m.start) + "," + std::to_string(m.end) + ")";
  return s;
}

TEST(RegexPcre2, RandomPatternsAgreeOnAsciiText) {
  PatternGen gen(20261212);
  int compared = 0;
  int nonempty = 0;
  int skipped = 0;  // keeps the generator honest: most comparisons must see real matches
  for (int p = 0; p < 3000; ++p) {
    const std::string pattern = gen.pattern();
    auto re = Regex::compile(pattern);
    // Every generated pattern must compile in both engines; a failure reports the engine's error.
    ASSERT_TRUE(re.ok()) << pattern << ": " << re.error();
    Oracle oracle(pattern);
    ASSERT_TRUE(oracle.ok()) << pattern;
    for (int t = 0; t < 20; ++t) {
      const std::string text = gen.text();
      oracle.reset();
      const auto want = oracle.find_all(text);
      // A text where PCRE2 gave no verdict is counted but not compared.
      if (oracle.gave_up()) {
        ++skipped;
        continue;
      }
      const auto got = re->find_all(text);
      ASSERT_EQ(show(got), show(want)) << "pattern " << pattern << " text \"" << text << "\"";
      // is_match must agree with whether the reference found anything at all.
      ASSERT_EQ(re->is_match(text), !want.empty()) << pattern << " / " << text;
      for (const auto& m : want) nonempty += m.end > m.start ? 1 : 0;
      ++compared;
    }
  }
  // 3000 patterns times 20 texts is 60000, and each text is either compared or skipped.
  EXPECT_EQ(compared + skipped, 60000);
  // Fewer than 1% of texts may go without a verdict.
  EXPECT_LT(skipped, 600);
  EXPECT_GT(nonempty, 30000);
  std::printf("non-empty matches compared: %d, texts without a verdict: %d\n", nonempty, skipped);
}

// The fact table's expressions over random texts built from the pieces they look for.
TEST(RegexPcre2, FactExpressionsAgreeOnAsciiText) {
  const std::vector<std::string> patterns = {
      R"(\b[0-9a-f]{7,64}\b)",
      R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}\b)",
      R"(\b[A-Z]{2,8}[-#]?\d{3,}(?:-[A-Z0-9]+)?\b)",
      R"(\b[A-Za-z0-9][A-Za-z0-9_-]{7,63}\b)",
      R"(https?://[^\s)>\]]+)",
      R"(\b[\w.+-]+@[\w-]+(?:\.[\w-]+)+\b)",
      R"([$]\s?\d[\d,.]*(?:\.\d+)?|\b\d[\d,.]*(?:\.\d+)?\s?(?:USD|EUR|GBP|CNY|JPY)\b)",
      R"(\b\d[\d,.]*\s?(?:kg|g|mg|lb|oz|mm|cm|m|km|in|ft|%|bps|ms|s)\b)",
      R"(\b\d{4}-\d{2}-\d{2}\b|\b\d{1,2}/\d{1,2}/\d{2,4}\b|\b(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\.?\s+\d{1,2},\s+\d{4}\b)",
      R"(\[\d+(?:,\s*\d+)*\])",
      R"(\b(?:Eq\.?|Equation)\s*\(?\d+(?:\.\d+)?\)?)",
      R"((?:[A-Za-z]:)?(?:/[\w.@-]+){2,}|(?:[\w.-]+/){2,}[\w.@-]+)",
      R"(\b[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)+\b)",
  };
  // Texts are built from these fragments so that dates, amounts, units, paths, addresses and
  // identifiers appear often enough to match.
  static const char* const kPieces[] = {
      "a",   "f",    "1",  "12", "2024", "-",   "/",     "@",  ".",  ":", " ",  "  ", "$",
      "kg",  "s",    "%",  "Eq", "(",    ")",   "[",     "]",  ",",  "_", "AB", "C",  "USD",
      "Jan", "http", "::", "x",  "9f",   "e4b", "https", "\t", "\n", "#", "<",  ">",  "Z"};
  std::mt19937 rng(3);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::vector<Regex> rows;
  std::vector<std::unique_ptr<Oracle>> oracles;
  for (const auto& p : patterns) {
    // value() on a failed compile ends the test, so every fact expression must compile in the
    // engine.
    rows.push_back(std::move(Regex::compile(p)).value());
    oracles.push_back(std::make_unique<Oracle>(p));
    ASSERT_TRUE(oracles.back()->ok()) << p;
  }
  int nonempty = 0;
  for (int t = 0; t < 20000; ++t) {
    std::string text;
    // Each text joins 1 to 30 pieces.
    const std::size_t n = 1 + pick(30);
    for (std::size_t i = 0; i < n; ++i) text += kPieces[pick(std::size(kPieces))];
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto want = oracles[r]->find_all(text);
      ASSERT_EQ(show(rows[r].find_all(text)), show(want))
          << "row " << r << " on \"" << text << "\"";
      nonempty += static_cast<int>(want.size());
    }
  }
  EXPECT_GT(nonempty, 10000);
}

TEST(RegexPcre2, SetAgreesWithEachPattern) {
  PatternGen gen(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns;
    // Each Oracle keeps its own compiled code, so the vector holds one oracle per pattern in the
    // same order.
    std::vector<Oracle> oracles;
    for (int i = 0; i < 6; ++i) {
      patterns.push_back(gen.pattern());
      oracles.emplace_back(patterns.back());
    }
    auto set = RegexSet::compile(patterns);
    ASSERT_TRUE(set.ok()) << set.error();
    for (int t = 0; t < 20; ++t) {
      const std::string text = gen.text();
      std::vector<std::size_t> want;
      bool verdict = true;
      for (std::size_t i = 0; i < oracles.size(); ++i) {
        oracles[i].reset();
        // Only the first match from offset 0 is needed, since the set reports which patterns match
        // at all.
        if (oracles[i].find_at(text, 0)) want.push_back(i);
        verdict = verdict && !oracles[i].gave_up();
      }
      // Rounds where any oracle gave up are dropped, because the expected list would be
      // incomplete.
      if (!verdict) continue;
      // The set must list exactly the matching pattern indices, in ascending order.
      ASSERT_EQ(set->matching(text), want) << "text \"" << text << "\"";
    }
  }
}

}  // namespace
}  // namespace quarvel::factsheet
