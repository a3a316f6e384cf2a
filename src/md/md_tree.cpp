/*
 * Builds and reads the node arena. add_node appends each node and links it at the end of its
 * parent's child chain, so every node's id is larger than its parent's. store_text appends
 * literals to the one shared string pool, within the pool's limit. line_starts and
 * byte_range_from_position turn the parser's line and column positions into byte offsets.
 */
#include "md/md_tree.h"

#include <algorithm>

namespace quarvel::md {

namespace {

// Clamps at the maximum instead of wrapping: max-1 plus 5 gives max.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

}  // namespace

// Holds because every inline kind is declared after Text in NodeKind.
bool is_inline_kind(NodeKind kind) {
  return kind >= NodeKind::Text;
}

MdTree::MdTree() {
  nodes.push_back(MdNode{});
}

NodeId add_node(MdTree& tree, NodeId parent, NodeKind kind) {
  const auto id = static_cast<NodeId>(tree.nodes.size());
  MdNode node;
  node.kind = kind;
  node.parent = parent;
  tree.nodes.push_back(node);
  if (parent != kNoNode) {
    MdNode& p = tree.nodes[parent];
    // last_child lets each append link in constant time; a parent's first child also sets
    // first_child.
    if (p.last_child == kNoNode) {
      p.first_child = id;
    } else {
      tree.nodes[p.last_child].next_sibling = id;
    }
    p.last_child = id;
  }
  return id;
}

TextRef store_text(MdTree& tree, std::string_view text) {
  const std::uint64_t limit =
      std::min<std::uint64_t>(tree.string_limit, std::numeric_limits<std::uint32_t>::max());
  // The free space is the limit minus the bytes used; the min keeps that from wrapping if the pool
  // already exceeds the limit. With limit 10, 8 used and a 3-byte text, 3 > 2, so the text is
  // refused and an empty ref is returned.
  if (text.size() > limit - std::min<std::uint64_t>(limit, tree.strings.size())) {
    tree.strings_overflowed = true;
    return {};
  }
  TextRef ref{static_cast<std::uint32_t>(tree.strings.size()),
              static_cast<std::uint32_t>(text.size())};
  tree.strings.append(text);
  return ref;
}

std::string_view text_of(const MdTree& tree, TextRef ref) {
  return std::string_view(tree.strings).substr(ref.offset, ref.size);
}

NodeId add_text_node(MdTree& tree, NodeId parent, NodeKind kind, std::string_view literal) {
  const NodeId id = add_node(tree, parent, kind);
  tree[id].literal = store_text(tree, literal);
  return id;
}

std::vector<std::uint64_t> line_starts(std::string_view source) {
  std::vector<std::uint64_t> starts{0};
  for (std::size_t i = 0; i < source.size(); ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    if (c == '\n') {
      starts.push_back(i + 1);
    } else if (c == '\r' && (i + 1 >= source.size() || source[i + 1] != '\n')) {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

ByteRange byte_range_from_position(const std::vector<std::uint64_t>& starts,
                                   std::uint64_t source_len, std::uint64_t start_line,
                                   std::uint64_t start_column, std::uint64_t end_line,
                                   std::uint64_t end_column) {
  if (start_line == 0) return {};
  const std::uint64_t n = starts.size();
  ByteRange r;
  r.start = start_line <= n
                ? sat_add(starts[start_line - 1], start_column == 0 ? 0 : start_column - 1)
                : 0;
  if (end_line >= 1 && end_line <= n) {
    r.end = std::min(sat_add(starts[end_line - 1], end_column), source_len);
  } else {
    r.end = source_len;
  }
  // The end is raised to the start, then capped at the source length.
  r.end = std::max(r.end, r.start);
  r.end = std::min(r.end, source_len);
  return r;
}

}  // namespace quarvel::md
