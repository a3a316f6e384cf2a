#include "md/md_tree.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarvel::md {
namespace {

TEST(LineStarts, CountsEachKindOfLineEndingOnce) {
  struct Case {
    std::string_view source;
    std::vector<std::uint64_t> starts;
  };
  const Case cases[] = {
      {"", {0}},
      {"abc", {0}},
      {"a\nb", {0, 2}},
      {"a\n", {0, 2}},
      {"a\r\nb\r\n", {0, 3, 6}},
      {"a\rb\r", {0, 2, 4}},
      {"\r\r\n\n", {0, 1, 3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_starts(c.source), c.starts) << c.source;
  }
}

TEST(ByteRangeFromPosition, FollowsTheLineTableAndClampsToTheSource) {
  const std::vector<std::uint64_t> starts{0, 4, 8};  // "abc\ndef\ngh"
  const std::uint64_t len = 10;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t sl, sc, el, ec;
    ByteRange expected;
  };
  const Case cases[] = {
      {0, 5, 3, 2, {0, 0}},       // no position
      {1, 1, 1, 3, {0, 3}},       // one line
      {2, 1, 3, 2, {4, 10}},      // across lines
      {2, 0, 2, 0, {4, 4}},       // column 0 counts as the line start
      {4, 1, 4, 1, {0, 10}},      // start line past the table
      {1, 1, 9, 9, {0, 10}},      // end line past the table: the source length
      {1, 1, 0, 0, {0, 10}},      // end line 0
      {3, 1, 3, 50, {8, 10}},     // end column past the source
      {3, 2, 1, 1, {9, 9}},       // end before start is raised to the start
      {3, max, 3, 1, {max, 10}},  // saturating start, unclamped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(byte_range_from_position(starts, len, c.sl, c.sc, c.el, c.ec), c.expected)
        << c.sl << ":" << c.sc << "-" << c.el << ":" << c.ec;
  }
}

TEST(MdTree, KeepsChildrenInOrderWithTheirStrings) {
  MdTree tree;
  const NodeId para = add_node(tree, MdTree::root(), NodeKind::Paragraph);
  const NodeId a = add_text_node(tree, para, NodeKind::Text, "a");
  const NodeId b = add_text_node(tree, para, NodeKind::Text, "b");
  EXPECT_EQ(tree[para].first_child, a);
  EXPECT_EQ(tree[a].next_sibling, b);
  EXPECT_EQ(tree[para].last_child, b);
  EXPECT_EQ(tree[b].parent, para);
  EXPECT_EQ(literal_of(tree, b), "b");
}

}  // namespace
}  // namespace quarvel::md
