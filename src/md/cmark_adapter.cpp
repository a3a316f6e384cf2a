// The only file that includes cmark-gfm. It parses, copies cmark's tree into the arena, frees
// cmark's tree, and mends what cmark reports wrongly or not at all (byte ranges, task items,
// footnote labels).
#include "md/cmark_adapter.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/unicode.h"

// The extension node types are exported by the extensions library but declared in none of its
// public headers; they hold their values only once the extensions are registered.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace quarvel::md {

namespace {

void register_extensions_once() {
  // cmark's own registration guard is a plain flag, not safe against concurrent first calls.
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
using ParserPtr = std::unique_ptr<cmark_parser, ParserDeleter>;
using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;

NodeKind kind_of(cmark_node* node) {
  const cmark_node_type type = cmark_node_get_type(node);
  switch (type) {
    case CMARK_NODE_DOCUMENT:
      return NodeKind::Document;
    case CMARK_NODE_BLOCK_QUOTE:
      return NodeKind::BlockQuote;
    case CMARK_NODE_LIST:
      return NodeKind::List;
    case CMARK_NODE_ITEM:
      return NodeKind::Item;
    case CMARK_NODE_CODE_BLOCK:
      return NodeKind::CodeBlock;
    case CMARK_NODE_HTML_BLOCK:
      return NodeKind::HtmlBlock;
    case CMARK_NODE_CUSTOM_BLOCK:
      return NodeKind::CustomBlock;
    case CMARK_NODE_PARAGRAPH:
      return NodeKind::Paragraph;
    case CMARK_NODE_HEADING:
      return NodeKind::Heading;
    case CMARK_NODE_THEMATIC_BREAK:
      return NodeKind::ThematicBreak;
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      return NodeKind::FootnoteDefinition;
    case CMARK_NODE_TEXT:
      return NodeKind::Text;
    case CMARK_NODE_SOFTBREAK:
      return NodeKind::SoftBreak;
    case CMARK_NODE_LINEBREAK:
      return NodeKind::LineBreak;
    case CMARK_NODE_CODE:
      return NodeKind::Code;
    case CMARK_NODE_HTML_INLINE:
      return NodeKind::HtmlInline;
    case CMARK_NODE_CUSTOM_INLINE:
      return NodeKind::CustomInline;
    case CMARK_NODE_EMPH:
      return NodeKind::Emph;
    case CMARK_NODE_STRONG:
      return NodeKind::Strong;
    case CMARK_NODE_LINK:
      return NodeKind::Link;
    case CMARK_NODE_IMAGE:
      return NodeKind::Image;
    case CMARK_NODE_FOOTNOTE_REFERENCE:
      return NodeKind::FootnoteReference;
    default:
      break;
  }
  if (type == CMARK_NODE_TABLE) return NodeKind::Table;
  if (type == CMARK_NODE_TABLE_ROW) return NodeKind::TableRow;
  if (type == CMARK_NODE_TABLE_CELL) return NodeKind::TableCell;
  if (type == CMARK_NODE_STRIKETHROUGH) return NodeKind::Strikethrough;
  return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE ? NodeKind::CustomInline
                                                                 : NodeKind::CustomBlock;
}

std::string_view c_text(const char* s) {
  return s == nullptr ? std::string_view{} : s;
}

// Stores a string the parser produced. The parser can emit broken UTF-8 even from valid input
// (a replacement character cut short next to a footnote marker, for one); every ill-formed
// unit becomes U+FFFD so that all text downstream stays valid.
TextRef store_parser_text(MdTree& tree, const char* s) {
  const std::string_view text = c_text(s);
  if (model::is_valid_utf8(text)) return store_text(tree, text);
  std::string repaired;
  repaired.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const model::Utf8Step step = model::decode_utf8(text, i);
    if (step.valid) {
      repaired.append(text.substr(i, step.length));
    } else {
      model::append_utf8(repaired, 0xFFFD);
    }
    i += step.length;
  }
  return store_text(tree, repaired);
}

std::uint64_t position(int v) {
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

bool is_line_end(unsigned char c) {
  return c == '\n' || c == '\r';
}
bool is_space_or_tab(unsigned char c) {
  return c == ' ' || c == '\t';
}

struct Source {
  std::string_view text;
  std::vector<std::uint64_t> starts;

  unsigned char at(std::uint64_t i) const { return static_cast<unsigned char>(text[i]); }
  // Offset just past the content of line `line` (1-based), line ending excluded.
  std::uint64_t line_content_end(std::uint64_t line) const {
    std::uint64_t e = line < starts.size() ? starts[line] : text.size();
    while (e > starts[line - 1] && is_line_end(at(e - 1))) --e;
    return e;
  }
};

bool is_setext_underline(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '=' && line[i] != '-')) return false;
  const char mark = line[i];
  while (i < line.size() && line[i] == mark) ++i;
  while (i < line.size() && is_space_or_tab(static_cast<unsigned char>(line[i]))) ++i;
  return i == line.size();
}

// The byte range of a block: the reported range with the parser's known faults mended.
ByteRange block_range(const Source& src, NodeKind kind, std::uint64_t sl, std::uint64_t sc,
                      std::uint64_t el, std::uint64_t ec) {
  ByteRange r = byte_range_from_position(src.starts, src.text.size(), sl, sc, el, ec);
  if (sl == 0) return r;
  const std::uint64_t n = src.starts.size();
  const bool closed_by_blank = ec == 0 && el >= 1 && el <= n;

  // A setext heading closed by a following non-blank line is reported as ending on it.
  if (kind == NodeKind::Heading && sl <= n && el > sl && el <= n) {
    std::uint64_t i = r.start;
    while (i < src.text.size() && src.at(i) == ' ') ++i;
    const bool atx = i < src.text.size() && src.at(i) == '#';
    if (!atx) {
      const std::uint64_t col = sc == 0 ? 0 : sc - 1;
      for (std::uint64_t line = sl + 1; line <= el; ++line) {
        const std::uint64_t ls = src.starts[line - 1];
        const std::uint64_t le = src.line_content_end(line);
        const std::uint64_t from = std::min(ls + col, le);
        if (is_setext_underline(src.text.substr(from, le - from))) {
          r.end = std::max(le, r.start);
          break;
        }
      }
    }
  }

  // Trailing line endings are not part of a node; blank lines before the blank line that
  // closed a block are not either.
  while (r.end > r.start && is_line_end(src.at(r.end - 1))) --r.end;
  if (closed_by_blank) {
    for (;;) {
      const auto it = std::upper_bound(src.starts.begin(), src.starts.end(), r.end);
      const std::uint64_t ls = *(it - 1);
      if (ls <= r.start) break;
      bool blank = true;
      for (std::uint64_t i = ls; i < r.end; ++i) blank = blank && is_space_or_tab(src.at(i));
      if (!blank) break;
      r.end = ls;
      while (r.end > r.start && is_line_end(src.at(r.end - 1))) --r.end;
    }
  }

  // A footnote definition is reported from its content; its bytes begin at "[^label]:".
  if (kind == NodeKind::FootnoteDefinition) {
    std::uint64_t i = std::min<std::uint64_t>(r.start, src.text.size());
    while (i > 0 && (is_space_or_tab(src.at(i - 1)) || is_line_end(src.at(i - 1)))) --i;
    if (i >= 2 && src.at(i - 1) == ':' && src.at(i - 2) == ']') {
      // Walk back over the label (no white space, no "]") to the leftmost "[^" that opens it.
      std::uint64_t k = i - 2;
      std::uint64_t opening = src.text.size();
      while (k > 0) {
        const unsigned char c = src.at(k - 1);
        if (is_space_or_tab(c) || is_line_end(c) || c == ']') break;
        --k;
        if (c == '[' && src.at(k + 1) == '^') opening = k;
      }
      if (opening < src.text.size()) r.start = opening;
    }
    r.end = std::max(r.end, r.start);
  }
  return r;
}

// The label of "[^label]" written at `at`, or empty when the bytes there are no reference.
std::string_view reference_label_at(std::string_view text, std::uint64_t at) {
  if (at + 2 >= text.size() || text[at] != '[' || text[at + 1] != '^') return {};
  std::uint64_t i = at + 2;
  while (i < text.size() && text[i] != ']' && !is_line_end(static_cast<unsigned char>(text[i])))
    ++i;
  if (i >= text.size() || text[i] != ']') return {};
  return text.substr(at + 2, i - at - 2);
}

// The label of the definition whose "[^label]:" marker starts at `at`.
std::string_view definition_label_at(std::string_view text, std::uint64_t at) {
  std::string_view label = reference_label_at(text, at);
  const std::uint64_t after = at + 2 + label.size() + 1;
  if (label.empty() || after >= text.size() || text[after] != ':') return {};
  return label;
}

// Whether `item` starts with a task box, judged from its own first line: the list marker,
// white space, then "[ ]", "[x]" or "[X]" followed by a space or a tab. Sets *checked and the
// offset just past the box.
bool item_task_box(const Source& src, std::uint64_t item_start, bool* checked,
                   std::uint64_t* box_end) {
  const std::string_view t = src.text;
  std::uint64_t i = item_start;
  if (i >= t.size()) return false;
  const unsigned char c = src.at(i);
  if (c == '-' || c == '+' || c == '*') {
    ++i;
  } else {
    std::uint64_t digits = 0;
    while (i < t.size() && src.at(i) >= '0' && src.at(i) <= '9' && digits < 9) ++i, ++digits;
    if (digits == 0 || i >= t.size() || (src.at(i) != '.' && src.at(i) != ')')) return false;
    ++i;
  }
  const std::uint64_t marker_end = i;
  while (i < t.size() && is_space_or_tab(src.at(i))) ++i;
  if (i == marker_end || i + 3 >= t.size()) return false;
  const unsigned char box = src.at(i + 1);
  if (src.at(i) != '[' || src.at(i + 2) != ']') return false;
  if (box != ' ' && box != 'x' && box != 'X') return false;
  if (!is_space_or_tab(src.at(i + 3))) return false;
  *checked = box != ' ';
  *box_end = i + 3;
  return true;
}

// Removes `count` bytes of marker and the white space after it from the start of the leading
// text nodes of `para`. Returns false, changing nothing, when the text does not start so.
bool strip_task_marker(MdTree& tree, NodeId para, std::string_view marker) {
  std::string lead;
  for (NodeId c = tree[para].first_child; c != kNoNode && tree[c].kind == NodeKind::Text;
       c = tree[c].next_sibling) {
    lead.append(literal_of(tree, c));
    if (lead.size() > marker.size()) break;
  }
  if (lead.compare(0, marker.size(), marker) != 0) return false;
  std::uint64_t remove = marker.size();
  bool in_space = true;
  for (NodeId c = tree[para].first_child; c != kNoNode && tree[c].kind == NodeKind::Text;
       c = tree[c].next_sibling) {
    TextRef& lit = tree[c].literal;
    while (lit.size > 0) {
      const char ch = tree.strings[lit.offset];
      if (remove > 0) {
        --remove;
      } else if (in_space && (ch == ' ' || ch == '\t')) {
      } else {
        in_space = false;
        break;
      }
      ++lit.offset;
      --lit.size;
    }
    if (!in_space) break;
  }
  return true;
}

void mend_task_item(MdTree& tree, const Source& src, NodeId item, bool parser_saw_task,
                    bool parser_checked) {
  bool checked = false;
  std::uint64_t box_end = 0;
  const bool boxed = item_task_box(src, tree[item].start, &checked, &box_end);
  const NodeId first = tree[item].first_child;
  if (parser_saw_task) {
    // The parser has removed the box; only its checked flag is unreliable.
    tree[item].task = true;
    tree[item].checked = boxed ? checked : parser_checked;
    return;
  }
  if (!boxed || first == kNoNode || tree[first].kind != NodeKind::Paragraph) return;
  const std::string_view marker = src.text.substr(box_end - 3, 3);
  if (tree[first].start != box_end - 3) return;
  if (!strip_task_marker(tree, first, marker)) return;
  tree[item].task = true;
  tree[item].checked = checked;
}

bool same_label(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A footnote reference's literal is only the number of its definition. Its label as written is
// read from the source: at the reported position, or, since columns drift on continuation
// lines, from the first "[^label]" on the reported line that names the same definition;
// failing both, the definition's own label.
void resolve_reference(MdTree& tree, const Source& src, const std::vector<NodeId>& definitions,
                       NodeId ref, std::uint64_t line, std::string_view number) {
  std::uint64_t k = 0;
  for (char c : number) {
    if (c < '0' || c > '9' || k > definitions.size()) break;
    k = k * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::string_view def =
      k >= 1 && k <= definitions.size() ? label_of(tree, definitions[k - 1]) : std::string_view{};
  std::string_view label = reference_label_at(src.text, tree[ref].start);
  if (label.empty() || (!def.empty() && !same_label(label, def))) {
    label = {};
    if (line >= 1 && line <= src.starts.size()) {
      const std::uint64_t ls = src.starts[line - 1];
      const std::uint64_t le = src.line_content_end(line);
      for (std::uint64_t i = src.text.find("[^", ls); i != std::string_view::npos && i < le;
           i = src.text.find("[^", i + 1)) {
        const std::string_view candidate = reference_label_at(src.text, i);
        if (!candidate.empty() && (def.empty() || same_label(candidate, def))) {
          label = candidate;
          break;
        }
      }
    }
  }
  if (label.empty()) label = def;
  // The label may already sit in the string pool; copy it out before the pool grows.
  const std::string copy(label);
  tree[ref].label = store_text(tree, copy);
}

std::size_t count_nodes(cmark_node* doc) {
  std::size_t count = 1;
  cmark_node* cur = doc ? cmark_node_first_child(doc) : nullptr;
  while (cur != nullptr) {
    ++count;
    if (cmark_node* child = cmark_node_first_child(cur)) {
      cur = child;
      continue;
    }
    while (cur != nullptr) {
      if (cmark_node* next = cmark_node_next(cur)) {
        cur = next;
        break;
      }
      cur = cmark_node_parent(cur);
      if (cur == doc) cur = nullptr;
    }
  }
  return count;
}

}  // namespace

std::uint64_t commonmark_buffer_bound(std::string_view source) {
  std::uint64_t growth = 0;
  for (char c : source) {
    if (c == '\t') growth += 3;  // a tab may become four spaces
    if (c == '\0') growth += 2;  // a NUL becomes U+FFFD, three bytes
  }
  return source.size() + growth;
}

namespace {

// Every allocation the parser makes while it parses goes through an arena with a budget. The
// pinned parser copies a reference's destination into each link that uses it and pads every
// short table row to the full column count, so a few kilobytes can ask for gigabytes; past the
// budget the parse is abandoned. The parser's allocator callbacks carry no context, so the
// arena in charge is found through a per-thread pointer that lives only as long as the arena.
struct ArenaBlock {
  ArenaBlock* prev;
  ArenaBlock* next;
  std::size_t size;
  std::size_t unused;  // keeps the payload aligned like malloc's
};
static_assert(sizeof(ArenaBlock) % alignof(std::max_align_t) == 0);

class CmarkArena;
thread_local CmarkArena* t_arena = nullptr;

class CmarkArena {
 public:
  explicit CmarkArena(std::uint64_t budget) : budget_(budget), previous_(t_arena) {
    head_.prev = head_.next = &head_;
    t_arena = this;
  }
  ~CmarkArena() {
    // Whatever the parser left behind (all of it, after an abandoned parse) goes here.
    ArenaBlock* b = head_.next;
    while (b != &head_) {
      ArenaBlock* next = b->next;
      std::free(b);
      b = next;
    }
    t_arena = previous_;
  }
  CmarkArena(const CmarkArena&) = delete;
  CmarkArena& operator=(const CmarkArena&) = delete;

  // Set while the parser runs under run_parser; allocations may then give up by jumping to it.
  std::jmp_buf* escape = nullptr;

  void* allocate(std::size_t size, bool zero) {
    if (size > kMaxPayload) give_up();
    if (escape != nullptr && size > budget_ - std::min(budget_, used_)) give_up();
    void* raw =
        zero ? std::calloc(1, sizeof(ArenaBlock) + size) : std::malloc(sizeof(ArenaBlock) + size);
    if (raw == nullptr) give_up();
    auto* b = static_cast<ArenaBlock*>(raw);
    b->size = size;
    link(b);
    used_ += size;
    return b + 1;
  }

  void* reallocate(void* payload, std::size_t size) {
    if (payload == nullptr) return allocate(size, false);
    if (size > kMaxPayload) give_up();
    ArenaBlock* b = static_cast<ArenaBlock*>(payload) - 1;
    if (escape != nullptr && size > b->size &&
        size - b->size > budget_ - std::min(budget_, used_)) {
      give_up();
    }
    unlink(b);
    void* raw = std::realloc(b, sizeof(ArenaBlock) + size);
    if (raw == nullptr) {
      link(b);
      give_up();
    }
    auto* nb = static_cast<ArenaBlock*>(raw);
    used_ = used_ - nb->size + size;
    nb->size = size;
    link(nb);
    return nb + 1;
  }

  void release(void* payload) {
    if (payload == nullptr) return;
    ArenaBlock* b = static_cast<ArenaBlock*>(payload) - 1;
    used_ -= std::min(used_, static_cast<std::uint64_t>(b->size));
    unlink(b);
    std::free(b);
  }

  [[noreturn]] void give_up() {
    // Outside a parse (while the tree is copied or freed) the budget does not apply and there
    // is no way back into the parser's caller; running out of memory there ends the process as
    // the parser itself would.
    if (escape == nullptr) std::abort();
    std::longjmp(*escape, 1);
  }

 private:
  static constexpr std::size_t kMaxPayload =
      std::numeric_limits<std::size_t>::max() - sizeof(ArenaBlock);

  void link(ArenaBlock* b) {
    b->prev = &head_;
    b->next = head_.next;
    head_.next->prev = b;
    head_.next = b;
  }
  static void unlink(ArenaBlock* b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }

  ArenaBlock head_{};
  std::uint64_t used_ = 0;
  std::uint64_t budget_;
  CmarkArena* previous_;
};

void* arena_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) t_arena->give_up();
  return t_arena->allocate(count * size, true);
}
void* arena_realloc(void* p, std::size_t size) {
  return t_arena->reallocate(p, size);
}
void arena_free(void* p) {
  t_arena->release(p);
}

cmark_mem* arena_allocator() {
  static cmark_mem mem = {arena_calloc, arena_realloc, arena_free};
  return &mem;
}

// per_byte * size + allowance, saturating.
std::uint64_t scaled_budget(std::uint64_t size, std::uint64_t per_byte, std::uint64_t allowance) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled = per_byte != 0 && size > max / per_byte ? max : size * per_byte;
  return scaled > max - allowance ? max : scaled + allowance;
}

// Feeds and finishes the parser; null when the arena gave up. Nothing here or in the parser
// has a destructor that the jump could skip.
cmark_node* run_parser(cmark_parser* parser, CmarkArena* arena, const char* data,
                       std::size_t size) {
  std::jmp_buf escape;
  arena->escape = &escape;
  if (setjmp(escape) != 0) {
    arena->escape = nullptr;
    return nullptr;
  }
  cmark_parser_feed(parser, data, size);
  cmark_node* doc = cmark_parser_finish(parser);
  arena->escape = nullptr;
  return doc;
}

ParserPtr configured_parser(cmark_mem* mem) {
  register_extensions_once();
  ParserPtr parser(cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, mem));
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (ext != nullptr) cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  return parser;
}

}  // namespace

std::string commonmark_render_html(std::string_view source) {
  if (commonmark_buffer_bound(source) > CommonmarkLimits{}.buffer_bound) return {};
  ParserPtr parser = configured_parser(cmark_get_default_mem_allocator());
  cmark_parser_feed(parser.get(), source.data(), source.size());
  NodePtr doc(cmark_parser_finish(parser.get()));
  if (!doc) return {};
  char* html = cmark_render_html(doc.get(), CMARK_OPT_FOOTNOTES,
                                 cmark_parser_get_syntax_extensions(parser.get()));
  std::string out = html == nullptr ? std::string() : std::string(html);
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

std::size_t commonmark_parse_and_render_html(std::string_view source) {
  return commonmark_render_html(source).size();
}

Result<MdTree, CommonmarkError> parse_commonmark(std::string_view source,
                                                 const CommonmarkLimits& limits) {
  if (commonmark_buffer_bound(source) > limits.buffer_bound) {
    return make_err(CommonmarkError::TooLarge);
  }
  // Declared first so that it outlives the parser and the tree, which free into it.
  CmarkArena arena(
      scaled_budget(source.size(), limits.parser_bytes_per_source_byte, limits.parser_allowance));
  ParserPtr parser = configured_parser(arena_allocator());
  NodePtr doc(run_parser(parser.get(), &arena, source.data(), source.size()));
  if (!doc) {
    // The parser was abandoned midway; its state is not fit to be freed, the arena frees it.
    static_cast<void>(parser.release());
    return make_err(CommonmarkError::TooLarge);
  }
  parser.reset();

  Source src{source, line_starts(source)};
  MdTree tree;
  // One allocation for the nodes: growing a vector of this size step by step costs more in
  // fresh pages than the copy itself.
  tree.nodes.reserve(count_nodes(doc.get()));
  // Link destinations and titles taken from reference definitions are copied once per use, so
  // a short text can name far more bytes than it holds; past this bound it is refused.
  tree.string_limit = std::min<std::uint64_t>(
      std::numeric_limits<std::uint32_t>::max(),
      scaled_budget(source.size(), limits.strings_per_source_byte, limits.strings_allowance));
  tree.strings.reserve(
      std::min<std::uint64_t>(tree.string_limit, source.size() + source.size() / 8));
  tree[MdTree::root()].start = 0;
  tree[MdTree::root()].end = source.size();

  struct PendingReference {
    NodeId node;
    std::uint64_t line;
    std::string number;
  };
  std::vector<PendingReference> references;
  std::vector<NodeId> definitions;
  struct ItemSeen {
    NodeId node;
    bool parser_saw_task;
    bool parser_checked;
  };
  std::vector<ItemSeen> items;

  // Walk cmark's tree in document order with its own links, never recursing.
  NodeId parent = MdTree::root();
  cmark_node* cur = doc ? cmark_node_first_child(doc.get()) : nullptr;
  while (cur != nullptr) {
    const NodeKind kind = kind_of(cur);
    const NodeId id = add_node(tree, parent, kind);
    const std::uint64_t sl = position(cmark_node_get_start_line(cur));
    const std::uint64_t sc = position(cmark_node_get_start_column(cur));
    const std::uint64_t el = position(cmark_node_get_end_line(cur));
    const std::uint64_t ec = position(cmark_node_get_end_column(cur));
    const ByteRange range =
        is_inline_kind(kind) ? byte_range_from_position(src.starts, source.size(), sl, sc, el, ec)
                             : block_range(src, kind, sl, sc, el, ec);
    MdNode& node = tree[id];
    node.start = range.start;
    node.end = range.end;
    switch (kind) {
      case NodeKind::Text:
      case NodeKind::Code:
      case NodeKind::HtmlInline:
      case NodeKind::HtmlBlock:
        tree[id].literal = store_parser_text(tree, cmark_node_get_literal(cur));
        break;
      case NodeKind::CodeBlock:
        tree[id].literal = store_parser_text(tree, cmark_node_get_literal(cur));
        tree[id].info = store_parser_text(tree, cmark_node_get_fence_info(cur));
        break;
      case NodeKind::Link:
      case NodeKind::Image:
        tree[id].url = store_parser_text(tree, cmark_node_get_url(cur));
        tree[id].title = store_parser_text(tree, cmark_node_get_title(cur));
        break;
      case NodeKind::Heading:
        tree[id].heading_level =
            static_cast<std::uint8_t>(std::clamp(cmark_node_get_heading_level(cur), 0, 6));
        break;
      case NodeKind::List:
        tree[id].ordered = cmark_node_get_list_type(cur) == CMARK_ORDERED_LIST;
        break;
      case NodeKind::Item:
        items.push_back({id, cmark_node_get_syntax_extension(cur) != nullptr,
                         cmark_gfm_extensions_get_tasklist_item_checked(cur)});
        break;
      case NodeKind::Table:
        tree[id].columns = cmark_gfm_extensions_get_table_columns(cur);
        break;
      case NodeKind::TableRow:
        tree[id].header_row = cmark_gfm_extensions_get_table_row_is_header(cur) != 0;
        break;
      case NodeKind::FootnoteDefinition: {
        tree[id].label = store_text(tree, definition_label_at(source, range.start));
        definitions.push_back(id);
        break;
      }
      case NodeKind::FootnoteReference:
        references.push_back({id, sl, std::string(c_text(cmark_node_get_literal(cur)))});
        break;
      default:
        break;
    }

    if (tree.strings_overflowed) return make_err(CommonmarkError::TooLarge);

    if (cmark_node* child = cmark_node_first_child(cur)) {
      parent = id;
      cur = child;
      continue;
    }
    while (cur != nullptr) {
      if (cmark_node* next = cmark_node_next(cur)) {
        cur = next;
        break;
      }
      cur = cmark_node_parent(cur);
      if (cur == doc.get()) cur = nullptr;
      if (cur != nullptr) parent = tree[parent].parent;
    }
  }
  doc.reset();

  for (const PendingReference& ref : references) {
    resolve_reference(tree, src, definitions, ref.node, ref.line, ref.number);
  }
  if (tree.strings_overflowed) return make_err(CommonmarkError::TooLarge);
  for (const ItemSeen& seen : items) {
    mend_task_item(tree, src, seen.node, seen.parser_saw_task, seen.parser_checked);
  }
  return tree;
}

}  // namespace quarvel::md
