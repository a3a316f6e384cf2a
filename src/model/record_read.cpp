/*
 * Decodes JSON texts into the model's records: documents and their blocks, fact sheets,
 * diagnostics files, recoverable blocks, manifests and dense page metadata. Each record reader
 * pairs a constant field table with a lambda that receives a member's index in that table and
 * reads the value into the matching struct member, while the reader's read_record or
 * read_content_record walks the object. A block type carries its "kind" tag among its payload
 * members, so those members are first buffered as BufferedContent and then decoded by a parallel
 * set of *_from_content readers once the tag is known. Whole-text entry points wrap a reader in
 * read_whole, and two of them hand blocks to a callback or count fact-sheet items instead of
 * keeping them. Pages are 1-based on the wire and 0-based in memory, and coordinates are stored as
 * whole thousandths of a point.
 */
#include "model/record_read.h"

#include <cmath>
#include <limits>
#include <utility>

namespace quarvel::model {

namespace {

using P = FieldPresence;

// Expected-type text for coordinates, shared by the direct reader and the buffered reader so both
// report the same wording when something other than a number stands where a point value belongs.
constexpr std::string_view kPointExpected = "a point value with precision no finer than 0.001";
// Error text for a page number of 0, which has no 0-based counterpart.
constexpr std::string_view kOneBasedPages = "page numbers are serialized as 1-based";

// Reads one whole text with `read` and refuses anything but whitespace after it.
template <typename F>
auto read_whole(std::string_view bytes, F&& read) -> decltype(read(std::declval<JsonReader&>())) {
  // The reader spans the whole text, and read must consume exactly one top-level value from it.
  JsonReader reader(bytes);
  auto value = read(reader);
  // A failed read is returned as it is, so its error takes precedence over any complaint about
  // what follows.
  if (!value) return value;
  if (auto end = reader.finish(); !end) return make_err(std::move(end).error());
  return value;
}

// Builds a default T and lets r.read_record walk the object, calling read_field with each member's
// index in the shape's table. The lambdas below switch on that index, so a table's order and its
// lambda's cases must change together. On failure the partly filled T is dropped and only the
// error is returned.
template <typename T, typename F>
JsonResult<T> read_record_into(JsonReader& r, const RecordShape& shape, F&& read_field) {
  T out;
  auto done = r.read_record(shape, [&](std::size_t field) { return read_field(out, field); });
  if (!done) return make_err(std::move(done).error());
  return out;
}

// Works like read_record_into, but on a value already buffered as BufferedContent, as block
// payloads are. read_field also receives the member's buffered value and must consume it.
template <typename T, typename F>
JsonResult<T> read_content_record_into(BufferedContent&& value, const RecordShape& shape,
                                       F&& read_field) {
  T out;
  auto done = read_content_record(
      std::move(value), shape,
      [&](std::size_t field, BufferedContent&& v) { return read_field(out, field, std::move(v)); });
  if (!done) return make_err(std::move(done).error());
  return out;
}

// A buffered null becomes an empty optional. Any other value must be a string, and the error from
// read_string_from_content passes through unchanged.
JsonResult<std::optional<std::string>> read_optional_string_from_content(BufferedContent&& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_string_from_content(std::move(value));
  if (!text) return make_err(std::move(text).error());
  return std::optional<std::string>{std::move(text).value()};
}

// Converts a wire page number (1-based) to a PageNo (0-based), so 1 becomes 0 and 3 becomes 2.
// Zero is refused, and because number is at least 1 past that check, the subtraction cannot wrap.
JsonResult<PageNo> page_from_json_number(std::uint32_t number) {
  if (number == 0) return make_err(custom_error(std::string(kOneBasedPages)));
  return number - 1;
}

// ----- Field tables, in declaration order. -----

constexpr RecordFields<3> kSourceSpanFields({{{"page"}, {"bbox"}, {"tokens", P::Defaulted}}});
// Each table lists a record's members in the order of its struct. A member's position is the index
// that the matching lambda switches on or uses to pick from a pointer array; for example, y1 is
// index 3 here and targets[3] in both BBox readers.
constexpr RecordFields<4> kBBoxFields({{{"x0"}, {"y0"}, {"x1"}, {"y1"}}});
// font_size is marked Optional and is read through the nullable point reader. The three flags are
// plain booleans.
constexpr RecordFields<4> kBlockStyleFields(
    {{{"font_size", P::Optional}, {"bold"}, {"italic"}, {"monospace"}}});
constexpr RecordFields<3> kConfidenceFields({{{"extraction"}, {"layout"}, {"reading_order"}}});
// Only the first two members are enums. reason_codes is a list of ReasonCode, read element by
// element.
constexpr RecordFields<4> kRoutingMetaFields(
    {{{"exactness_risk"}, {"recommended_channel"}, {"reason_codes"}, {"keep_sharp"}}});
// source is marked Optional and is read as a nullable span.
constexpr RecordFields<5> kAssetRefFields(
    {{{"id"}, {"kind"}, {"path"}, {"sha256"}, {"source", P::Optional}}});
// page and block_id are the members marked Optional, and both are read as nullable values.
constexpr RecordFields<5> kDiagnosticFields(
    {{{"severity"}, {"code"}, {"message"}, {"page", P::Optional}, {"block_id", P::Optional}}});

constexpr RecordFields<3> kListItemFields({{{"text"}, {"markdown"}, {"children"}}});
// Tables only arrive inside block payloads, so this table is used by the buffered reader alone.
constexpr RecordFields<4> kTableIrFields({{{"n_rows"}, {"n_cols"}, {"cells"}, {"header_rows"}}});
constexpr RecordFields<6> kTableCellFields(
    {{{"row"}, {"col"}, {"row_span"}, {"col_span"}, {"text"}, {"source", P::Optional}}});

// Top-level record of a converted document. Index 4 (blocks) and index 6 (factsheet) are the
// members that read_document_record can pass on or check instead of keeping.
constexpr RecordFields<8> kDocumentFields({{{"schema_version"},
                                            {"document_id"},
                                            {"source"},
                                            {"conversion"},
                                            {"blocks"},
                                            {"assets"},
                                            {"factsheet"},
                                            {"diagnostics"}}});
// page_count is marked Optional and, unlike page numbers, is not shifted.
constexpr RecordFields<4> kSourceInfoFields(
    {{{"filename"}, {"mime_type"}, {"bytes_sha256"}, {"page_count", P::Optional}}});
constexpr RecordFields<5> kConversionInfoFields(
    {{{"engine"}, {"engine_version"}, {"profile"}, {"created_at"}, {"deterministic_mode"}}});
// Record of one block. Index 1 (type) carries the tagged kind together with its payload.
constexpr RecordFields<8> kBlockFields({{{"id"},
                                         {"type"},
                                         {"text"},
                                         {"markdown"},
                                         {"source"},
                                         {"style"},
                                         {"routing"},
                                         {"confidence"}}});

// Both read_factsheet_file_json and count_factsheet_file_items_json use this table. The first
// keeps the items, while the second only counts them.
constexpr RecordFields<3> kFactsheetFileFields({{{"schema_version"}, {"document_id"}, {"items"}}});
constexpr RecordFields<8> kFactsheetItemFields({{{"id"},
                                                 {"kind"},
                                                 {"value"},
                                                 {"normalized_value"},
                                                 {"source_block_id"},
                                                 {"source"},
                                                 {"priority"},
                                                 {"must_keep_text"}}});
constexpr RecordFields<3> kDiagnosticsFileFields(
    {{{"schema_version"}, {"document_id"}, {"diagnostics"}}});
// asset_id is the only member marked Optional, and source_block_ids is a list of strings.
constexpr RecordFields<7> kRecoverableBlockFields({{{"id"},
                                                    {"source_block_ids"},
                                                    {"kind"},
                                                    {"original_text_sha256"},
                                                    {"asset_id", P::Optional},
                                                    {"rehydrate_policy"},
                                                    {"exact_text_location"}}});

constexpr RecordFields<7> kManifestFields({{{"schema_version"},
                                            {"document_id"},
                                            {"profile"},
                                            {"input"},
                                            {"outputs"},
                                            {"outputs_sha256"},
                                            {"determinism"}}});
constexpr RecordFields<3> kManifestInputFields({{{"filename"}, {"mime_type"}, {"sha256"}}});
// Only pdfium_sha256 is marked Optional. read_determinism_info_json handles index 3 before
// indexing its three-entry string array, so the array never sees that index.
constexpr RecordFields<4> kDeterminismInfoFields({{{"engine_version"},
                                                   {"config_sha256"},
                                                   {"dependency_lock_sha256"},
                                                   {"pdfium_sha256", P::Optional}}});

// Indices 5 to 7 are the members that are not strings. read_dense_page_meta_json handles them in a
// switch and sends every other index into a string-pointer array.
constexpr RecordFields<9> kDensePageMetaFields({{{"asset_id"},
                                                 {"renderer_version"},
                                                 {"renderer_hash"},
                                                 {"geometry_profile"},
                                                 {"geometry_profile_hash"},
                                                 {"source_block_ids"},
                                                 {"char_ranges"},
                                                 {"estimated_image_tokens"},
                                                 {"recoverable_id"}}});
constexpr RecordFields<3> kDenseCharRangeFields({{{"block_id"}, {"start_char"}, {"end_char"}}});

// Payload fields of the block kinds, indexed like BlockType. Members that are no field of the
// kind are skipped.
constexpr RecordFields<1> kHeadingFields(std::array<FieldShape, 1>{{{"level"}}});
// Paragraph has no payload members, so its table is empty and its lambda has nothing to assign.
constexpr RecordFields<0> kParagraphFields(std::array<FieldShape, 0>{});
constexpr RecordFields<2> kListFields({{{"ordered"}, {"items"}}});
constexpr RecordFields<1> kTableFields(std::array<FieldShape, 1>{{{"table"}}});
constexpr RecordFields<1> kFigureFields(std::array<FieldShape, 1>{{{"asset_id"}}});
constexpr RecordFields<1> kCaptionFields(std::array<FieldShape, 1>{{{"for_block", P::Optional}}});
// Both members are marked Optional, and both are read as nullable strings.
constexpr RecordFields<2> kEquationFields({{{"latex", P::Optional}, {"asset_id", P::Optional}}});
constexpr RecordFields<1> kCodeFields(std::array<FieldShape, 1>{{{"language", P::Optional}}});
constexpr RecordFields<1> kFootnoteFields(std::array<FieldShape, 1>{{{"label"}}});
// The kind index is matched against Footnote's and the kinds before it; every other index is read
// with this table.
constexpr RecordFields<1> kArtifactFields(std::array<FieldShape, 1>{{{"artifact_kind"}}});

// Turns the result of one kind's reader into a BlockType result by constructing BlockType from the
// kind struct. An error is forwarded untouched.
template <typename To, typename From>
JsonResult<To> widen(JsonResult<From>&& result) {
  if (!result) return make_err(std::move(result).error());
  return To{std::move(result).value()};
}

// ----- Block kinds -----

JsonResult<BlockType> read_block_payload(std::size_t kind, BufferedContent&& payload) {
  using std::move;
  // kind is an index into kBlockKindWireNames returned by block_type_from_str, and cases 0 to 8
  // must follow that list's order. Any other index falls through to the Artifact reader below.
  switch (kind) {
    case 0:
      return widen<BlockType>(read_content_record_into<block::Heading>(
          move(payload), kHeadingFields.shape("struct variant BlockType::Heading", true),
          [](block::Heading& out, std::size_t, BufferedContent&& v) {
            // level is read as an unsigned 8-bit number, so a value that does not fit fails inside
            // read_u8_from_content.
            return assign(read_u8_from_content(move(v)), out.level);
          }));
    case 1:
      return widen<BlockType>(read_content_record_into<block::Paragraph>(
          move(payload), kParagraphFields.shape("struct variant BlockType::Paragraph", true),
          [](block::Paragraph&, std::size_t, BufferedContent&&) -> JsonResult<Unit> {
            return Unit{};
          }));
    case 2:
      return widen<BlockType>(read_content_record_into<block::List>(
          move(payload), kListFields.shape("struct variant BlockType::List", true),
          [](block::List& out, std::size_t field, BufferedContent&& v) {
            // Index 0 is ordered. Every other index reads the items list, whose elements may nest
            // through children.
            if (field == 0) return assign(read_bool_from_content(move(v)), out.ordered);
            return assign(read_list_items_content_seq(move(v)), out.items);
          }));
    case 3:
      return widen<BlockType>(read_content_record_into<block::Table>(
          move(payload), kTableFields.shape("struct variant BlockType::Table", true),
          [](block::Table& out, std::size_t, BufferedContent&& v) {
            return assign(read_table_ir_from_content(move(v)), out.table);
          }));
    case 4:
      return widen<BlockType>(read_content_record_into<block::Figure>(
          move(payload), kFigureFields.shape("struct variant BlockType::Figure", true),
          [](block::Figure& out, std::size_t, BufferedContent&& v) {
            return assign(read_string_from_content(move(v)), out.asset_id);
          }));
    case 5:
      return widen<BlockType>(read_content_record_into<block::Caption>(
          move(payload), kCaptionFields.shape("struct variant BlockType::Caption", true),
          [](block::Caption& out, std::size_t, BufferedContent&& v) {
            return assign(read_optional_string_from_content(move(v)), out.for_block);
          }));
    case 6:
      return widen<BlockType>(read_content_record_into<block::Equation>(
          move(payload), kEquationFields.shape("struct variant BlockType::Equation", true),
          [](block::Equation& out, std::size_t field, BufferedContent&& v) {
            // Index 0 fills latex and index 1 fills asset_id, and both accept null.
            return assign(read_optional_string_from_content(move(v)),
                          field == 0 ? out.latex : out.asset_id);
          }));
    case 7:
      return widen<BlockType>(read_content_record_into<block::Code>(
          move(payload), kCodeFields.shape("struct variant BlockType::Code", true),
          [](block::Code& out, std::size_t, BufferedContent&& v) {
            return assign(read_optional_string_from_content(move(v)), out.language);
          }));
    case 8:
      return widen<BlockType>(read_content_record_into<block::Footnote>(
          move(payload), kFootnoteFields.shape("struct variant BlockType::Footnote", true),
          [](block::Footnote& out, std::size_t, BufferedContent&& v) {
            return assign(read_string_from_content(move(v)), out.label);
          }));
    default:
      break;
  }
  // Reached from the default case. The Artifact payload has one member, and its value is read by
  // read_artifact_kind_from_content, which accepts either a string or a one-key map.
  return widen<BlockType>(read_content_record_into<block::Artifact>(
      move(payload), kArtifactFields.shape("struct variant BlockType::Artifact", true),
      [](block::Artifact& out, std::size_t, BufferedContent&& v) {
        return assign(read_artifact_kind_from_content(move(v)), out.artifact_kind);
      }));
}

// The tag's value, read straight from the text: a string naming a kind.
JsonResult<std::size_t> read_block_kind_tag(JsonReader& r) {
  // Only a JSON string may name a kind, so a number, object, array or null is reported as the
  // wrong type at the value.
  if (r.peek_non_ws() != '"') return make_err(r.invalid_type_at_value("variant identifier"));
  auto name = r.read_string();
  if (!name) return make_err(std::move(name).error());
  // The lookup works on the already-read string and has no text position, so its error goes
  // through r.fix_position instead of being returned raw.
  auto kind = block_type_from_str(*name);
  if (!kind) return make_err(r.fix_position(std::move(kind).error()));
  return kind;
}

}  // namespace

// ----- Value readers ----------------------------------------------------------------------------

PointValue point_value_from_number(const JsonNumber& number) {
  const double points = number.as_double();
  // Worked example: 12.5 becomes 12500. 0.0625 gives 62.5, which rounds to 63, and -0.0625 gives
  // -62.5, which rounds to -63. -0.0004 gives -0.4, which ceil(-0.9) turns into -0.0 and so into
  // 0.
  const double thousandths = points * 1000.0;
  // Half away from zero, in floating point; the sign bit decides, so -0.0 rounds to 0.
  const double rounded =
      std::signbit(thousandths) ? std::ceil(thousandths - 0.5) : std::floor(thousandths + 0.5);
  // Clamp before converting: the cast of a double outside the int32 range is undefined.
  if (!(rounded > static_cast<double>(std::numeric_limits<PointValue>::min()))) {
    // Every value at or below the int32 minimum lands here. So does NaN, because it fails the
    // greater-than test and the negation makes the condition true.
    return std::numeric_limits<PointValue>::min();
  }
  // Likewise, every value at or above the maximum is clamped here. Because of the test above, a
  // NaN never reaches this point.
  if (!(rounded < static_cast<double>(std::numeric_limits<PointValue>::max()))) {
    return std::numeric_limits<PointValue>::max();
  }
  // Past both checks, rounded is a whole number strictly inside the int32 range, so the cast is
  // exact.
  return static_cast<PointValue>(rounded);
}

JsonResult<PointValue> read_point_value_json(JsonReader& r) {
  // The number is taken with its fraction, which is rounded to thousandths below.
  auto number = r.read_number(kPointExpected);
  if (!number) return make_err(std::move(number).error());
  return point_value_from_number(*number);
}

JsonResult<std::optional<PointValue>> read_optional_point_value_json(JsonReader& r) {
  // A null gives an empty optional. Any other value must be a point number.
  return r.read_null_or([&r] { return read_point_value_json(r); });
}

JsonResult<PageNo> read_page_json(JsonReader& r) {
  // The page is read as an unsigned 32-bit number first, and page_from_json_number then rejects 0
  // and shifts the rest.
  auto number = r.read_u32();
  if (!number) return make_err(std::move(number).error());
  return page_from_json_number(*number);
}

JsonResult<std::optional<PageNo>> read_optional_page_json(JsonReader& r) {
  return r.read_null_or([&r] { return read_page_json(r); });
}

// Optional ids and optional strings are read the same way, with null giving an empty optional.
JsonResult<std::optional<std::string>> read_optional_id_json(JsonReader& r) {
  return r.read_null_or([&r] { return r.read_string(); });
}

JsonResult<std::optional<std::string>> read_optional_string_json(JsonReader& r) {
  return r.read_null_or([&r] { return r.read_string(); });
}

// ----- Provenance, style, routing, asset and diagnostic records -------------------------------

JsonResult<SourceSpan> read_source_span_json(JsonReader& r) {
  // Both span readers use the same table, so the direct path and the buffered path accept the same
  // members.
  return read_record_into<SourceSpan>(r, kSourceSpanFields.shape("struct SourceSpan"),
                                      [&r](SourceSpan& out, std::size_t field) -> JsonResult<Unit> {
                                        switch (field) {
                                          case 0:
                                            return assign(read_page_json(r), out.page);
                                          case 1:
                                            return assign(read_bbox_json(r), out.bbox);
                                          default:
                                            // Index 2, tokens, is the only member marked
                                            // Defaulted. When it is present, it is read as a list
                                            // of strings.
                                            return assign(r.read_string_list(), out.tokens);
                                        }
                                      });
}

JsonResult<std::optional<SourceSpan>> read_optional_source_span_json(JsonReader& r) {
  return r.read_null_or([&r] { return read_source_span_json(r); });
}

JsonResult<BBox> read_bbox_json(JsonReader& r) {
  return read_record_into<BBox>(r, kBBoxFields.shape("struct BBox"),
                                [&r](BBox& out, std::size_t field) {
                                  // The pointer array is built on each call for the out being
                                  // filled. field runs from 0 to 3 because the table has four
                                  // members.
                                  PointValue* targets[] = {&out.x0, &out.y0, &out.x1, &out.y1};
                                  return assign(read_point_value_json(r), *targets[field]);
                                });
}

JsonResult<BlockStyle> read_block_style_json(JsonReader& r) {
  return read_record_into<BlockStyle>(
      r, kBlockStyleFields.shape("struct BlockStyle"), [&r](BlockStyle& out, std::size_t field) {
        // Index 0 is answered before the array is built, so the array's nullptr slot is never
        // dereferenced.
        if (field == 0) return assign(read_optional_point_value_json(r), out.font_size);
        bool* targets[] = {nullptr, &out.bold, &out.italic, &out.monospace};
        return assign(r.read_bool(), *targets[field]);
      });
}

JsonResult<Confidence> read_confidence_json(JsonReader& r) {
  return read_record_into<Confidence>(
      r, kConfidenceFields.shape("struct Confidence"), [&r](Confidence& out, std::size_t field) {
        // Each score is an unsigned 16-bit number, and a value out of range fails inside read_u16.
        std::uint16_t* targets[] = {&out.extraction, &out.layout, &out.reading_order};
        return assign(r.read_u16(), *targets[field]);
      });
}

JsonResult<std::vector<ReasonCode>> read_reason_code_vec_json(JsonReader& r) {
  // Each element must read as a ReasonCode.
  return r.read_list([&r] { return r.read_enum<ReasonCode>(); });
}

JsonResult<RoutingMeta> read_routing_meta_json(JsonReader& r) {
  return read_record_into<RoutingMeta>(
      r, kRoutingMetaFields.shape("struct RoutingMeta"),
      [&r](RoutingMeta& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_enum<ExactnessRisk>(), out.exactness_risk);
          case 1:
            return assign(r.read_enum<Channel>(), out.recommended_channel);
          case 2:
            return assign(read_reason_code_vec_json(r), out.reason_codes);
          default:
            // The default case is index 3, keep_sharp.
            return assign(r.read_bool(), out.keep_sharp);
        }
      });
}

JsonResult<AssetRef> read_asset_ref_json(JsonReader& r) {
  return read_record_into<AssetRef>(r, kAssetRefFields.shape("struct AssetRef"),
                                    [&r](AssetRef& out, std::size_t field) -> JsonResult<Unit> {
                                      switch (field) {
                                        case 0:
                                          return assign(r.read_string(), out.id);
                                        case 1:
                                          return assign(r.read_enum<AssetKind>(), out.kind);
                                        case 2:
                                          return assign(r.read_string(), out.path);
                                        case 3:
                                          return assign(r.read_string(), out.sha256);
                                        default:
                                          // source may be null, which leaves no span.
                                          return assign(read_optional_source_span_json(r),
                                                        out.source);
                                      }
                                    });
}

JsonResult<std::vector<AssetRef>> read_asset_ref_vec_json(JsonReader& r) {
  return r.read_list([&r] { return read_asset_ref_json(r); });
}

JsonResult<Diagnostic> read_diagnostic_json(JsonReader& r) {
  return read_record_into<Diagnostic>(r, kDiagnosticFields.shape("struct Diagnostic"),
                                      [&r](Diagnostic& out, std::size_t field) -> JsonResult<Unit> {
                                        switch (field) {
                                          case 0:
                                            return assign(r.read_enum<Severity>(), out.severity);
                                          case 1:
                                            return assign(r.read_enum<DiagnosticCode>(), out.code);
                                          case 2:
                                            return assign(r.read_string(), out.message);
                                          case 3:
                                            // page is nullable and, when present, is shifted from
                                            // 1-based like every other page number.
                                            return assign(read_optional_page_json(r), out.page);
                                          default:
                                            // block_id is a nullable string.
                                            return assign(read_optional_id_json(r), out.block_id);
                                        }
                                      });
}

JsonResult<std::vector<Diagnostic>> read_diagnostic_vec_json(JsonReader& r) {
  return r.read_list([&r] { return read_diagnostic_json(r); });
}

// ----- Block kinds ------------------------------------------------------------------------------

JsonResult<std::size_t> block_type_from_str(std::string_view name) {
  // Linear search over the wire names. The index found is what read_block_payload switches on, so
  // the order of the list and of that switch must agree.
  for (std::size_t i = 0; i < kBlockKindWireNames.size(); ++i) {
    if (kBlockKindWireNames[i] == name) return i;
  }
  // An unknown name yields an error built from the name and the accepted names, with no text
  // position.
  return make_err(unknown_variant_error(name, kBlockKindWireNames));
}

JsonResult<BlockType> read_block_type_json(JsonReader& r) {
  // A block type comes in one of two shapes. The first is an object with a "kind" member among the
  // payload members. The second is an array whose first element is the kind and whose remaining
  // elements form the payload.
  const int peek = r.peek_non_ws();
  std::optional<std::size_t> kind;
  BufferedContent payload;
  // kind may come after the payload members, for example with a level member written before it. So
  // nothing is decoded while the object is read; each member other than the tag is kept as its key
  // and its buffered value.
  if (peek == '{') {
    if (auto entered = r.enter_container(); !entered) return make_err(std::move(entered).error());
    // Members other than the tag are held whole until the kind is known.
    std::vector<BufferedMember> members;
    bool first = true;
    for (;;) {
      auto more = r.next_key(first);
      if (!more) return make_err(std::move(more).error());
      // When next_key reports no further key, the object's closing brace has been reached.
      if (!*more) break;
      auto key = r.read_key();
      if (!key) return make_err(std::move(key).error());
      if (*key == "kind") {
        // A second kind member is refused, even if it names the same kind.
        if (kind) return make_err(r.fail_in_object(duplicate_field_error("kind")));
        if (auto colon = r.read_colon(); !colon) return make_err(std::move(colon).error());
        auto tag = read_block_kind_tag(r);
        if (!tag) return make_err(std::move(tag).error());
        kind = *tag;
        // The tag is not buffered, so the payload sees only the other members.
        continue;
      }
      BufferedMember member;
      member.key = std::string(*key);
      if (auto colon = r.read_colon(); !colon) return make_err(std::move(colon).error());
      auto value = r.read_value();
      if (!value) return make_err(std::move(value).error());
      member.value = std::move(value).value();
      members.push_back(std::move(member));
    }
    // This check runs while the object is still entered, so the error goes through fail_in_object.
    // An object with no kind fails here whatever its other members are.
    if (!kind) return make_err(r.fail_in_object(missing_field_error("kind")));
    r.leave_container();
    if (auto end = r.end_object(); !end) return make_err(std::move(end).error());
    // The buffered members keep their order from the text.
    payload = BufferedContent::from_object(std::move(members));
  } else if (peek == '[') {
    if (auto entered = r.enter_container(); !entered) return make_err(std::move(entered).error());
    bool first = true;
    // first is shared with the loop below, so the tag counts as the array's first element and the
    // payload begins with the second.
    auto has_tag = r.next_element(first);
    if (!has_tag) return make_err(std::move(has_tag).error());
    // An empty array has no tag to read and fails as a missing kind.
    if (!*has_tag) return make_err(r.fail_in_array(missing_field_error("kind")));
    auto tag = read_block_kind_tag(r);
    if (!tag) return make_err(std::move(tag).error());
    kind = *tag;
    std::vector<BufferedContent> elements;
    for (;;) {
      auto more = r.next_element(first);
      if (!more) return make_err(std::move(more).error());
      if (!*more) break;
      auto value = r.read_value();
      if (!value) return make_err(std::move(value).error());
      elements.push_back(std::move(value).value());
    }
    r.leave_container();
    if (auto end = r.end_array(); !end) return make_err(std::move(end).error());
    // The elements after the tag become an array-shaped payload for the chosen kind's reader.
    payload = BufferedContent::from_array(std::move(elements));
  } else {
    // Any other value, a string included, cannot carry a block type.
    return make_err(r.invalid_type_at_value("internally tagged enum BlockType"));
  }
  // Errors of the payload have no position; the enclosing block reader gives them its own.
  return read_block_payload(*kind, std::move(payload));
}

JsonResult<ArtifactKind> read_artifact_kind_from_content(BufferedContent&& value) {
  // A bare string names the kind directly.
  if (value.kind == BufferedContent::Kind::String) {
    return from_wire_name<ArtifactKind>(value.string);
  }
  if (value.kind != BufferedContent::Kind::Object) {
    return make_err(invalid_type_error(describe_content(value), "string or map"));
  }
  // The map form must have exactly one key, which names the kind. An empty map, or a map with two
  // keys, fails here.
  if (value.object.size() != 1) {
    return make_err(invalid_value_error("map", "map with a single key"));
  }
  // For an unknown key, the error from from_wire_name is returned as it is.
  auto kind = from_wire_name<ArtifactKind>(value.object[0].key);
  if (!kind) return kind;
  const BufferedContent& unit = value.object[0].value;
  // The key's value must be a unit, meaning null or an empty object. {"name": null} and {"name":
  // {}} are accepted, while {"name": 1} is refused.
  const bool is_unit =
      unit.is_null() || (unit.kind == BufferedContent::Kind::Object && unit.object.empty());
  if (!is_unit) return make_err(invalid_type_error(describe_content(unit), "unit"));
  return kind;
}

// ----- List and table records, read from buffered values --------------------------------------

JsonResult<std::vector<ListItem>> read_list_items_content_seq(BufferedContent&& value) {
  // read_content_seq takes the buffered array apart, and each element is decoded as a list item.
  return read_content_seq(std::move(value), [](BufferedContent&& one) {
    return read_list_item_from_content(std::move(one));
  });
}

JsonResult<ListItem> read_list_item_from_content(BufferedContent&& value) {
  // Recursion through `children` is bounded: the buffered value was read under the depth
  // budget, so it nests fewer than 128 levels.
  return read_content_record_into<ListItem>(
      std::move(value), kListItemFields.shape("struct ListItem"),
      [](ListItem& out, std::size_t field, BufferedContent&& v) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(read_string_from_content(std::move(v)), out.text);
          case 1:
            return assign(read_string_from_content(std::move(v)), out.markdown);
          default:
            // children goes back through read_list_items_content_seq, which calls
            // read_list_item_from_content again for each child.
            return assign(read_list_items_content_seq(std::move(v)), out.children);
        }
      });
}

JsonResult<TableIr> read_table_ir_from_content(BufferedContent&& value) {
  return read_content_record_into<TableIr>(
      std::move(value), kTableIrFields.shape("struct TableIr"),
      [](TableIr& out, std::size_t field, BufferedContent&& v) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            // n_rows, n_cols and header_rows are unsigned 32-bit counts read from buffered values.
            return assign(read_u32_from_content(std::move(v)), out.n_rows);
          case 1:
            return assign(read_u32_from_content(std::move(v)), out.n_cols);
          case 2:
            return assign(read_table_cells_content_seq(std::move(v)), out.cells);
          default:
            return assign(read_u32_from_content(std::move(v)), out.header_rows);
        }
      });
}

JsonResult<std::vector<TableCell>> read_table_cells_content_seq(BufferedContent&& value) {
  return read_content_seq(std::move(value), [](BufferedContent&& one) {
    return read_table_cell_from_content(std::move(one));
  });
}

JsonResult<TableCell> read_table_cell_from_content(BufferedContent&& value) {
  return read_content_record_into<TableCell>(
      std::move(value), kTableCellFields.shape("struct TableCell"),
      [](TableCell& out, std::size_t field, BufferedContent&& v) -> JsonResult<Unit> {
        std::uint32_t* numbers[] = {&out.row, &out.col, &out.row_span, &out.col_span};
        // Indices 0 to 3 are row, col and the two spans. Index 4 is text, and every later index is
        // the nullable source.
        if (field < 4) return assign(read_u32_from_content(std::move(v)), *numbers[field]);
        if (field == 4) return assign(read_string_from_content(std::move(v)), out.text);
        return assign(read_optional_source_span_from_content(std::move(v)), out.source);
      });
}

JsonResult<std::optional<SourceSpan>> read_optional_source_span_from_content(
    BufferedContent&& value) {
  // Same rule as for optional strings: a null means no span.
  if (value.is_null()) return std::optional<SourceSpan>{};
  auto span = read_source_span_from_content(std::move(value));
  if (!span) return make_err(std::move(span).error());
  return std::optional<SourceSpan>{std::move(span).value()};
}

JsonResult<SourceSpan> read_source_span_from_content(BufferedContent&& value) {
  return read_content_record_into<SourceSpan>(
      std::move(value), kSourceSpanFields.shape("struct SourceSpan"),
      [](SourceSpan& out, std::size_t field, BufferedContent&& v) -> JsonResult<Unit> {
        switch (field) {
          case 0: {
            // The buffered page is checked and shifted the same way as in read_page_json, so a
            // page of 0 is refused on both paths.
            auto number = read_u32_from_content(std::move(v));
            if (!number) return make_err(std::move(number).error());
            return assign(page_from_json_number(*number), out.page);
          }
          case 1:
            return assign(read_bbox_from_content(std::move(v)), out.bbox);
          default:
            return assign(read_strings_content_seq(std::move(v)), out.tokens);
        }
      });
}

JsonResult<BBox> read_bbox_from_content(BufferedContent&& value) {
  return read_content_record_into<BBox>(
      std::move(value), kBBoxFields.shape("struct BBox"),
      [](BBox& out, std::size_t field, BufferedContent&& v) {
        PointValue* targets[] = {&out.x0, &out.y0, &out.x1, &out.y1};
        // Coordinates in buffered spans round exactly as in the direct path, through
        // point_value_from_number.
        return assign(read_point_value_from_content(std::move(v)), *targets[field]);
      });
}

JsonResult<PointValue> read_point_value_from_content(BufferedContent&& value) {
  // A value that is not a number is described and reported against the same expected text that the
  // direct reader uses.
  if (!value.is_number())
    return make_err(invalid_type_error(describe_content(value), kPointExpected));
  return point_value_from_number(value.number());
}

// ----- Document and block records ---------------------------------------------------------------

JsonResult<SourceInfo> read_source_info_json(JsonReader& r) {
  return read_record_into<SourceInfo>(
      r, kSourceInfoFields.shape("struct SourceInfo"),
      [&r](SourceInfo& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.filename);
          case 1:
            return assign(r.read_string(), out.mime_type);
          case 2:
            return assign(r.read_string(), out.bytes_sha256);
          default:
            // page_count is a nullable plain unsigned 32-bit number, not shifted the way page
            // numbers are.
            return assign(r.read_null_or([&r] { return r.read_u32(); }), out.page_count);
        }
      });
}

JsonResult<ConversionInfo> read_conversion_info_json(JsonReader& r) {
  return read_record_into<ConversionInfo>(
      r, kConversionInfoFields.shape("struct ConversionInfo"),
      [&r](ConversionInfo& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.engine);
          case 1:
            return assign(r.read_string(), out.engine_version);
          case 2:
            // profile is read as the same Profile enum that the manifest uses.
            return assign(r.read_enum<Profile>(), out.profile);
          case 3:
            return assign(r.read_string(), out.created_at);
          default:
            return assign(r.read_bool(), out.deterministic_mode);
        }
      });
}

JsonResult<Block> read_block_json(JsonReader& r) {
  return read_record_into<Block>(r, kBlockFields.shape("struct Block"),
                                 [&r](Block& out, std::size_t field) -> JsonResult<Unit> {
                                   switch (field) {
                                     case 0:
                                       return assign(r.read_string(), out.id);
                                     case 1:
                                       // Reads the kind tag and its payload in either of the
                                       // shapes that read_block_type_json accepts.
                                       return assign(read_block_type_json(r), out.type);
                                     case 2:
                                       return assign(r.read_string(), out.text);
                                     case 3:
                                       return assign(r.read_string(), out.markdown);
                                     case 4:
                                       return assign(read_source_span_json(r), out.source);
                                     case 5:
                                       return assign(read_block_style_json(r), out.style);
                                     case 6:
                                       return assign(read_routing_meta_json(r), out.routing);
                                     default:
                                       return assign(read_confidence_json(r), out.confidence);
                                   }
                                 });
}

namespace {

// The Document record. With `on_block`, each block goes there as soon as it is read instead of
// into the record, and the fact sheet is checked but not kept: for files far larger than their
// records.
JsonResult<Document> read_document_record(JsonReader& r,
                                          const std::function<void(Block&&)>* on_block) {
  return read_record_into<Document>(
      r, kDocumentFields.shape("struct Document"),
      [&r, on_block](Document& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.schema_version);
          case 1:
            return assign(r.read_string(), out.document_id);
          case 2:
            return assign(read_source_info_json(r), out.source);
          case 3:
            return assign(read_conversion_info_json(r), out.conversion);
          case 4:
            // Without a callback, the blocks are collected into out.blocks. With one, each block
            // is handed over as soon as it is read, and out.blocks stays empty.
            if (on_block == nullptr) {
              return assign(r.read_list([&r] { return read_block_json(r); }), out.blocks);
            }
            return r.read_array([&r, on_block]() -> JsonResult<Unit> {
              auto block = read_block_json(r);
              if (!block) return make_err(std::move(block).error());
              (*on_block)(std::move(block).value());
              return Unit{};
            });
          case 5:
            return assign(read_asset_ref_vec_json(r), out.assets);
          case 6:
            if (on_block == nullptr) return assign(read_factsheet_item_vec_json(r), out.factsheet);
            // Each item is still read in full, so a malformed item fails the whole document. The
            // item is then dropped, and out.factsheet stays empty.
            return r.read_array([&r]() -> JsonResult<Unit> {
              auto item = read_factsheet_item_json(r);
              if (!item) return make_err(std::move(item).error());
              return Unit{};
            });
          default:
            // Assets and diagnostics are kept in both modes.
            return assign(read_diagnostic_vec_json(r), out.diagnostics);
        }
      });
}

}  // namespace

JsonResult<Document> read_document_json(JsonReader& r) {
  // No callback, so every block and fact-sheet item is kept in the returned Document.
  return read_document_record(r, nullptr);
}

// ----- Fact sheet, diagnostics and recoverable records ------------------------------------------

JsonResult<FactsheetItem> read_factsheet_item_json(JsonReader& r) {
  return read_record_into<FactsheetItem>(
      r, kFactsheetItemFields.shape("struct FactsheetItem"),
      [&r](FactsheetItem& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.id);
          case 1:
            return assign(r.read_enum<FactKind>(), out.kind);
          case 2:
            return assign(r.read_string(), out.value);
          case 3:
            return assign(r.read_string(), out.normalized_value);
          case 4:
            return assign(r.read_string(), out.source_block_id);
          case 5:
            return assign(read_source_span_json(r), out.source);
          case 6:
            // priority is an unsigned 8-bit number.
            return assign(r.read_u8(), out.priority);
          default:
            return assign(r.read_bool(), out.must_keep_text);
        }
      });
}

JsonResult<std::vector<FactsheetItem>> read_factsheet_item_vec_json(JsonReader& r) {
  return r.read_list([&r] { return read_factsheet_item_json(r); });
}

JsonResult<FactsheetFile> read_factsheet_file_json(JsonReader& r) {
  return read_record_into<FactsheetFile>(
      r, kFactsheetFileFields.shape("struct FactsheetFile"),
      [&r](FactsheetFile& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.schema_version);
          case 1:
            return assign(r.read_string(), out.document_id);
          default:
            // Here the items are kept whole.
            return assign(read_factsheet_item_vec_json(r), out.items);
        }
      });
}

JsonResult<DiagnosticsFile> read_diagnostics_file_json(JsonReader& r) {
  return read_record_into<DiagnosticsFile>(
      r, kDiagnosticsFileFields.shape("struct DiagnosticsFile"),
      [&r](DiagnosticsFile& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.schema_version);
          case 1:
            return assign(r.read_string(), out.document_id);
          default:
            return assign(read_diagnostic_vec_json(r), out.diagnostics);
        }
      });
}

JsonResult<RecoverableBlock> read_recoverable_block_json(JsonReader& r) {
  return read_record_into<RecoverableBlock>(
      r, kRecoverableBlockFields.shape("struct RecoverableBlock"),
      [&r](RecoverableBlock& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.id);
          case 1:
            // source_block_ids is a list of strings.
            return assign(r.read_string_list(), out.source_block_ids);
          case 2:
            return assign(r.read_enum<RecoverableKind>(), out.kind);
          case 3:
            return assign(r.read_string(), out.original_text_sha256);
          case 4:
            return assign(read_optional_id_json(r), out.asset_id);
          case 5:
            return assign(r.read_enum<RehydratePolicy>(), out.rehydrate_policy);
          default:
            return assign(r.read_string(), out.exact_text_location);
        }
      });
}

// ----- Manifest records -------------------------------------------------------------------------

JsonResult<std::map<std::string, std::string>> read_string_map_json(JsonReader& r) {
  // A map from string to string, used for both outputs and outputs_sha256 in the manifest.
  return r.read_string_map();
}

JsonResult<ManifestInput> read_manifest_input_json(JsonReader& r) {
  return read_record_into<ManifestInput>(
      r, kManifestInputFields.shape("struct ManifestInput"),
      [&r](ManifestInput& out, std::size_t field) {
        // The three string members are indexed 0 to 2 in table order.
        std::string* targets[] = {&out.filename, &out.mime_type, &out.sha256};
        return assign(r.read_string(), *targets[field]);
      });
}

JsonResult<DeterminismInfo> read_determinism_info_json(JsonReader& r) {
  return read_record_into<DeterminismInfo>(
      r, kDeterminismInfoFields.shape("struct DeterminismInfo"),
      [&r](DeterminismInfo& out, std::size_t field) {
        // Index 3 is nullable and is handled before the array, which has only three entries.
        if (field == 3) return assign(read_optional_string_json(r), out.pdfium_sha256);
        std::string* targets[] = {&out.engine_version, &out.config_sha256,
                                  &out.dependency_lock_sha256};
        return assign(r.read_string(), *targets[field]);
      });
}

JsonResult<Manifest> read_manifest_json(JsonReader& r) {
  return read_record_into<Manifest>(
      r, kManifestFields.shape("struct Manifest"),
      [&r](Manifest& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.schema_version);
          case 1:
            return assign(r.read_string(), out.document_id);
          case 2:
            return assign(r.read_enum<Profile>(), out.profile);
          case 3:
            return assign(read_manifest_input_json(r), out.input);
          case 4:
            return assign(read_string_map_json(r), out.outputs);
          case 5:
            return assign(read_string_map_json(r), out.outputs_sha256);
          default:
            return assign(read_determinism_info_json(r), out.determinism);
        }
      });
}

// ----- Dense page metadata records --------------------------------------------------------------

JsonResult<DenseCharRange> read_dense_char_range_json(JsonReader& r) {
  return read_record_into<DenseCharRange>(
      r, kDenseCharRangeFields.shape("struct DenseCharRange"),
      [&r](DenseCharRange& out, std::size_t field) {
        if (field == 0) return assign(r.read_string(), out.block_id);
        // Index 1 fills start_char and index 2 fills end_char.
        return assign(r.read_u32(), field == 1 ? out.start_char : out.end_char);
      });
}

JsonResult<std::vector<DenseCharRange>> read_dense_char_range_vec_json(JsonReader& r) {
  return r.read_list([&r] { return read_dense_char_range_json(r); });
}

JsonResult<DensePageMeta> read_dense_page_meta_json(JsonReader& r) {
  return read_record_into<DensePageMeta>(
      r, kDensePageMetaFields.shape("struct DensePageMeta"),
      [&r](DensePageMeta& out, std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 5:
            // source_block_ids is a list of strings, and char_ranges, at index 6, is a list of
            // records.
            return assign(r.read_string_list(), out.source_block_ids);
          case 6:
            return assign(read_dense_char_range_vec_json(r), out.char_ranges);
          case 7:
            return assign(r.read_u32(), out.estimated_image_tokens);
          default:
            break;
        }
        // The nullptr slots stand for indices 5 to 7, which returned above, so they are never
        // dereferenced. Index 8 is recoverable_id.
        std::string* targets[] = {&out.asset_id,
                                  &out.renderer_version,
                                  &out.renderer_hash,
                                  &out.geometry_profile,
                                  &out.geometry_profile_hash,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  &out.recoverable_id};
        return assign(r.read_string(), *targets[field]);
      });
}

// ----- Whole texts ------------------------------------------------------------------------------

JsonResult<Document> read_document_json(std::string_view bytes) {
  // Each whole-text entry point wraps the matching reader in read_whole, so the record must take
  // up the whole text.
  return read_whole(bytes, [](JsonReader& r) { return read_document_json(r); });
}

JsonResult<Document> read_document_json_each_block(std::string_view bytes,
                                                   const std::function<void(Block&&)>& on_block) {
  // The returned Document has empty blocks and an empty factsheet. Blocks reach on_block in text
  // order, and each is handed over before the next is read.
  return read_whole(bytes,
                    [&on_block](JsonReader& r) { return read_document_record(r, &on_block); });
}

JsonResult<std::uint64_t> count_factsheet_file_items_json(std::string_view bytes) {
  // The count rises once for each item read successfully. If any later part of the file fails, the
  // error is returned and the partial count is discarded.
  std::uint64_t count = 0;
  auto file = read_whole(bytes, [&count](JsonReader& r) {
    return read_record_into<FactsheetFile>(
        r, kFactsheetFileFields.shape("struct FactsheetFile"),
        [&r, &count](FactsheetFile& out, std::size_t field) -> JsonResult<Unit> {
          switch (field) {
            case 0:
              return assign(r.read_string(), out.schema_version);
            case 1:
              return assign(r.read_string(), out.document_id);
            default:
              // Items are checked one at a time and dropped, so none is kept. schema_version and
              // document_id are still read, but they go away with the record.
              return r.read_array([&r, &count]() -> JsonResult<Unit> {
                auto item = read_factsheet_item_json(r);
                if (!item) return make_err(std::move(item).error());
                ++count;
                return Unit{};
              });
          }
        });
  });
  // Only a file that reads through to the end yields its count.
  if (!file) return make_err(std::move(file).error());
  return count;
}

JsonResult<Manifest> read_manifest_json(std::string_view bytes) {
  return read_whole(bytes, [](JsonReader& r) { return read_manifest_json(r); });
}

JsonResult<DiagnosticsFile> read_diagnostics_file_json(std::string_view bytes) {
  return read_whole(bytes, [](JsonReader& r) { return read_diagnostics_file_json(r); });
}

JsonResult<FactsheetFile> read_factsheet_file_json(std::string_view bytes) {
  return read_whole(bytes, [](JsonReader& r) { return read_factsheet_file_json(r); });
}

JsonResult<RecoverableBlock> read_recoverable_block_json(std::string_view bytes) {
  return read_whole(bytes, [](JsonReader& r) { return read_recoverable_block_json(r); });
}

// Dense page metadata is read as one whole record, like the manifest, diagnostics, fact-sheet and
// recoverable-block texts above.
JsonResult<DensePageMeta> read_dense_page_meta_json(std::string_view bytes) {
  return read_whole(bytes, [](JsonReader& r) { return read_dense_page_meta_json(r); });
}

}  // namespace quarvel::model
