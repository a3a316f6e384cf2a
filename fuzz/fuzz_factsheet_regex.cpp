// Fuzzes the regex engine and the keyword matcher with arbitrary bytes (valid and invalid
// UTF-8). Mode 0 runs the fact expressions and keywords as a scan does and checks the shape of
// every result; mode 1 compiles the input's head as a pattern and checks the cached searches
// against the plain Pike VM on its tail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "factsheet/keywords.h"
#include "factsheet/regex.h"
#include "factsheet/regex_program.h"
#include "model/unicode.h"

namespace {

using quarvel::factsheet::KeywordMatcher;
using quarvel::factsheet::Regex;
using quarvel::factsheet::RegexMatch;
using quarvel::factsheet::RegexSet;
namespace rd = quarvel::factsheet::regex_detail;

// Row order matters: scan_mode compares RegexSet::matching's row indices against these positions.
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
// The keywords are lowercase because scan_mode folds only ASCII A-Z in the text before comparing
// it byte for byte with them.
const std::vector<std::string> kKeywords = {
    "api_key", "apikey",   "secret",   "begin private key", "password=",
    "shall",   "must not", "indemnif", "no later than",     "liable",
};

void check(bool ok) {
  if (!ok) std::abort();
}

// Marks every offset at which decode_utf8 stepping stops, plus the end offset. The loop advances
// only if each decoded length is at least 1.
std::vector<bool> unit_boundaries(std::string_view text) {
  std::vector<bool> b(text.size() + 1, false);
  for (std::size_t pos = 0; pos < text.size();
       pos += quarvel::model::decode_utf8(text, pos).length) {
    b[pos] = true;
  }
  b[text.size()] = true;
  return b;
}

// Empty matches pass this check. Ascending order and no overlap are enforced by start >= previous
// end, and end < bounds.size() keeps end <= text.size().
void check_matches(const std::vector<RegexMatch>& ms, const std::vector<bool>& bounds) {
  std::size_t last_end = 0;
  for (const RegexMatch& m : ms) {
    check(m.start <= m.end && m.end < bounds.size());
    check(bounds[m.start] && bounds[m.end]);
    check(m.start >= last_end);
    last_end = m.end;
  }
}

void scan_mode(std::string_view text) {
  // The statics compile once per fuzzing process. value() assumes every fixed pattern and keyword
  // compiles.
  static const RegexSet set = std::move(RegexSet::compile(kPatterns)).value();
  static const std::vector<Regex> rows = [] {
    std::vector<Regex> out;
    for (const auto& p : kPatterns) out.push_back(std::move(Regex::compile(p)).value());
    return out;
  }();
  static const KeywordMatcher keywords = std::move(KeywordMatcher::build(kKeywords)).value();

  const std::vector<bool> bounds = unit_boundaries(text);
  const std::vector<std::size_t> hits = set.matching(text);
  std::size_t next_hit = 0;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::vector<RegexMatch> ms = rows[row].find_all(text);
    check_matches(ms, bounds);
    for (const RegexMatch& m : ms) check(m.end > m.start);  // no fact expression matches empty
    // hits must be ascending row numbers. For hits {2, 5}, rows 2 and 5 each consume one entry.
    // For {5, 2}, entry 2 is never consumed, so next_hit stops short and the check below fails.
    const bool in_set = next_hit < hits.size() && hits[next_hit] == row;
    if (in_set) ++next_hit;
    check(in_set == !ms.empty());
  }
  check(next_hit == hits.size());

  std::size_t last_end = 0;
  // Keyword hits must not overlap, must have the keyword's length and must equal it once ASCII
  // case is ignored. For example, "PassWord=" is accepted for "password=".
  for (const auto& k : keywords.find_all(text)) {
    check(k.keyword < kKeywords.size() && k.start >= last_end);
    const std::string& word = kKeywords[k.keyword];
    check(k.end - k.start == word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
      auto c = static_cast<unsigned char>(text[k.start + i]);
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      check(c == static_cast<unsigned char>(word[i]));
    }
    last_end = k.end;
  }
}

void pattern_mode(std::string_view data) {
  // The pattern runs up to the first NUL byte; the text is the rest.
  const std::size_t cut = data.find('\0');
  // Inputs without a NUL byte have no text part and are dropped.
  if (cut == std::string_view::npos) return;
  const std::string_view pattern = data.substr(0, cut);
  const std::string_view text = data.substr(cut + 1);
  auto re = Regex::compile(pattern);
  if (!re.ok()) return;
  auto ast = rd::parse_regex(pattern);
  // Once Regex::compile accepts a pattern, the detail parser and program compiler must accept it
  // too.
  check(ast.ok());
  std::vector<rd::Ast> asts;
  asts.push_back(std::move(ast).value());
  auto fwd = rd::compile_program(asts, false);
  check(fwd.ok());
  if (fwd->insts.size() > 2000 || text.size() > 1024) return;  // keep the Pike VM quick

  const std::vector<bool> bounds = unit_boundaries(text);
  const std::vector<RegexMatch> all = re->find_all(text);
  check_matches(all, bounds);
  // Three views must agree on whether the text matches: is_match, find_all and the Pike VM.
  check(re->is_match(text) == !all.empty());
  check(re->is_match(text) == (rd::pike_matching(*fwd, text) != 0));
  // The same iteration on the plain Pike VM.
  std::vector<RegexMatch> want;
  for (std::size_t pos = 0; pos <= text.size();) {
    auto m = rd::pike_find_at(*fwd, text, pos);
    if (!m) break;
    want.push_back(*m);
    // A non-empty match resumes the search at its end. An empty match resumes one decoded unit
    // later, so for text "ab" an empty match at 0 sends the next search to 1. An empty match at
    // the end of the text stops the loop.
    if (m->end > m->start) {
      pos = m->end;
    } else {
      if (m->end == text.size()) break;
      pos = m->end + quarvel::model::decode_utf8(text, m->end).length;
    }
  }
  check(all == want);
  // A few searches that start inside the text, where \b has to look back.
  for (std::size_t from = 1; from < text.size(); from += 1 + text.size() / 8) {
    if (!bounds[from]) continue;
    check(re->find_at(text, from) == rd::pike_find_at(*fwd, text, from));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The low bit of the first byte picks the mode, and the remaining bytes are the input.
  if (size == 0 || size > 8192) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    pattern_mode(input);
  } else {
    scan_mode(input);
  }
  return 0;
}
