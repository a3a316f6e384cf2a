// Throughput of the fact scan on ordinary prose and on inputs built to stress the patterns
// (long runs that almost match currency, e-mail, path and hash rows).
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "factsheet/scan.h"

namespace {

// Every input here is 1 MiB, the prose blocks included in total.
constexpr std::size_t kSize = 1 << 20;

// Appends whole units until the size is reached or passed, then cuts to exactly size. The "a."
// input asks for kSize - 1 bytes, so the cut ends on "a", and the appended "@" brings it to
// exactly kSize.
std::string repeat_to_size(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out.append(unit);
  out.resize(size);
  return out;
}

// Deterministic English prose with the occasional fact, as found in ordinary documents.
std::string english_prose(std::size_t size) {
  // 48 words, each starting with a lowercase ASCII letter, which the capitalisation below depends
  // on.
  static constexpr std::array<std::string_view, 48> kWords = {
      "the",       "report",   "describes", "how",     "a",       "small",  "team",      "of",
      "editors",   "reviewed", "every",     "chapter", "before",  "it",     "was",       "printed",
      "and",       "which",    "changes",   "they",    "made",    "to",     "keep",      "meaning",
      "clear",     "readers",  "often",     "asked",   "whether", "notes",  "belonged",  "in",
      "margins",   "or",       "at",        "end",     "while",   "others", "preferred", "shorter",
      "sentences", "with",     "fewer",     "clauses", "so",      "that",   "pages",     "flowed"};
  std::string out;
  out.reserve(size + 64);
  std::size_t state = 12345;
  std::size_t sentence = 0;
  while (out.size() < size) {
    // The seed is fixed, so the text is the same on every run. The high bits (>> 33) choose the
    // length and the words.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // 8 to 19 words per sentence.
    const std::size_t length = 8 + (state >> 33) % 12;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      std::string_view word = kWords[(state >> 33) % kWords.size()];
      if (i == 0) {
        out.push_back(static_cast<char>(word[0] - 'a' + 'A'));
        out.append(word.substr(1));
      } else {
        out.push_back(' ');
        out.append(word);
      }
    }
    ++sentence;
    // A date every 40th sentence and an amount every 97th, so sentence 3,880 gets both; facts stay
    // rare, as in ordinary text.
    if (sentence % 40 == 0) out.append(" on 2024-01-15");
    if (sentence % 97 == 0) out.append(" for $1,250.00");
    // Every seventh sentence closes a paragraph with a blank line.
    out.append(sentence % 7 == 0 ? ".\n\n" : ". ");
  }
  // Exactly size bytes, possibly cut mid-word.
  out.resize(size);
  return out;
}

void run_scan(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto result = quarvel::factsheet::scan_text(text);
    benchmark::DoNotOptimize(result);
  }
  // One iteration scans the whole text once, so the rate is input bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_ScanProse(benchmark::State& state) {
  static const std::string text = english_prose(kSize);
  run_scan(state, text);
}

void BM_ScanDigitsAndCommas(benchmark::State& state) {
  static const std::string text = repeat_to_size("1,", kSize);
  run_scan(state, text);
}

void BM_ScanDottedWordsThenAt(benchmark::State& state) {
  static const std::string text = repeat_to_size("a.", kSize - 1) + "@";
  run_scan(state, text);
}

void BM_ScanSlashes(benchmark::State& state) {
  static const std::string text = repeat_to_size("a/", kSize);
  run_scan(state, text);
}

void BM_ScanLongHexWord(benchmark::State& state) {
  // 16 bytes divide 1 MiB evenly, so this is 65,536 copies of all the hex digits with no
  // separators: one word of a megabyte.
  static const std::string text = repeat_to_size("0123456789abcdef", kSize);
  run_scan(state, text);
}

// The same prose cut into paragraph-sized blocks, as the package builder scans it: one scan per
// block, so per-call costs show.
void BM_ScanProseBlocks(benchmark::State& state) {
  // 1,048,576 / 300 gives 3,495 full blocks and a last block of 76 bytes. A fact cut at a block
  // edge is split or missed, as in the package builder's per-block scans.
  static const std::vector<std::string> blocks = [] {
    const std::string text = english_prose(kSize);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size(); at += 300) out.push_back(text.substr(at, 300));
    return out;
  }();
  for (auto _ : state) {
    for (const std::string& block : blocks) {
      auto result = quarvel::factsheet::scan_text(block);
      benchmark::DoNotOptimize(result);
    }
  }
  // The blocks split the prose into consecutive pieces with no overlap, so their sizes add up to
  // kSize.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kSize));
}

BENCHMARK(BM_ScanProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanProseBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDigitsAndCommas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDottedWordsThenAt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSlashes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLongHexWord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
