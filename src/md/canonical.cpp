#include "md/canonical.h"

#include <algorithm>
#include <variant>

#include "md/inline_text.h"
#include "md/markdown.h"

namespace quarvel::md {

namespace {

// Calls line(text) for each line of `text` split at line feeds; a carriage return before a
// line feed belongs to the line ending, and a final line feed opens no further line.
template <typename F>
void for_each_line(std::string_view text, F&& line) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view l = text.substr(pos, nl - pos);
    if (nl < text.size() && !l.empty() && l.back() == '\r') l.remove_suffix(1);
    line(l);
    pos = nl + 1;
  }
}

bool space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// The number of `c` at the start of `text`.
std::size_t run_of(std::string_view text, char c) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == c) ++n;
  return n;
}

// Removes the markers this renderer writes in front of block content on a line: indentation,
// list markers ("- ", "* ", "1. ", "1) ") and a footnote label ("[^n]: "). Text never starts with
// either, since its first character would have been escaped.
std::string_view strip_container_prefixes(std::string_view line) {
  for (;;) {
    const std::size_t indent = line.find_first_not_of(" \t");
    if (indent == std::string_view::npos) return {};
    line.remove_prefix(indent);
    if (line.size() >= 2 && (line[0] == '-' || line[0] == '*') && space_or_tab(line[1])) {
      line.remove_prefix(2);
      continue;
    }
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
        space_or_tab(line[digits + 1])) {
      line.remove_prefix(digits + 2);
      continue;
    }
    if (line.starts_with("[^")) {
      const std::size_t close = line.find("]: ");
      if (close != std::string_view::npos) {
        line.remove_prefix(close + 3);
        continue;
      }
    }
    return line;
  }
}

// Writes the lines of `markdown` as the content of a container: the first after `first_prefix`,
// the others indented by `indent` spaces. Outside code, line ends lose their white space and
// empty lines stay empty; code lines keep every byte.
void append_container_lines(std::string& out, std::string_view first_prefix, std::size_t indent,
                            std::string_view markdown) {
  FenceTracker fences;
  bool first = true;
  for_each_line(markdown, [&](std::string_view line) {
    const bool code = fences.code_line(line);
    if (first) {
      // The first line is never code: at most the opening fence.
      out += first_prefix;
      out += trim_white_space_end(line);
      first = false;
      return;
    }
    out += '\n';
    if (code) {
      if (!line.empty()) out.append(indent, ' ');
      out += line;
      return;
    }
    const std::string_view trimmed = trim_white_space_end(line);
    if (trimmed.empty()) return;
    out.append(indent, ' ');
    out += trimmed;
  });
  if (first) out += first_prefix;
}

// Line endings become line feeds; outside fenced code, white space at the end of each line goes
// and runs of empty lines shrink to one; the whole is trimmed and closed with one line feed.
std::string finish_markdown_text(std::string_view joined) {
  std::string unified;
  unified.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const char c = joined[i];
    if (c == '\r') {
      unified += '\n';
      if (i + 1 < joined.size() && joined[i + 1] == '\n') ++i;
    } else {
      unified += c;
    }
  }
  std::string out;
  out.reserve(unified.size() + 1);
  FenceTracker fences;
  bool blank = false;
  std::size_t pos = 0;
  const std::string_view u(unified);
  while (pos <= u.size()) {
    std::size_t nl = u.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = u.size();
    const std::string_view raw = u.substr(pos, nl - pos);
    const bool code = fences.code_line(raw);
    const std::string_view line = code ? raw : trim_white_space_end(raw);
    if (!line.empty() || code) {
      if (!out.empty()) out += blank ? "\n\n" : "\n";
      blank = false;
      out.append(line);
    } else {
      blank = true;
    }
    if (last) break;
    pos = nl + 1;
  }
  // The text now has no trailing line ending; leading white space of its first line goes too.
  std::string_view trimmed = trim_white_space(out);
  std::string result(trimmed);
  if (!result.empty()) result += '\n';
  return result;
}

std::size_t heading_marks(std::uint8_t level) {
  return level == 0 ? 1 : std::min<std::size_t>(level, 6);
}

}  // namespace

ListMarker list_marker_after(std::string_view previous, bool ordered) {
  // The last line that starts at the margin says whether `previous` ends inside a list: the
  // lines after it are indented into its item. Text never starts a line with a marker.
  std::string_view line;
  std::size_t end = previous.size();
  while (end > 0) {
    const std::size_t start = previous.rfind('\n', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    const std::string_view l = previous.substr(from, end - from);
    if (!l.empty() && !space_or_tab(l.front())) {
      line = l;
      break;
    }
    end = start == std::string_view::npos ? 0 : start;
  }
  const auto marker_then_space = [&](std::size_t n) {
    return line.size() == n || space_or_tab(line[n]);
  };
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  const char after_digits = digits < line.size() ? line[digits] : '\0';
  const bool ends_ordered =
      digits > 0 && (after_digits == '.' || after_digits == ')') && marker_then_space(digits + 1);
  if (ordered) {
    return ends_ordered && after_digits == '.' ? ListMarker::OrderedAlternate : ListMarker::Ordered;
  }
  const bool ends_bullet = !line.empty() && line[0] == '-' && marker_then_space(1);
  return ends_bullet ? ListMarker::BulletAlternate : ListMarker::Bullet;
}

FenceTracker::LineRole FenceTracker::line_role(std::string_view line) {
  if (mark_ != '\0') {
    const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
    const std::string_view rest = line.substr(indent);
    const std::size_t run = run_of(rest, mark_);
    if (run >= length_ && rest.substr(run).find_first_not_of(" \t") == std::string_view::npos) {
      mark_ = '\0';
      return LineRole::Fence;
    }
    return LineRole::Code;
  }
  const std::string_view rest = strip_container_prefixes(line);
  for (const char mark : {'`', '~'}) {
    const std::size_t run = run_of(rest, mark);
    // A backtick fence's info string holds no backtick; a line that has one is a code span.
    if (run >= 3 && !(mark == '`' && rest.substr(run).find('`') != std::string_view::npos)) {
      mark_ = mark;
      length_ = run;
      return LineRole::Fence;
    }
  }
  return LineRole::Text;
}

std::string render_list_markdown(const std::vector<model::ListItem>& items, ListMarker marker,
                                 std::size_t depth) {
  // An item's Markdown holds its whole content, nested lists included, so each item is written
  // once; its further lines are indented by the width of the marker and its space, as a reader
  // needs them to stay inside the item.
  std::string prefix(2 * depth, ' ');
  switch (marker) {
    case ListMarker::Bullet:
      prefix += "- ";
      break;
    case ListMarker::Ordered:
      prefix += "1. ";
      break;
    case ListMarker::BulletAlternate:
      prefix += "* ";
      break;
    case ListMarker::OrderedAlternate:
      prefix += "1) ";
      break;
  }
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '\n';
    append_container_lines(out, prefix, prefix.size(), items[i].markdown);
  }
  return out;
}

std::string render_list_markdown(const std::vector<model::ListItem>& items, bool ordered,
                                 std::size_t depth) {
  return render_list_markdown(items, ordered ? ListMarker::Ordered : ListMarker::Bullet, depth);
}

std::string escape_table_cell(std::string_view text) {
  const std::string normalized = normalize_whitespace(text);
  std::string out;
  out.reserve(normalized.size());
  for (char c : normalized) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string render_table_markdown(const model::TableIr& table) {
  if (table.n_cols == 0 || table.n_rows == 0) return {};
  // Only the cells that land inside the grid are kept; a later cell replaces an earlier one.
  std::vector<const std::string*> grid;
  const std::size_t cols = table.n_cols;
  const std::size_t rows = table.n_rows;
  if (rows > grid.max_size() / cols) return {};
  grid.assign(rows * cols, nullptr);
  for (const model::TableCell& cell : table.cells) {
    if (cell.row < rows && cell.col < cols) grid[cell.row * cols + cell.col] = &cell.text;
  }
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) out += '\n';
    out += '|';
    for (std::size_t c = 0; c < cols; ++c) {
      out += ' ';
      if (const std::string* text = grid[r * cols + c]) out += escape_table_cell(*text);
      out += " |";
    }
    if (r == 0) {
      out += "\n|";
      for (std::size_t c = 0; c < cols; ++c) out += " --- |";
    }
  }
  return out;
}

// The longest run of `mark` that opens a line of `code` after its indentation: a line opening
// with that many marks or more could close a fence of that length.
std::size_t longest_line_opening_run(std::string_view code, char mark) {
  std::size_t longest = 0;
  std::size_t pos = 0;
  while (pos < code.size()) {
    // A lone carriage return ends a line as well.
    std::size_t end = code.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = code.size();
    const std::string_view line = code.substr(pos, end - pos);
    const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
    longest = std::max(longest, run_of(line.substr(indent), mark));
    pos = end + 1;
  }
  return longest;
}

std::string render_code_fence(const std::optional<std::string>& language, std::string_view code) {
  // The fence is longer than every run of its mark that opens a code line, so no line of the
  // code can close it. A language holding a backtick cannot follow a backtick fence (the line
  // would not open a fence at all), so such code is fenced with tildes.
  const char mark = language && language->find('`') != std::string::npos ? '~' : '`';
  const std::string fence(std::max<std::size_t>(3, longest_line_opening_run(code, mark) + 1), mark);
  std::string out = fence;
  if (language) out += *language;
  out += '\n';
  out += code;
  if (!code.empty() && code.back() != '\n') out += '\n';
  out += fence;
  return out;
}

std::string render_code_block(const std::optional<std::string>& language, std::string_view code) {
  // The piece opens and closes with its fence, so the whole-text rules change nothing across
  // its edges: normalised alone it equals its part of the normalised document.
  std::string text = finish_markdown_text(render_code_fence(language, code));
  text.pop_back();  // never empty: the fence is there
  return text;
}

std::string heading_line(std::uint8_t level, std::string_view inline_md) {
  std::string line(heading_marks(level), '#');
  line += ' ';
  // A run of "#" at the end, after a space or alone, would read as the closing sequence.
  const std::size_t run_start = inline_md.find_last_not_of('#') + 1;
  const bool closing =
      run_start < inline_md.size() && (run_start == 0 || inline_md[run_start - 1] == ' ');
  if (closing) {
    line += inline_md.substr(0, run_start);
    line += '\\';
    line += inline_md.substr(run_start);
  } else {
    line += inline_md;
  }
  return line;
}

std::string render_canonical_blocks(const std::vector<model::Block>& blocks) {
  std::string joined;
  bool any = false;
  // Where the last piece with any content starts in `joined`.
  std::size_t last_start = 0;
  auto add_piece = [&](std::string_view piece) {
    if (any) joined += "\n\n";
    any = true;
    if (!trim_white_space(piece).empty()) last_start = joined.size();
    joined += piece;
  };
  for (const model::Block& block : blocks) {
    std::visit(
        [&](const auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          const std::string_view md = trim_white_space(block.markdown);
          if constexpr (std::is_same_v<K, model::block::Heading>) {
            add_piece(heading_line(kind.level, md));
          } else if constexpr (std::is_same_v<K, model::block::Paragraph> ||
                               std::is_same_v<K, model::block::Artifact>) {
            add_piece(md);
          } else if constexpr (std::is_same_v<K, model::block::List>) {
            const ListMarker marker =
                list_marker_after(std::string_view(joined).substr(last_start), kind.ordered);
            add_piece(render_list_markdown(kind.items, marker, 0));
          } else if constexpr (std::is_same_v<K, model::block::Table>) {
            add_piece(render_table_markdown(kind.table));
          } else if constexpr (std::is_same_v<K, model::block::Code>) {
            add_piece(render_code_block(kind.language, block.text));
          } else if constexpr (std::is_same_v<K, model::block::Footnote>) {
            // Further lines of a footnote are indented by four spaces to stay in it.
            std::string piece;
            append_container_lines(piece, "[^" + kind.label + "]: ", 4, md);
            add_piece(piece);
          } else {
            if (!md.empty()) add_piece(md);
          }
        },
        block.type);
  }
  return finish_markdown_text(joined);
}

std::string render_canonical_markdown(const model::Document& doc) {
  return render_canonical_blocks(doc.blocks);
}

}  // namespace quarvel::md
