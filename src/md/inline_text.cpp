#include "md/inline_text.h"

#include <algorithm>
#include <cstring>

#include "md/tree_walk.h"
#include "model/unicode.h"

namespace quarvel::md {

namespace {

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

void append_code_span(std::string_view content, std::string& out) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : content) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = !content.empty() && (content.front() == '`' || content.back() == '`');
  out += fence;
  if (pad) out += ' ';
  out += content;
  if (pad) out += ' ';
  out += fence;
}

void append_destination(const MdTree& tree, NodeId n, std::string& out) {
  out += "](";
  out += url_of(tree, n);
  const std::string_view title = title_of(tree, n);
  if (!title.empty()) {
    out += " \"";
    out += title;
    out += '"';
  }
  out += ')';
}

void render_markdown_walk(const MdTree& tree, NodeId node, bool include_root, std::string& out) {
  walk_subtree(
      tree, node, include_root,
      [&](NodeId n) {
        const MdNode& m = tree[n];
        switch (m.kind) {
          case NodeKind::Text:
          case NodeKind::HtmlInline:
            out += literal_of(tree, n);
            break;
          case NodeKind::SoftBreak:
          case NodeKind::LineBreak:
            out += ' ';
            break;
          case NodeKind::Code:
            append_code_span(literal_of(tree, n), out);
            break;
          case NodeKind::Emph:
            out += '*';
            break;
          case NodeKind::Strong:
            out += "**";
            break;
          case NodeKind::Strikethrough:
            out += "~~";
            break;
          case NodeKind::Link:
            out += '[';
            break;
          case NodeKind::Image:
            out += "![";
            break;
          case NodeKind::FootnoteReference:
            out += "[^";
            out += label_of(tree, n);
            out += ']';
            break;
          case NodeKind::Item:
            if (m.task) out += m.checked ? "[x] " : "[ ] ";
            break;
          default:
            break;
        }
      },
      [&](NodeId n) {
        switch (tree[n].kind) {
          case NodeKind::Emph:
            out += '*';
            break;
          case NodeKind::Strong:
            out += "**";
            break;
          case NodeKind::Strikethrough:
            out += "~~";
            break;
          case NodeKind::Link:
          case NodeKind::Image:
            append_destination(tree, n, out);
            break;
          default:
            break;
        }
      });
}

}  // namespace

void render_inline_markdown(const MdTree& tree, NodeId node, std::string& out) {
  render_markdown_walk(tree, node, true, out);
}

void inline_plain_text(const MdTree& tree, NodeId node, std::string& out) {
  walk_subtree(
      tree, node, true,
      [&](NodeId n) {
        switch (tree[n].kind) {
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
// one space, so the write position never passes the read position.
void normalize_whitespace_in_place(std::string& s) {
  const std::string_view text(s);
  std::size_t w = 0;
  bool pending_space = false;
  std::size_t i = 0;
  while (i < text.size()) {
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
    while (j < text.size()) {
      const auto c = static_cast<unsigned char>(text[j]);
      if (c < 0x80 ? ascii_white_space(c) : (c == 0xC2 || c == 0xE1 || c == 0xE2 || c == 0xE3))
        break;
      ++j;
    }
    if (w != i) std::memmove(s.data() + w, s.data() + i, j - i);
    w += j - i;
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

std::string inline_markdown_of_children(const MdTree& tree, NodeId node) {
  std::string out;
  render_markdown_walk(tree, node, false, out);
  normalize_whitespace_in_place(out);
  return out;
}

std::string plain_text_of(const MdTree& tree, NodeId node) {
  std::string out;
  inline_plain_text(tree, node, out);
  normalize_whitespace_in_place(out);
  return out;
}

}  // namespace quarvel::md
