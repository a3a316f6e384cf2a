// The strict readers of the document model's records: the whole-file readers of the package
// files and the readers of every nested record, all built on the framework of json_read.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/buffered.h"
#include "model/json_read.h"
#include "model/records.h"

namespace quarvel::model {

// ----- Whole texts: one record, then only whitespace ("trailing characters" otherwise). -----
JsonResult<Document> read_document_json(std::string_view bytes);
JsonResult<Manifest> read_manifest_json(std::string_view bytes);
JsonResult<DiagnosticsFile> read_diagnostics_file_json(std::string_view bytes);
JsonResult<FactsheetFile> read_factsheet_file_json(std::string_view bytes);
JsonResult<RecoverableBlock> read_recoverable_block_json(std::string_view bytes);
JsonResult<DensePageMeta> read_dense_page_meta_json(std::string_view bytes);
// read_document_json with the same checks and errors, for files far larger than their records
// are worth holding: each block goes to `on_block` as it is read and each fact-sheet item is
// checked and dropped, so the result's blocks and fact sheet are empty.
JsonResult<Document> read_document_json_each_block(std::string_view bytes,
                                                   const std::function<void(Block&&)>& on_block);
// The number of items of factsheet.json, read with the checks of read_factsheet_file_json but
// without keeping the items.
JsonResult<std::uint64_t> count_factsheet_file_items_json(std::string_view bytes);

// ----- Values and records read at the reader's position. -----

// A page number: a u32 other than 0 ("page numbers are serialized as 1-based"), less one.
JsonResult<PageNo> read_page_json(JsonReader& r);
JsonResult<std::optional<PageNo>> read_optional_page_json(JsonReader& r);
// A number of points to thousandths, rounded half away from zero and clamped to 32 bits.
JsonResult<PointValue> read_point_value_json(JsonReader& r);
JsonResult<std::optional<PointValue>> read_optional_point_value_json(JsonReader& r);
JsonResult<std::optional<std::string>> read_optional_id_json(JsonReader& r);
JsonResult<std::optional<std::string>> read_optional_string_json(JsonReader& r);
// Thousandths of a point from a JSON number, as the point value readers convert it.
PointValue point_value_from_number(const JsonNumber& number);

JsonResult<SourceSpan> read_source_span_json(JsonReader& r);
JsonResult<std::optional<SourceSpan>> read_optional_source_span_json(JsonReader& r);
JsonResult<BBox> read_bbox_json(JsonReader& r);
JsonResult<BlockStyle> read_block_style_json(JsonReader& r);
JsonResult<Confidence> read_confidence_json(JsonReader& r);
JsonResult<RoutingMeta> read_routing_meta_json(JsonReader& r);
JsonResult<std::vector<ReasonCode>> read_reason_code_vec_json(JsonReader& r);
JsonResult<AssetRef> read_asset_ref_json(JsonReader& r);
JsonResult<std::vector<AssetRef>> read_asset_ref_vec_json(JsonReader& r);
JsonResult<Diagnostic> read_diagnostic_json(JsonReader& r);
JsonResult<std::vector<Diagnostic>> read_diagnostic_vec_json(JsonReader& r);

// The block kind: an object tagged by "kind" (members other than the tag are buffered first,
// then read by the kind), or an array whose first element is the tag.
JsonResult<BlockType> read_block_type_json(JsonReader& r);
// The kind index of a wire name, or "unknown variant `{}`, expected one of ...".
JsonResult<std::size_t> block_type_from_str(std::string_view name);

JsonResult<Document> read_document_json(JsonReader& r);
JsonResult<SourceInfo> read_source_info_json(JsonReader& r);
JsonResult<ConversionInfo> read_conversion_info_json(JsonReader& r);
JsonResult<Block> read_block_json(JsonReader& r);

JsonResult<FactsheetFile> read_factsheet_file_json(JsonReader& r);
JsonResult<FactsheetItem> read_factsheet_item_json(JsonReader& r);
JsonResult<std::vector<FactsheetItem>> read_factsheet_item_vec_json(JsonReader& r);
JsonResult<DiagnosticsFile> read_diagnostics_file_json(JsonReader& r);
JsonResult<RecoverableBlock> read_recoverable_block_json(JsonReader& r);

JsonResult<Manifest> read_manifest_json(JsonReader& r);
JsonResult<ManifestInput> read_manifest_input_json(JsonReader& r);
JsonResult<DeterminismInfo> read_determinism_info_json(JsonReader& r);
JsonResult<std::map<std::string, std::string>> read_string_map_json(JsonReader& r);

JsonResult<DensePageMeta> read_dense_page_meta_json(JsonReader& r);
JsonResult<DenseCharRange> read_dense_char_range_json(JsonReader& r);
JsonResult<std::vector<DenseCharRange>> read_dense_char_range_vec_json(JsonReader& r);

// ----- Values inside a block kind, read from their buffered form (errors without position). --
// List items are read recursively through `children`; values built by the reader nest fewer
// than 128 levels, which bounds that recursion.
JsonResult<std::vector<ListItem>> read_list_items_content_seq(BufferedContent&& value);
JsonResult<ListItem> read_list_item_from_content(BufferedContent&& value);
JsonResult<TableIr> read_table_ir_from_content(BufferedContent&& value);
JsonResult<std::vector<TableCell>> read_table_cells_content_seq(BufferedContent&& value);
JsonResult<TableCell> read_table_cell_from_content(BufferedContent&& value);
JsonResult<std::optional<SourceSpan>> read_optional_source_span_from_content(
    BufferedContent&& value);
JsonResult<SourceSpan> read_source_span_from_content(BufferedContent&& value);
JsonResult<BBox> read_bbox_from_content(BufferedContent&& value);
JsonResult<PointValue> read_point_value_from_content(BufferedContent&& value);
JsonResult<ArtifactKind> read_artifact_kind_from_content(BufferedContent&& value);

}  // namespace quarvel::model
