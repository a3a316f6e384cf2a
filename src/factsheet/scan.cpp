/*
 * Scans one text with the pattern table: each match becomes a routing signal and, when its row has
 * a fact kind, also a fact. Each list is then sorted with its comparator and stripped of
 * neighbouring duplicates. The block-level functions add a synthetic signal for table, equation
 * and code blocks. scan_for_routing gets the same risk and reason codes directly, without building
 * signals. Facts become fact-sheet items whose priority and must-keep flag come from the level.
 * The dedup helpers only compare neighbours, so each must run after its matching sort.
 */
#include "factsheet/scan.h"

#include <algorithm>

#include "model/ids.h"

namespace quarvel::factsheet {

namespace {

using model::ExactnessRisk;
using model::FactKind;

std::string strip_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch != ',') out.push_back(ch);
  }
  return out;
}

// Only currency and quantity drop commas when normalized; for example, a Currency match "1,250"
// gets normalized_value "1250", while every other kind keeps the matched text.
bool keeps_commas(FactKind kind) {
  return kind != FactKind::Currency && kind != FactKind::Quantity;
}

// `reason` is written only when the result is non-null, so callers give it a default first and
// read it only after a non-null return.
const char* block_kind_signal(const model::BlockType& type, model::ReasonCode& reason) {
  if (std::holds_alternative<model::block::Table>(type)) {
    reason = model::ReasonCode::TableCell;
    return "table";
  }
  if (std::holds_alternative<model::block::Equation>(type)) {
    reason = model::ReasonCode::EquationRef;
    return "equation";
  }
  if (std::holds_alternative<model::block::Code>(type)) {
    reason = model::ReasonCode::CodeSymbol;
    return "code";
  }
  return nullptr;
}

}  // namespace

bool fact_less(const PatternFact& a, const PatternFact& b) {
  // Higher level sorts first; kinds are compared by their wire-name text, not their enum order.
  if (a.level != b.level) return a.level > b.level;
  const std::string_view ka = model::wire_name(a.kind);
  const std::string_view kb = model::wire_name(b.kind);
  if (ka != kb) return ka < kb;
  if (a.value != b.value) return a.value < b.value;
  return a.start < b.start;
}

bool signal_less(const Signal& a, const Signal& b) {
  if (a.level != b.level) return a.level > b.level;
  if (a.reason != b.reason) return a.reason < b.reason;
  if (a.start != b.start) return a.start < b.start;
  return a.text < b.text;
}

// Positions are ignored, so equal reason and text at different offsets become neighbours. The
// stable sort keeps their earlier start-ascending order, and dedup_block_signals keeps the one
// with the smallest start.
bool block_signal_less(const Signal& a, const Signal& b) {
  if (a.level != b.level) return a.level > b.level;
  if (a.reason != b.reason) return a.reason < b.reason;
  return a.text < b.text;
}

void dedup_facts(std::vector<PatternFact>& facts) {
  // std::unique keeps the first of each run of equal neighbours; equal records that are not
  // adjacent survive. Level is not in the key.
  auto kept = std::unique(facts.begin(), facts.end(), [](const auto& a, const auto& b) {
    return a.kind == b.kind && a.value == b.value && a.start == b.start && a.end == b.end;
  });
  facts.erase(kept, facts.end());
}

void dedup_signals(std::vector<Signal>& signals) {
  auto kept = std::unique(signals.begin(), signals.end(), [](const auto& a, const auto& b) {
    return a.reason == b.reason && a.text == b.text && a.start == b.start && a.end == b.end;
  });
  signals.erase(kept, signals.end());
}

void dedup_block_signals(std::vector<Signal>& signals) {
  auto kept = std::unique(signals.begin(), signals.end(), [](const auto& a, const auto& b) {
    return a.reason == b.reason && a.text == b.text;
  });
  signals.erase(kept, signals.end());
}

namespace {

// The fact of a match of a row that has a fact kind.
PatternFact make_pattern_fact(const PatternRow& row, FactKind kind, std::string_view match,
                              std::uint64_t start, std::uint64_t end) {
  PatternFact fact;
  fact.value = std::string(match);
  fact.normalized_value = keeps_commas(kind) ? fact.value : strip_commas(match);
  fact.start = start;
  fact.end = end;
  fact.level = row.level;
  fact.kind = kind;
  return fact;
}

void sort_and_dedup_facts(std::vector<PatternFact>& facts) {
  std::stable_sort(facts.begin(), facts.end(), fact_less);
  dedup_facts(facts);
}

}  // namespace

void record_pattern_match(ScanResult& result, const PatternRow& row, std::string_view match,
                          std::uint64_t start, std::uint64_t end) {
  // Rows without a fact kind still produce a signal below, so signals can outnumber facts.
  if (row.fact_kind) {
    result.facts.push_back(make_pattern_fact(row, *row.fact_kind, match, start, end));
  }
  result.signals.push_back(Signal{std::string(match), start, end, row.level, row.reason});
}

ScanResult scan_text(std::string_view text) {
  ScanResult result;
  for (const PatternMatch& m : find_pattern_matches(text)) {
    record_pattern_match(result, *m.row, text.substr(m.start, m.end - m.start), m.start, m.end);
  }
  sort_and_dedup_facts(result.facts);
  std::stable_sort(result.signals.begin(), result.signals.end(), signal_less);
  dedup_signals(result.signals);
  return result;
}

ScanResult block_signals(const model::Block& block) {
  ScanResult result = scan_text(block.text);
  model::ReasonCode reason{};
  // The synthetic signal covers the whole block text at High level; for other block types nothing
  // is added.
  if (const char* word = block_kind_signal(block.type, reason)) {
    result.signals.push_back(Signal{word, 0, static_cast<std::uint64_t>(block.text.size()),
                                    ExactnessRisk::High, reason});
  }
  // The stable re-sort keeps the signal_less order among records equal on the block key, which
  // dedup_block_signals relies on.
  std::stable_sort(result.signals.begin(), result.signals.end(), block_signal_less);
  dedup_block_signals(result.signals);
  return result;
}

// Risk starts at Low and only rises through std::max. Reason codes are sorted and made unique at
// the end, so duplicate matches and the removed duplicate signals give the same list as
// collect_reason_codes over block_signals.
RoutingScan scan_for_routing(const model::Block& block) {
  RoutingScan result;
  const std::string_view text = block.text;
  for (const PatternMatch& m : find_pattern_matches(text)) {
    const PatternRow& row = *m.row;
    result.risk = std::max(result.risk, row.level);
    result.reason_codes.push_back(row.reason);
    if (row.fact_kind) {
      result.facts.push_back(make_pattern_fact(
          row, *row.fact_kind, text.substr(m.start, m.end - m.start), m.start, m.end));
    }
  }
  model::ReasonCode reason{};
  if (block_kind_signal(block.type, reason) != nullptr) {
    result.risk = std::max(result.risk, ExactnessRisk::High);
    result.reason_codes.push_back(reason);
  }
  sort_and_dedup_facts(result.facts);
  std::sort(result.reason_codes.begin(), result.reason_codes.end());
  result.reason_codes.erase(std::unique(result.reason_codes.begin(), result.reason_codes.end()),
                            result.reason_codes.end());
  return result;
}

ExactnessRisk max_signal_level(const std::vector<Signal>& signals) {
  // With no signals the loop does nothing and Low is returned.
  ExactnessRisk level = ExactnessRisk::Low;
  for (const Signal& s : signals) level = std::max(level, s.level);
  return level;
}

std::vector<model::ReasonCode> collect_reason_codes(const std::vector<Signal>& signals) {
  std::vector<model::ReasonCode> codes;
  codes.reserve(signals.size());
  for (const Signal& s : signals) codes.push_back(s.reason);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

namespace {

// `Fact` is a PatternFact lvalue, whose texts are copied, or rvalue, whose texts move.
template <typename Fact>
void fold_fact(std::vector<model::FactsheetItem>& items, Fact&& fact, const model::Block& block,
               const model::SourceSpan& span) {
  model::FactsheetItem& item = items.emplace_back();
  // The id must be built before `value` is moved out below; otherwise it would be built from a
  // moved-from string.
  item.id = model::make_fact_id(fact.kind, fact.value, block.id);
  item.kind = fact.kind;
  // Priority 0 is the most urgent: critical facts come first.
  item.priority = static_cast<std::uint8_t>(3 - static_cast<int>(fact.level));
  item.must_keep_text = fact.level == ExactnessRisk::High || fact.level == ExactnessRisk::Critical;
  // Each std::forward moves only the named member, so forwarding twice moves `value` and
  // `normalized_value` separately without touching each other.
  item.value = std::forward<Fact>(fact).value;
  item.normalized_value = std::forward<Fact>(fact).normalized_value;
  item.source_block_id = block.id;
  item.source = span;
}

}  // namespace

void fact_to_item_fold(std::vector<model::FactsheetItem>& items, const PatternFact& fact,
                       const model::Block& block, const model::SourceSpan& span) {
  fold_fact(items, fact, block, span);
}

std::vector<model::FactsheetItem> collect_fact_items(const std::vector<PatternFact>& facts,
                                                     const model::Block& block,
                                                     const model::SourceSpan& span) {
  std::vector<model::FactsheetItem> items;
  items.reserve(facts.size());
  for (const PatternFact& fact : facts) fold_fact(items, fact, block, span);
  return items;
}

std::vector<model::FactsheetItem> collect_fact_items(std::vector<PatternFact>&& facts,
                                                     const model::Block& block,
                                                     const model::SourceSpan& span) {
  std::vector<model::FactsheetItem> items;
  items.reserve(facts.size());
  for (PatternFact& fact : facts) fold_fact(items, std::move(fact), block, span);
  // The moved-from facts are cleared so the caller's vector holds no emptied records.
  facts.clear();
  return items;
}

std::vector<model::FactsheetItem> fact_items_for_text(const model::Block& block,
                                                      const model::SourceSpan& span,
                                                      std::string_view text) {
  // The facts of the temporary ScanResult are an rvalue, so the moving overload is chosen.
  return collect_fact_items(scan_text(text).facts, block, span);
}

std::vector<model::FactsheetItem> block_fact_items(const model::Block& block) {
  // The block's own source span and text are used, so item ids and sources refer to the block
  // itself.
  return fact_items_for_text(block, block.source, block.text);
}

}  // namespace quarvel::factsheet
