// The fixed table of fact patterns (fifteen rows: thirteen expressions, two keyword lists) and
// the matchers compiled from it once per process and shared read-only afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "factsheet/keywords.h"
#include "factsheet/regex.h"
#include "model/enums.h"

namespace quarvel::factsheet {

enum class PatternKind : unsigned char { Regex, ValidatedRegex, Keywords };

using PatternValidator = bool (*)(std::string_view);

struct PatternRow {
  PatternKind kind = PatternKind::Regex;
  std::string_view pattern;                    // Regex and ValidatedRegex rows
  std::span<const std::string_view> keywords;  // Keywords rows, in keyword-number order
  PatternValidator validator = nullptr;        // ValidatedRegex rows only
  model::ExactnessRisk level = model::ExactnessRisk::High;
  std::optional<model::FactKind> fact_kind;  // none: a match yields a signal only
  model::ReasonCode reason = model::ReasonCode::ContainsHash;
  // A match ends before any sentence punctuation (. , ; : ! ?) it would end with, so that a
  // URL or path at the end of a sentence is the URL or path alone.
  bool ends_before_punctuation = false;
};

// True when the text has an ASCII digit, an ASCII letter, and a hyphen, underscore or ASCII
// capital; no other character counts.
bool id_token_is_plausible(std::string_view text);

inline constexpr std::size_t kFactPatternRowCount = 15;
extern const std::array<PatternRow, kFactPatternRowCount> FACT_PATTERNS;

// The rows of kind Regex or ValidatedRegex, in table order; the position is the expression
// number shared by the pattern set and the compiled expressions.
const std::vector<const PatternRow*>& collect_expression_rows();
// The rows of kind Keywords, in table order.
const std::vector<const PatternRow*>& collect_keyword_rows();
// Every keyword of the keyword rows, row by row; the position is the keyword number.
const std::vector<std::string_view>& collect_keywords();
// For every keyword number, the position of its row in collect_keyword_rows().
const std::vector<std::size_t>& build_keyword_row_index();

// The compiled matchers, each built on first use and read-only afterwards. A failure to build
// is a defect of the table and stops the process ("factsheet regex compiles", "factsheet regex
// set compiles", "factsheet keyword automaton compiles").
Regex compile_fact_expression(const PatternRow& row);
const std::vector<Regex>& build_fact_expressions();
std::vector<std::string> expression_set_patterns();
const RegexSet& build_fact_pattern_set();
const KeywordMatcher& init_keyword_automaton();

// One match of one row, as byte offsets into the searched text.
struct PatternMatch {
  const PatternRow* row = nullptr;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Every match of the table over `text`, in search order: the expression rows the pattern set
// reports, ascending, each with its matches left to right, then every keyword occurrence left
// to right. A ValidatedRegex row keeps only the matches its validator accepts; a row that ends
// before punctuation gives each match without its trailing punctuation, and drops it when what
// is left no longer matches the row; a path that lies within a URL is part of that URL and no
// match of its own. Builds the matchers on first use; a matcher that fails to build stops the
// process.
std::vector<PatternMatch> find_pattern_matches(std::string_view text);

}  // namespace quarvel::factsheet
