// The two renderings of a Markdown node, as Markdown and as plain text, and the Unicode
// white-space normalisation and trimming that every block text goes through.
#pragma once

#include <string>
#include <string_view>

#include "md/md_tree.h"

namespace quarvel::md {

// Appends the Markdown rendering of `node` (and its subtree) to `out`.
void render_inline_markdown(const MdTree& tree, NodeId node, std::string& out);
// Appends the plain text of `node` (and its subtree) to `out`.
void inline_plain_text(const MdTree& tree, NodeId node, std::string& out);

// The text split at every run of Unicode white space, empty pieces dropped, joined with one
// space.
std::string normalize_whitespace(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
// The text without Unicode white space at its end.
std::string_view trim_white_space_end(std::string_view text);

// The Markdown of a plain text that stands as a paragraph of its own: normalize_whitespace of the
// text, escaped as text is escaped where it starts a block, so that it reads back as this one
// paragraph holding this text.
std::string escape_paragraph_text(std::string_view text);

// normalize_whitespace of the Markdown of each child of `node`, rendered in order. Text is
// escaped so that it reads back as text; with `line_start` it is also kept from opening a
// block (a heading, quote, list or fence), as it must be where it starts a line.
std::string inline_markdown_of_children(const MdTree& tree, NodeId node, bool line_start = true);
// The plain text of `node`: of a paragraph, heading, cell or code block its normalize_whitespace
// form; of a container the texts of its blocks, one per line (cells of a row tab-separated).
std::string plain_text_of(const MdTree& tree, NodeId node);

}  // namespace quarvel::md
