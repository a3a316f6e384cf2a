#include "md/markdown_ir.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "md/canonical.h"
#include "md/inline_text.h"

namespace quarvel::md {

namespace {

constexpr std::uint32_t kU32Max = 0xFFFFFFFFu;

std::uint32_t sat_inc(std::uint32_t v) {
  return v == kU32Max ? v : v + 1;
}

std::string join(const std::vector<std::string>& pieces, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += sep;
    out += pieces[i];
  }
  return out;
}

std::optional<std::string> code_language(const MdTree& tree, NodeId node) {
  const std::string_view lang = trim_white_space(info_of(tree, node));
  if (lang.empty()) return std::nullopt;
  return std::string(lang);
}

// The heading's Markdown text, written after its number signs.
std::string heading_markdown(const MdTree& tree, NodeId node) {
  return inline_markdown_of_children(tree, node, false);
}

std::string heading_piece(const MdTree& tree, NodeId node) {
  return heading_line(tree[node].heading_level, heading_markdown(tree, node));
}

// Per-tree facts the flattening needs more than once.
class Flattener {
 public:
  explicit Flattener(const MdTree& tree)
      : tree_(tree),
        visible_(tree.nodes.size(), 0),
        repeat_budget_(kRepeatBytesPerSourceByte * tree[MdTree::root()].end + kRepeatAllowance) {
    // Whether a node's inline Markdown holds anything but white space. Children always have
    // larger ids than their parent, so one backward pass settles every node.
    for (std::size_t i = tree.nodes.size(); i-- > 0;) {
      const MdNode& n = tree.nodes[i];
      bool self = false;
      switch (n.kind) {
        case NodeKind::Text:
        case NodeKind::HtmlInline:
          self = !trim_white_space(text_of(tree, n.literal)).empty();
          break;
        case NodeKind::Code:
        case NodeKind::Emph:
        case NodeKind::Strong:
        case NodeKind::Strikethrough:
        case NodeKind::Link:
        case NodeKind::Image:
        case NodeKind::FootnoteReference:
          self = true;
          break;
        case NodeKind::Item:
          self = n.task;
          break;
        default:
          break;
      }
      if (self) visible_[i] = 1;
      if (visible_[i] && n.parent != kNoNode) visible_[n.parent] = 1;
    }
  }

  bool children_visible(NodeId node) const {
    for (NodeId c = tree_[node].first_child; c != kNoNode; c = tree_[c].next_sibling) {
      if (visible_[c]) return true;
    }
    return false;
  }

  // Whether a list was folded since the last call.
  bool take_folded() { return std::exchange(folded_, false); }
  // Whether an ordered sub-list was left out of its item's Markdown since the last call.
  bool take_repeats_dropped() { return std::exchange(repeats_dropped_, false); }

  std::string flatten(NodeId node, std::size_t list_level) {
    Result r = run(make_frame(Frame::Kind::Flatten, node, list_level));
    return std::move(r.text);
  }

  std::vector<model::ListItem> list_items(NodeId list, std::size_t list_level) {
    Result r = run(make_frame(Frame::Kind::ListItems, list, list_level));
    return std::move(r.items);
  }

 private:
  struct Frame {
    enum class Kind : unsigned char { Flatten, ListItems };
    Kind kind = Kind::Flatten;
    NodeId node = kNoNode;
    // Nesting level of the lists this frame turns into items (ListItems), or of the lists met
    // inside the container (Flatten).
    std::size_t level = 0;
    NodeId item = kNoNode;      // ListItems: the item being built
    NodeId child = kNoNode;     // the next child to look at
    NodeId awaiting = kNoNode;  // the child whose frame is running
    bool started = false;
    std::vector<std::string> pieces;
    // Whether the last piece is a paragraph or heading.
    bool last_text = false;
    std::vector<model::ListItem> items;
    std::vector<model::ListItem> children;
  };

  static void push_piece(Frame& f, std::string piece, bool text = false) {
    f.pieces.push_back(std::move(piece));
    f.last_text = text;
  }

  // A nested list's Markdown. In an item it follows a paragraph on the next line, so that the
  // item stays tight, unless its first line is a bare marker, which would underline the paragraph
  // as a heading. A list right after another list of the same kind takes the other marker, so that
  // the two do not merge into one. Returns the length of the list's Markdown.
  static std::size_t push_list_piece(Frame& f, const std::vector<model::ListItem>& items,
                                     bool ordered) {
    const ListMarker marker = list_marker_after(f.pieces.empty() ? "" : f.pieces.back(), ordered);
    std::string md = render_list_markdown(items, marker, 0);
    const std::size_t size = md.size();
    const bool bare_first =
        items.empty() || items.front().markdown.empty() || items.front().markdown.front() == '\n';
    // Only inside items: blocks of a top-level container come back as blocks of their own,
    // which are always set apart by an empty line.
    const bool in_item = f.kind == Frame::Kind::ListItems || f.level > 1;
    if (in_item && f.last_text && !f.pieces.empty() && !bare_first) {
      f.pieces.back() += '\n';
      f.pieces.back() += md;
    } else {
      f.pieces.push_back(std::move(md));
    }
    f.last_text = false;
    return size;
  }

  // Adds the piece of a block that needs no frame of its own; false for every other kind.
  bool push_leaf_piece(Frame& f, NodeId c) {
    const MdNode& n = tree_[c];
    switch (n.kind) {
      case NodeKind::CodeBlock:
        push_piece(f, render_code_fence(code_language(tree_, c), literal_of(tree_, c)));
        return true;
      case NodeKind::Paragraph:
        push_piece(f, inline_markdown_of_children(tree_, c), true);
        return true;
      case NodeKind::Heading:
        push_piece(f, heading_piece(tree_, c), true);
        return true;
      case NodeKind::Table:
        push_piece(f, render_table_markdown(table_rows_text(tree_, n.first_child, n.columns)));
        return true;
      default:
        return false;
    }
  }
  static Frame make_frame(Frame::Kind kind, NodeId node, std::size_t level) {
    Frame f;
    f.kind = kind;
    f.node = node;
    f.level = level;
    f.awaiting = node;  // handed to the calling frame by run()
    return f;
  }

  struct Result {
    std::string text;
    std::vector<model::ListItem> items;
  };

  // Flatten and list-item building call each other once per level of nesting; they run here
  // on an explicit stack of frames instead of the call stack.
  Result run(Frame root) {
    std::vector<Frame> stack;
    stack.push_back(std::move(root));
    Result finished;
    while (!stack.empty()) {
      Frame& f = stack.back();
      std::optional<Frame> call = step(f);
      if (call) {
        f.awaiting = call->awaiting;
        call->awaiting = kNoNode;
        stack.push_back(std::move(*call));
        continue;
      }
      if (!done(f)) continue;
      Result r = finish(f);
      stack.pop_back();
      if (stack.empty()) {
        finished = std::move(r);
        break;
      }
      deliver(stack.back(), std::move(r));
    }
    return finished;
  }

  bool done(const Frame& f) const {
    if (f.kind == Frame::Kind::Flatten) return f.started && f.child == kNoNode;
    return f.started && f.item == kNoNode;
  }

  // Advances `f` by one child; returns a frame to run first when the child needs one.
  std::optional<Frame> step(Frame& f) {
    if (f.kind == Frame::Kind::Flatten) {
      if (!f.started) {
        f.started = true;
        f.child = tree_[f.node].first_child;
      }
      if (f.child == kNoNode) return std::nullopt;
      const NodeId c = f.child;
      f.child = tree_[c].next_sibling;
      return flatten_child(f, c);
    }
    if (!f.started) {
      f.started = true;
      f.item = tree_[f.node].first_child;
      if (f.item != kNoNode) f.child = tree_[f.item].first_child;
    }
    if (f.item == kNoNode) return std::nullopt;
    if (f.child == kNoNode) {
      finish_item(f);
      return std::nullopt;
    }
    const NodeId c = f.child;
    f.child = tree_[c].next_sibling;
    return item_child(f, c);
  }

  std::optional<Frame> flatten_child(Frame& f, NodeId c) {
    const MdNode& n = tree_[c];
    if (n.kind == NodeKind::List) return list_call(f, c, f.level);
    if (push_leaf_piece(f, c) || n.first_child == kNoNode) return std::nullopt;
    // A container of blocks is flattened block by block, so that its paragraphs stay apart.
    if (!is_inline_kind(tree_[n.first_child].kind)) {
      return make_frame(Frame::Kind::Flatten, c, f.level);
    }
    if (children_visible(c)) push_piece(f, inline_markdown_of_children(tree_, c), true);
    return std::nullopt;
  }

  std::optional<Frame> item_child(Frame& f, NodeId c) {
    const MdNode& n = tree_[c];
    if (n.kind == NodeKind::List) return list_call(f, c, f.level + 1);
    if (push_leaf_piece(f, c) || n.first_child == kNoNode) return std::nullopt;
    return make_frame(Frame::Kind::Flatten, c, f.level + 1);
  }

  // A list met inside `f` at nesting level `level`: its items are built by a new frame, or,
  // beyond the depth limit, its Markdown is folded into `f` as one run of inline text.
  std::optional<Frame> list_call(Frame& f, NodeId list, std::size_t level) {
    if (level <= kMaxListDepth) {
      return make_frame(Frame::Kind::ListItems, list, level);
    }
    folded_ = true;
    std::string md = folded_list_markdown(list);
    if (!md.empty()) push_piece(f, std::move(md));
    return std::nullopt;
  }

  // A list too deep to keep as items: the Markdown of its paragraphs, headings, code blocks
  // and tables in document order, one after another, whatever their nesting.
  std::string folded_list_markdown(NodeId list) const {
    std::vector<std::string> pieces;
    std::vector<NodeId> pending{list};
    while (!pending.empty()) {
      const NodeId n = pending.back();
      pending.pop_back();
      const MdNode& m = tree_[n];
      switch (m.kind) {
        case NodeKind::Paragraph: {
          std::string md = inline_markdown_of_children(tree_, n);
          if (!md.empty()) pieces.push_back(std::move(md));
          continue;
        }
        case NodeKind::Heading:
          pieces.push_back(heading_piece(tree_, n));
          continue;
        case NodeKind::CodeBlock:
          pieces.push_back(render_code_fence(code_language(tree_, n), literal_of(tree_, n)));
          continue;
        case NodeKind::Table:
          pieces.push_back(render_table_markdown(table_rows_text(tree_, m.first_child, m.columns)));
          continue;
        default:
          break;
      }
      const std::size_t mark = pending.size();
      for (NodeId c = m.first_child; c != kNoNode; c = tree_[c].next_sibling) pending.push_back(c);
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    }
    return join(pieces, "\n\n");
  }

  void finish_item(Frame& f) {
    std::string markdown = join(f.pieces, "\n\n");
    if (tree_[f.item].task) markdown.insert(0, tree_[f.item].checked ? "[x] " : "[ ] ");
    f.items.emplace_back(plain_text_of(tree_, f.item), std::move(markdown), std::move(f.children));
    f.pieces.clear();
    f.children.clear();
    f.item = tree_[f.item].next_sibling;
    f.child = f.item == kNoNode ? kNoNode : tree_[f.item].first_child;
  }

  Result finish(Frame& f) {
    Result r;
    if (f.kind == Frame::Kind::Flatten) {
      r.text = join(f.pieces, "\n\n");
    } else {
      r.items = std::move(f.items);
    }
    return r;
  }

  // Hands a finished frame's result to the frame that asked for it.
  void deliver(Frame& parent, Result r) {
    const NodeId asked = parent.awaiting;
    parent.awaiting = kNoNode;
    const bool was_list = asked != kNoNode && tree_[asked].kind == NodeKind::List;
    if (!was_list) {
      if (!r.text.empty()) push_piece(parent, std::move(r.text));
      return;
    }
    const std::uint64_t repeated = push_list_piece(parent, r.items, tree_[asked].ordered);
    if (parent.kind == Frame::Kind::Flatten) return;
    // A nested list is written once, inside its item's Markdown, and also kept as the item's
    // child items. Every level of nesting repeats the text below it that way; past the budget
    // the child items are left out and the text lives on in the item's Markdown alone.
    if (repeated > repeat_budget_ - std::min(repeat_budget_, repeat_used_)) {
      repeats_dropped_ = true;
      return;
    }
    repeat_used_ += repeated;
    for (model::ListItem& item : r.items) parent.children.push_back(std::move(item));
  }

  const MdTree& tree_;
  std::vector<unsigned char> visible_;
  bool folded_ = false;
  std::uint64_t repeat_budget_;
  std::uint64_t repeat_used_ = 0;
  bool repeats_dropped_ = false;
};

model::Diagnostic make_diagnostic(std::string_view message) {
  model::Diagnostic d;
  d.severity = model::Severity::Info;
  d.code = model::DiagnosticCode::UnsupportedInput;
  d.message = std::string(message);
  d.page = 0;
  return d;
}

void map_one(MarkdownParseState& state, const MdTree& tree, Flattener& flat, NodeId node) {
  const MdNode& n = tree[node];
  model::BlockStyle style;
  switch (n.kind) {
    case NodeKind::Paragraph:
      push_markdown_block(state, tree, node, model::block::Paragraph{}, plain_text_of(tree, node),
                          inline_markdown_of_children(tree, node), style);
      return;
    case NodeKind::Heading:
      push_markdown_block(state, tree, node, model::block::Heading{n.heading_level},
                          plain_text_of(tree, node), heading_markdown(tree, node), style);
      return;
    case NodeKind::List: {
      std::vector<model::ListItem> items = flat.list_items(node, 1);
      std::string text;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += '\n';
        text += items[i].text;
      }
      std::string md = render_list_markdown(items, n.ordered, 0);
      push_markdown_block(state, tree, node, model::block::List{n.ordered, std::move(items)},
                          std::move(text), std::move(md), style);
      return;
    }
    case NodeKind::CodeBlock: {
      style.monospace = true;
      const std::string code(literal_of(tree, node));
      push_markdown_block(state, tree, node, model::block::Code{code_language(tree, node)}, code,
                          code, style);
      return;
    }
    case NodeKind::Table: {
      model::TableIr table = table_rows_text(tree, n.first_child, n.columns);
      std::string text = table_text(table);
      std::string md = render_table_markdown(table);
      push_markdown_block(state, tree, node, model::block::Table{std::move(table)}, std::move(text),
                          std::move(md), style);
      return;
    }
    case NodeKind::FootnoteDefinition:
      push_markdown_block(state, tree, node,
                          model::block::Footnote{std::string(label_of(tree, node))},
                          plain_text_of(tree, node), flat.flatten(node, 1), style);
      return;
    case NodeKind::ThematicBreak:
      push_markdown_diagnostic(state, kThematicBreakMessage);
      return;
    default:
      break;
  }
  if (is_inline_kind(n.kind)) {
    std::string md = inline_markdown_of_children(tree, node);
    if (!md.empty()) {
      push_markdown_block(state, tree, node, model::block::Paragraph{}, plain_text_of(tree, node),
                          std::move(md), style);
    }
    return;
  }
  std::string md = flat.flatten(node, 1);
  if (md.empty()) {
    push_markdown_diagnostic(state, kOmittedMessage);
    return;
  }
  push_markdown_block(state, tree, node, model::block::Paragraph{}, plain_text_of(tree, node),
                      std::move(md), style);
  push_markdown_diagnostic(state, kFlattenedMessage);
}

bool maps_children(NodeKind kind) {
  return kind == NodeKind::Document || kind == NodeKind::Item || kind == NodeKind::TableRow ||
         kind == NodeKind::TableCell;
}

void map_with(MarkdownParseState& state, const MdTree& tree, Flattener& flat, NodeId node) {
  std::vector<NodeId> pending{node};
  while (!pending.empty()) {
    const NodeId cur = pending.back();
    pending.pop_back();
    if (!maps_children(tree[cur].kind)) {
      flat.take_folded();
      flat.take_repeats_dropped();
      map_one(state, tree, flat, cur);
      if (flat.take_folded()) push_markdown_diagnostic(state, kListDepthMessage);
      if (flat.take_repeats_dropped()) push_markdown_diagnostic(state, kListRepeatMessage);
      continue;
    }
    const std::size_t mark = pending.size();
    for (NodeId c = tree[cur].first_child; c != kNoNode; c = tree[c].next_sibling) {
      pending.push_back(c);
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  }
}

}  // namespace

std::string markdown_block_id(std::uint64_t number) {
  std::string digits = std::to_string(number);
  std::string id = "blk_";
  if (digits.size() < 6) id.append(6 - digits.size(), '0');
  id += digits;
  return id;
}

void push_markdown_block(MarkdownParseState& state, const MdTree& tree, NodeId node,
                         model::BlockType type, std::string text, std::string markdown,
                         model::BlockStyle style) {
  model::Block block;
  block.id = markdown_block_id(state.blocks.size() + 1);
  block.type = std::move(type);
  block.text = std::move(text);
  block.markdown = std::move(markdown);
  block.source.page = 0;
  block.source.tokens.push_back("md_" + std::to_string(tree[node].start) + "_" +
                                std::to_string(tree[node].end));
  block.style = style;
  state.blocks.push_back(std::move(block));
}

void push_markdown_diagnostic(MarkdownParseState& state, std::string_view message) {
  state.diagnostics.push_back(make_diagnostic(message));
}

void map_markdown_node(MarkdownParseState& state, const MdTree& tree, NodeId node) {
  Flattener flat(tree);
  map_with(state, tree, flat, node);
}

void map_markdown_tree(MarkdownParseState& state, const MdTree& tree) {
  Flattener flat(tree);
  std::size_t top_level = 0;
  for (NodeId c = tree[MdTree::root()].first_child; c != kNoNode; c = tree[c].next_sibling) {
    ++top_level;
  }
  state.blocks.reserve(state.blocks.size() + top_level);
  for (NodeId c = tree[MdTree::root()].first_child; c != kNoNode; c = tree[c].next_sibling) {
    map_with(state, tree, flat, c);
  }
}

std::vector<model::ListItem> list_items_from_node(const MdTree& tree, NodeId list) {
  Flattener flat(tree);
  return flat.list_items(list, 1);
}

std::string flatten_container_markdown(const MdTree& tree, NodeId node) {
  Flattener flat(tree);
  return flat.flatten(node, 1);
}

model::TableIr table_rows_text(const MdTree& tree, NodeId first_row, std::uint64_t column_count) {
  model::TableIr table;
  table.n_cols = static_cast<std::uint32_t>(std::min<std::uint64_t>(column_count, kU32Max));
  for (NodeId row = first_row; row != kNoNode; row = tree[row].next_sibling) {
    if (tree[row].kind != NodeKind::TableRow) continue;
    if (tree[row].header_row) table.header_rows = sat_inc(table.header_rows);
    std::uint32_t c = 0;
    for (NodeId cell = tree[row].first_child; cell != kNoNode; cell = tree[cell].next_sibling) {
      if (tree[cell].kind != NodeKind::TableCell) continue;
      model::TableCell tc;
      tc.row = table.n_rows;
      tc.col = c;
      tc.text = inline_markdown_of_children(tree, cell, false);
      tc.source = model::SourceSpan{};
      table.cells.push_back(std::move(tc));
      c = sat_inc(c);
    }
    table.n_cols = std::max(table.n_cols, c);
    table.n_rows = sat_inc(table.n_rows);
  }
  return table;
}

std::string table_text(const model::TableIr& table) {
  std::map<std::uint32_t, std::vector<const std::string*>> rows;
  for (const model::TableCell& cell : table.cells) rows[cell.row].push_back(&cell.text);
  std::string out;
  bool first_row = true;
  for (const auto& [row, texts] : rows) {
    if (!first_row) out += '\n';
    first_row = false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += '\t';
      out += *texts[i];
    }
  }
  return out;
}

}  // namespace quarvel::md
