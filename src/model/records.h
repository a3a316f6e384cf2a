// The records of the document IR and of the package files, as plain values. Their JSON forms
// live in json_write.h / json_read.h; identifiers and digests in ids.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/enums.h"

namespace quarvel::model {

// Every file-level record below (Document, SourceMapFile, FactsheetFile, DiagnosticsFile,
// RecoverablesFile, Manifest) initialises its schema_version from this constant, so a freshly
// built record carries it without the caller setting it.
inline constexpr std::string_view kSchemaVersion = "0.1.0";

// Page index, 0-based in memory, written as index + 1 (saturating) in JSON.
using PageNo = std::uint32_t;
// A length in thousandths of a point.
using PointValue = std::int32_t;
using BlockId = std::string;

// Coordinates are PointValue, so 12.5 pt is stored as 12500. The defaulted comparison matches only
// when all four corners are equal, and nothing here enforces x0 <= x1 or y0 <= y1.
struct BBox {
  PointValue x0 = 0;
  PointValue y0 = 0;
  PointValue x1 = 0;
  PointValue y1 = 0;
  bool operator==(const BBox&) const = default;
};

// The defaulted comparison includes tokens, so two spans with the same page and box but different
// token lists compare unequal.
struct SourceSpan {
  PageNo page = 0;
  BBox bbox;
  std::vector<std::string> tokens;  // left out of the JSON text when empty
  bool operator==(const SourceSpan&) const = default;
};

struct BlockStyle {
  std::optional<PointValue> font_size;
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool operator==(const BlockStyle&) const = default;
};

// A default-constructed Confidence holds 1000 in all three scores, so a block whose scores were
// never set compares equal to one explicitly given 1000 everywhere.
struct Confidence {
  std::uint16_t extraction = 1000;
  std::uint16_t layout = 1000;
  std::uint16_t reading_order = 1000;
  bool operator==(const Confidence&) const = default;
};

// The defaults are low risk, the Markdown channel, no reason codes and keep_sharp off. A block
// built without routing therefore asks for nothing special.
struct RoutingMeta {
  ExactnessRisk exactness_risk = ExactnessRisk::Low;
  Channel recommended_channel = Channel::Markdown;
  std::vector<ReasonCode> reason_codes;
  bool keep_sharp = false;
  bool operator==(const RoutingMeta&) const = default;
};

struct AssetRef {
  std::string id;
  AssetKind kind = AssetKind::Other;
  std::string path;
  std::string sha256;
  std::optional<SourceSpan> source;
  bool operator==(const AssetRef&) const = default;
};

// Page and block id stay empty for diagnostics that concern the whole input. The compact writers
// emit those absent values as null rather than omitting the member.
struct Diagnostic {
  Severity severity = Severity::Info;
  DiagnosticCode code = DiagnosticCode::UnsupportedInput;
  std::string message;
  std::optional<PageNo> page;
  std::optional<BlockId> block_id;
  bool operator==(const Diagnostic&) const = default;
};

// One list item. Lists can nest as deep as the input says, so the destructor, the copy and
// the comparison walk the tree with an explicit stack instead of recursing once per level.
struct ListItem {
  std::string text;
  std::string markdown;
  std::vector<ListItem> children;

  ListItem() = default;
  // All three arguments are taken by value and moved in, so passing temporaries copies no strings
  // or child lists; children defaults to an empty list.
  ListItem(std::string text_, std::string markdown_, std::vector<ListItem> children_ = {})
      : text(std::move(text_)), markdown(std::move(markdown_)), children(std::move(children_)) {}
  // The copy operations are user-declared rather than defaulted so that copying a deep list does
  // not recurse once per nesting level.
  ListItem(const ListItem& other);
  // Moves stay defaulted: a move only hands over the children vector and never walks the tree, and
  // the moved-from item's children are left in the vector's moved-from state.
  ListItem(ListItem&&) noexcept = default;
  ListItem& operator=(const ListItem& other);
  ListItem& operator=(ListItem&&) noexcept = default;
  // Defined in records.cpp, the destructor moves every descendant onto one local vector and clears
  // each item's children before it dies. This keeps every nested destructor call shallow
  // regardless of depth.
  ~ListItem();
  bool operator==(const ListItem& other) const;
};

// Spans default to 1, so a plain cell covers exactly one row and one column. Nothing here checks
// row + row_span against the table's n_rows.
struct TableCell {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::uint32_t row_span = 1;
  std::uint32_t col_span = 1;
  std::string text;
  std::optional<SourceSpan> source;
  bool operator==(const TableCell&) const = default;
};

// n_rows and n_cols are stored separately from cells rather than derived from them, so a sparse or
// empty cell list still keeps the declared grid size.
struct TableIr {
  std::uint32_t n_rows = 0;
  std::uint32_t n_cols = 0;
  std::vector<TableCell> cells;
  std::uint32_t header_rows = 0;
  bool operator==(const TableIr&) const = default;
};

// The ten block kinds, in declaration order; BlockType holds exactly one of them.
namespace block {
// A Heading defaults to level 1; the level is stored in a single byte.
struct Heading {
  std::uint8_t level = 1;
  bool operator==(const Heading&) const = default;
};
struct Paragraph {
  bool operator==(const Paragraph&) const = default;
};
struct List {
  bool ordered = false;
  std::vector<ListItem> items;
  bool operator==(const List&) const = default;
};
struct Table {
  TableIr table;
  bool operator==(const Table&) const = default;
};
struct Figure {
  std::string asset_id;
  bool operator==(const Figure&) const = default;
};
struct Caption {
  std::optional<std::string> for_block;
  bool operator==(const Caption&) const = default;
};
struct Equation {
  std::optional<std::string> latex;
  std::optional<std::string> asset_id;
  bool operator==(const Equation&) const = default;
};
struct Code {
  std::optional<std::string> language;
  bool operator==(const Code&) const = default;
};
struct Footnote {
  std::string label;
  bool operator==(const Footnote&) const = default;
};
struct Artifact {
  ArtifactKind artifact_kind = ArtifactKind::Other;
  bool operator==(const Artifact&) const = default;
};
}  // namespace block

using BlockType =
    std::variant<block::Heading, block::Paragraph, block::List, block::Table, block::Figure,
                 block::Caption, block::Equation, block::Code, block::Footnote, block::Artifact>;

// Wire names of the block kinds, indexed by BlockType::index().
inline constexpr std::array<std::string_view, 10> kBlockKindWireNames = {
    "heading", "paragraph", "list", "table",    "figure",
    "caption", "equation",  "code", "footnote", "artifact"};

struct Block {
  BlockId id;
  // The default alternative is Paragraph, index 1 of the variant, so an untouched block is written
  // with kind "paragraph". Reordering the variant's alternatives would change the wire names read
  // from kBlockKindWireNames.
  BlockType type = block::Paragraph{};
  std::string text;
  std::string markdown;
  SourceSpan source;
  BlockStyle style;
  RoutingMeta routing;
  Confidence confidence;
  bool operator==(const Block&) const = default;
};

struct SourceInfo {
  std::string filename;
  std::string mime_type;
  std::string bytes_sha256;
  std::optional<std::uint32_t> page_count;
  bool operator==(const SourceInfo&) const = default;
};

struct ConversionInfo {
  std::string engine;
  std::string engine_version;
  Profile profile = Profile::MarkdownCanonical;
  std::string created_at;
  // Conversions default to deterministic mode. created_at is kept as an opaque string and is not
  // parsed here.
  bool deterministic_mode = true;
  bool operator==(const ConversionInfo&) const = default;
};

struct FactsheetItem {
  std::string id;
  FactKind kind = FactKind::Hash;
  std::string value;
  std::string normalized_value;
  // This holds the id of the Block the fact was taken from; the record itself does not check that
  // such a block exists.
  std::string source_block_id;
  SourceSpan source;
  std::uint8_t priority = 0;  // 0 is the most urgent
  bool must_keep_text = false;
  bool operator==(const FactsheetItem&) const = default;
};

// The factsheet vector is also what factsheet.json's "items" carries, which
// write_document_json_pretty_with relies on when it substitutes the fact list.
struct Document {
  std::string schema_version{kSchemaVersion};
  std::string document_id;
  SourceInfo source;
  ConversionInfo conversion;
  std::vector<Block> blocks;
  std::vector<AssetRef> assets;
  std::vector<FactsheetItem> factsheet;
  std::vector<Diagnostic> diagnostics;
  bool operator==(const Document&) const = default;
};

// Start and end are unsigned offsets into the Markdown text; this record does not require end >=
// start.
struct MarkdownRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const MarkdownRange&) const = default;
};

struct SourceMapEntry {
  BlockId block_id;
  // This is left empty for blocks that have no place in the Markdown output, while the source span
  // is always present.
  std::optional<MarkdownRange> markdown_range;
  SourceSpan source;
  bool operator==(const SourceMapEntry&) const = default;
};

struct SourceMapFile {
  std::string schema_version{kSchemaVersion};
  std::string document_id;
  std::vector<SourceMapEntry> entries;
  bool operator==(const SourceMapFile&) const = default;
};

struct FactsheetFile {
  std::string schema_version{kSchemaVersion};
  std::string document_id;
  std::vector<FactsheetItem> items;
  bool operator==(const FactsheetFile&) const = default;
};

struct DiagnosticsFile {
  std::string schema_version{kSchemaVersion};
  std::string document_id;
  std::vector<Diagnostic> diagnostics;
  bool operator==(const DiagnosticsFile&) const = default;
};

// asset_id is optional, while the text digest and the exact text location are plain strings that
// default to empty.
struct RecoverableBlock {
  std::string id;
  std::vector<std::string> source_block_ids;
  RecoverableKind kind = RecoverableKind::DenseVisualPage;
  std::string original_text_sha256;
  std::optional<std::string> asset_id;
  RehydratePolicy rehydrate_policy = RehydratePolicy::Allowed;
  std::string exact_text_location;
  bool operator==(const RecoverableBlock&) const = default;
};

struct RecoverablesFile {
  std::string schema_version{kSchemaVersion};
  std::string document_id;
  std::vector<RecoverableBlock> recoverables;
  bool operator==(const RecoverablesFile&) const = default;
};

struct ManifestInput {
  std::string filename;
  std::string mime_type;
  std::string sha256;
  bool operator==(const ManifestInput&) const = default;
};

struct DeterminismInfo {
  std::string engine_version;
  std::string config_sha256;
  std::string dependency_lock_sha256;
  std::optional<std::string> pdfium_sha256;
  bool operator==(const DeterminismInfo&) const = default;
};

// outputs and outputs_sha256 are std::map, so iteration, and therefore the written member order,
// is always sorted by key regardless of insertion order.
struct Manifest {
  std::string schema_version{kSchemaVersion};
  std::string document_id;
  Profile profile = Profile::MarkdownCanonical;
  ManifestInput input;
  std::map<std::string, std::string> outputs;
  std::map<std::string, std::string> outputs_sha256;
  DeterminismInfo determinism;
  bool operator==(const Manifest&) const = default;
};

// This links one source block to a character range via start_char and end_char; their ordering is
// not enforced here.
struct DenseCharRange {
  std::string block_id;
  std::uint32_t start_char = 0;
  std::uint32_t end_char = 0;
  bool operator==(const DenseCharRange&) const = default;
};

// The record ties a rendered asset to the blocks and character ranges it covers, and to the
// recoverable record through recoverable_id. estimated_image_tokens defaults to 0 when no estimate
// was made.
struct DensePageMeta {
  std::string asset_id;
  std::string renderer_version;
  std::string renderer_hash;
  std::string geometry_profile;
  std::string geometry_profile_hash;
  std::vector<std::string> source_block_ids;
  std::vector<DenseCharRange> char_ranges;
  std::uint32_t estimated_image_tokens = 0;
  std::string recoverable_id;
  bool operator==(const DensePageMeta&) const = default;
};

}  // namespace quarvel::model
