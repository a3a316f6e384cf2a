// Throughput of the fact expressions and keywords over 1 MB inputs: English prose and inputs
// built to make a backtracking or badly memoised engine slow. Each iteration does what one
// scan does: the pattern set, every matching expression's matches, then the keywords.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "factsheet/keywords.h"
#include "factsheet/regex.h"

namespace {

using quarvel::factsheet::KeywordMatcher;
using quarvel::factsheet::Regex;
using quarvel::factsheet::RegexSet;

// Every generated input aims at 1 MiB (1,048,576 bytes), so the bytes-per-second figures of the
// different inputs can be compared directly.
constexpr std::size_t kSize = 1 << 20;

// The order matters: RegexSet::matching returns indices into this list, and Matchers::rows is
// compiled from the same list in the same order, so rows[i] is always the expression for
// kPatterns[i].
const std::vector<std::string> kPatterns = {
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
    R"(\b[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*\b)",
};
// Searched as a separate pass after the expressions, over the same text, and added to the same
// match count.
const std::vector<std::string> kKeywords = {
    "api_key", "apikey",   "secret",   "begin private key", "password=",
    "shall",   "must not", "indemnif", "no later than",     "liable",
};

// Sentences from a fixed vocabulary with some capitals, numbers and punctuation.
std::string prose() {
  // Every entry starts with a lowercase ASCII letter, which the capitalisation below relies on
  // when it shifts the first byte by 'A' - 'a'.
  static const char* const kWords[] = {
      "the",          "of",           "and",
      "to",           "in",           "a",
      "is",           "that",         "for",
      "it",           "as",           "was",
      "with",         "be",           "by",
      "on",           "not",          "he",
      "this",         "are",          "or",
      "his",          "from",         "at",
      "which",        "but",          "have",
      "an",           "had",          "they",
      "you",          "were",         "their",
      "one",          "all",          "we",
      "can",          "her",          "has",
      "there",        "been",         "if",
      "more",         "when",         "will",
      "would",        "who",          "so",
      "no",           "document",     "agreement",
      "information",  "between",      "government",
      "following",    "important",    "development",
      "performance",  "particularly", "understanding",
      "relationship", "environment",  "responsibility",
      "conversation", "reader",       "chapter",
      "section",      "table",        "figure",
      "result",       "value",        "measurement",
      "system",       "process",      "quickly",
      "carefully",    "however",      "therefore",
      "although",     "because",      "during",
      "without",      "within",       "village",
      "morning",      "afternoon",    "evening",
      "river",        "mountain",     "library",
      "question",     "answer",
  };
  // The fixed seed gives the same bytes on every run and in every benchmark that calls prose(), so
  // BM_ScanProse, BM_SetOnlyProse and BM_SmallBlocks all read identical text.
  std::mt19937 rng(42);
  std::string out;
  // The last sentence can run past kSize before the cut at the end, so a little extra room is
  // reserved.
  out.reserve(kSize + 200);
  while (out.size() < kSize) {
    // rng() % 18 is 0 to 17, so a sentence has 6 to 23 words.
    const int words = 6 + static_cast<int>(rng() % 18);
    for (int i = 0; i < words; ++i) {
      std::string w = kWords[rng() % std::size(kWords)];
      if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      out += w;
      // r is 0 to 39: about one word in 40 gets a trailing comma, and another one in 40 gets a
      // number from 0 to 499, giving the digit patterns something to find.
      const unsigned r = rng() % 40;
      if (r == 0) out += ',';
      if (r == 1) out += " " + std::to_string(rng() % 500);
      if (i + 1 < words) out += ' ';
    }
    // About one sentence in seven closes a paragraph with a blank line.
    out += rng() % 7 == 0 ? ".\n\n" : ". ";
  }
  // The cut gives exactly kSize bytes and may end mid-word.
  out.resize(kSize);
  return out;
}

// Appends whole units only while the units and the tail still fit, then the tail, so the result
// never exceeds kSize. For "a." with tail "@", the last unit goes in at size 1,048,572, the next
// would need 1,048,577, and the "@" brings the total to 1,048,575.
std::string repeated(std::string_view unit, std::string_view tail = {}) {
  std::string out;
  out.reserve(kSize);
  while (out.size() + unit.size() + tail.size() <= kSize) out += unit;
  out += tail;
  return out;
}

// One unbroken 1 MiB run of lowercase hex digits with no separators, so the only word boundaries
// are at the two ends.
std::string hex_word() {
  std::string out;
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < kSize; ++i) out.push_back("0123456789abcdef"[rng() % 16]);
  return out;
}

// Holds the set used to find which patterns match at all, the per-pattern expressions used to
// collect the matches, and the keyword matcher.
struct Matchers {
  RegexSet set;
  std::vector<Regex> rows;
  KeywordMatcher keywords;
};

// Built once, on the first call, which comes before any timing loop starts. Compile cost therefore
// stays out of the scan figures and is measured on its own by BM_CompileAll.
const Matchers& matchers() {
  static const Matchers m = [] {
    std::vector<Regex> rows;
    for (const auto& p : kPatterns) rows.push_back(std::move(Regex::compile(p)).value());
    return Matchers{std::move(RegexSet::compile(kPatterns)).value(), std::move(rows),
                    std::move(KeywordMatcher::build(kKeywords)).value()};
  }();
  return m;
}

// Does what one scan does. The set pass picks the matching rows, each picked row runs find_all,
// then the keywords run. found is reset each iteration, so it holds the count for a single pass.
void scan(benchmark::State& state, const std::string& text) {
  const Matchers& m = matchers();
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    // A pattern the set does not report is never run on its own, so on prose most rows cost only
    // their share of the set pass.
    for (std::size_t row : m.set.matching(text)) found += m.rows[row].find_all(text).size();
    found += m.keywords.find_all(text).size();
    benchmark::DoNotOptimize(found);
  }
  // Taken from the last iteration; the input is fixed, so every iteration gives the same count.
  state.counters["matches"] = static_cast<double>(found);
  // One iteration reads the whole text once, so the rate is input bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ScanProse(benchmark::State& state) {
  static const std::string text = prose();
  scan(state, text);
}
// "1,1,1,..." lets the [\d,.]* runs in the currency and unit patterns extend from any digit to the
// end of the input.
void BM_ScanOneComma(benchmark::State& state) {
  static const std::string text = repeated("1,");
  scan(state, text);
}
// Every byte but the last can start or extend the local part of the e-mail pattern, and the only
// "@" is at the very end.
void BM_ScanDotsThenAt(benchmark::State& state) {
  static const std::string text = repeated("a.", "@");
  scan(state, text);
}
// A single megabyte-long run that the path alternatives can keep extending one "/a" at a time.
void BM_ScanSlashes(benchmark::State& state) {
  static const std::string text = repeated("a/");
  scan(state, text);
}
void BM_ScanHexWord(benchmark::State& state) {
  static const std::string text = hex_word();
  scan(state, text);
}

// The set pass alone, with no find_all and no keywords, to split its cost from the full scan.
void BM_SetOnlyProse(benchmark::State& state) {
  static const std::string text = prose();
  for (auto _ : state) benchmark::DoNotOptimize(matchers().set.matching(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SmallBlocks(benchmark::State& state) {
  // Many short texts, as when every paragraph of a document is scanned on its own.
  static const std::string text = prose();
  const Matchers& m = matchers();
  // 1,048,576 / 400 gives 2,621 full blocks and a last block of 176 bytes. A match that straddles
  // a block edge is split or lost, so the count can differ from a whole-text scan.
  constexpr std::size_t kBlock = 400;
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += kBlock) {
      // substr clamps at the end of the text, which is how the short last block comes out.
      std::string_view block = std::string_view(text).substr(pos, kBlock);
      for (std::size_t row : m.set.matching(block)) found += m.rows[row].find_all(block).size();
      found += m.keywords.find_all(block).size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Building every matcher, as a process does once before its first scan.
void BM_CompileAll(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Regex> rows;
    for (const auto& p : kPatterns) rows.push_back(std::move(Regex::compile(p)).value());
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(RegexSet::compile(kPatterns).ok());
    benchmark::DoNotOptimize(KeywordMatcher::build(kKeywords).ok());
  }
}

BENCHMARK(BM_ScanProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanOneComma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDotsThenAt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSlashes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanHexWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOnlyProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
