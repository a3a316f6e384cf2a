// The Markdown node arena: the parser's tree copied into plain records that the front end walks
// and that tests can build by hand, plus the line table that turns positions into byte offsets.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::md {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();

enum class NodeKind : unsigned char {
  // Blocks.
  Document,
  BlockQuote,
  List,
  Item,
  CodeBlock,
  HtmlBlock,
  CustomBlock,
  Paragraph,
  Heading,
  ThematicBreak,
  FootnoteDefinition,
  Table,
  TableRow,
  TableCell,
  // Inlines.
  Text,
  SoftBreak,
  LineBreak,
  Code,
  HtmlInline,
  CustomInline,
  Emph,
  Strong,
  Strikethrough,
  Link,
  Image,
  FootnoteReference,
};

bool is_inline_kind(NodeKind kind);

// A slice of MdTree::strings.
struct TextRef {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

struct MdNode {
  NodeKind kind = NodeKind::Document;
  std::uint8_t heading_level = 0;  // Heading: 1 to 6
  bool ordered = false;            // List
  bool task = false;               // Item: a task item, its marker already stripped
  bool checked = false;            // Item: the task box is ticked
  bool header_row = false;         // TableRow
  std::uint32_t columns = 0;       // Table: cells of the delimiter row
  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  NodeId last_child = kNoNode;
  NodeId next_sibling = kNoNode;
  TextRef literal;  // Text, Code, HtmlInline, HtmlBlock, CodeBlock content
  TextRef info;     // CodeBlock info string
  TextRef url;      // Link, Image destination
  TextRef title;    // Link, Image title
  TextRef label;    // FootnoteDefinition, FootnoteReference label as written
  // Half-open byte range of the node in the source.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Node 0 is the document; every string a node holds lives in `strings`, which never grows past
// `string_limit` bytes: a text that would not fit is stored empty and sets `strings_overflowed`.
struct MdTree {
  std::vector<MdNode> nodes;
  std::string strings;
  std::uint64_t string_limit = std::numeric_limits<std::uint32_t>::max();
  bool strings_overflowed = false;

  MdTree();
  static constexpr NodeId root() { return 0; }
  const MdNode& operator[](NodeId id) const { return nodes[id]; }
  MdNode& operator[](NodeId id) { return nodes[id]; }
};

// Appends a new node as the last child of `parent` and returns its id.
NodeId add_node(MdTree& tree, NodeId parent, NodeKind kind);
TextRef store_text(MdTree& tree, std::string_view text);
std::string_view text_of(const MdTree& tree, TextRef ref);

inline std::string_view literal_of(const MdTree& t, NodeId n) {
  return text_of(t, t[n].literal);
}
inline std::string_view info_of(const MdTree& t, NodeId n) {
  return text_of(t, t[n].info);
}
inline std::string_view url_of(const MdTree& t, NodeId n) {
  return text_of(t, t[n].url);
}
inline std::string_view title_of(const MdTree& t, NodeId n) {
  return text_of(t, t[n].title);
}
inline std::string_view label_of(const MdTree& t, NodeId n) {
  return text_of(t, t[n].label);
}

// Convenience for hand-built trees: adds a node holding a literal.
NodeId add_text_node(MdTree& tree, NodeId parent, NodeKind kind, std::string_view literal);

// Byte offsets at which the lines of `source` begin: 0, then the offset after every line
// ending (LF, CR not followed by LF, or CR LF counted once).
std::vector<std::uint64_t> line_starts(std::string_view source);

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Turns a 1-based, end-inclusive (line, column) position into a half-open byte range. Line 0
// means no position; lines beyond the table fall back to 0 (start) and the source length (end).
ByteRange byte_range_from_position(const std::vector<std::uint64_t>& starts,
                                   std::uint64_t source_len, std::uint64_t start_line,
                                   std::uint64_t start_column, std::uint64_t end_line,
                                   std::uint64_t end_column);

}  // namespace quarvel::md
