#include "md/inline_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "md/tree_walk.h"
#include "model/unicode.h"

namespace quarvel::md {

namespace {

// A half-open byte range of rendered Markdown.
struct KeptRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

bool ascii_white_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// The byte length of the white-space character at text[i], or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return ascii_white_space(c) ? 1 : 0;
  const model::Utf8Step step = model::decode_utf8(text, i);
  return step.valid && model::is_white_space(step.scalar) ? step.length : 0;
}

// The byte length of the white-space character that ends at text[end - 1], or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  const auto c = static_cast<unsigned char>(text[end - 1]);
  if (c < 0x80) return ascii_white_space(c) ? 1 : 0;
  // Every white-space character outside ASCII takes two or three bytes.
  for (std::size_t len = 2; len <= 3 && len <= end; ++len) {
    const model::Utf8Step step = model::decode_utf8(text, end - len);
    if (step.valid && step.length == len) {
      return model::is_white_space(step.scalar) ? len : 0;
    }
  }
  return 0;
}

// What stands next to a character in the rendered Markdown, as the delimiter rules of emphasis
// see it. Other covers letters, digits and any character outside ASCII that is not white space;
// whether such a character is Unicode punctuation is left open and both readings are tried.
enum class CharClass : unsigned char { Space, Punct, Other, Wide };

bool ascii_punct(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

CharClass class_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    if (ascii_white_space(c)) return CharClass::Space;
    return ascii_punct(c) ? CharClass::Punct : CharClass::Other;
  }
  return white_space_at(text, i) > 0 ? CharClass::Space : CharClass::Wide;
}

CharClass class_before(std::string_view text, std::size_t end) {
  if (end == 0) return CharClass::Space;
  const auto c = static_cast<unsigned char>(text[end - 1]);
  if (c < 0x80) return class_at(text, end - 1);
  return white_space_before(text, end) > 0 ? CharClass::Space : CharClass::Wide;
}

// The class of the first character the rendering writes after `node`: the next sibling's first
// character, or what closes the parent. Every inline construct opens and closes with ASCII
// punctuation; the end of a block reads as white space.
CharClass class_after(const MdTree& tree, NodeId node) {
  NodeId cur = node;
  for (;;) {
    const NodeId sib = tree[cur].next_sibling;
    if (sib == kNoNode) {
      const NodeId parent = tree[cur].parent;
      return parent != kNoNode && is_inline_kind(tree[parent].kind) ? CharClass::Punct
                                                                    : CharClass::Space;
    }
    switch (tree[sib].kind) {
      case NodeKind::Text: {
        const std::string_view lit = literal_of(tree, sib);
        if (lit.empty()) {
          cur = sib;
          continue;
        }
        return class_at(lit, 0);
      }
      case NodeKind::SoftBreak:
      case NodeKind::LineBreak:
        return CharClass::Space;
      default:
        return CharClass::Punct;
    }
  }
}

struct Flanking {
  bool left = false;
  bool right = false;
};

// Whether a delimiter run between `before` and `after` can open or close emphasis, taking a
// Wide neighbour as either punctuation or not, whichever lets the run act.
bool delimiter_can_act(unsigned char mark, CharClass before, CharClass after) {
  for (int b = 0; b < 2; ++b) {
    for (int a = 0; a < 2; ++a) {
      const bool prev_space = before == CharClass::Space;
      const bool next_space = after == CharClass::Space;
      const bool prev_punct = before == CharClass::Punct || (before == CharClass::Wide && b == 1);
      const bool next_punct = after == CharClass::Punct || (after == CharClass::Wide && a == 1);
      Flanking f;
      f.left = !next_space && (!next_punct || prev_space || prev_punct);
      f.right = !prev_space && (!prev_punct || next_space || next_punct);
      if (mark == '_') {
        if (f.left && (!f.right || prev_punct)) return true;
        if (f.right && (!f.left || next_punct)) return true;
      } else if (f.left || f.right) {
        return true;
      }
    }
  }
  return false;
}

// Whether `text` from `i` on reads as the rest of a character reference ("#65;", "amp;"), or
// runs to its end with characters that could still become one in the next text node.
bool entity_like(std::string_view text, std::size_t i, CharClass after) {
  std::size_t j = i;
  if (j < text.size() && text[j] == '#') ++j;
  const std::size_t body = j;
  while (j < text.size() && ascii_alnum(static_cast<unsigned char>(text[j]))) ++j;
  if (j == text.size()) return after != CharClass::Space;
  return j > body && text[j] == ';';
}

// Writes a text node's characters so that they read back as text: an ASCII punctuation
// character gets a backslash exactly where it would otherwise start or end markup. `before` is
// the class of what precedes the node, `after` of what follows it, and `line_start` whether
// nothing but white space precedes it on its line.
void append_escaped_text(std::string_view lit, CharClass before, CharClass after, bool line_start,
                         std::string& out) {
  auto prev_of = [&](std::size_t i) { return i == 0 ? before : class_before(lit, i); };
  auto next_of = [&](std::size_t j) { return j < lit.size() ? class_at(lit, j) : after; };
  std::size_t i = 0;
  while (i < lit.size()) {
    const auto c = static_cast<unsigned char>(lit[i]);
    if (line_start && !ascii_white_space(c)) {
      line_start = false;
      // Characters that open a block when they start a line: headings, quotes, list markers,
      // thematic breaks, setext underlines and fences.
      if (c == '#' || c == '>' || c == '+' || c == '-' || c == '=') {
        out += '\\';
        out += static_cast<char>(c);
        ++i;
        continue;
      }
      if (c == '*' || c == '_' || c == '~') {
        std::size_t j = i;
        while (j < lit.size() && lit[j] == lit[i]) ++j;
        for (; i < j; ++i) {
          out += '\\';
          out += static_cast<char>(c);
        }
        continue;
      }
      if (c >= '0' && c <= '9') {
        std::size_t j = i;
        while (j < lit.size() && lit[j] >= '0' && lit[j] <= '9') ++j;
        out.append(lit.substr(i, j - i));
        if (j < lit.size() && j - i <= 9 && (lit[j] == '.' || lit[j] == ')')) {
          out += '\\';
          out += lit[j];
          ++j;
        }
        i = j;
        continue;
      }
    }
    switch (c) {
      case '*':
      case '_':
      case '~': {
        std::size_t j = i;
        while (j < lit.size() && lit[j] == lit[i]) ++j;
        const bool acts = delimiter_can_act(c, prev_of(i), next_of(j));
        for (; i < j; ++i) {
          if (acts) out += '\\';
          out += static_cast<char>(c);
        }
        continue;
      }
      case '`':
      case '[':
      case ']':
        out += '\\';
        break;
      case '\\':
        if (next_of(i + 1) == CharClass::Punct) out += '\\';
        break;
      case '<': {
        if (i + 1 == lit.size()) {
          if (after != CharClass::Space) out += '\\';
          break;
        }
        const auto n = static_cast<unsigned char>(lit[i + 1]);
        if (n == '/' || n == '!' || n == '?' || (ascii_alnum(n) && !(n >= '0' && n <= '9'))) {
          out += '\\';
        }
        break;
      }
      case '&':
        if (entity_like(lit, i + 1, after)) out += '\\';
        break;
      default:
        break;
    }
    out += static_cast<char>(c);
    ++i;
  }
}

void append_code_span(std::string_view content, std::string& out) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : content) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A reader strips one space from each end of content that starts and ends with a space, and
  // content touching the fence with a backtick would lengthen it: both get a padding space.
  const bool spaced = content.size() > 1 && content.front() == ' ' && content.back() == ' ' &&
                      content.find_first_not_of(' ') != std::string_view::npos;
  const bool pad = !content.empty() && (content.front() == '`' || content.back() == '`' || spaced);
  out += fence;
  if (pad) out += ' ';
  out += content;
  if (pad) out += ' ';
  out += fence;
}

bool balanced_parentheses(std::string_view url) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '\\') {
      ++i;
    } else if (url[i] == '(') {
      ++depth;
    } else if (url[i] == ')') {
      if (depth == 0) return false;
      --depth;
    }
  }
  return depth == 0;
}

// A destination as a reader takes it back: in angle brackets when it holds white space, control
// characters or unbalanced parentheses, with backslashes, angle brackets and entity-like
// ampersands escaped.
void append_link_destination(std::string_view url, std::string& out) {
  bool pointy = !url.empty() && url.front() == '<';
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) pointy = true;
  }
  if (!balanced_parentheses(url)) pointy = true;
  if (pointy) out += '<';
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    // Parentheses are escaped in angle brackets too, so that they always pair up for a scan.
    if (c == '\\' || (pointy && (c == '<' || c == '>' || c == '(' || c == ')')) ||
        (c == '&' && entity_like(url, i + 1, CharClass::Space))) {
      out += '\\';
    }
    out += c;
  }
  if (pointy) out += '>';
}

void append_destination(const MdTree& tree, NodeId n, std::string& out) {
  out += "](";
  append_link_destination(url_of(tree, n), out);
  const std::string_view title = title_of(tree, n);
  if (!title.empty()) {
    out += " \"";
    for (std::size_t i = 0; i < title.size(); ++i) {
      const char c = title[i];
      if (c == '"' || c == '\\' || c == '(' || c == ')' ||
          (c == '&' && entity_like(title, i + 1, CharClass::Space))) {
        out += '\\';
      }
      out += c;
    }
    out += '"';
  }
  out += ')';
}

bool is_emphasis(NodeKind kind) {
  return kind == NodeKind::Emph || kind == NodeKind::Strong;
}

// Renders inline Markdown. Emphasis that touches the delimiter of the emphasis around it (or
// follows another closing delimiter) is written with the other of "*" and "_", so that "*_a_*"
// does not come back as strong emphasis; "_" is taken only where its neighbours let it act.
class MarkdownWriter {
 public:
  MarkdownWriter(const MdTree& tree, std::string& out, bool line_start)
      : tree_(tree), out_(out), checked_(out.size()), line_start_(line_start) {}

  void enter(NodeId n) {
    const MdNode& m = tree_[n];
    switch (m.kind) {
      case NodeKind::Text:
        append_escaped_text(literal_of(tree_, n), class_before(out_, out_.size()),
                            class_after(tree_, n), at_line_start(), out_);
        // A "!" right before a link would turn it into an image.
        if (!out_.empty() && out_.back() == '!' && opens_with_bracket(tree_[n].next_sibling)) {
          out_.insert(out_.size() - 1, 1, '\\');
        }
        break;
      case NodeKind::HtmlInline:
        out_ += literal_of(tree_, n);
        break;
      case NodeKind::SoftBreak:
      case NodeKind::LineBreak:
        out_ += ' ';
        break;
      case NodeKind::Code:
        keep([&] { append_code_span(literal_of(tree_, n), out_); });
        break;
      case NodeKind::Emph:
      case NodeKind::Strong: {
        const char mark = emphasis_mark(n);
        marks_.push_back(mark);
        out_.append(m.kind == NodeKind::Strong ? 2 : 1, mark);
        break;
      }
      case NodeKind::Strikethrough:
        out_ += "~~";
        break;
      case NodeKind::Link:
        out_ += '[';
        break;
      case NodeKind::Image:
        out_ += "![";
        break;
      case NodeKind::FootnoteReference:
        out_ += "[^";
        out_ += label_of(tree_, n);
        out_ += ']';
        break;
      case NodeKind::Item:
        if (m.task) {
          out_ += m.checked ? "[x] " : "[ ] ";
          // The item's text still starts its line as far as block markers go.
          checked_ = out_.size();
        }
        break;
      default:
        break;
    }
  }

  void exit(NodeId n) {
    switch (tree_[n].kind) {
      case NodeKind::Emph:
      case NodeKind::Strong:
        out_.append(tree_[n].kind == NodeKind::Strong ? 2 : 1, marks_.back());
        closed_mark_ = marks_.back();
        closed_at_ = out_.size();
        marks_.pop_back();
        break;
      case NodeKind::Strikethrough:
        out_ += "~~";
        break;
      case NodeKind::Link:
      case NodeKind::Image:
        keep([&] { append_destination(tree_, n, out_); });
        break;
      default:
        break;
    }
  }

  const std::vector<KeptRange>& kept() const { return kept_; }

 private:
  bool opens_with_bracket(NodeId n) const {
    return n != kNoNode &&
           (tree_[n].kind == NodeKind::Link || tree_[n].kind == NodeKind::FootnoteReference);
  }

  // Runs `write` and records what it appended as a range that white-space normalisation keeps.
  template <typename F>
  void keep(F&& write) {
    const std::size_t start = out_.size();
    write();
    kept_.push_back({start, out_.size()});
  }

  // Whether nothing but white space was written since the line began; once something was,
  // the answer stays no, so each byte is looked at once.
  bool at_line_start() {
    if (!line_start_) return false;
    for (; checked_ < out_.size(); ++checked_) {
      if (!ascii_white_space(static_cast<unsigned char>(out_[checked_]))) {
        line_start_ = false;
        return false;
      }
    }
    return true;
  }

  // "*" unless the delimiter would touch one of the same character and merge with it: that of
  // an emphasis just closed before it, of the emphasis around an emphasis that opens or closes
  // with it, or of the strong emphasis around an emphasis that is its only content.
  char emphasis_mark(NodeId n) const {
    char touching = out_.size() == closed_at_ ? closed_mark_ : '\0';
    const NodeId parent = tree_[n].parent;
    if (tree_[n].kind == NodeKind::Emph && parent != kNoNode && is_emphasis(tree_[parent].kind) &&
        !marks_.empty()) {
      const bool first = tree_[parent].first_child == n;
      const bool last = tree_[n].next_sibling == kNoNode;
      const bool touches = tree_[parent].kind == NodeKind::Emph ? (first || last) : (first && last);
      if (touches) touching = marks_.back();
    }
    if (touching != '*') return '*';
    const CharClass prev = class_before(out_, out_.size());
    const CharClass next = class_after(tree_, n);
    const bool underscore_fits = (prev == CharClass::Space || prev == CharClass::Punct) &&
                                 (next == CharClass::Space || next == CharClass::Punct);
    return underscore_fits ? '_' : '*';
  }

  const MdTree& tree_;
  std::string& out_;
  std::size_t checked_;
  bool line_start_;
  std::vector<char> marks_;
  // The mark and end of the emphasis delimiter written last.
  char closed_mark_ = '\0';
  std::size_t closed_at_ = static_cast<std::size_t>(-1);
  std::vector<KeptRange> kept_;
};

// Appends the Markdown of the subtree to `out`; returns the ranges that hold code spans and link
// destinations.
std::vector<KeptRange> render_markdown_walk(const MdTree& tree, NodeId node, bool include_root,
                                            bool line_start, std::string& out) {
  MarkdownWriter writer(tree, out, line_start);
  walk_subtree(
      tree, node, include_root, [&](NodeId n) { writer.enter(n); },
      [&](NodeId n) { writer.exit(n); });
  return writer.kept();
}

}  // namespace

void render_inline_markdown(const MdTree& tree, NodeId node, std::string& out) {
  render_markdown_walk(tree, node, true, true, out);
}

void inline_plain_text(const MdTree& tree, NodeId node, std::string& out) {
  walk_subtree(
      tree, node, true,
      [&](NodeId n) {
        const MdNode& m = tree[n];
        // Sibling blocks are kept apart, so that words of two paragraphs do not fuse.
        if (n != node && !is_inline_kind(m.kind) && m.parent != kNoNode &&
            tree[m.parent].first_child != n) {
          out += '\n';
        }
        switch (m.kind) {
          case NodeKind::Text:
          case NodeKind::Code:
          case NodeKind::HtmlInline:
          case NodeKind::CodeBlock:
          case NodeKind::HtmlBlock:
            out += literal_of(tree, n);
            break;
          case NodeKind::SoftBreak:
          case NodeKind::LineBreak:
            out += ' ';
            break;
          case NodeKind::FootnoteReference:
            out += "[^";
            out += label_of(tree, n);
            out += ']';
            break;
          default:
            break;
        }
      },
      [](NodeId) {});
}

namespace {

// Normalises in place: every run of white space is at least one byte long and becomes at most
// one space, so the write position never passes the read position. The `kept` ranges (sorted,
// apart) are copied unchanged: code spans and link destinations, whose spaces carry meaning.
void normalize_whitespace_in_place(std::string& s, const std::vector<KeptRange>& kept = {}) {
  const std::string_view text(s);
  std::size_t w = 0;
  bool pending_space = false;
  std::size_t i = 0;
  std::size_t next_kept = 0;
  auto copy = [&](std::size_t from, std::size_t to) {
    if (w != from) std::memmove(s.data() + w, s.data() + from, to - from);
    w += to - from;
  };
  while (i < text.size()) {
    const std::size_t kept_start = next_kept < kept.size() ? kept[next_kept].start : text.size();
    if (i == kept_start) {
      if (pending_space) s[w++] = ' ';
      pending_space = false;
      copy(i, kept[next_kept].end);
      i = kept[next_kept].end;
      ++next_kept;
      continue;
    }
    const std::size_t ws = white_space_at(text, i);
    if (ws > 0) {
      pending_space = w > 0;
      i += ws;
      continue;
    }
    if (pending_space) {
      s[w++] = ' ';
      pending_space = false;
    }
    // Copy the run up to the next byte that may start white space (U+0085 and U+00A0 start
    // with 0xC2, the others outside ASCII with 0xE1, 0xE2 or 0xE3).
    std::size_t j = i + 1;
    while (j < kept_start) {
      const auto c = static_cast<unsigned char>(text[j]);
      if (c < 0x80 ? ascii_white_space(c) : (c == 0xC2 || c == 0xE1 || c == 0xE2 || c == 0xE3))
        break;
      ++j;
    }
    copy(i, j);
    i = j;
  }
  s.resize(w);
}

}  // namespace

std::string normalize_whitespace(std::string_view text) {
  std::string out(text);
  normalize_whitespace_in_place(out);
  return out;
}

std::string escape_paragraph_text(std::string_view text) {
  const std::string normalized = normalize_whitespace(text);
  std::string out;
  out.reserve(normalized.size() + normalized.size() / 8);
  append_escaped_text(normalized, CharClass::Space, CharClass::Space, true, out);
  return out;
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t ws = white_space_before(text, end);
    if (ws == 0) break;
    end -= ws;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t ws = white_space_at(text, start);
    if (ws == 0) break;
    start += ws;
  }
  return trim_white_space_end(text.substr(start));
}

std::string inline_markdown_of_children(const MdTree& tree, NodeId node, bool line_start) {
  std::string out;
  const std::vector<KeptRange> kept = render_markdown_walk(tree, node, false, line_start, out);
  normalize_whitespace_in_place(out, kept);
  return out;
}

namespace {

// Blocks whose plain text is one run of inline content.
bool is_text_leaf(NodeKind kind) {
  return kind == NodeKind::Paragraph || kind == NodeKind::Heading || kind == NodeKind::CodeBlock ||
         kind == NodeKind::HtmlBlock || kind == NodeKind::TableCell || is_inline_kind(kind);
}

std::string leaf_plain_text(const MdTree& tree, NodeId node) {
  std::string out;
  inline_plain_text(tree, node, out);
  normalize_whitespace_in_place(out);
  return out;
}

}  // namespace

std::string plain_text_of(const MdTree& tree, NodeId node) {
  if (is_text_leaf(tree[node].kind)) return leaf_plain_text(tree, node);
  // A container: the normalised text of each block inside it, one per line, the cells of a
  // table row separated by tabs.
  std::string out;
  NodeId last_row = kNoNode;
  std::vector<NodeId> pending{node};
  while (!pending.empty()) {
    const NodeId n = pending.back();
    pending.pop_back();
    if (!is_text_leaf(tree[n].kind)) {
      const std::size_t mark = pending.size();
      for (NodeId c = tree[n].first_child; c != kNoNode; c = tree[c].next_sibling) {
        pending.push_back(c);
      }
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
      continue;
    }
    const std::string piece = leaf_plain_text(tree, n);
    if (piece.empty()) continue;
    const bool same_row = tree[n].kind == NodeKind::TableCell && tree[n].parent == last_row;
    if (!out.empty()) out += same_row ? '\t' : '\n';
    out += piece;
    last_row = tree[n].kind == NodeKind::TableCell ? tree[n].parent : kNoNode;
  }
  return out;
}

}  // namespace quarvel::md
