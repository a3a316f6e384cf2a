#include <string>

#include "factsheet/fatal.h"
#include "factsheet/patterns.h"

namespace quarvel::factsheet {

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
    for (const RegexMatch& m : expressions[number].find_all(text)) {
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
