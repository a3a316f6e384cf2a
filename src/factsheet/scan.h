// The fact scan of one block text: exact facts for the fact sheet and routing signals, both in
// their fixed orders, plus the block-level views (signals, risk, reason codes, fact items).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "factsheet/patterns.h"
#include "model/enums.h"
#include "model/records.h"

namespace quarvel::factsheet {

// A fact as found, before it becomes a FactsheetItem.
struct PatternFact {
  std::string value;             // the matched text as it occurs
  std::string normalized_value;  // commas removed for currency and quantity, else == value
  std::uint64_t start = 0;       // byte offsets into the scanned text
  std::uint64_t end = 0;
  model::ExactnessRisk level = model::ExactnessRisk::Low;
  model::FactKind kind = model::FactKind::Hash;
  bool operator==(const PatternFact&) const = default;
};

// One routing signal. A synthetic block-kind signal has text "table", "equation" or "code",
// start 0 and end the byte length of the block text.
struct Signal {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  model::ExactnessRisk level = model::ExactnessRisk::Low;
  model::ReasonCode reason = model::ReasonCode::ContainsHash;
  bool operator==(const Signal&) const = default;
};

// Both lists sorted (fact order / signal order) and free of neighbouring duplicates.
struct ScanResult {
  std::vector<PatternFact> facts;
  std::vector<Signal> signals;
  bool operator==(const ScanResult&) const = default;
};

// Level descending, then the kind's wire name as text, then value, then start.
bool fact_less(const PatternFact& a, const PatternFact& b);
// Level descending, then reason (declaration order), then start, then text.
bool signal_less(const Signal& a, const Signal& b);
// Level descending, then reason, then text; positions do not count.
bool block_signal_less(const Signal& a, const Signal& b);

// Each removes a record equal, on its key, to the one kept just before it. The lists are
// expected to be sorted already.
void dedup_facts(std::vector<PatternFact>& facts);       // kind, value, start, end
void dedup_signals(std::vector<Signal>& signals);        // reason, text, start, end
void dedup_block_signals(std::vector<Signal>& signals);  // reason, text

// Appends the fact (rows with a fact kind only) and the signal of one match.
void record_pattern_match(ScanResult& result, const PatternRow& row, std::string_view match,
                          std::uint64_t start, std::uint64_t end);

// Scans one UTF-8 text with every row of the pattern table. Invalid UTF-8 is tolerated: match
// offsets then still fall on the boundaries the engine decodes.
ScanResult scan_text(std::string_view text);

// The scan of the block's text with the block-kind signal added, signals in block order.
ScanResult block_signals(const model::Block& block);

// What routing needs of a block's scan, without building its signal list: the facts as
// scan_text gives them, and the level and reason codes that max_signal_level and
// collect_reason_codes give for the signals of block_signals.
struct RoutingScan {
  std::vector<PatternFact> facts;
  model::ExactnessRisk risk = model::ExactnessRisk::Low;
  std::vector<model::ReasonCode> reason_codes;  // each once, ascending
};
RoutingScan scan_for_routing(const model::Block& block);

// The highest level among the signals; Low for none.
model::ExactnessRisk max_signal_level(const std::vector<Signal>& signals);

// Every signal's reason once, ascending in declaration order.
std::vector<model::ReasonCode> collect_reason_codes(const std::vector<Signal>& signals);

// The block's facts as fact-sheet items, in fact order.
std::vector<model::FactsheetItem> block_fact_items(const model::Block& block);
std::vector<model::FactsheetItem> fact_items_for_text(const model::Block& block,
                                                      const model::SourceSpan& span,
                                                      std::string_view text);
// The items of `facts`, in their order: the list is sized once, then filled one fact after
// another by fact_to_item_fold.
std::vector<model::FactsheetItem> collect_fact_items(const std::vector<PatternFact>& facts,
                                                     const model::Block& block,
                                                     const model::SourceSpan& span);
// The same, moving the facts' texts into the items.
std::vector<model::FactsheetItem> collect_fact_items(std::vector<PatternFact>&& facts,
                                                     const model::Block& block,
                                                     const model::SourceSpan& span);
// Appends the item of one fact of `block`, carrying a copy of `span`.
void fact_to_item_fold(std::vector<model::FactsheetItem>& items, const PatternFact& fact,
                       const model::Block& block, const model::SourceSpan& span);

}  // namespace quarvel::factsheet
