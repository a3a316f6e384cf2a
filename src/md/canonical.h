// Canonical Markdown: document.md from a Document's blocks, and the renderers of lists, pipe
// tables and fenced code that the parser also uses for block and item Markdown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace quarvel::md {

// The list without a final line feed; nested items become "-" items two spaces deeper.
std::string render_list_markdown(const std::vector<model::ListItem>& items, bool ordered,
                                 std::size_t depth);
// The pipe table without a final line feed; empty when it has no columns or rows.
std::string render_table_markdown(const model::TableIr& table);
// normalize_whitespace of the text with every "|" written as "\|".
std::string escape_table_cell(std::string_view text);
// A fenced code block. The fence is three backticks, or one more than the longest run of
// backticks that opens a line of the code, so that no code line can close it early.
std::string render_code_fence(const std::optional<std::string>& language, std::string_view code);
// A code block exactly as document.md shows it: render_code_fence of the language and the
// code, with the document's line-ending and white-space rules applied, and no final line feed.
// Every other file that shows a code block writes it with this, so it cannot differ from
// document.md.
std::string render_code_block(const std::optional<std::string>& language, std::string_view code);

// The text of document.md: empty, or ending in exactly one line feed.
std::string render_canonical_blocks(const std::vector<model::Block>& blocks);

}  // namespace quarvel::md
