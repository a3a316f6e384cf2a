/*
 * Holds the fixed table FACT_PATTERNS of fact-detecting rows, each either a regular expression
 * (plain, trimmed before punctuation, or with a validator) or a keyword list, plus lazily built
 * views over it. collect_expression_rows and collect_keyword_rows split the table by kind in table
 * order, so an expression row's position in its list is the row number matchers.cpp uses; its
 * fixed rows 3, 4 and 11 shift if rows are inserted or reordered before them. collect_keywords
 * flattens all keyword lists into one sequence, and build_keyword_row_index maps each place in
 * that sequence back to its keyword row. Each view is a function-local static built on first call.
 */
#include "factsheet/patterns.h"

namespace quarvel::factsheet {

namespace {

using model::ExactnessRisk;
using model::FactKind;
using model::ReasonCode;

// The fifth is the label line of a PEM private key (RFC 7468) without its dashes.
constexpr std::array<std::string_view, 5> kSecretKeywords = {"api_key", "apikey", "secret",
                                                             "begin private key", "password="};
// Keywords are matched as substrings, so the stem "indemnif" catches every word beginning with it,
// and "shall" is also found inside longer words.
constexpr std::array<std::string_view, 5> kLegalKeywords = {"shall", "must not", "indemnif",
                                                            "no later than", "liable"};

// Leaves the keyword list empty and the validator null, so only the pattern takes part in
// matching.
constexpr PatternRow regex_row(std::string_view pattern, ExactnessRisk level, FactKind fact,
                               ReasonCode reason) {
  return PatternRow{PatternKind::Regex, pattern, {}, nullptr, level, fact, reason};
}

// A row whose matches end before trailing sentence punctuation.
constexpr PatternRow trimmed_regex_row(std::string_view pattern, ExactnessRisk level, FactKind fact,
                                       ReasonCode reason) {
  // Used by the URL and file-path rows; find_pattern_matches trims only rows with this flag set.
  PatternRow row = regex_row(pattern, level, fact, reason);
  row.ends_before_punctuation = true;
  return row;
}

}  // namespace

// Requires at least one digit, one letter and one marker; an uppercase letter counts as both
// letter and marker. E.g. "release2024" fails (no marker), "ABC12345" passes, and "a_b_c_d_e"
// fails (no digit).
bool id_token_is_plausible(std::string_view text) {
  bool digit = false;
  bool letter = false;
  bool marker = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    digit = digit || (c >= '0' && c <= '9');
    letter = letter || upper || lower;
    // A token made only of lowercase letters and digits is rejected here, which keeps ordinary
    // words with numbers out of the id-token row.
    marker = marker || upper || c == '-' || c == '_';
  }
  return digit && letter && marker;
}

// Constant-initialised, so that it is complete before any other initialiser can read it.
constinit const std::array<PatternRow, kFactPatternRowCount> FACT_PATTERNS = {
    regex_row(R"(\b[0-9a-f]{7,64}\b)", ExactnessRisk::Critical, FactKind::Hash,
              ReasonCode::ContainsHash),
    regex_row(
        R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}\b)",
        ExactnessRisk::Critical, FactKind::Id, ReasonCode::ContainsUuid),
    regex_row(R"(\b[A-Z]{2,8}[-#]?\d{3,}(?:-[A-Z0-9]+)?\b)", ExactnessRisk::High, FactKind::Id,
              ReasonCode::ContainsId),
    PatternRow{PatternKind::ValidatedRegex,
               R"(\b[A-Za-z0-9][A-Za-z0-9_-]{7,63}\b)",
               {},
               &id_token_is_plausible,
               ExactnessRisk::High,
               FactKind::Id,
               ReasonCode::ContainsId},
    trimmed_regex_row(R"(https?://[^\s)>\]]+)", ExactnessRisk::High, FactKind::Url,
                      ReasonCode::ContainsUrl),
    regex_row(R"(\b[\w.+-]+@[\w-]+(?:\.[\w-]+)+\b)", ExactnessRisk::High, FactKind::Email,
              ReasonCode::ContainsEmail),
    regex_row(
        R"([$\x{20ac}\x{a3}\x{a5}]\s?\d[\d,.]*(?:\.\d+)?|\b\d[\d,.]*(?:\.\d+)?\s?(?:USD|EUR|GBP|CNY|JPY)\b)",
        ExactnessRisk::High, FactKind::Currency, ReasonCode::ContainsCurrency),
    regex_row(R"(\b\d[\d,.]*\s?(?:kg|g|mg|lb|oz|mm|cm|m|km|in|ft|%|bps|ms|s)\b)",
              ExactnessRisk::High, FactKind::Quantity, ReasonCode::ContainsQuantity),
    regex_row(
        R"(\b\d{4}-\d{2}-\d{2}\b|\b\d{1,2}/\d{1,2}/\d{2,4}\b|\b(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\.?\s+\d{1,2},\s+\d{4}\b)",
        ExactnessRisk::High, FactKind::Date, ReasonCode::ContainsDate),
    regex_row(R"(\[\d+(?:,\s*\d+)*\])", ExactnessRisk::High, FactKind::Citation,
              ReasonCode::Citation),
    regex_row(R"(\b(?:Eq\.?|Equation)\s*\(?\d+(?:\.\d+)?\)?)", ExactnessRisk::High,
              FactKind::EquationRef, ReasonCode::EquationRef),
    trimmed_regex_row(R"((?:[A-Za-z]:)?(?:/[\w.@-]+){2,}|(?:[\w.-]+/){2,}[\w.@-]+)",
                      ExactnessRisk::High, FactKind::FilePath, ReasonCode::FilePath),
    // The whole chain of a qualified name: "a::b::c", not "a::b".
    regex_row(R"(\b[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)+\b)", ExactnessRisk::High,
              FactKind::CodeSymbol, ReasonCode::CodeSymbol),
    PatternRow{PatternKind::Keywords,
               {},
               kSecretKeywords,
               nullptr,
               ExactnessRisk::Critical,
               std::nullopt,
               ReasonCode::SecretLike},
    PatternRow{PatternKind::Keywords,
               {},
               kLegalKeywords,
               nullptr,
               ExactnessRisk::High,
               std::nullopt,
               ReasonCode::LegalObligation},
};

// Thirteen of the fifteen rows, in table order; both the compiled expressions and the RegexSet
// patterns are built from this one list, so their numbers agree.
const std::vector<const PatternRow*>& collect_expression_rows() {
  static const std::vector<const PatternRow*> rows = [] {
    std::vector<const PatternRow*> out;
    for (const PatternRow& row : FACT_PATTERNS) {
      if (row.kind != PatternKind::Keywords) out.push_back(&row);
    }
    return out;
  }();
  return rows;
}

const std::vector<const PatternRow*>& collect_keyword_rows() {
  static const std::vector<const PatternRow*> rows = [] {
    std::vector<const PatternRow*> out;
    for (const PatternRow& row : FACT_PATTERNS) {
      if (row.kind == PatternKind::Keywords) out.push_back(&row);
    }
    return out;
  }();
  return rows;
}

// The secret keywords come first (numbers 0 to 4), then the legal ones (5 to 9); these are the
// keyword numbers KeywordMatcher::build and find_all report.
const std::vector<std::string_view>& collect_keywords() {
  static const std::vector<std::string_view> keywords = [] {
    std::vector<std::string_view> out;
    for (const PatternRow* row : collect_keyword_rows()) {
      out.insert(out.end(), row->keywords.begin(), row->keywords.end());
    }
    return out;
  }();
  return keywords;
}

// One entry per keyword, holding its row's place in collect_keyword_rows; e.g. keyword 8, "no
// later than", maps to 1, the legal-obligation row.
const std::vector<std::size_t>& build_keyword_row_index() {
  static const std::vector<std::size_t> index = [] {
    std::vector<std::size_t> out;
    const auto& rows = collect_keyword_rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.insert(out.end(), rows[i]->keywords.size(), i);
    return out;
  }();
  return index;
}

}  // namespace quarvel::factsheet
