#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "factsheet/fatal.h"
#include "factsheet/patterns.h"
#include "model/unicode.h"

namespace quarvel::factsheet {

namespace {

// The id-token row (row 3) is [A-Za-z0-9_-] text checked by id_token_is_plausible.
constexpr std::size_t kIdTokenRow = 3;
// A URL (row 4) with a path after its host also holds a match of the file-path row (row 11),
// from the second slash of "://" on.
constexpr std::size_t kUrlRow = 4;
constexpr std::size_t kFilePathRow = 11;

bool is_sentence_punctuation(unsigned char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?';
}

// The end of a match of a row that ends before punctuation: the trailing run of sentence
// punctuation is left out, as the full stop after a path at the end of a sentence. None when
// what is left is no longer a whole match of the row ("/a/." would leave "/a/"). The rows that
// trim match the same whatever surrounds them (no \b), so the rest is tested on its own.
std::optional<std::size_t> end_before_punctuation(const Regex& expression, std::string_view text,
                                                  const RegexMatch& m) {
  std::size_t end = m.end;
  while (end > m.start && is_sentence_punctuation(static_cast<unsigned char>(text[end - 1]))) {
    --end;
  }
  if (end == m.end) return end;
  const std::string_view rest = text.substr(m.start, end - m.start);
  const std::optional<RegexMatch> whole = expression.find_at(rest, 0);
  if (!whole || whole->start != 0 || whole->end != rest.size()) return std::nullopt;
  return end;
}

// Whether [start, end) lies within one of `spans`, which are ascending and do not overlap.
bool within_any(const std::vector<RegexMatch>& spans, std::size_t start, std::size_t end) {
  auto after = std::upper_bound(spans.begin(), spans.end(), start,
                                [](std::size_t at, const RegexMatch& s) { return at < s.start; });
  if (after == spans.begin()) return false;
  const RegexMatch& span = *std::prev(after);
  return end <= span.end;
}

bool is_id_token_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Prose is full of words that match the id-token expression and are then rejected for want of a
// digit, so searching the whole text for them costs more than everything else the scan does.
// Every match lies inside one maximal run of id-token bytes, and can pass the validator only when
// its run has at least 8 bytes and itself passes it; other runs hold no kept match. The search
// within such a run starts at the run, as a search over the whole text would arrive there, and
// is given the text up to the unit after the run, which is all its word boundaries look at. The
// kept matches are therefore those of a search over the whole text. A search costs a fixed set-up
// besides its length, so with many candidate runs one search over the whole text is cheaper.
std::vector<RegexMatch> find_id_token_matches(const Regex& expression, std::string_view text) {
  struct Run {
    std::size_t start;
    std::size_t end;
  };
  std::vector<Run> runs;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_id_token_byte(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && is_id_token_byte(static_cast<unsigned char>(text[at]))) ++at;
    if (at - start >= 8 && id_token_is_plausible(text.substr(start, at - start))) {
      runs.push_back(Run{start, at});
    }
  }
  constexpr std::size_t kBytesPerSearchSetUp = 512;
  if (runs.size() > text.size() / kBytesPerSearchSetUp) return expression.find_all(text);

  std::vector<RegexMatch> matches;
  for (const Run& run : runs) {
    const std::size_t limit =
        run.end < text.size() ? run.end + model::decode_utf8(text, run.end).length : run.end;
    const std::string_view view = text.substr(0, limit);
    std::size_t from = run.start;
    while (from < run.end) {
      const std::optional<RegexMatch> m = expression.find_at(view, from);
      if (!m) break;
      matches.push_back(*m);
      from = m->end;
    }
  }
  return matches;
}

}  // namespace

Regex compile_fact_expression(const PatternRow& row) {
  auto compiled = Regex::compile(row.pattern);
  if (!compiled) fatal_builtin_data("factsheet regex compiles", compiled.error());
  return std::move(compiled).value();
}

const std::vector<Regex>& build_fact_expressions() {
  static const std::vector<Regex> expressions = [] {
    std::vector<Regex> out;
    for (const PatternRow* row : collect_expression_rows()) {
      out.push_back(compile_fact_expression(*row));
    }
    return out;
  }();
  return expressions;
}

std::vector<std::string> expression_set_patterns() {
  std::vector<std::string> patterns;
  for (const PatternRow* row : collect_expression_rows()) patterns.emplace_back(row->pattern);
  return patterns;
}

const RegexSet& build_fact_pattern_set() {
  static const RegexSet set = [] {
    auto compiled = RegexSet::compile(expression_set_patterns());
    if (!compiled) fatal_builtin_data("factsheet regex set compiles", compiled.error());
    return std::move(compiled).value();
  }();
  return set;
}

const KeywordMatcher& init_keyword_automaton() {
  static const KeywordMatcher matcher = [] {
    const auto& keywords = collect_keywords();
    auto built = KeywordMatcher::build(std::vector<std::string>(keywords.begin(), keywords.end()));
    if (!built) fatal_builtin_data("factsheet keyword automaton compiles", built.error());
    return std::move(built).value();
  }();
  return matcher;
}

std::vector<PatternMatch> find_pattern_matches(std::string_view text) {
  std::vector<PatternMatch> matches;
  const auto& rows = collect_expression_rows();
  const auto& expressions = build_fact_expressions();
  // The URL matches as the expression found them, before their punctuation is left out: a path
  // within one is part of the URL, wherever either ends.
  std::vector<RegexMatch> urls;
  for (const std::size_t number : build_fact_pattern_set().matching(text)) {
    const PatternRow& row = *rows[number];
    std::vector<RegexMatch> found = number == kIdTokenRow
                                        ? find_id_token_matches(expressions[number], text)
                                        : expressions[number].find_all(text);
    for (const RegexMatch& m : found) {
      // A rejected match is dropped whole; nothing shorter inside it is tried.
      if (row.validator != nullptr && !row.validator(text.substr(m.start, m.end - m.start))) {
        continue;
      }
      if (number == kFilePathRow && within_any(urls, m.start, m.end)) continue;
      std::size_t end = m.end;
      if (row.ends_before_punctuation) {
        const std::optional<std::size_t> trimmed =
            end_before_punctuation(expressions[number], text, m);
        if (!trimmed) continue;
        end = *trimmed;
      }
      matches.push_back(PatternMatch{&row, m.start, end});
    }
    if (number == kUrlRow) urls = std::move(found);
  }
  const auto& keyword_rows = collect_keyword_rows();
  const auto& row_index = build_keyword_row_index();
  for (const KeywordMatch& k : init_keyword_automaton().find_all(text)) {
    matches.push_back(PatternMatch{keyword_rows[row_index[k.keyword]], k.start, k.end});
  }
  return matches;
}

}  // namespace quarvel::factsheet
