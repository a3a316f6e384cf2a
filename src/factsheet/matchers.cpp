#include <string>

#include "factsheet/fatal.h"
#include "factsheet/patterns.h"
#include "model/unicode.h"

namespace quarvel::factsheet {

namespace {

// The id-token row (row 3) is [A-Za-z0-9_-] text checked by id_token_is_plausible.
constexpr std::size_t kIdTokenRow = 3;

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
  for (const std::size_t number : build_fact_pattern_set().matching(text)) {
    const PatternRow& row = *rows[number];
    const std::vector<RegexMatch> found = number == kIdTokenRow
                                              ? find_id_token_matches(expressions[number], text)
                                              : expressions[number].find_all(text);
    for (const RegexMatch& m : found) {
      // A rejected match is dropped whole; nothing shorter inside it is tried.
      if (row.validator != nullptr && !row.validator(text.substr(m.start, m.end - m.start))) {
        continue;
      }
      matches.push_back(PatternMatch{&row, m.start, m.end});
    }
  }
  const auto& keyword_rows = collect_keyword_rows();
  const auto& row_index = build_keyword_row_index();
  for (const KeywordMatch& k : init_keyword_automaton().find_all(text)) {
    matches.push_back(PatternMatch{keyword_rows[row_index[k.keyword]], k.start, k.end});
  }
  return matches;
}

}  // namespace quarvel::factsheet
