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

// Line endings become line feeds, white space at the end of each line goes, runs of empty
// lines shrink to one, and the whole is trimmed and closed with one line feed.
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
  std::size_t newlines = 0;
  std::size_t pos = 0;
  const std::string_view u(unified);
  while (pos <= u.size()) {
    std::size_t nl = u.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = u.size();
    const std::string_view line = trim_white_space_end(u.substr(pos, nl - pos));
    if (!line.empty()) {
      out.append(std::min<std::size_t>(newlines, 2), '\n');
      newlines = 0;
      out.append(line);
    }
    if (last) break;
    ++newlines;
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

std::string render_list_markdown(const std::vector<model::ListItem>& items, bool ordered,
                                 std::size_t depth) {
  struct Frame {
    const std::vector<model::ListItem>* items;
    std::size_t next;
    std::size_t depth;
    bool ordered;
  };
  std::string out;
  bool first_line = true;
  auto begin_line = [&] {
    if (!first_line) out += '\n';
    first_line = false;
  };
  std::vector<Frame> stack{{&items, 0, depth, ordered}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.items->size()) {
      stack.pop_back();
      continue;
    }
    const model::ListItem& item = (*f.items)[f.next++];
    const std::string indent(2 * f.depth, ' ');
    const char* marker = f.ordered ? "1." : "-";
    bool first = true;
    for_each_line(item.markdown, [&](std::string_view line) {
      begin_line();
      if (first) {
        out += indent;
        out += marker;
        out += ' ';
        out += trim_white_space_end(line);
        first = false;
      } else if (!line.empty()) {
        out += indent;
        out += "  ";
        out += trim_white_space_end(line);
      }
    });
    if (first) {
      begin_line();
      out += indent;
      out += marker;
      out += ' ';
    }
    if (!item.children.empty()) {
      const std::size_t child_depth = f.depth + 1;
      stack.push_back({&item.children, 0, child_depth, false});
    }
  }
  return out;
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

// The longest run of `mark` that opens a line of `code` after up to three spaces: such a line
// closes a fence made of that many marks or fewer.
std::size_t longest_line_opening_run(std::string_view code, char mark) {
  std::size_t longest = 0;
  bool line_start = true;
  std::size_t i = 0;
  while (i < code.size()) {
    if (line_start) {
      line_start = false;
      std::size_t j = i;
      while (j < code.size() && j - i < 3 && code[j] == ' ') ++j;
      std::size_t run = 0;
      while (j + run < code.size() && code[j + run] == mark) ++run;
      longest = std::max(longest, run);
      i = j + run;
      continue;
    }
    if (code[i] == '\n' || code[i] == '\r') line_start = true;
    ++i;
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
  if (code.empty() || code.back() != '\n') out += '\n';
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

std::string render_canonical_blocks(const std::vector<model::Block>& blocks) {
  std::string joined;
  bool any = false;
  auto add_piece = [&](std::string_view piece) {
    if (any) joined += "\n\n";
    any = true;
    joined += piece;
  };
  for (const model::Block& block : blocks) {
    std::visit(
        [&](const auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          const std::string_view md = trim_white_space(block.markdown);
          if constexpr (std::is_same_v<K, model::block::Heading>) {
            std::string piece(heading_marks(kind.level), '#');
            piece += ' ';
            piece += md;
            add_piece(piece);
          } else if constexpr (std::is_same_v<K, model::block::Paragraph> ||
                               std::is_same_v<K, model::block::Artifact>) {
            add_piece(md);
          } else if constexpr (std::is_same_v<K, model::block::List>) {
            add_piece(render_list_markdown(kind.items, kind.ordered, 0));
          } else if constexpr (std::is_same_v<K, model::block::Table>) {
            add_piece(render_table_markdown(kind.table));
          } else if constexpr (std::is_same_v<K, model::block::Code>) {
            add_piece(render_code_block(kind.language, block.text));
          } else if constexpr (std::is_same_v<K, model::block::Footnote>) {
            std::string piece = "[^";
            piece += kind.label;
            piece += "]: ";
            piece += md;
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
