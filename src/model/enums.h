// The closed value sets of the document model: wire names (snake_case, used in JSON) and, for
// five of them, display names (CamelCase, used in messages and identifier digests).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quarvel::model {

// Each enumerator's value is its index into the wire and display arrays of EnumNames<Profile>. A
// new or reordered enumerator must be mirrored at the same position in both lists, and the count
// must change with it.
enum class Profile : unsigned char {
  MarkdownCanonical,
  PromptSharp,
  PromptLight,
  RagPackage,
  VisionIngest,
  AuditPackage,
};

// Declared Info, Warning, Error, matching the order of the three entries in its name lists.
enum class Severity : unsigned char { Info, Warning, Error };

// Ten codes, matching the count 10 in the EnumNames specialization below. The wire and display
// lists follow this declaration order.
enum class DiagnosticCode : unsigned char {
  EncryptedPdf,
  ExtractionForbidden,
  ImageOnlyPage,
  EmptyPage,
  FontEncodingSuspect,
  SoftHyphenStripped,
  TableFlattened,
  DenseGlyphUnsupported,
  UnsupportedInput,
  InternalInvariant,
};
using DiagCode = DiagnosticCode;

// Has wire names only, so calling display_name on it fails to compile.
enum class ExactnessRisk : unsigned char { Low, Medium, High, Critical };

// Wire names only, like ExactnessRisk.
enum class Channel : unsigned char { SharpText, Markdown, DenseVisual, Asset, Rehydrate };

// Twenty-two codes; the count 22 and its wire list must stay in step with this order.
enum class ReasonCode : unsigned char {
  ContainsHash,
  ContainsUuid,
  ContainsId,
  ContainsUrl,
  ContainsEmail,
  ContainsCurrency,
  ContainsQuantity,
  ContainsDate,
  ContainsDeadline,
  LegalObligation,
  TableCell,
  Citation,
  EquationRef,
  CodeSymbol,
  FilePath,
  CommandName,
  UserLiveRequest,
  SecretLike,
  DenseProse,
  RepeatedBoilerplate,
  LogContext,
  LowInfoArtifact,
};

// Its display names, such as TableKey, are hashed into fact identifiers by make_fact_id. Renaming
// one therefore changes the id of every fact of that kind.
enum class FactKind : unsigned char {
  Hash,
  Id,
  Url,
  Email,
  Currency,
  Quantity,
  Date,
  Citation,
  TableKey,
  SectionTitle,
  EquationRef,
  CodeSymbol,
  FilePath,
};

// Seven kinds with wire names only.
enum class AssetKind : unsigned char {
  Image,
  Figure,
  TableHtml,
  TableCsv,
  DensePage,
  PageImage,
  Other,
};

// Wire names only. The last enumerator's wire name "other" matches the one used by AssetKind.
enum class ArtifactKind : unsigned char { PageHeader, PageFooter, PageNumber, Watermark, Other };

// Its display names are hashed into recoverable identifiers by make_recoverable_id, so renaming a
// display name changes those ids.
enum class RecoverableKind : unsigned char {
  DenseVisualPage,
  CollapsedHistory,
  ToolResult,
  MarkdownSection,
  PdfPageRegion,
};

// Wire names only: allowed, restricted, disabled.
enum class RehydratePolicy : unsigned char { Allowed, Restricted, Disabled };

// Wire names only: small, standard, large.
enum class ChunkPreset : unsigned char { Small, Standard, Large };

// Name tables, indexed by the enumerator's value (declaration order). `display` is empty for the
// enumerations that have no display names.
template <typename E>
struct EnumNames;

// Defines one specialization holding the count, two std::array tables of length N and the
// enumeration's name spelled by stringizing. A list shorter than N leaves the remaining entries as
// empty string_views through aggregate initialization, which is how an empty display list yields N
// empty names. A list longer than N fails to compile.
#define QUARVEL_ENUM_NAMES(E, N, WIRE, DISPLAY)                         \
  template <>                                                           \
  struct EnumNames<E> {                                                 \
    static constexpr std::size_t count = N;                             \
    static constexpr std::array<std::string_view, N> wire = WIRE;       \
    static constexpr std::array<std::string_view, N> display = DISPLAY; \
    static constexpr std::string_view type_name = #E;                   \
  }

// The list's commas sit inside the parentheses of this macro's call, so QUARVEL_ENUM_NAMES
// receives each list as a single argument. Expansion then turns that argument into a braced
// initializer.
#define QUARVEL_LIST(...) \
  { __VA_ARGS__ }

// Six profiles; each wire and display entry sits at the index of its enumerator.
QUARVEL_ENUM_NAMES(Profile, 6,
                   QUARVEL_LIST("markdown_canonical", "prompt_sharp", "prompt_light", "rag_package",
                                "vision_ingest", "audit_package"),
                   QUARVEL_LIST("MarkdownCanonical", "PromptSharp", "PromptLight", "RagPackage",
                                "VisionIngest", "AuditPackage"));
QUARVEL_ENUM_NAMES(Severity, 3, QUARVEL_LIST("info", "warning", "error"),
                   QUARVEL_LIST("Info", "Warning", "Error"));
QUARVEL_ENUM_NAMES(DiagnosticCode, 10,
                   QUARVEL_LIST("encrypted_pdf", "extraction_forbidden", "image_only_page",
                                "empty_page", "font_encoding_suspect", "soft_hyphen_stripped",
                                "table_flattened", "dense_glyph_unsupported", "unsupported_input",
                                "internal_invariant"),
                   QUARVEL_LIST("EncryptedPdf", "ExtractionForbidden", "ImageOnlyPage", "EmptyPage",
                                "FontEncodingSuspect", "SoftHyphenStripped", "TableFlattened",
                                "DenseGlyphUnsupported", "UnsupportedInput", "InternalInvariant"));
// The empty QUARVEL_LIST() makes every display entry empty, which display_name's static_assert
// detects through entry 0.
QUARVEL_ENUM_NAMES(ExactnessRisk, 4, QUARVEL_LIST("low", "medium", "high", "critical"),
                   QUARVEL_LIST());
QUARVEL_ENUM_NAMES(Channel, 5,
                   QUARVEL_LIST("sharp_text", "markdown", "dense_visual", "asset", "rehydrate"),
                   QUARVEL_LIST());
QUARVEL_ENUM_NAMES(ReasonCode, 22,
                   QUARVEL_LIST("contains_hash", "contains_uuid", "contains_id", "contains_url",
                                "contains_email", "contains_currency", "contains_quantity",
                                "contains_date", "contains_deadline", "legal_obligation",
                                "table_cell", "citation", "equation_ref", "code_symbol",
                                "file_path", "command_name", "user_live_request", "secret_like",
                                "dense_prose", "repeated_boilerplate", "log_context",
                                "low_info_artifact"),
                   QUARVEL_LIST());
QUARVEL_ENUM_NAMES(FactKind, 13,
                   QUARVEL_LIST("hash", "id", "url", "email", "currency", "quantity", "date",
                                "citation", "table_key", "section_title", "equation_ref",
                                "code_symbol", "file_path"),
                   QUARVEL_LIST("Hash", "Id", "Url", "Email", "Currency", "Quantity", "Date",
                                "Citation", "TableKey", "SectionTitle", "EquationRef", "CodeSymbol",
                                "FilePath"));
QUARVEL_ENUM_NAMES(AssetKind, 7,
                   QUARVEL_LIST("image", "figure", "table_html", "table_csv", "dense_page",
                                "page_image", "other"),
                   QUARVEL_LIST());
QUARVEL_ENUM_NAMES(ArtifactKind, 5,
                   QUARVEL_LIST("page_header", "page_footer", "page_number", "watermark", "other"),
                   QUARVEL_LIST());
QUARVEL_ENUM_NAMES(RecoverableKind, 5,
                   QUARVEL_LIST("dense_visual_page", "collapsed_history", "tool_result",
                                "markdown_section", "pdf_page_region"),
                   QUARVEL_LIST("DenseVisualPage", "CollapsedHistory", "ToolResult",
                                "MarkdownSection", "PdfPageRegion"));
QUARVEL_ENUM_NAMES(RehydratePolicy, 3, QUARVEL_LIST("allowed", "restricted", "disabled"),
                   QUARVEL_LIST());
QUARVEL_ENUM_NAMES(ChunkPreset, 3, QUARVEL_LIST("small", "standard", "large"), QUARVEL_LIST());

#undef QUARVEL_LIST
#undef QUARVEL_ENUM_NAMES

// Indexes the table directly with no range check, so the value must be one of the declared
// enumerators.
template <typename E>
constexpr std::string_view wire_name(E value) {
  return EnumNames<E>::wire[static_cast<std::size_t>(value)];
}

// Only Profile, Severity, DiagnosticCode, FactKind and RecoverableKind have display names.
template <typename E>
constexpr std::string_view display_name(E value) {
  // Entry 0 stands for the whole table. An empty list leaves every entry empty, while each of the
  // five tables with display names has a non-empty first entry.
  static_assert(!EnumNames<E>::display[0].empty(), "this enumeration has no display names");
  return EnumNames<E>::display[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive lookup of a wire name; display names are never accepted.
template <typename E>
constexpr std::optional<E> parse_wire_name(std::string_view text) {
  // A linear search that returns the first matching index, cast back to the enumeration; this
  // relies on the enumerators taking consecutive values from 0. Example:
  // parse_wire_name<Severity>("warning") finds index 1 and returns Severity::Warning, while
  // "Warning" gives nullopt.
  for (std::size_t i = 0; i < EnumNames<E>::count; ++i) {
    if (EnumNames<E>::wire[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace quarvel::model
