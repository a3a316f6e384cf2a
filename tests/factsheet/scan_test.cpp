/*
 * Checks the pattern scanner: scan_text turns a string into PatternFact and Signal records with
 * byte offsets, and the block-level functions build on it. The fact and signal helpers derive each
 * end offset from start plus byte length, so an expected record is written as value and start
 * alone. Cases cover ordering and neighbour-only duplicate removal, signals chosen by block type,
 * level and reason-code summaries, fact items tied to a block id, invalid UTF-8, and agreement
 * between the routing scan and the full block scan.
 */
#include "factsheet/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ids.h"

namespace quarvel::factsheet {
namespace {

using model::ExactnessRisk;
using model::FactKind;
using model::ReasonCode;

constexpr ExactnessRisk kHigh = ExactnessRisk::High;
constexpr ExactnessRisk kCritical = ExactnessRisk::Critical;

// End is start plus the byte length of value, and an empty normalized falls back to value. For
// example, fact(Currency, "$1,234.50", 7, kHigh, "$1234.50") gives end 16 and keeps the comma-free
// form as normalized_value.
PatternFact fact(FactKind kind, std::string value, std::uint64_t start, ExactnessRisk level,
                 std::string normalized = {}) {
  PatternFact f;
  // End and normalized_value are both read from value before it is moved out below, because a
  // moved-from string has an unspecified size and contents.
  f.end = start + value.size();
  f.normalized_value = normalized.empty() ? value : normalized;
  f.value = std::move(value);
  f.start = start;
  f.level = level;
  f.kind = kind;
  return f;
}

// The end is taken from text before text is moved into the aggregate; the field order is text,
// start, end, level, reason.
Signal signal(ReasonCode reason, std::string text, std::uint64_t start, ExactnessRisk level) {
  const std::uint64_t end = start + text.size();
  return Signal{std::move(text), start, end, level, reason};
}

model::Block block_of(model::BlockType type, std::string text) {
  model::Block b;
  // A fixed id lets BlockFactItems recompute an expected fact id with make_fact_id.
  b.id = "blk_000007";
  b.type = std::move(type);
  b.text = std::move(text);
  return b;
}

// A 36-byte UUID in 8-4-4-4-12 groups: its first group starts at byte 0 and its last group at byte
// 24, which is where the expected Hash facts sit.
constexpr const char* kUuid = "123e4567-e89b-42d3-a456-426614174000";

// Each case lists facts and signals in the order scan_text returns them. Offsets are byte counts:
// in "Total: $1,234.50 and 1,500 kg", "Total: " is 7 bytes, so the currency starts at 7 and ends
// at 16, and " and " moves the quantity to 21. In the UUID cases the Critical records come before
// the High ones.
TEST(ScanText, WorkedTexts) {
  struct Case {
    std::string text;
    std::vector<PatternFact> facts;
    std::vector<Signal> signals;
  };
  const std::string uuid = kUuid;
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"plain words only", {}, {}},
      {"Total: $1,234.50 and 1,500 kg",
       {fact(FactKind::Currency, "$1,234.50", 7, kHigh, "$1234.50"),
        fact(FactKind::Quantity, "1,500 kg", 21, kHigh, "1500 kg")},
       {signal(ReasonCode::ContainsCurrency, "$1,234.50", 7, kHigh),
        signal(ReasonCode::ContainsQuantity, "1,500 kg", 21, kHigh)}},
      {"API_KEY and Password= shall",
       {},
       {signal(ReasonCode::SecretLike, "API_KEY", 0, kCritical),
        signal(ReasonCode::SecretLike, "Password=", 12, kCritical),
        signal(ReasonCode::LegalObligation, "shall", 22, kHigh)}},
      // The row-3 match of the whole UUID is a neighbouring duplicate of the row-1 fact.
      {uuid,
       {fact(FactKind::Hash, "123e4567", 0, kCritical),
        fact(FactKind::Hash, "426614174000", 24, kCritical),
        fact(FactKind::Id, uuid, 0, kCritical)},
       {signal(ReasonCode::ContainsHash, "123e4567", 0, kCritical),
        signal(ReasonCode::ContainsHash, "426614174000", 24, kCritical),
        signal(ReasonCode::ContainsUuid, uuid, 0, kCritical),
        signal(ReasonCode::ContainsId, uuid, 0, kHigh)}},
      // Here the date fact stands between the two id records, so both stay.
      {uuid + " on 2024-01-15",
       {fact(FactKind::Hash, "123e4567", 0, kCritical),
        fact(FactKind::Hash, "426614174000", 24, kCritical), fact(FactKind::Id, uuid, 0, kCritical),
        fact(FactKind::Date, "2024-01-15", 40, kHigh), fact(FactKind::Id, uuid, 0, kHigh)},
       {signal(ReasonCode::ContainsHash, "123e4567", 0, kCritical),
        signal(ReasonCode::ContainsHash, "426614174000", 24, kCritical),
        signal(ReasonCode::ContainsUuid, uuid, 0, kCritical),
        signal(ReasonCode::ContainsId, uuid, 0, kHigh),
        signal(ReasonCode::ContainsDate, "2024-01-15", 40, kHigh)}},
      {"AB-1234-X_y",
       {fact(FactKind::Id, "AB-1234", 0, kHigh), fact(FactKind::Id, "AB-1234-X_y", 0, kHigh)},
       {signal(ReasonCode::ContainsId, "AB-1234", 0, kHigh),
        signal(ReasonCode::ContainsId, "AB-1234-X_y", 0, kHigh)}},
      {"see ID-12345-AB and ID-12345-AB",
       {fact(FactKind::Id, "ID-12345-AB", 4, kHigh), fact(FactKind::Id, "ID-12345-AB", 20, kHigh)},
       {signal(ReasonCode::ContainsId, "ID-12345-AB", 4, kHigh),
        signal(ReasonCode::ContainsId, "ID-12345-AB", 20, kHigh)}},
      {"Indemnification", {}, {signal(ReasonCode::LegalObligation, "Indemnif", 0, kHigh)}},
      // Facts and signals end before the full stop, and the search after the first path
      // resumes where its match ended.
      {"see /a/b/c. Then /d/e/f.",
       {fact(FactKind::FilePath, "/a/b/c", 4, kHigh),
        fact(FactKind::FilePath, "/d/e/f", 17, kHigh)},
       {signal(ReasonCode::FilePath, "/a/b/c", 4, kHigh),
        signal(ReasonCode::FilePath, "/d/e/f", 17, kHigh)}},
      // The URL's path is no file path of its own.
      {"https://example.org/a/b.",
       {fact(FactKind::Url, "https://example.org/a/b", 0, kHigh)},
       {signal(ReasonCode::ContainsUrl, "https://example.org/a/b", 0, kHigh)}},
  };
  // The text is streamed with each failure so a broken case can be found by its input.
  for (const Case& c : cases) {
    const ScanResult r = scan_text(c.text);
    EXPECT_EQ(r.facts, c.facts) << '"' << c.text << '"';
    EXPECT_EQ(r.signals, c.signals) << '"' << c.text << '"';
  }
}

// Every fact here is High. The kinds are expected in the order email, quantity, url, which is the
// alphabetical order of those names.
TEST(ScanText, FactOrderComparesKindWireNames) {
  // Declaration order would put url (2) before quantity (5) and email (3); wire names do not.
  const ScanResult r = scan_text("5 kg at https://a.example by me@a.example");
  std::vector<FactKind> kinds;
  for (const PatternFact& f : r.facts) kinds.push_back(f.kind);
  EXPECT_EQ(kinds, (std::vector<FactKind>{FactKind::Email, FactKind::Quantity, FactKind::Url}));
}

// fact_less ignores end, so stable_sort keeps the two records in input order and dedup_facts keeps
// both because their ends differ; the record with end 9 stays second.
TEST(SortOrders, StableAndNeighbourOnlyDedup) {
  // Equal under fact order but different ends: both kept, in the order found.
  std::vector<PatternFact> facts = {fact(FactKind::Id, "AB", 0, kHigh),
                                    fact(FactKind::Id, "AB", 0, kHigh)};
  // Only the end differs between the two records.
  facts[1].end = 9;
  std::stable_sort(facts.begin(), facts.end(), fact_less);
  dedup_facts(facts);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[1].end, 9u);

  // Level does not take part in the duplicate key, and only the last kept record is compared.
  std::vector<PatternFact> list = {
      fact(FactKind::Id, "X", 0, kCritical), fact(FactKind::Id, "X", 0, kHigh),
      fact(FactKind::Date, "Y", 0, kHigh), fact(FactKind::Id, "X", 0, kHigh)};
  // Left to right: the High "X" repeats the Critical "X" right before it and is dropped, "Y" is
  // kept, and the last "X" is kept because its neighbour is "Y". That leaves 3.
  dedup_facts(list);
  EXPECT_EQ(list.size(), 3u);

  // Signal order compares reasons by declaration index, not by name.
  EXPECT_TRUE(signal_less(signal(ReasonCode::ContainsUrl, "z", 5, kHigh),
                          signal(ReasonCode::Citation, "a", 0, kHigh)));
  // The reason decides here even though the later start and the text "z" would sort the first
  // record after the second.
  EXPECT_TRUE(signal_less(signal(ReasonCode::SecretLike, "z", 5, kCritical),
                          signal(ReasonCode::ContainsHash, "a", 0, kHigh)));
  // Same reason and text, so the start decides: 9 does not sort before 0.
  EXPECT_FALSE(block_signal_less(signal(ReasonCode::CodeSymbol, "a", 9, kHigh),
                                 signal(ReasonCode::CodeSymbol, "a", 0, kHigh)));
}

// Table and equation blocks gain a block-wide signal named after the type, spanning 0 to the text
// length, even when the text is empty. Code blocks gain a "code" CodeSymbol on top of the text's
// own signals. A repeated "a::b" in a paragraph yields one signal. The facts never depend on the
// block type.
TEST(BlockSignals, BlockKindSignals) {
  struct Case {
    model::BlockType type;
    std::string text;
    std::vector<Signal> signals;
  };
  const std::vector<Case> cases = {
      {model::block::Table{}, "", {Signal{"table", 0, 0, kHigh, ReasonCode::TableCell}}},
      {model::block::Equation{},
       "x + y",
       {Signal{"equation", 0, 5, kHigh, ReasonCode::EquationRef}}},
      {model::block::Code{},
       "a::b",
       {signal(ReasonCode::CodeSymbol, "a::b", 0, kHigh),
        Signal{"code", 0, 4, kHigh, ReasonCode::CodeSymbol}}},
      {model::block::Paragraph{},
       "a::b then a::b",
       {signal(ReasonCode::CodeSymbol, "a::b", 0, kHigh)}},
      {model::block::Heading{}, "", {}},
      {model::block::Paragraph{},
       "shall a::b",
       {signal(ReasonCode::LegalObligation, "shall", 0, kHigh),
        signal(ReasonCode::CodeSymbol, "a::b", 6, kHigh)}},
  };
  for (const Case& c : cases) {
    const ScanResult r = block_signals(block_of(c.type, c.text));
    EXPECT_EQ(r.signals, c.signals) << c.text;
    // Block type adds signals only: the facts must equal a plain scan of the same text.
    EXPECT_EQ(r.facts, scan_text(c.text).facts) << c.text;
  }
}

TEST(BlockSignals, LevelAndReasonCodes) {
  // With no signals the level is Low.
  EXPECT_EQ(max_signal_level({}), ExactnessRisk::Low);
  const std::vector<Signal> signals = {signal(ReasonCode::ContainsDate, "d", 0, kHigh),
                                       signal(ReasonCode::SecretLike, "s", 0, kCritical),
                                       signal(ReasonCode::ContainsDate, "e", 3, kHigh),
                                       signal(ReasonCode::ContainsHash, "h", 0, kCritical)};
  EXPECT_EQ(max_signal_level(signals), kCritical);
  // ContainsDate occurs twice but is reported once. The expected order differs from input order,
  // so the function sets its own order rather than keeping first occurrence.
  EXPECT_EQ(collect_reason_codes(signals),
            (std::vector<ReasonCode>{ReasonCode::ContainsHash, ReasonCode::ContainsDate,
                                     ReasonCode::SecretLike}));
}

// The UUID plus date text yields the same five facts as in WorkedTexts. The priority follows the
// level: the three Critical facts get 0 and the two High ones get 1.
TEST(BlockFactItems, ItemsCarryIdsPrioritiesAndSpan) {
  model::Block b = block_of(model::block::Paragraph{}, std::string(kUuid) + " on 2024-01-15");
  b.source.page = 2;
  b.source.bbox = model::BBox{1, 2, 3, 4};
  b.source.tokens = {"md_0_10"};
  const std::vector<model::FactsheetItem> items = block_fact_items(b);
  ASSERT_EQ(items.size(), 5u);
  const std::vector<std::uint8_t> priorities = {items[0].priority, items[1].priority,
                                                items[2].priority, items[3].priority,
                                                items[4].priority};
  EXPECT_EQ(priorities, (std::vector<std::uint8_t>{0, 0, 0, 1, 1}));
  // The Critical and the High Id record share an id, because make_fact_id is built from kind,
  // value and block id, not level.
  EXPECT_EQ(items[2].id, items[4].id);
  EXPECT_EQ(items[2].id, model::make_fact_id(FactKind::Id, kUuid, "blk_000007"));
  EXPECT_EQ(items[3].kind, FactKind::Date);
  for (const auto& item : items) {
    EXPECT_TRUE(item.must_keep_text);
    EXPECT_EQ(item.source_block_id, "blk_000007");
    EXPECT_EQ(item.source, b.source);
    // None of these values has a separate normalized form, so normalized_value repeats value.
    EXPECT_EQ(item.normalized_value, item.value);
  }

  const auto money = block_fact_items(block_of(model::block::Paragraph{}, "Total: $1,234.50"));
  ASSERT_EQ(money.size(), 1u);
  EXPECT_EQ(money[0].normalized_value, "$1234.50");
  // "password=" and "shall" produce signals but no facts, so no items are built.
  EXPECT_TRUE(block_fact_items(block_of(model::block::Paragraph{}, "password= shall")).empty());
}

TEST(ScanText, InvalidUtf8NeverSplitsOrCrashes) {
  // The text holds stray and truncated multi-byte sequences around valid ASCII matches.
  const std::string text = "\xff\xfe 2024-01-15 \xc3 $5 \xe2\x82";
  const ScanResult r = scan_text(text);
  ASSERT_EQ(r.facts.size(), 2u);
  // "$5" comes before the date, matching the order seen for currency and date elsewhere in this
  // file.
  EXPECT_EQ(r.facts[0].value, "$5");
  EXPECT_EQ(r.facts[1].value, "2024-01-15");
}

TEST(RoutingScan, AgreesWithTheFullScan) {
  // Routing reads only the level, the reason codes and the facts of a scan; its own scan must
  // give exactly what the full scan of the block gives for them, and the fact items made by
  // moving the facts must equal those made by copying them.
  struct Case {
    model::BlockType type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {model::block::Paragraph{}, ""},
      {model::block::Heading{}, "plain words only"},
      {model::block::Table{}, ""},
      {model::block::Code{}, "a::b then a::b"},
      {model::block::Equation{}, "x + y = 2"},
      {model::block::Paragraph{},
       "shall pay $1,234.50 on 2024-01-15 to ops@example.com, see https://x.io/p and "
       "https://x.io/p; sha 2a1853bb 36b4899f 2a1853bb, password= hunter2, 5 kg"},
      {model::block::Paragraph{}, "\xff\xfe 2024-01-15 \xc3 $5 \xe2\x82"},
  };
  for (const Case& c : cases) {
    const model::Block block = block_of(c.type, c.text);
    const ScanResult full = block_signals(block);
    // Not const, because its facts are moved out below.
    RoutingScan routing = scan_for_routing(block);
    EXPECT_EQ(routing.risk, max_signal_level(full.signals)) << c.text;
    EXPECT_EQ(routing.reason_codes, collect_reason_codes(full.signals)) << c.text;
    EXPECT_EQ(routing.facts, full.facts) << c.text;
    const auto copied = collect_fact_items(routing.facts, block, block.source);
    // Done after the copy, because the move leaves routing.facts unspecified.
    EXPECT_EQ(collect_fact_items(std::move(routing.facts), block, block.source), copied) << c.text;
  }
}

}  // namespace
}  // namespace quarvel::factsheet
