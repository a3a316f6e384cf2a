/*
 * Writes the document model's records as JSON text: pretty forms for the package files and compact
 * forms for the command-line envelope. Each pretty record writer opens an object with open_record,
 * emits its members in a fixed order through the PrettyWriter field helpers, and closes it with
 * close_record, handing back the state the opening returned. The "_field_" writers pair a key with
 * a record writer, and the whole-text functions run a record writer on a fresh PrettyWriter,
 * optionally reserving an estimated size, then move its buffer out. The document and fact-sheet
 * file writers take the fact-sheet member from a callback, so a caller can write those items from
 * elsewhere.
 */
#include "model/record_write.h"

#include <type_traits>
#include <variant>

namespace quarvel::model {

namespace {

// Opens a record's object; records always have members.
PrettyObjectState open_record(PrettyWriter& w) {
  return w.begin_object(true);
}

// Hands the state from open_record back to end_pretty_json_object so the object is closed the way
// it was opened; the list item writer passes PrettyObjectState::Open here directly instead of a
// saved state.
void close_record(PrettyWriter& w, PrettyObjectState st) {
  end_pretty_json_object(w, st);
}

}  // namespace

// ---- Records of provenance, style, routing, assets and diagnostics ----

void write_bbox_json_pretty(PrettyWriter& w, const BBox& bbox) {
  // Members go out in the fixed order x0, y0, x1, y1; each is a PointValue, which
  // read_point_value_json builds from a number of points rounded to thousandths.
  const auto st = open_record(w);
  w.field_point("x0", bbox.x0);
  w.field_point("y0", bbox.y0);
  w.field_point("x1", bbox.x1);
  w.field_point("y1", bbox.y1);
  close_record(w, st);
}

void write_source_span_json_pretty(PrettyWriter& w, const SourceSpan& span) {
  const auto st = open_record(w);
  // read_page_json rejects 0 and subtracts one from what it reads, so the page member on the wire
  // is 1-based.
  w.field_page("page", span.page);
  write_bbox_field_json_pretty(w, "bbox", span.bbox);
  // The one member ever left out of a package record: an empty token list.
  if (!span.tokens.empty()) write_token_vec_field_json_pretty(w, "tokens", span.tokens);
  close_record(w, st);
}

void write_block_style_json_pretty(PrettyWriter& w, const BlockStyle& style) {
  const auto st = open_record(w);
  // font_size is the only optional member here; its reader is read_optional_point_value_json,
  // while the three flags are always written.
  w.field_opt_point("font_size", style.font_size);
  w.field_bool("bold", style.bold);
  w.field_bool("italic", style.italic);
  w.field_bool("monospace", style.monospace);
  close_record(w, st);
}

void write_confidence_json_pretty(PrettyWriter& w, const Confidence& confidence) {
  const auto st = open_record(w);
  w.field_u64("extraction", confidence.extraction);
  w.field_u64("layout", confidence.layout);
  w.field_u64("reading_order", confidence.reading_order);
  close_record(w, st);
}

void write_routing_meta_json_pretty(PrettyWriter& w, const RoutingMeta& routing) {
  const auto st = open_record(w);
  // Two single enums and then the reason codes as one list, which read_reason_code_vec_json reads
  // back.
  w.field_enum("exactness_risk", routing.exactness_risk);
  w.field_enum("recommended_channel", routing.recommended_channel);
  w.field_enum_list("reason_codes", routing.reason_codes);
  w.field_bool("keep_sharp", routing.keep_sharp);
  close_record(w, st);
}

void write_asset_ref_json_pretty(PrettyWriter& w, const AssetRef& asset) {
  const auto st = open_record(w);
  w.field_string("id", asset.id);
  w.field_enum("kind", asset.kind);
  w.field_string("path", asset.path);
  w.field_string("sha256", asset.sha256);
  // An asset without a source span still gets a "source" member, written as null by the optional
  // span writer rather than left out.
  write_optional_source_span_field_json_pretty(w, "source", asset.source);
  close_record(w, st);
}

void write_diagnostic_json_pretty(PrettyWriter& w, const Diagnostic& diagnostic) {
  const auto st = open_record(w);
  // Same members in the same order as the compact form in write_diagnostic_json_compact; page and
  // block_id are optional and go through the field_opt_ helpers.
  w.field_enum("severity", diagnostic.severity);
  w.field_enum("code", diagnostic.code);
  w.field_string("message", diagnostic.message);
  w.field_opt_page("page", diagnostic.page);
  w.field_opt_string("block_id", diagnostic.block_id);
  close_record(w, st);
}

// ---- Lists and tables ----

void write_list_item_json_pretty(PrettyWriter& w, const ListItem& item) {
  // Each frame is an open "children" array (inside its item's open object) and the index of
  // the next child to write; the input decides how deep lists nest, so no recursion.
  struct Frame {
    // Points into the item being written, which the caller owns; it stays valid because nothing
    // here changes the tree while it is written.
    const std::vector<ListItem>* children;
    // Index of the next child of `children` to write; when it equals the size, the array and its
    // owning item are closed.
    std::size_t next;
  };
  // One entry per item whose object and "children" array are still open, outermost first.
  std::vector<Frame> stack;
  // Writes an item's text members and opens its children; an item with no children is closed at
  // once and never pushed, so every frame on the stack has at least one child to write.
  const auto open_item = [&](const ListItem& it) {
    // The state returned here is dropped; every close of a list item passes
    // PrettyObjectState::Open.
    open_record(w);
    w.field_string("text", it.text);
    w.field_string("markdown", it.markdown);
    w.key("children");
    if (it.children.empty()) {
      w.begin_array(false);
      close_record(w, PrettyObjectState::Open);
      return;
    }
    // A non-empty children array is opened and left open, as is the item's object, until its frame
    // is popped.
    w.begin_array(true);
    stack.push_back(Frame{&it.children, 0});
  };
  open_item(item);
  // With an item A whose children are B (no children) and C: open_item(A) pushes A's frame; the
  // loop writes B, which closes at once, then C, then finds next == 2 == size, pops, closes A's
  // array and then A, and stops on the empty stack.
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children->size()) {
      stack.pop_back();
      // The array closes before the item object that holds it, matching the order they were opened
      // in open_item.
      w.end_array(PrettyObjectState::Open);
      close_record(w, PrettyObjectState::Open);
      continue;
    }
    // `next` is advanced through `top` before open_item runs, because open_item may push and
    // reallocate the stack, leaving `top` dangling.
    const ListItem& child = (*top.children)[top.next++];
    w.element();
    open_item(child);  // may grow the stack; `top` is not used after this
  }
}

void write_table_cell_json_pretty(PrettyWriter& w, const TableCell& cell) {
  const auto st = open_record(w);
  // Grid position and spans are written as plain integers; no check ties them to the table's
  // n_rows or n_cols.
  w.field_u64("row", cell.row);
  w.field_u64("col", cell.col);
  w.field_u64("row_span", cell.row_span);
  w.field_u64("col_span", cell.col_span);
  w.field_string("text", cell.text);
  write_optional_source_span_field_json_pretty(w, "source", cell.source);
  close_record(w, st);
}

void write_table_ir_json_pretty(PrettyWriter& w, const TableIr& table) {
  const auto st = open_record(w);
  // header_rows is written after cells, so the member order is n_rows, n_cols, cells, header_rows.
  w.field_u64("n_rows", table.n_rows);
  w.field_u64("n_cols", table.n_cols);
  write_table_cell_vec_field_json_pretty(w, "cells", table.cells);
  w.field_u64("header_rows", table.header_rows);
  close_record(w, st);
}

// ---- Block kinds, blocks and the document ----

void write_block_type_json_pretty(PrettyWriter& w, const BlockType& type) {
  const auto st = open_record(w);
  // The tag's wire name is looked up by the variant's alternative index, so kBlockKindWireNames
  // has to list names in the order of BlockType's alternatives; block_type_from_str maps a name
  // back to that index when reading.
  w.field_string("kind", kBlockKindWireNames[type.index()]);
  // Each alternative adds its own members after the tag inside the same object; an alternative not
  // matched by an earlier branch reaches the final else, where the static_assert stops compilation
  // unless it is Artifact.
  std::visit(
      [&w](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, block::Heading>) {
          w.field_u64("level", kind.level);
        } else if constexpr (std::is_same_v<K, block::Paragraph>) {
          // "kind" alone
        } else if constexpr (std::is_same_v<K, block::List>) {
          w.field_bool("ordered", kind.ordered);
          write_list_item_vec_field_json_pretty(w, "items", kind.items);
        } else if constexpr (std::is_same_v<K, block::Table>) {
          write_table_ir_field_json_pretty(w, "table", kind.table);
        } else if constexpr (std::is_same_v<K, block::Figure>) {
          w.field_string("asset_id", kind.asset_id);
        } else if constexpr (std::is_same_v<K, block::Caption>) {
          // Optional members such as for_block, latex, asset_id and language go through
          // field_opt_string, so absence is still written under the key.
          w.field_opt_string("for_block", kind.for_block);
        } else if constexpr (std::is_same_v<K, block::Equation>) {
          w.field_opt_string("latex", kind.latex);
          w.field_opt_string("asset_id", kind.asset_id);
        } else if constexpr (std::is_same_v<K, block::Code>) {
          w.field_opt_string("language", kind.language);
        } else if constexpr (std::is_same_v<K, block::Footnote>) {
          w.field_string("label", kind.label);
        } else {
          static_assert(std::is_same_v<K, block::Artifact>);
          w.field_enum("artifact_kind", kind.artifact_kind);
        }
      },
      type);
  close_record(w, st);
}

void write_block_json_pretty(PrettyWriter& w, const Block& block) {
  const auto st = open_record(w);
  w.field_string("id", block.id);
  // The block kind is a nested object under "type"; style, routing and confidence below are always
  // written as full records, never null.
  write_block_type_field_json_pretty(w, "type", block.type);
  w.field_string("text", block.text);
  w.field_string("markdown", block.markdown);
  write_source_span_field_json_pretty(w, "source", block.source);
  w.key("style");
  write_block_style_json_pretty(w, block.style);
  w.key("routing");
  write_routing_meta_json_pretty(w, block.routing);
  w.key("confidence");
  write_confidence_json_pretty(w, block.confidence);
  close_record(w, st);
}

void write_source_info_json_pretty(PrettyWriter& w, const SourceInfo& source) {
  const auto st = open_record(w);
  w.field_string("filename", source.filename);
  w.field_string("mime_type", source.mime_type);
  w.field_string("bytes_sha256", source.bytes_sha256);
  w.field_opt_u64("page_count", source.page_count);
  close_record(w, st);
}

void write_conversion_info_json_pretty(PrettyWriter& w, const ConversionInfo& conversion) {
  const auto st = open_record(w);
  w.field_string("engine", conversion.engine);
  w.field_string("engine_version", conversion.engine_version);
  w.field_enum("profile", conversion.profile);
  w.field_string("created_at", conversion.created_at);
  w.field_bool("deterministic_mode", conversion.deterministic_mode);
  close_record(w, st);
}

namespace {

// Writes a document, with `write_factsheet` writing the "factsheet" member in its place.
template <typename Fn>
void write_document_members(PrettyWriter& w, const Document& document, Fn&& write_factsheet) {
  // The callback runs between "assets" and "diagnostics", so the member order stays fixed whatever
  // it writes; it writes the "factsheet" key itself, as the default writer below does.
  const auto st = open_record(w);
  w.field_string("schema_version", document.schema_version);
  w.field_string("document_id", document.document_id);
  w.key("source");
  write_source_info_json_pretty(w, document.source);
  w.key("conversion");
  write_conversion_info_json_pretty(w, document.conversion);
  w.field_list("blocks", document.blocks, write_block_json_pretty);
  w.field_list("assets", document.assets, write_asset_ref_json_pretty);
  // document.factsheet is not read here; only the callback decides what the fact-sheet member
  // holds.
  write_factsheet(w);
  write_diagnostic_vec_field_json_pretty(w, "diagnostics", document.diagnostics);
  close_record(w, st);
}

}  // namespace

void write_document_json_pretty(PrettyWriter& w, const Document& document) {
  // The default callback writes the items held in document.factsheet under the "factsheet" key.
  write_document_members(w, document, [&](PrettyWriter& pw) {
    write_factsheet_item_vec_field_json_pretty(pw, "factsheet", document.factsheet);
  });
}

void write_document_json_pretty_with(PrettyWriter& w, const Document& document,
                                     const std::function<void(PrettyWriter&)>& write_factsheet) {
  // Lets a caller write the fact-sheet member from a source other than document.factsheet, which
  // this path does not read.
  write_document_members(w, document, write_factsheet);
}

// ---- Fact sheet, diagnostics, source map and recoverable records ----

void write_factsheet_item_json_pretty(PrettyWriter& w, const FactsheetItem& item) {
  const auto st = open_record(w);
  w.field_string("id", item.id);
  w.field_enum("kind", item.kind);
  w.field_string("value", item.value);
  w.field_string("normalized_value", item.normalized_value);
  w.field_string("source_block_id", item.source_block_id);
  // A fact's source span is required, unlike the optional spans of assets and table cells.
  write_source_span_field_json_pretty(w, "source", item.source);
  w.field_u64("priority", item.priority);
  w.field_bool("must_keep_text", item.must_keep_text);
  close_record(w, st);
}

void write_markdown_range_json_pretty(PrettyWriter& w, const MarkdownRange& range) {
  const auto st = open_record(w);
  w.field_u64("start", range.start);
  w.field_u64("end", range.end);
  close_record(w, st);
}

void write_source_map_entry_json_pretty(PrettyWriter& w, const SourceMapEntry& entry) {
  const auto st = open_record(w);
  w.field_string("block_id", entry.block_id);
  // markdown_range is optional and is written as null when absent, through
  // write_markdown_range_field_json_pretty.
  write_markdown_range_field_json_pretty(w, "markdown_range", entry.markdown_range);
  write_source_span_field_json_pretty(w, "source", entry.source);
  close_record(w, st);
}

void write_source_map_file_json_pretty(PrettyWriter& w, const SourceMapFile& file) {
  const auto st = open_record(w);
  w.field_string("schema_version", file.schema_version);
  w.field_string("document_id", file.document_id);
  write_source_map_entry_vec_field_json_pretty(w, "entries", file.entries);
  close_record(w, st);
}

namespace {

// Same shape as write_document_members: fixed header members, then the callback writes the items
// member before the object closes.
template <typename Fn>
void write_factsheet_file_members(PrettyWriter& w, const FactsheetFile& file, Fn&& write_items) {
  const auto st = open_record(w);
  w.field_string("schema_version", file.schema_version);
  w.field_string("document_id", file.document_id);
  write_items(w);
  close_record(w, st);
}

}  // namespace

void write_factsheet_file_json_pretty(PrettyWriter& w, const FactsheetFile& file) {
  write_factsheet_file_members(w, file, [&](PrettyWriter& pw) {
    write_factsheet_item_vec_field_json_pretty(pw, "items", file.items);
  });
}

void write_diagnostics_file_json_pretty(PrettyWriter& w, const DiagnosticsFile& file) {
  const auto st = open_record(w);
  w.field_string("schema_version", file.schema_version);
  w.field_string("document_id", file.document_id);
  write_diagnostic_vec_field_json_pretty(w, "diagnostics", file.diagnostics);
  close_record(w, st);
}

void write_recoverable_block_json_pretty(PrettyWriter& w, const RecoverableBlock& record) {
  const auto st = open_record(w);
  w.field_string("id", record.id);
  // Source block ids go out as a string list; asset_id is the one optional member of this record.
  w.field_string_list("source_block_ids", record.source_block_ids);
  w.field_enum("kind", record.kind);
  w.field_string("original_text_sha256", record.original_text_sha256);
  w.field_opt_string("asset_id", record.asset_id);
  w.field_enum("rehydrate_policy", record.rehydrate_policy);
  w.field_string("exact_text_location", record.exact_text_location);
  close_record(w, st);
}

void write_recoverables_file_json_pretty(PrettyWriter& w, const RecoverablesFile& file) {
  const auto st = open_record(w);
  w.field_string("schema_version", file.schema_version);
  w.field_string("document_id", file.document_id);
  write_recoverable_block_vec_field_json_pretty(w, "recoverables", file.recoverables);
  close_record(w, st);
}

// ---- Manifest ----

void write_manifest_input_json_pretty(PrettyWriter& w, const ManifestInput& input) {
  const auto st = open_record(w);
  w.field_string("filename", input.filename);
  w.field_string("mime_type", input.mime_type);
  w.field_string("sha256", input.sha256);
  close_record(w, st);
}

void write_determinism_info_json_pretty(PrettyWriter& w, const DeterminismInfo& determinism) {
  const auto st = open_record(w);
  w.field_string("engine_version", determinism.engine_version);
  w.field_string("config_sha256", determinism.config_sha256);
  w.field_string("dependency_lock_sha256", determinism.dependency_lock_sha256);
  // The only optional member of the determinism record; the other three hashes and the version are
  // always written.
  w.field_opt_string("pdfium_sha256", determinism.pdfium_sha256);
  close_record(w, st);
}

void write_manifest_json_pretty(PrettyWriter& w, const Manifest& manifest) {
  const auto st = open_record(w);
  w.field_string("schema_version", manifest.schema_version);
  w.field_string("document_id", manifest.document_id);
  w.field_enum("profile", manifest.profile);
  write_manifest_input_field_json_pretty(w, "input", manifest.input);
  // Both maps are std::map, so any walk over them visits keys in sorted order and the output does
  // not depend on insertion order.
  write_string_map_field_json_pretty(w, "outputs", manifest.outputs);
  write_string_map_field_json_pretty(w, "outputs_sha256", manifest.outputs_sha256);
  write_determinism_info_field_json_pretty(w, "determinism", manifest.determinism);
  close_record(w, st);
}

// ---- Dense page metadata ----

void write_dense_char_range_json_pretty(PrettyWriter& w, const DenseCharRange& range) {
  const auto st = open_record(w);
  w.field_string("block_id", range.block_id);
  w.field_u64("start_char", range.start_char);
  w.field_u64("end_char", range.end_char);
  close_record(w, st);
}

void write_dense_page_meta_json_pretty(PrettyWriter& w, const DensePageMeta& meta) {
  const auto st = open_record(w);
  w.field_string("asset_id", meta.asset_id);
  w.field_string("renderer_version", meta.renderer_version);
  w.field_string("renderer_hash", meta.renderer_hash);
  w.field_string("geometry_profile", meta.geometry_profile);
  w.field_string("geometry_profile_hash", meta.geometry_profile_hash);
  w.field_string_list("source_block_ids", meta.source_block_ids);
  // Character ranges are written as a list of records after the plain source block id list.
  write_dense_char_range_vec_field_json_pretty(w, "char_ranges", meta.char_ranges);
  w.field_u64("estimated_image_tokens", meta.estimated_image_tokens);
  w.field_string("recoverable_id", meta.recoverable_id);
  close_record(w, st);
}

// ---- Member writers ----

void write_id_field_json_pretty(PrettyWriter& w, std::string_view key, std::string_view id) {
  // The id is written as an ordinary string; no form is checked here.
  w.field_string(key, id);
}

void write_string_field_json_pretty(PrettyWriter& w, std::string_view key, std::string_view text) {
  w.field_string(key, text);
}

void write_string_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                        const std::vector<std::string>& values) {
  w.field_string_list(key, values);
}

void write_token_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                       const std::vector<std::string>& tokens) {
  w.field_string_list(key, tokens);
}

void write_u16_field_json_pretty(PrettyWriter& w, std::string_view key, std::uint16_t value) {
  // Widened to u64 for the writer; the value is unchanged, so a u16 of 65535 is written as 65535.
  w.field_u64(key, value);
}

void write_u32_field_json_pretty(PrettyWriter& w, std::string_view key, std::uint32_t value) {
  w.field_u64(key, value);
}

void write_page_field_json_pretty(PrettyWriter& w, std::string_view key, PageNo page) {
  // Same 1-based page member as in the source span record.
  w.field_page(key, page);
}

void write_optional_page_field_json_pretty(PrettyWriter& w, std::string_view key,
                                           std::optional<PageNo> page) {
  w.field_opt_page(key, page);
}

void write_point_value_field_json_pretty(PrettyWriter& w, std::string_view key, PointValue value) {
  w.field_point(key, value);
}

void write_optional_point_value_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  std::optional<PointValue> value) {
  w.field_opt_point(key, value);
}

void write_bbox_field_json_pretty(PrettyWriter& w, std::string_view key, const BBox& bbox) {
  w.key(key);
  write_bbox_json_pretty(w, bbox);
}

void write_source_span_field_json_pretty(PrettyWriter& w, std::string_view key,
                                         const SourceSpan& span) {
  w.key(key);
  write_source_span_json_pretty(w, span);
}

void write_optional_source_span_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  const std::optional<SourceSpan>& span) {
  // An absent span is written as an explicit null under the key rather than leaving the key out,
  // unlike an empty token list.
  w.key(key);
  if (span) {
    write_source_span_json_pretty(w, *span);
  } else {
    w.value_null();
  }
}

void write_block_type_field_json_pretty(PrettyWriter& w, std::string_view key,
                                        const BlockType& type) {
  w.key(key);
  write_block_type_json_pretty(w, type);
}

void write_table_ir_field_json_pretty(PrettyWriter& w, std::string_view key, const TableIr& table) {
  w.key(key);
  write_table_ir_json_pretty(w, table);
}

void write_markdown_range_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const std::optional<MarkdownRange>& range) {
  w.key(key);
  // As with spans, an absent range keeps its key and is written as null.
  if (range) {
    write_markdown_range_json_pretty(w, *range);
  } else {
    w.value_null();
  }
}

void write_manifest_input_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const ManifestInput& input) {
  w.key(key);
  write_manifest_input_json_pretty(w, input);
}

void write_determinism_info_field_json_pretty(PrettyWriter& w, std::string_view key,
                                              const DeterminismInfo& determinism) {
  w.key(key);
  write_determinism_info_json_pretty(w, determinism);
}

void write_string_map_field_json_pretty(PrettyWriter& w, std::string_view key,
                                        const std::map<std::string, std::string>& map) {
  // The map's entries are handed to the writer as they are held, in key order.
  w.field_string_map(key, map);
}

void write_list_item_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                           const std::vector<ListItem>& items) {
  // Each element is written by write_list_item_json_pretty, which handles nested children without
  // recursion.
  w.field_list(key, items, write_list_item_json_pretty);
}

void write_table_cell_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const std::vector<TableCell>& cells) {
  w.field_list(key, cells, write_table_cell_json_pretty);
}

void write_diagnostic_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const std::vector<Diagnostic>& diagnostics) {
  w.field_list(key, diagnostics, write_diagnostic_json_pretty);
}

void write_factsheet_item_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                const std::vector<FactsheetItem>& items) {
  w.field_list(key, items, write_factsheet_item_json_pretty);
}

void write_source_map_entry_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  const std::vector<SourceMapEntry>& entries) {
  w.field_list(key, entries, write_source_map_entry_json_pretty);
}

void write_recoverable_block_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                   const std::vector<RecoverableBlock>& records) {
  w.field_list(key, records, write_recoverable_block_json_pretty);
}

void write_dense_char_range_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  const std::vector<DenseCharRange>& ranges) {
  w.field_list(key, ranges, write_dense_char_range_json_pretty);
}

// ---- Whole texts ----

namespace {

template <typename T, typename Fn>
std::string to_pretty(const T& record, Fn&& write, std::size_t expected_size = 0) {
  PrettyWriter w;
  w.out.reserve(expected_size);
  write(w, record);
  return std::move(w.out);
}

// Generous guesses at the size of a record's text, so that a large file is written into one
// buffer instead of being copied again at every doubling; capacity that is never written is
// never touched, so a guess on the high side costs no memory. The members around a fact's texts
// take about 400 bytes, those around a block's texts about half a kilobyte.
std::size_t expected_facts_size(const std::vector<FactsheetItem>& facts) {
  // For a fact with value "12", normalized value "12.0", source block id "b1" and no tokens: 512 +
  // 2 * (2 + 4 + 2) = 528 bytes; each token adds 16 plus twice its length.
  std::size_t size = 0;
  for (const FactsheetItem& f : facts) {
    size += 512 + 2 * (f.value.size() + f.normalized_value.size() + f.source_block_id.size());
    for (const std::string& token : f.source.tokens) size += 16 + 2 * token.size();
  }
  return size;
}

std::size_t expected_document_size(const Document& document) {
  // 4096 covers the document's fixed members; each block then adds 512 plus its text and markdown
  // plus an eighth of the markdown, so a block with 100 bytes of text and 80 of markdown adds 512
  // + 100 + 80 + 10 = 702.
  std::size_t size = 4096;
  for (const Block& block : document.blocks) {
    size += 512 + block.text.size() + block.markdown.size() + block.markdown.size() / 8;
  }
  // Each diagnostic is counted at 256 bytes, with no regard to its message length.
  return size + expected_facts_size(document.factsheet) + document.diagnostics.size() * 256;
}

}  // namespace

std::string document_to_pretty_json(const Document& document) {
  // The document is the one record given a size estimate built from its blocks, facts and
  // diagnostics.
  return to_pretty(document, write_document_json_pretty, expected_document_size(document));
}
std::string source_map_file_to_pretty_json(const SourceMapFile& file) {
  return to_pretty(file, write_source_map_file_json_pretty);
}
std::string factsheet_file_to_pretty_json(const FactsheetFile& file) {
  // 4096 covers the file's header members; the items use the same per-fact estimate as a
  // document's fact sheet.
  return to_pretty(file, write_factsheet_file_json_pretty, 4096 + expected_facts_size(file.items));
}
std::string diagnostics_file_to_pretty_json(const DiagnosticsFile& file) {
  // Files and records without an estimate start from an empty buffer and grow as they are written.
  return to_pretty(file, write_diagnostics_file_json_pretty);
}
std::string recoverables_file_to_pretty_json(const RecoverablesFile& file) {
  return to_pretty(file, write_recoverables_file_json_pretty);
}
std::string recoverable_block_to_pretty_json(const RecoverableBlock& record) {
  return to_pretty(record, write_recoverable_block_json_pretty);
}
std::string manifest_to_pretty_json(const Manifest& manifest) {
  return to_pretty(manifest, write_manifest_json_pretty);
}
std::string dense_page_meta_to_pretty_json(const DensePageMeta& meta) {
  return to_pretty(meta, write_dense_page_meta_json_pretty);
}

// ---- Compact forms carried by the command-line envelope ----

void write_bbox_json_compact(CompactWriter& w, const BBox& bbox) {
  // The compact writers take no state at opening or closing; members and their order match the
  // pretty forms, so both forms carry the same record.
  w.begin_object();
  w.field_point("x0", bbox.x0);
  w.field_point("y0", bbox.y0);
  w.field_point("x1", bbox.x1);
  w.field_point("y1", bbox.y1);
  w.end_object();
}

void write_source_span_json_compact(CompactWriter& w, const SourceSpan& span) {
  w.begin_object();
  w.field_page("page", span.page);
  w.key("bbox");
  write_bbox_json_compact(w, span.bbox);
  // Empty tokens are left out here as well, the same rule as in the pretty span writer.
  if (!span.tokens.empty()) w.field_string_list("tokens", span.tokens);
  w.end_object();
}

void write_diagnostic_json_compact(CompactWriter& w, const Diagnostic& diagnostic) {
  w.begin_object();
  w.field_enum("severity", diagnostic.severity);
  w.field_enum("code", diagnostic.code);
  w.field_string("message", diagnostic.message);
  w.field_opt_page("page", diagnostic.page);
  w.field_opt_string("block_id", diagnostic.block_id);
  w.end_object();
}

void write_manifest_input_json_compact(CompactWriter& w, const ManifestInput& input) {
  w.begin_object();
  w.field_string("filename", input.filename);
  w.field_string("mime_type", input.mime_type);
  w.field_string("sha256", input.sha256);
  w.end_object();
}

void write_determinism_info_json_compact(CompactWriter& w, const DeterminismInfo& determinism) {
  w.begin_object();
  w.field_string("engine_version", determinism.engine_version);
  w.field_string("config_sha256", determinism.config_sha256);
  w.field_string("dependency_lock_sha256", determinism.dependency_lock_sha256);
  w.field_opt_string("pdfium_sha256", determinism.pdfium_sha256);
  w.end_object();
}

void write_manifest_json_compact(CompactWriter& w, const Manifest& manifest) {
  w.begin_object();
  w.field_string("schema_version", manifest.schema_version);
  w.field_string("document_id", manifest.document_id);
  w.field_enum("profile", manifest.profile);
  w.key("input");
  write_manifest_input_json_compact(w, manifest.input);
  w.field_string_map("outputs", manifest.outputs);
  w.field_string_map("outputs_sha256", manifest.outputs_sha256);
  w.key("determinism");
  write_determinism_info_json_compact(w, manifest.determinism);
  w.end_object();
}

std::string diagnostic_to_compact_json(const Diagnostic& diagnostic) {
  // A fresh CompactWriter per call, so each result holds exactly one diagnostic object.
  CompactWriter w;
  write_diagnostic_json_compact(w, diagnostic);
  return std::move(w.out);
}

std::string manifest_to_compact_json(const Manifest& manifest) {
  // The manifest's nested input and determinism records are written inline through their compact
  // writers before the buffer is moved out.
  CompactWriter w;
  write_manifest_json_compact(w, manifest);
  return std::move(w.out);
}

}  // namespace quarvel::model
