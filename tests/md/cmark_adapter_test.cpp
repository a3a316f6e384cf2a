/*
 * Checks the adapter that runs the CommonMark parser with its extensions and copies the result
 * into an MdTree. Nodes are indexed, carry byte ranges and flags, and their labels, URLs and
 * literals are read through helper functions. The tests cover which extension node kinds appear,
 * parsing from several threads, task-item detection, exact byte ranges, footnote labels as
 * written, the three size refusals (buffer bound, reference expansion and memory budget), the
 * string store limit, very deep input and repaired UTF-8.
 */
#include "md/cmark_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/unicode.h"

namespace quarvel::md {
namespace {

// A failed parse records a test failure and returns an empty tree, so the caller's later checks
// still run.
MdTree parse(std::string_view source) {
  Result<MdTree, CommonmarkError> tree = parse_commonmark(source);
  EXPECT_TRUE(tree.ok());
  return tree.ok() ? std::move(tree).value() : MdTree{};
}

// NodeIds are plain indexes into tree.nodes, so the result follows node-array order.
std::vector<NodeId> nodes_of_kind(const MdTree& tree, NodeKind kind) {
  std::vector<NodeId> out;
  for (NodeId i = 0; i < tree.nodes.size(); ++i) {
    if (tree[i].kind == kind) out.push_back(i);
  }
  return out;
}

// Joins start and end as "start_end", so each expected range fits in one string.
std::string range_of(const MdTree& tree, NodeId n) {
  return std::to_string(tree[n].start) + "_" + std::to_string(tree[n].end);
}

// Follows the first_child and next_sibling links until kNoNode and joins only the paragraph's
// direct Text children; other inline kinds are skipped.
std::string leading_text(const MdTree& tree, NodeId para) {
  std::string out;
  for (NodeId c = tree[para].first_child; c != kNoNode; c = tree[c].next_sibling) {
    if (tree[c].kind == NodeKind::Text) out += literal_of(tree, c);
  }
  return out;
}

// A three-column table has one header row, one body row and 3 × 2 = 6 cells. The struck cell
// yields a Strikethrough node, and no node of either custom kind appears.
TEST(CmarkAdapter, RecognisesTheExtensionNodeTypes) {
  const MdTree tree = parse("| a | b | c |\n|---|---|---|\n| ~~s~~ | 2 | 3 |\n");
  const std::vector<NodeId> tables = nodes_of_kind(tree, NodeKind::Table);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tree[tables[0]].columns, 3u);
  const std::vector<NodeId> rows = nodes_of_kind(tree, NodeKind::TableRow);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(tree[rows[0]].header_row);
  EXPECT_FALSE(tree[rows[1]].header_row);
  EXPECT_EQ(nodes_of_kind(tree, NodeKind::TableCell).size(), 6u);
  EXPECT_EQ(nodes_of_kind(tree, NodeKind::Strikethrough).size(), 1u);
  EXPECT_TRUE(nodes_of_kind(tree, NodeKind::CustomBlock).empty());
  EXPECT_TRUE(nodes_of_kind(tree, NodeKind::CustomInline).empty());
}

// Each thread writes only its own slot of tables, so the threads share nothing that needs a lock.
// A failed parse leaves that slot at 0 and fails the check.
TEST(CmarkAdapter, RegistersTheExtensionsSafelyFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> tables(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&tables, i] {
      Result<MdTree, CommonmarkError> tree = parse_commonmark("| a |\n|---|\n| 1 |\n");
      if (tree.ok())
        tables[i] = static_cast<int>(nodes_of_kind(tree.value(), NodeKind::Table).size());
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n : tables) EXPECT_EQ(n, 1);
}

TEST(CmarkAdapter, LeavesAutolinksAndRawHtmlAlone) {
  // Only tables, strikethrough, task lists and footnotes are on: no bare-address autolinks,
  // no tag filtering.
  const MdTree tree = parse("see www.example.com and https://example.com <xmp>\n");
  EXPECT_TRUE(nodes_of_kind(tree, NodeKind::Link).empty());
  ASSERT_EQ(nodes_of_kind(tree, NodeKind::HtmlInline).size(), 1u);
  EXPECT_EQ(literal_of(tree, nodes_of_kind(tree, NodeKind::HtmlInline)[0]), "<xmp>");
}

// label_of gives the label as spelled at that node, not case-folded: "[^Note]" refers to the
// definition "note" yet keeps its own capital.
TEST(CmarkAdapter, RecoversFootnoteLabelsAsWritten) {
  const MdTree tree = parse(
      "x[^Note] y[^b]\n\n[^note]: first\n\n[^b]: second\n\n"
      "[^long-label]: z\ncontinued[^LONG-label]\n\nw[^long-label]\n");
  const std::vector<NodeId> refs = nodes_of_kind(tree, NodeKind::FootnoteReference);
  ASSERT_EQ(refs.size(), 4u);
  EXPECT_EQ(label_of(tree, refs[0]), "Note");
  EXPECT_EQ(label_of(tree, refs[1]), "b");
  const std::vector<NodeId> defs = nodes_of_kind(tree, NodeKind::FootnoteDefinition);
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(label_of(tree, defs[0]), "note");
  EXPECT_EQ(label_of(tree, defs[1]), "b");
  EXPECT_EQ(label_of(tree, defs[2]), "long-label");
  // The parser's column of a reference on a continuation line is off; the label still is
  // the one written there.
  std::vector<std::string> labels;
  for (NodeId r : refs) labels.emplace_back(label_of(tree, r));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "LONG-label"), labels.end());
}

// An item is a task only when "[ ]", "[x]" or "[X]" is followed by a space or tab and more text on
// the line. When it is a task the box is removed from the paragraph text, and it is still found
// inside block quotes and nested lists.
TEST(CmarkAdapter, DecidesTaskItemsFromTheirOwnSource) {
  struct Case {
    std::string_view source;
    bool task;
    bool checked;
    std::string_view text;  // the text of the item's first paragraph
  };
  const Case cases[] = {
      {"- [ ] see [x]\n", true, false, "see [x]"}, {"- [x] done\n", true, true, "done"},
      {"- [X] done\n", true, true, "done"},        {"> - [x] a\n", true, true, "a"},
      {"> - [ ] a\n", true, false, "a"},           {"1. - [x] a\n", true, true, "a"},
      {"- > - [x] a\n", true, true, "a"},          {"- [x]\n", false, false, "[x]"},
      {"- [y] a\n", false, false, "[y] a"},        {"- [x]a\n", false, false, "[x]a"},
      {"- a [x] b\n", false, false, "a [x] b"},    {"* [x]\tb\n", true, true, "b"},
  };
  for (const Case& c : cases) {
    const MdTree tree = parse(c.source);
    const std::vector<NodeId> items = nodes_of_kind(tree, NodeKind::Item);
    ASSERT_FALSE(items.empty()) << c.source;
    // For the nested sources the item under test is the innermost one, which is last in node
    // order.
    const NodeId item = items.back();
    EXPECT_EQ(tree[item].task, c.task) << c.source;
    EXPECT_EQ(tree[item].checked, c.checked) << c.source;
    const NodeId para = tree[item].first_child;
    ASSERT_NE(para, kNoNode) << c.source;
    EXPECT_EQ(leading_text(tree, para), c.text) << c.source;
  }
}

TEST(CmarkAdapter, AnEmptyTaskItemKeepsItsState) {
  const MdTree tree = parse("- [x] \n");
  const std::vector<NodeId> items = nodes_of_kind(tree, NodeKind::Item);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(tree[items[0]].task);
  EXPECT_TRUE(tree[items[0]].checked);
}

// Ranges are half-open byte offsets that leave out the final line ending. "a\r\nb\r\n" gives 0_4
// for "a\r\nb", a leading byte-order mark shifts offsets by 3, and an indented code block covers
// only its code, 4_8 for "code".
TEST(CmarkAdapter, ByteRangesCoverExactlyTheNodesBytes) {
  struct Case {
    std::string_view source;
    NodeKind kind;
    std::size_t index;  // among the nodes of that kind
    std::string_view range;
  };
  const Case cases[] = {
      {"# Title\n", NodeKind::Heading, 0, "0_7"},
      {"Title\n=====\n", NodeKind::Heading, 0, "0_11"},
      // A setext heading followed at once by a paragraph ends on its underline.
      {"Title\n===\nnext\n", NodeKind::Heading, 0, "0_9"},
      {"Title\n===\nnext\n", NodeKind::Paragraph, 0, "10_14"},
      {"> T\n> ---\n> x\n", NodeKind::Heading, 0, "2_9"},
      {"a\nb\n", NodeKind::Paragraph, 0, "0_3"},
      {"a\r\nb\r\n", NodeKind::Paragraph, 0, "0_4"},
      {"a\rb\r", NodeKind::Paragraph, 0, "0_3"},
      {"\xEF\xBB\xBF# T\n", NodeKind::Heading, 0, "3_6"},
      {"\xEF\xBB\xBF"
       "abc\n",
       NodeKind::Paragraph, 0, "3_6"},
      // Blocks closed by a blank line end on their own last byte.
      {"- a\n- b\n\nx\n", NodeKind::List, 0, "0_7"},
      {"- a\r\n- b\r\n\r\nx\r\n", NodeKind::List, 0, "0_8"},
      {"- a\n   \n\nx\n", NodeKind::List, 0, "0_3"},
      {"    code\n\npara\n", NodeKind::CodeBlock, 0, "4_8"},
      {"T\n---\n\n", NodeKind::Heading, 0, "0_5"},
      {"```\ncode\n```\n", NodeKind::CodeBlock, 0, "0_12"},
      // A footnote definition starts at its marker.
      {"x[^n]\n\n[^n]: note\n", NodeKind::FootnoteDefinition, 0, "7_17"},
      {"x[^n]\n\n  [^n]:\n    note\n", NodeKind::FootnoteDefinition, 0, "9_23"},
      {"x[^a]\n\n[^a]: one\n\n    two\n\ny\n", NodeKind::FootnoteDefinition, 0, "7_25"},
  };
  for (const Case& c : cases) {
    const MdTree tree = parse(c.source);
    const std::vector<NodeId> nodes = nodes_of_kind(tree, c.kind);
    ASSERT_GT(nodes.size(), c.index) << c.source;
    EXPECT_EQ(range_of(tree, nodes[c.index]), c.range) << c.source;
  }
}

TEST(CmarkAdapter, RefusesTextThatCouldOverflowAParserBuffer) {
  // In these examples each tab adds 3 bytes to the bound and each NUL adds 2: "ab\tc\t" is 5 bytes
  // plus 2 × 3.
  EXPECT_EQ(commonmark_buffer_bound("ab\tc\t"), 5u + 6u);
  EXPECT_EQ(commonmark_buffer_bound(std::string_view("a\0b", 3)), 3u + 2u);
  // "a\tb" has a bound of 3 + 3 = 6. It is refused at a limit of 5 and accepted at 6, so a bound
  // equal to the limit passes.
  Result<MdTree, CommonmarkError> refused = parse_commonmark("a\tb", {.buffer_bound = 5});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CommonmarkError::TooLarge);
  EXPECT_TRUE(parse_commonmark("a\tb", {.buffer_bound = 6}).ok());
}

TEST(CmarkAdapter, RefusesReferencesThatMultiplyTheText) {
  // Every use of a reference copies its destination: 28 KB naming 30 MB of links.
  const std::string url = "http://x/" + std::string(10000, 'a');
  std::string source = "[r]: " + url + "\n\n";
  for (int i = 0; i < 3000; ++i) source += "[a][r] ";
  Result<MdTree, CommonmarkError> refused = parse_commonmark(source);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CommonmarkError::TooLarge);

  // A handful of uses is ordinary.
  std::string few = "[r]: " + url + "\n\n";
  for (int i = 0; i < 100; ++i) few += "[a][r] ";
  Result<MdTree, CommonmarkError> kept = parse_commonmark(few);
  ASSERT_TRUE(kept.ok());
  const std::vector<NodeId> links = nodes_of_kind(kept.value(), NodeKind::Link);
  ASSERT_EQ(links.size(), 100u);
  // The hundredth link still carries the full destination, so nothing is cut short.
  EXPECT_EQ(url_of(kept.value(), links[99]), url);
}

TEST(CmarkAdapter, AbandonsAParseThatOutgrowsItsMemoryBudget) {
  // Short rows of a wide table are padded to the full width: 6 KB asking for a million cells.
  std::string wide = "|";
  for (int i = 0; i < 1000; ++i) wide += "a|";
  wide += "\n|";
  for (int i = 0; i < 1000; ++i) wide += "-|";
  wide += "\n";
  for (int i = 0; i < 1000; ++i) wide += "x\n";
  // A tighter budget than the defaults, so that the wide table goes over it.
  const CommonmarkLimits small{.parser_bytes_per_source_byte = 32,
                               .parser_allowance = std::uint64_t{8} << 20};
  Result<MdTree, CommonmarkError> refused = parse_commonmark(wide, small);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CommonmarkError::TooLarge);

  // The same budget serves ordinary text, and the next parse on the thread starts afresh.
  Result<MdTree, CommonmarkError> ordinary =
      parse_commonmark("| a | b |\n|---|---|\n| 1 | 2 |\n\n[x][r]\n\n[r]: /u\n", small);
  ASSERT_TRUE(ordinary.ok());
  EXPECT_EQ(nodes_of_kind(ordinary.value(), NodeKind::TableCell).size(), 4u);
  EXPECT_EQ(nodes_of_kind(ordinary.value(), NodeKind::Link).size(), 1u);
}

TEST(MdTreeStrings, StopAtTheLimit) {
  MdTree tree;
  // Only five bytes may be stored in this tree.
  tree.string_limit = 5;
  EXPECT_EQ(text_of(tree, store_text(tree, "abc")), "abc");
  EXPECT_FALSE(tree.strings_overflowed);
  // Adding "def" would bring the store to 6 bytes, over the limit of 5, so the call returns an
  // empty slice, sets the overflow flag and leaves the stored bytes as they were.
  EXPECT_EQ(store_text(tree, "def").size, 0u);
  EXPECT_TRUE(tree.strings_overflowed);
  EXPECT_EQ(tree.strings, "abc");
}

TEST(CmarkAdapter, CopiesVeryDeepTreesWithoutRecursing) {
  // 100000 bytes of one unit nest block quotes, list items, emphasis openers or brackets very
  // deeply. The check asks only for a parse that finishes with more than one node.
  for (std::string_view unit : {">", "- ", "*", "["}) {
    std::string source;
    while (source.size() < 100000) source += unit;
    source += "x\n";
    const MdTree tree = parse(source);
    EXPECT_GT(tree.nodes.size(), 1u) << unit;
  }
}

}  // namespace
}  // namespace quarvel::md

namespace quarvel::md {
namespace {

TEST(CmarkAdapter, RepairsBrokenUtf8ThatTheParserEmits) {
  // With NUL bytes beside a footnote marker the parser cuts a replacement character short.
  const std::string source("x[^n] y[^\n\0\0\0\x01[^n]:]: note\n\n    more\n", 37);
  const MdTree tree = parse(source);
  for (NodeId n = 0; n < tree.nodes.size(); ++n) {
    EXPECT_TRUE(model::is_valid_utf8(literal_of(tree, n))) << n;
  }
}

}  // namespace
}  // namespace quarvel::md
