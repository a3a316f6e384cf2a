// Canonical Markdown: document.md from a Document's blocks, and the renderers of lists, pipe
// tables and fenced code that the parser also uses for block and item Markdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace quarvel::md {

// The list without a final line feed. Each item is written from its Markdown, which holds its
// nested lists; the item's `children` are not written again.
std::string render_list_markdown(const std::vector<model::ListItem>& items, bool ordered,
                                 std::size_t depth);

// The marker of every item of a list: "-" or "1.", or "*" or "1)" for a list that directly
// follows another of its kind and must not merge with it.
enum class ListMarker : unsigned char { Bullet, Ordered, BulletAlternate, OrderedAlternate };
// The marker for a list written after the Markdown `previous` (and an empty line): the other
// marker of its kind when `previous` ends inside a list that uses the usual one.
ListMarker list_marker_after(std::string_view previous, bool ordered);
std::string render_list_markdown(const std::vector<model::ListItem>& items, ListMarker marker,
                                 std::size_t depth);
// The pipe table without a final line feed; empty when it has no columns or rows.
std::string render_table_markdown(const model::TableIr& table);
// normalize_whitespace of the text with every "|" written as "\|".
std::string escape_table_cell(std::string_view text);
// A fenced code block, the code byte for byte. The fence is three backticks, or one more than
// the longest run of backticks that opens a line of the code, so that no code line can close it
// early; tildes when the language holds a backtick. Empty code gives the two fences alone.
std::string render_code_fence(const std::optional<std::string>& language, std::string_view code);
// A code block exactly as document.md shows it: render_code_fence of the language and the
// code, with the document's line-ending and white-space rules applied, and no final line feed.
// Every other file that shows a code block writes it with this, so it cannot differ from
// document.md.
std::string render_code_block(const std::optional<std::string>& language, std::string_view code);

// An ATX heading line: 1 to 6 number signs (level 0 counts as 1), a space and the inline
// Markdown, a final run of "#" escaped so that it is not read as the closing sequence.
std::string heading_line(std::uint8_t level, std::string_view inline_md);

// Follows the fenced code blocks through the lines of Markdown this renderer wrote, so that
// their content lines can be left exactly as they are. Text written by the renderer never
// starts a line with a fence or a list marker, since its first character is escaped.
class FenceTracker {
 public:
  enum class LineRole : unsigned char { Text, Fence, Code };
  // The role of `line`, the next line of the text: a line of its own, a fence line (opening or
  // closing, after any indentation, list markers or footnote label), or code between fences.
  LineRole line_role(std::string_view line);
  bool code_line(std::string_view line) { return line_role(line) == LineRole::Code; }

 private:
  char mark_ = '\0';
  std::size_t length_ = 0;
};

// The text of document.md: empty, or ending in exactly one line feed.
std::string render_canonical_blocks(const std::vector<model::Block>& blocks);

}  // namespace quarvel::md
