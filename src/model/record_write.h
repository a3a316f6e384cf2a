// Pretty and compact JSON writers of every record of the document model and of the package
// files, built on PrettyWriter / CompactWriter.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_write.h"
#include "model/records.h"

namespace quarvel::model {

// ---- Pretty record writers: each writes one complete object at the writer's position
// (after `key`/`element`, or at the top level) and closes it. ----
void write_bbox_json_pretty(PrettyWriter& w, const BBox& bbox);
void write_source_span_json_pretty(PrettyWriter& w, const SourceSpan& span);
void write_block_style_json_pretty(PrettyWriter& w, const BlockStyle& style);
void write_confidence_json_pretty(PrettyWriter& w, const Confidence& confidence);
void write_routing_meta_json_pretty(PrettyWriter& w, const RoutingMeta& routing);
void write_asset_ref_json_pretty(PrettyWriter& w, const AssetRef& asset);
void write_diagnostic_json_pretty(PrettyWriter& w, const Diagnostic& diagnostic);
// Nested lists are written with an explicit stack, never by recursion.
void write_list_item_json_pretty(PrettyWriter& w, const ListItem& item);
void write_table_cell_json_pretty(PrettyWriter& w, const TableCell& cell);
void write_table_ir_json_pretty(PrettyWriter& w, const TableIr& table);
// One object: "kind" with the wire name first, then the kind's own fields.
void write_block_type_json_pretty(PrettyWriter& w, const BlockType& type);
void write_block_json_pretty(PrettyWriter& w, const Block& block);
void write_source_info_json_pretty(PrettyWriter& w, const SourceInfo& source);
void write_conversion_info_json_pretty(PrettyWriter& w, const ConversionInfo& conversion);
void write_document_json_pretty(PrettyWriter& w, const Document& document);
// The same with `write_factsheet(w)` in place of the "factsheet" member (its key and value), for a
// writer that takes the fact list from elsewhere: its text is the same as the value of "items" in
// factsheet.json, both being members of a top-level object.
void write_document_json_pretty_with(PrettyWriter& w, const Document& document,
                                     const std::function<void(PrettyWriter&)>& write_factsheet);
void write_factsheet_item_json_pretty(PrettyWriter& w, const FactsheetItem& item);
void write_markdown_range_json_pretty(PrettyWriter& w, const MarkdownRange& range);
void write_source_map_entry_json_pretty(PrettyWriter& w, const SourceMapEntry& entry);
void write_source_map_file_json_pretty(PrettyWriter& w, const SourceMapFile& file);
void write_factsheet_file_json_pretty(PrettyWriter& w, const FactsheetFile& file);
void write_diagnostics_file_json_pretty(PrettyWriter& w, const DiagnosticsFile& file);
void write_recoverable_block_json_pretty(PrettyWriter& w, const RecoverableBlock& record);
void write_recoverables_file_json_pretty(PrettyWriter& w, const RecoverablesFile& file);
void write_manifest_input_json_pretty(PrettyWriter& w, const ManifestInput& input);
void write_determinism_info_json_pretty(PrettyWriter& w, const DeterminismInfo& determinism);
void write_manifest_json_pretty(PrettyWriter& w, const Manifest& manifest);
void write_dense_char_range_json_pretty(PrettyWriter& w, const DenseCharRange& range);
void write_dense_page_meta_json_pretty(PrettyWriter& w, const DensePageMeta& meta);

// ---- Pretty member writers: key, then the value as above. ----
void write_id_field_json_pretty(PrettyWriter& w, std::string_view key, std::string_view id);
void write_string_field_json_pretty(PrettyWriter& w, std::string_view key, std::string_view text);
void write_string_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                        const std::vector<std::string>& values);
// A source span's `tokens`; the span writer leaves the member out when the list is empty.
void write_token_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                       const std::vector<std::string>& tokens);
void write_u16_field_json_pretty(PrettyWriter& w, std::string_view key, std::uint16_t value);
void write_u32_field_json_pretty(PrettyWriter& w, std::string_view key, std::uint32_t value);
void write_page_field_json_pretty(PrettyWriter& w, std::string_view key, PageNo page);
void write_optional_page_field_json_pretty(PrettyWriter& w, std::string_view key,
                                           std::optional<PageNo> page);
void write_point_value_field_json_pretty(PrettyWriter& w, std::string_view key, PointValue value);
void write_optional_point_value_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  std::optional<PointValue> value);
void write_bbox_field_json_pretty(PrettyWriter& w, std::string_view key, const BBox& bbox);
void write_source_span_field_json_pretty(PrettyWriter& w, std::string_view key,
                                         const SourceSpan& span);
void write_optional_source_span_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  const std::optional<SourceSpan>& span);
void write_block_type_field_json_pretty(PrettyWriter& w, std::string_view key,
                                        const BlockType& type);
void write_table_ir_field_json_pretty(PrettyWriter& w, std::string_view key, const TableIr& table);
void write_markdown_range_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const std::optional<MarkdownRange>& range);
void write_manifest_input_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const ManifestInput& input);
void write_determinism_info_field_json_pretty(PrettyWriter& w, std::string_view key,
                                              const DeterminismInfo& determinism);
void write_string_map_field_json_pretty(PrettyWriter& w, std::string_view key,
                                        const std::map<std::string, std::string>& map);
void write_list_item_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                           const std::vector<ListItem>& items);
void write_table_cell_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const std::vector<TableCell>& cells);
void write_diagnostic_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                            const std::vector<Diagnostic>& diagnostics);
void write_factsheet_item_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                const std::vector<FactsheetItem>& items);
void write_source_map_entry_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  const std::vector<SourceMapEntry>& entries);
void write_recoverable_block_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                   const std::vector<RecoverableBlock>& records);
void write_dense_char_range_vec_field_json_pretty(PrettyWriter& w, std::string_view key,
                                                  const std::vector<DenseCharRange>& ranges);

// ---- Whole texts (no final line feed; the package builder appends one). ----
std::string document_to_pretty_json(const Document& document);

std::string source_map_file_to_pretty_json(const SourceMapFile& file);
std::string factsheet_file_to_pretty_json(const FactsheetFile& file);
std::string diagnostics_file_to_pretty_json(const DiagnosticsFile& file);
std::string recoverables_file_to_pretty_json(const RecoverablesFile& file);
std::string recoverable_block_to_pretty_json(const RecoverableBlock& record);
std::string manifest_to_pretty_json(const Manifest& manifest);
std::string dense_page_meta_to_pretty_json(const DensePageMeta& meta);

// ---- Compact writers of the package records that the command-line envelope carries. Members
// keep declaration order and absent values are written as null (a span's empty token list
// apart, which is left out). ----
void write_bbox_json_compact(CompactWriter& w, const BBox& bbox);
void write_source_span_json_compact(CompactWriter& w, const SourceSpan& span);
void write_diagnostic_json_compact(CompactWriter& w, const Diagnostic& diagnostic);
void write_manifest_input_json_compact(CompactWriter& w, const ManifestInput& input);
void write_determinism_info_json_compact(CompactWriter& w, const DeterminismInfo& determinism);
void write_manifest_json_compact(CompactWriter& w, const Manifest& manifest);

std::string diagnostic_to_compact_json(const Diagnostic& diagnostic);
std::string manifest_to_compact_json(const Manifest& manifest);

}  // namespace quarvel::model
