/*
 * Pins the wire and display names of the model enums. Each index 0..count-1 is cast to the enum
 * and written, so adding, removing or reordering a value makes the tests fail. Wire names are
 * checked through both the compact and the pretty JSON writers, and through the optional and list
 * field helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/enums.h"
#include "model/json_write.h"

namespace quarvel::model {
namespace {

// Writes every value of E, in declaration order, as a compact and as a pretty member.
template <typename E>
void expect_wire_names(const std::vector<std::string>& expected) {
  // Checking count first stops the loop from casting indices the enum does not define, and it
  // catches a new value that has no expected name.
  ASSERT_EQ(EnumNames<E>::count, expected.size()) << EnumNames<E>::type_name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The cast relies on values being numbered densely from 0 in declaration order.
    const E value = static_cast<E>(i);
    CompactWriter c;
    c.begin_object();
    c.field_enum("k", value);
    c.end_object();
    EXPECT_EQ(c.out, "{\"k\":\"" + expected[i] + "\"}") << EnumNames<E>::type_name;

    // The pretty writer is closed with end_pretty_json_object on the state that begin_object
    // returned, giving a two-space indent and a newline before the closing brace.
    PrettyWriter p;
    const auto st = p.begin_object();
    p.field_enum("k", value);
    end_pretty_json_object(p, st);
    EXPECT_EQ(p.out, "{\n  \"k\": \"" + expected[i] + "\"\n}") << EnumNames<E>::type_name;
  }
}

// These are the CamelCase names; ids_test shows display names such as SectionTitle and ToolResult
// entering the id digests.
template <typename E>
void expect_display_names(const std::vector<std::string>& expected) {
  ASSERT_EQ(EnumNames<E>::count, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(display_name(static_cast<E>(i)), expected[i]);
  }
}

// A value inserted mid-list shifts every later wire name, and the position-by-position check
// catches that, for example among ReasonCode's 22 names.
TEST(EnumWrite, WireNamesInDeclarationOrder) {
  expect_wire_names<Profile>({"markdown_canonical", "prompt_sharp", "prompt_light", "rag_package",
                              "vision_ingest", "audit_package"});
  expect_wire_names<Severity>({"info", "warning", "error"});
  expect_wire_names<DiagnosticCode>({"encrypted_pdf", "extraction_forbidden", "image_only_page",
                                     "empty_page", "font_encoding_suspect", "soft_hyphen_stripped",
                                     "table_flattened", "dense_glyph_unsupported",
                                     "unsupported_input", "internal_invariant"});
  expect_wire_names<ExactnessRisk>({"low", "medium", "high", "critical"});
  expect_wire_names<Channel>({"sharp_text", "markdown", "dense_visual", "asset", "rehydrate"});
  expect_wire_names<ReasonCode>(
      {"contains_hash",     "contains_uuid",     "contains_id",       "contains_url",
       "contains_email",    "contains_currency", "contains_quantity", "contains_date",
       "contains_deadline", "legal_obligation",  "table_cell",        "citation",
       "equation_ref",      "code_symbol",       "file_path",         "command_name",
       "user_live_request", "secret_like",       "dense_prose",       "repeated_boilerplate",
       "log_context",       "low_info_artifact"});
  expect_wire_names<FactKind>({"hash", "id", "url", "email", "currency", "quantity", "date",
                               "citation", "table_key", "section_title", "equation_ref",
                               "code_symbol", "file_path"});
  expect_wire_names<AssetKind>(
      {"image", "figure", "table_html", "table_csv", "dense_page", "page_image", "other"});
  expect_wire_names<ArtifactKind>(
      {"page_header", "page_footer", "page_number", "watermark", "other"});
  expect_wire_names<RecoverableKind>({"dense_visual_page", "collapsed_history", "tool_result",
                                      "markdown_section", "pdf_page_region"});
  expect_wire_names<RehydratePolicy>({"allowed", "restricted", "disabled"});
  expect_wire_names<ChunkPreset>({"small", "standard", "large"});
}

// Only Profile, Severity, DiagnosticCode, FactKind and RecoverableKind have their display names
// checked here.
TEST(EnumWrite, DisplayNamesOfTheFiveNamedSets) {
  expect_display_names<Profile>({"MarkdownCanonical", "PromptSharp", "PromptLight", "RagPackage",
                                 "VisionIngest", "AuditPackage"});
  expect_display_names<Severity>({"Info", "Warning", "Error"});
  expect_display_names<DiagnosticCode>({"EncryptedPdf", "ExtractionForbidden", "ImageOnlyPage",
                                        "EmptyPage", "FontEncodingSuspect", "SoftHyphenStripped",
                                        "TableFlattened", "DenseGlyphUnsupported",
                                        "UnsupportedInput", "InternalInvariant"});
  expect_display_names<FactKind>({"Hash", "Id", "Url", "Email", "Currency", "Quantity", "Date",
                                  "Citation", "TableKey", "SectionTitle", "EquationRef",
                                  "CodeSymbol", "FilePath"});
  expect_display_names<RecoverableKind>(
      {"DenseVisualPage", "CollapsedHistory", "ToolResult", "MarkdownSection", "PdfPageRegion"});
}

TEST(EnumWrite, OptionalChunkPresetAbsentIsNull) {
  // An absent optional still writes the member, with an explicit null.
  CompactWriter w;
  w.begin_object();
  w.field_opt_enum<ChunkPreset>("chunk_preset", std::nullopt);
  w.field_opt_enum<ChunkPreset>("set", ChunkPreset::Standard);
  w.end_object();
  EXPECT_EQ(w.out, "{\"chunk_preset\":null,\"set\":\"standard\"}");
}

TEST(EnumWrite, EmptyAndRepeatedEnumerationLists) {
  // An empty list stays on one line as [], while a non-empty list puts each element on its own
  // line at four spaces. Input order and duplicates are kept.
  PrettyWriter w;
  const auto st = w.begin_object();
  w.field_enum_list("a", std::vector<ReasonCode>{});
  w.field_enum_list("b", std::vector<ReasonCode>{ReasonCode::ContainsUrl, ReasonCode::ContainsHash,
                                                 ReasonCode::ContainsUrl});
  end_pretty_json_object(w, st);
  EXPECT_EQ(w.out,
            "{\n  \"a\": [],\n  \"b\": [\n    \"contains_url\",\n    \"contains_hash\",\n"
            "    \"contains_url\"\n  ]\n}");
}

}  // namespace
}  // namespace quarvel::model
