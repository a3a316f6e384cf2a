// Random text, valid or invalid UTF-8, through the fact scan: it must not crash, and every
// row's matches must fall on character boundaries, in range, ascending and non-overlapping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "factsheet/patterns.h"
#include "factsheet/scan.h"
#include "model/records.h"

namespace {

using quarvel::factsheet::FACT_PATTERNS;
using quarvel::factsheet::PatternMatch;

// The offsets at which a decoder stepping unit by unit (a well-formed sequence, or a single
// byte that does not start one) may stop.
std::vector<bool> unit_boundaries(std::string_view text) {
  std::vector<bool> at(text.size() + 1, false);
  std::size_t i = 0;
  while (i < text.size()) {
    at[i] = true;
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    bool ok = i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    i += ok ? len : 1;
  }
  at[text.size()] = true;
  return at;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<bool> boundary = unit_boundaries(text);

  // The pattern set must agree with a yes-or-no test of every expression on its own.
  const auto& expressions = quarvel::factsheet::build_fact_expressions();
  std::vector<std::size_t> expected_rows;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    if (expressions[i].is_match(text)) expected_rows.push_back(i);
  }
  check(quarvel::factsheet::build_fact_pattern_set().matching(text) == expected_rows);

  const std::vector<PatternMatch> matches = quarvel::factsheet::find_pattern_matches(text);
  std::vector<std::size_t> last_end(FACT_PATTERNS.size(), 0);
  std::vector<bool> seen(FACT_PATTERNS.size(), false);
  for (const PatternMatch& m : matches) {
    const auto row = static_cast<std::size_t>(m.row - FACT_PATTERNS.data());
    check(row < FACT_PATTERNS.size());
    check(m.start < m.end && m.end <= text.size());
    check(boundary[m.start] && boundary[m.end]);
    if (seen[row]) check(m.start >= last_end[row]);
    seen[row] = true;
    last_end[row] = m.end;
  }

  // The id-token row is searched run by run; it must keep what one plain search keeps.
  std::vector<std::pair<std::size_t, std::size_t>> plain_ids;
  for (const auto& m : expressions[3].find_all(text)) {
    if (quarvel::factsheet::id_token_is_plausible(text.substr(m.start, m.end - m.start))) {
      plain_ids.emplace_back(m.start, m.end);
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> scanned_ids;
  for (const PatternMatch& m : matches) {
    if (m.row == &FACT_PATTERNS[3]) scanned_ids.emplace_back(m.start, m.end);
  }
  check(scanned_ids == plain_ids);

  const auto result = quarvel::factsheet::scan_text(text);
  for (const auto& f : result.facts) check(text.substr(f.start, f.end - f.start) == f.value);
  for (const auto& s : result.signals) check(text.substr(s.start, s.end - s.start) == s.text);
  for (std::size_t i = 1; i < result.facts.size(); ++i) {
    check(!quarvel::factsheet::fact_less(result.facts[i], result.facts[i - 1]));
  }
  for (std::size_t i = 1; i < result.signals.size(); ++i) {
    check(!quarvel::factsheet::signal_less(result.signals[i], result.signals[i - 1]));
  }

  quarvel::model::Block block;
  block.text = std::string(text);
  block.type = quarvel::model::block::Table{};
  (void)quarvel::factsheet::block_signals(block);
  return 0;
}
