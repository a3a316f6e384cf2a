/*
 * Pins the digest and identifier helpers: SHA-256 hex output against known vectors and across
 * incremental updates, and the formats and exact digest input layout of fact and recoverable ids.
 * It also checks the ordering that sort_factsheet_items produces. Both id kinds hash a
 * NUL-separated string, hash the raw 32-byte result again, and keep 8 hex digits behind a prefix.
 * Recoverable ids sort the block ids byte-wise before hashing, so the caller's order does not
 * matter.
 */
#include "model/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quarvel::model {
namespace {

// The last input is a single NUL byte, built with an explicit length because the const char*
// constructor would stop at it.
TEST(Sha256, DigestTextOfKnownInputs) {
  struct Case {
    std::string input;
    const char* expected;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256_hex_string(c.input), c.expected);
}

TEST(Sha256, HasherMatchesOneShotAcrossPieces) {
  // Just over a million bytes, with every seventh byte set from its index. They are fed in
  // 65521-byte pieces, which is not a multiple of SHA-256's 64-byte block, so a partial block
  // carries over between updates.
  std::string big(1'000'003, 'q');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i & 0xFF);
  Sha256Hasher h;
  // substr clamps the final piece to the bytes that are left.
  for (std::size_t i = 0; i < big.size(); i += 65521) {
    h.update(std::string_view(big).substr(i, 65521));
  }
  const Sha256Digest digest = h.finish();
  EXPECT_EQ(digest, sha256_raw(big));
  EXPECT_EQ(hex_lower(digest), sha256_hex_string(big));
  // After finishing, the hasher starts afresh.
  h.update("abc");
  EXPECT_EQ(h.finish_hex(), sha256_hex_string("abc"));
}

TEST(Sha256, MovedHasherKeepsItsState) {
  // Moving mid-stream carries the buffered bytes, so b's digest covers "ab" and then "c".
  Sha256Hasher a;
  a.update("ab");
  Sha256Hasher b = std::move(a);
  b.update("c");
  EXPECT_EQ(b.finish_hex(), sha256_hex_string("abc"));
}

TEST(FactId, WorkedExamples) {
  // Same value and block but a different kind gives a different id, because the kind name is the
  // first field hashed.
  EXPECT_EQ(make_fact_id(FactKind::Url, "abc", "blk_000001"), "fact_7cfe87a8");
  EXPECT_EQ(make_fact_id(FactKind::Hash, "abc", "blk_000001"), "fact_7758ce0d");
}

TEST(FactId, TakesSecondDigestOverRawBytesOfFirst) {
  // Recomputes the id by hand: the display name, value and block id are joined by NUL and hashed,
  // then the 32 raw digest bytes are hashed again and cut to eight hex digits.
  const std::string first_input =
      std::string("SectionTitle") + '\0' + "\xc3\xa9t\xc3\xa9" + '\0' + "blk_000009";
  const Sha256Digest first = sha256_raw(first_input);
  const std::string expected =
      "fact_" + sha256_hex_string(std::string_view(reinterpret_cast<const char*>(first.data()), 32))
                    .substr(0, 8);
  EXPECT_EQ(make_fact_id(FactKind::SectionTitle, "\xc3\xa9t\xc3\xa9", "blk_000009"), expected);
  // The display name enters the digest, never the wire name.
  const std::string wire_input =
      std::string("section_title") + '\0' + "\xc3\xa9t\xc3\xa9" + '\0' + "blk_000009";
  const Sha256Digest wrong = sha256_raw(wire_input);
  EXPECT_NE(
      expected,
      "fact_" + sha256_hex_string(std::string_view(reinterpret_cast<const char*>(wrong.data()), 32))
                    .substr(0, 8));
}

TEST(FactId, SeparatorsKeepFieldsApart) {
  // Without the NUL separators, "ab"+"c" and "a"+"bc" would feed identical bytes.
  EXPECT_NE(make_fact_id(FactKind::Id, "ab", "c"), make_fact_id(FactKind::Id, "a", "bc"));
}

TEST(RecoverableId, WorkedExamples) {
  // The two DenseVisualPage calls differ only in id order and agree, and an empty list still
  // yields an id.
  const std::string text = sha256_hex_string("abc");
  EXPECT_EQ(make_recoverable_id(RecoverableKind::MarkdownSection, {"blk_000001"}, text),
            "rec_498fe056");
  EXPECT_EQ(
      make_recoverable_id(RecoverableKind::DenseVisualPage, {"blk_000002", "blk_000001"}, text),
      "rec_b78fb5e7");
  EXPECT_EQ(
      make_recoverable_id(RecoverableKind::DenseVisualPage, {"blk_000001", "blk_000002"}, text),
      "rec_b78fb5e7");
  EXPECT_EQ(make_recoverable_id(RecoverableKind::DenseVisualPage, {}, text), "rec_ad633ff2");
}

TEST(RecoverableId, DigestInputLayout) {
  // expected_for repeats the double hash, so each case only has to spell out the first-stage
  // input.
  const auto expected_for = [](std::string_view input) {
    const Sha256Digest first = sha256_raw(input);
    return "rec_" +
           sha256_hex_string(std::string_view(reinterpret_cast<const char*>(first.data()), 32))
               .substr(0, 8);
  };
  // An empty id list still feeds the separator before the text.
  EXPECT_EQ(make_recoverable_id(RecoverableKind::ToolResult, {}, "t"),
            expected_for(std::string("ToolResult") + '\0' + "t"));
  // A prefix sorts first; repeats are kept.
  EXPECT_EQ(make_recoverable_id(RecoverableKind::ToolResult, {"blk_10", "blk_1", "blk_1"}, "t"),
            expected_for(std::string("ToolResult") + '\0' + "blk_1" + '\0' + "blk_1" + '\0' +
                         "blk_10" + '\0' + "t"));
  EXPECT_NE(make_recoverable_id(RecoverableKind::ToolResult, {"blk_1", "blk_1"}, "t"),
            make_recoverable_id(RecoverableKind::ToolResult, {"blk_1"}, "t"));
  // Bytes compare unsigned: 0xC3 sorts after 'z'.
  EXPECT_EQ(make_recoverable_id(RecoverableKind::ToolResult, {"\xc3\xa9", "z"}, "t"),
            expected_for(std::string("ToolResult") + '\0' + "z" + '\0' + "\xc3\xa9" + '\0' + "t"));
}

// The caller's vector keeps its order after the call.
TEST(RecoverableId, CallerListIsNotReordered) {
  const std::vector<std::string> ids = {"b", "a"};
  (void)make_recoverable_id(RecoverableKind::DenseVisualPage, ids, "x");
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a"}));
}

// Fact ids are fact_ plus 8 hex digits (13 characters) and recoverable ids are rec_ plus 8 (12
// characters); the hex check starts after each prefix.
TEST(Ids, LowerCaseHexOfFixedLength) {
  for (int i = 0; i < 50; ++i) {
    const std::string v = std::to_string(i);
    const std::string f = make_fact_id(FactKind::Date, v, "blk");
    const std::string r = make_recoverable_id(RecoverableKind::PdfPageRegion, {v}, v);
    ASSERT_EQ(f.size(), 13u);
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(f.find_first_not_of("0123456789abcdef", 5), std::string::npos) << f;
    EXPECT_EQ(r.find_first_not_of("0123456789abcdef", 4), std::string::npos) << r;
  }
}

// Only priority, id and value are set, so nothing else can influence the order.
FactsheetItem item(std::uint8_t priority, std::string id, std::string value, std::string tag = "") {
  FactsheetItem it;
  it.priority = priority;
  it.id = std::move(id);
  it.value = std::move(value);
  it.normalized_value = std::move(tag);  // marks the input position for stability checks
  return it;
}

std::vector<std::string> tags(const std::vector<FactsheetItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.normalized_value);
  return out;
}

TEST(SortFactsheetItems, PriorityThenIdThenValueStable) {
  // Expected order: priority ascending; then id byte-wise, so ...09 precedes ...0a; then value, so
  // "ab" precedes "abc" and the value starting 0xC3 comes last. Equal fact_2 items, and the two
  // fact_1 "ab" items, keep their input order.
  std::vector<FactsheetItem> items = {
      item(1, "fact_00000000", "a", "p1"),     item(0, "fact_ffffffff", "a", "p0"),
      item(2, "fact_0000000a", "x", "letter"), item(2, "fact_00000009", "x", "digit"),
      item(3, "fact_1", "abc", "long"),        item(3, "fact_1", "ab", "prefix"),
      item(3, "fact_1", "\xc3\xa9", "high"),   item(3, "fact_2", "v", "first"),
      item(3, "fact_2", "v", "second"),        item(3, "fact_1", "ab", "prefix2"),
  };
  sort_factsheet_items(items);
  EXPECT_EQ(tags(items), (std::vector<std::string>{"p0", "p1", "digit", "letter", "prefix",
                                                   "prefix2", "long", "high", "first", "second"}));
}

TEST(SortFactsheetItems, LongListStableLikeShortOne) {
  // Many equal keys: a sort that is not stable would reorder them.
  std::vector<FactsheetItem> items;
  // Priorities alternate 0 and 1 with identical id and value, so the result must be every even
  // input in order, then every odd one.
  for (int i = 0; i < 100; ++i) {
    items.push_back(item(static_cast<std::uint8_t>(i % 2), "fact_x", "v", std::to_string(i)));
  }
  sort_factsheet_items(items);
  std::vector<std::string> expected;
  for (int i = 0; i < 100; i += 2) expected.push_back(std::to_string(i));
  for (int i = 1; i < 100; i += 2) expected.push_back(std::to_string(i));
  EXPECT_EQ(tags(items), expected);
}

TEST(SortFactsheetItems, AgreesWithAPlainStableSortOnAwkwardIds) {
  // Ids that differ only past their 16th byte, hold NUL or high bytes, or are prefixes of each
  // other: the order must be that of the plain byte-wise comparison, stable on ties.
  const std::vector<std::string> ids = {
      "",
      "a",
      std::string("a\0", 2),
      std::string("a\0\0", 3),
      "a\x01",
      "\xff",
      "fact_0123456789abcdef",
      "fact_0123456789abcdeg",
      "fact_0123456789abcde",
      "fact_01234567",
      "fact_0123456",
      "fact_\x80",
  };
  const std::vector<std::string> values = {"", "v", "w", std::string("v\0", 2)};
  std::vector<FactsheetItem> items;
  // A fixed-seed linear congruential generator makes the 600 items the same on every run; it only
  // picks indices.
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (int i = 0; i < 600; ++i) {
    items.push_back(item(static_cast<std::uint8_t>(next() % 3), ids[next() % ids.size()],
                         values[next() % values.size()], std::to_string(i)));
  }
  std::vector<FactsheetItem> expected = items;
  // The reference is std::stable_sort with std::string's operator<, whose char_traits comparison
  // treats bytes as unsigned, so NUL and high bytes follow plain byte order.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const FactsheetItem& a, const FactsheetItem& b) {
                     if (a.priority != b.priority) return a.priority < b.priority;
                     if (a.id != b.id) return a.id < b.id;
                     return a.value < b.value;
                   });
  sort_factsheet_items(items);
  EXPECT_EQ(tags(items), tags(expected));
}

}  // namespace
}  // namespace quarvel::model
