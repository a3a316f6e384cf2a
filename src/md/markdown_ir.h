// Mapping of the Markdown node tree to IR blocks: block kinds, texts, byte-range provenance,
// list items, tables and the flattening of containers that have no block kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "md/md_tree.h"
#include "model/records.h"

namespace quarvel::md {

// Lists nested deeper than this are folded into their level-60 item, so that a written
// document.ir.json stays within the nesting depth its reader accepts.
inline constexpr std::size_t kMaxListDepth = 60;

// Nested lists are kept as child items beside their text in the item's Markdown only while all
// such repeats together stay within this many bytes per source byte, plus the allowance.
inline constexpr std::uint64_t kRepeatBytesPerSourceByte = 4;
inline constexpr std::uint64_t kRepeatAllowance = std::uint64_t{1} << 20;

inline constexpr std::string_view kThematicBreakMessage = "thematic breaks are deferred post-v0.1";
inline constexpr std::string_view kFlattenedMessage = "unsupported markdown block flattened";
inline constexpr std::string_view kOmittedMessage = "unsupported markdown block omitted";
inline constexpr std::string_view kListDepthMessage =
    "list nesting deeper than 60 levels flattened";
inline constexpr std::string_view kListRepeatMessage =
    "nested lists too large to keep as child items";

struct MarkdownParseState {
  std::vector<model::Block> blocks;
  std::vector<model::Diagnostic> diagnostics;
};

// "blk_" and the number, zero-padded to at least six digits.
std::string markdown_block_id(std::uint64_t number);

// Maps `node` (and, for the document, items, rows and cells, its children) into `state`.
void map_markdown_node(MarkdownParseState& state, const MdTree& tree, NodeId node);
// Maps every child of the tree's document node.
void map_markdown_tree(MarkdownParseState& state, const MdTree& tree);

void push_markdown_block(MarkdownParseState& state, const MdTree& tree, NodeId node,
                         model::BlockType type, std::string text, std::string markdown,
                         model::BlockStyle style);
void push_markdown_diagnostic(MarkdownParseState& state, std::string_view message);

std::vector<model::ListItem> list_items_from_node(const MdTree& tree, NodeId list);
model::TableIr table_rows_text(const MdTree& tree, NodeId first_row, std::uint64_t column_count);
std::string flatten_container_markdown(const MdTree& tree, NodeId node);

// The `text` of a table block: cells tab-separated per row, rows line-separated.
std::string table_text(const model::TableIr& table);

}  // namespace quarvel::md
