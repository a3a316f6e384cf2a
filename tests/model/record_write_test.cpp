/*
 * Checks that the model's JSON writers produce exact bytes. Pretty output for whole documents,
 * package files and nested records is compared with golden fixture files, and compact output is
 * compared with inline strings. The helpers build records with fixed ids, hashes and timestamps so
 * the written text does not vary between runs. Several tests drive PrettyWriter or CompactWriter
 * directly. They check that a record writer leaves the nesting level and separator state right
 * when its output sits inside an enclosing object or array.
 */
#include "model/record_write.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "model/ids.h"

namespace quarvel::model {
namespace {

// Opens the fixture in binary mode so line endings are compared byte for byte. If the file cannot
// be opened, nothing is streamed and the result is an empty string, which matches_golden reports
// as a missing fixture.
std::string read_fixture(const std::string& name) {
  // QUARVEL_FIXTURES_DIR must expand to something a std::string can be built from; fixtures live
  // in its model subdirectory.
  std::ifstream in(std::string(QUARVEL_FIXTURES_DIR) + "/model/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares a written text, plus the one line feed a package file gets, with a golden file and
// names the first line that differs.
::testing::AssertionResult matches_golden(const std::string& name, const std::string& written) {
  const std::string golden = read_fixture(name);
  // An empty golden counts as missing, so a fixture file must never be empty.
  if (golden.empty()) return ::testing::AssertionFailure() << "missing fixture " << name;
  // Writers return text without the final line feed, so written "{}" is compared with a golden
  // holding "{}\n".
  const std::string actual = written + "\n";
  if (actual == golden) return ::testing::AssertionSuccess();
  std::istringstream a(actual);
  std::istringstream g(golden);
  std::string la;
  std::string lg;
  // Reads both texts in step to name the first line that differs. Whichever text ran out first is
  // shown as <end>.
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_g = static_cast<bool>(std::getline(g, lg));
    // getline drops the final "\n", so "x\n" and "x" both give the single line x; texts that
    // differ only in trailing line feeds finish this loop.
    if (!more_a && !more_g) break;
    if (!more_a || !more_g || la != lg) {
      return ::testing::AssertionFailure()
             << name << " differs at line " << line << "\n  written: " << (more_a ? la : "<end>")
             << "\n  golden:  " << (more_g ? lg : "<end>");
    }
  }
  // Reached only when every line matched but the bytes did not, for example a golden ending
  // "}\n\n" against written text ending "}\n".
  return ::testing::AssertionFailure() << name << " differs in its final line feeds";
}

// Runs a single record writer on a fresh PrettyWriter, so a nested record can be checked on its
// own against a fixture.
template <typename T, typename Fn>
std::string pretty(const T& record, Fn&& write) {
  PrettyWriter w;
  write(w, record);
  return w.out;
}

// Apart from the tokens, every field keeps its default. The compact case below shows such a span
// written with page 1 and an all-zero bbox, and with no tokens key when the list is empty.
SourceSpan zero_span(std::vector<std::string> tokens = {}) {
  SourceSpan s;
  s.tokens = std::move(tokens);
  return s;
}

// A fixed id, source hash and timestamp keep the golden output the same on every run.
Document empty_document() {
  Document d;
  d.document_id = "md_e3b0c44298fc1c14";
  // The last field is optional: 1u here and std::nullopt in the next test, so both its number and
  // null forms are written.
  d.source = {"input.md", "text/markdown",
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 1u};
  d.conversion = {"quarvel-md", "0.1.0", Profile::MarkdownCanonical, "1970-01-01T00:00:00Z", true};
  return d;
}

// Source, style, routing and confidence stay at their defaults; tests set only the parts they
// exercise.
Block plain_block(std::string id, BlockType type, std::string text, std::string markdown) {
  Block b;
  b.id = std::move(id);
  b.type = std::move(type);
  b.text = std::move(text);
  b.markdown = std::move(markdown);
  return b;
}

TEST(DocumentWrite, EmptyDocumentByteForByte) {
  EXPECT_TRUE(matches_golden("empty_document.json", document_to_pretty_json(empty_document())));
}

// Builds one document with every block kind, assets, a fact and diagnostics. Boundary values are
// placed in the nested records so a single golden file covers them.
TEST(DocumentWrite, EveryBlockKindAndNestedRecord) {
  Document d;
  d.document_id = "pdf_0123456789abcdef";
  d.source = {"input.pdf", "application/pdf",
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", std::nullopt};
  d.conversion = {"quarvel-package", "0.1.0", Profile::PromptLight, "2024-02-29T23:59:59Z", true};

  Block heading = plain_block("blk_000001", block::Heading{2}, "Title", "## Title");
  heading.source = zero_span({"md_0_8"});
  d.blocks.push_back(heading);

  // The text holds a tab, double quotes, a backslash, a multi-byte UTF-8 sequence, a slash and the
  // control byte 0x01 to exercise string escaping. The markdown form doubles the backslash.
  Block para =
      plain_block("blk_000002", block::Paragraph{}, "Tab\there \"quoted\" \\ caf\xc3\xa9 /\x01",
                  "Tab\there \"quoted\" \\\\ caf\xc3\xa9 /\x01");
  // 4294967295 is the largest 32-bit unsigned value; this checks that a page number is written in
  // full.
  para.source.page = 4294967295u;
  // Bbox values are scaled integers: the compact test shows -250 written as -0.25, so 160500
  // becomes 160.5. The type's min and max test both extremes.
  para.source.bbox = {std::numeric_limits<PointValue>::min(), 1,
                      std::numeric_limits<PointValue>::max(), 160500};
  para.style = {10500, true, true, false};
  // ContainsUrl is listed twice, so the golden file pins how a repeated reason is written.
  para.routing = {ExactnessRisk::Critical,
                  Channel::SharpText,
                  {ReasonCode::ContainsUrl, ReasonCode::ContainsHash, ReasonCode::ContainsUrl},
                  true};
  para.confidence = {0, 1001, 65535};
  d.blocks.push_back(para);

  block::List list;
  list.ordered = true;
  // The inner ListItem gives the list a second level, matching the "   - two" line in its
  // markdown.
  list.items.emplace_back("one", "one", std::vector<ListItem>{ListItem("two", "two")});
  list.items.emplace_back("three", "**three**");
  Block list_block =
      plain_block("blk_000003", list, "one\ntwo\nthree", "1. one\n   - two\n2. **three**");
  list_block.source.page = 1;
  list_block.source.bbox = {72000, 144000, 540000, 160500};
  // A zero font size and monospace set to true check style values away from their defaults.
  list_block.style.font_size = 0;
  list_block.style.monospace = true;
  list_block.routing = {
      ExactnessRisk::Medium, Channel::DenseVisual, {ReasonCode::LowInfoArtifact}, false};
  d.blocks.push_back(list_block);

  TableIr table;
  table.n_rows = 2;
  table.n_cols = 1;
  table.header_rows = 1;
  table.cells.push_back(TableCell{0, 0, 1, 1, "a", zero_span()});
  // The second cell passes std::nullopt for its span, covering the absent form next to the default
  // span on the first cell.
  table.cells.push_back(TableCell{1, 0, 2, 3, "b", std::nullopt});
  Block table_block =
      plain_block("blk_000004", block::Table{table}, "a\nb", "| a |\n| --- |\n| b |");
  table_block.routing = {ExactnessRisk::High, Channel::Asset, {ReasonCode::TableCell}, true};
  d.blocks.push_back(table_block);

  // The figure refers to "fig_0001", the same id as the figure asset added below.
  Block figure = plain_block("blk_000005", block::Figure{"fig_0001"}, "", "");
  figure.routing.recommended_channel = Channel::Rehydrate;
  d.blocks.push_back(figure);
  d.blocks.push_back(plain_block("blk_000006", block::Caption{}, "Figure 1", "Figure 1"));
  d.blocks.push_back(plain_block("blk_000007", block::Equation{}, "E = mc^2", "E = mc^2"));
  d.blocks.push_back(
      plain_block("blk_000008", block::Code{"cpp"}, "int main() {}", "```cpp\nint main() {}\n```"));
  d.blocks.push_back(plain_block("blk_000009", block::Footnote{"1"}, "A note.", "[^1]: A note."));
  d.blocks.push_back(
      plain_block("blk_000010", block::Artifact{ArtifactKind::PageFooter}, "Page 1", "Page 1"));

  // The dense asset has an empty hash and a default span, while the figure asset has a real hash
  // and a bbox, so both forms are written.
  d.assets.push_back(
      AssetRef{"dense_0001_0a1b2c3d", AssetKind::DensePage, "dense/page_0001.png", "", {}});
  SourceSpan fig_span;
  fig_span.bbox = {1000, 2000, 3000, 4000};
  d.assets.push_back(AssetRef{"fig_0001", AssetKind::Figure, "assets/fig_0001.png",
                              sha256_hex_string("abc"), fig_span});

  FactsheetItem fact;
  // The id is derived from kind, value and block id; the golden file pins the result.
  fact.id = make_fact_id(FactKind::Url, "abc", "blk_000001");
  fact.kind = FactKind::Url;
  fact.value = "abc";
  fact.normalized_value = "abc";
  fact.source_block_id = "blk_000001";
  fact.source = zero_span({"md_0_8"});
  fact.priority = 3;
  d.factsheet.push_back(fact);

  // One diagnostic sets both page and block id, the other leaves both as std::nullopt.
  d.diagnostics.push_back(Diagnostic{Severity::Warning, DiagnosticCode::TableFlattened,
                                     "table flattened", 1u, "blk_000004"});
  d.diagnostics.push_back(Diagnostic{Severity::Info, DiagnosticCode::UnsupportedInput,
                                     "html block left out", std::nullopt, std::nullopt});

  EXPECT_TRUE(matches_golden("document_all_kinds.json", document_to_pretty_json(d)));
}

TEST(RecordWrite, SourceSpanWithAndWithoutTokens) {
  SourceSpan span;
  span.page = 2;
  span.bbox = {72000, 144000, 540000, 160500};
  EXPECT_TRUE(matches_golden("source_span.json", pretty(span, write_source_span_json_pretty)));
  EXPECT_TRUE(matches_golden("source_span_tokens.json", pretty(zero_span({"md_0_5", "md_7_9"}),
                                                               write_source_span_json_pretty)));
}

TEST(RecordWrite, ListItemAndTable) {
  const ListItem item("one", "one", {ListItem("two", "two")});
  EXPECT_TRUE(matches_golden("list_item.json", pretty(item, write_list_item_json_pretty)));

  TableIr table;
  table.n_rows = 1;
  table.n_cols = 1;
  table.header_rows = 1;
  table.cells.push_back(TableCell{0, 0, 1, 1, "a", zero_span()});
  EXPECT_TRUE(matches_golden("table_ir.json", pretty(table, write_table_ir_json_pretty)));
}

// Writes a block kind as a member inside a block and checks the exact text and the writer state
// afterwards.
TEST(RecordWrite, BlockKindsNestedInsideABlock) {
  // Members of a block stand six spaces deep in document.ir.json; check the kind objects there.
  struct Case {
    BlockType type;
    const char* expected;
  };
  const Case cases[] = {
      {block::Heading{2},
       "      \"type\": {\n        \"kind\": \"heading\",\n        \"level\": 2\n      }"},
      {block::Paragraph{}, "      \"type\": {\n        \"kind\": \"paragraph\"\n      }"},
      {block::Equation{},
       "      \"type\": {\n        \"kind\": \"equation\",\n        \"latex\": null,\n"
       "        \"asset_id\": null\n      }"},
      {block::Code{},
       "      \"type\": {\n        \"kind\": \"code\",\n        \"language\": null\n      }"},
      {block::Caption{},
       "      \"type\": {\n        \"kind\": \"caption\",\n        \"for_block\": null\n      }"},
      {block::List{},
       "      \"type\": {\n        \"kind\": \"list\",\n        \"ordered\": false,\n"
       "        \"items\": []\n      }"},
      {block::Artifact{ArtifactKind::Watermark},
       "      \"type\": {\n        \"kind\": \"artifact\",\n"
       "        \"artifact_kind\": \"watermark\"\n      }"},
  };
  for (const Case& c : cases) {
    PrettyWriter w;
    // At level 3, with two spaces per level, the "type" key gets six spaces and its members get
    // eight.
    w.level = 3;
    write_block_type_field_json_pretty(w, "type", c.type);
    // The expected text starts with a line feed and no comma because nothing was written at this
    // level before.
    EXPECT_EQ(w.out, std::string("\n") + c.expected);
    // The writer must come back to level 3 and mark that a member was written, so the next field
    // of the block gets a comma.
    EXPECT_EQ(w.level, 3u);
    EXPECT_TRUE(w.member_written);
  }
}

// Checks each variant alternative's "kind" name, listed in declaration order.
TEST(RecordWrite, BlockKindWireNamesInDeclarationOrder) {
  const BlockType kinds[] = {
      block::Heading{}, block::Paragraph{}, block::List{}, block::Table{},    block::Figure{},
      block::Caption{}, block::Equation{},  block::Code{}, block::Footnote{}, block::Artifact{}};
  const char* names[] = {"heading", "paragraph", "list", "table",    "figure",
                         "caption", "equation",  "code", "footnote", "artifact"};
  // Both arrays hold ten entries.
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string text = pretty(kinds[i], write_block_type_json_pretty);
    // rfind at position 0 returning 0 is a starts-with test on the written text.
    EXPECT_EQ(text.rfind(std::string("{\n  \"kind\": \"") + names[i] + "\"", 0), 0u) << text;
  }
}

TEST(FileWrite, FactsheetDiagnosticsSourceMap) {
  FactsheetFile facts;
  facts.document_id = "md_e3b0c44298fc1c14";
  EXPECT_TRUE(matches_golden("factsheet_empty.json", factsheet_file_to_pretty_json(facts)));

  DiagnosticsFile diags;
  diags.document_id = "md_e3b0c44298fc1c14";
  // The embedded line feed checks escaping in messages. Page 0u covers a zero page, next to the
  // null block id.
  diags.diagnostics.push_back(Diagnostic{Severity::Error, DiagnosticCode::EncryptedPdf,
                                         "line one\nline two", 0u, std::nullopt});
  EXPECT_TRUE(matches_golden("diagnostics.json", diagnostics_file_to_pretty_json(diags)));

  SourceMapFile map;
  map.document_id = "md_e3b0c44298fc1c14";
  map.entries.push_back(SourceMapEntry{"blk_000001", std::nullopt, zero_span({"md_0_8"})});
  // The first entry has no markdown range; the second uses a range whose end is the largest 32-bit
  // unsigned value.
  map.entries.push_back(SourceMapEntry{"blk_000002", MarkdownRange{10, 4294967295u}, zero_span()});
  EXPECT_TRUE(matches_golden("source_map.json", source_map_file_to_pretty_json(map)));
}

TEST(FileWrite, RecoverableRecordAloneAndInList) {
  RecoverableBlock dense;
  // The block ids are passed in descending order, so the golden file pins whatever id
  // make_recoverable_id derives from that order.
  dense.id = make_recoverable_id(RecoverableKind::DenseVisualPage, {"blk_000002", "blk_000001"},
                                 sha256_hex_string("abc"));
  dense.source_block_ids = {"blk_000002", "blk_000001"};
  dense.kind = RecoverableKind::DenseVisualPage;
  dense.original_text_sha256 = sha256_hex_string("abc");
  dense.asset_id = "dense_0001_ba7816bf";
  dense.rehydrate_policy = RehydratePolicy::Allowed;
  // The exact-text path is built from the derived id, so it changes whenever the id does.
  dense.exact_text_location = "recoverable/" + dense.id + ".txt";
  EXPECT_TRUE(matches_golden("recoverable_meta.json", recoverable_block_to_pretty_json(dense)));

  RecoverableBlock section;
  section.id = "rec_498fe056";
  section.kind = RecoverableKind::MarkdownSection;
  section.original_text_sha256 = sha256_hex_string("abc");
  section.rehydrate_policy = RehydratePolicy::Disabled;
  section.exact_text_location = "recoverable/rec_498fe056.txt";

  // The dense record comes first, so its text must be followed by a comma in the list.
  RecoverablesFile file;
  file.document_id = "md_e3b0c44298fc1c14";
  file.recoverables = {dense, section};
  const std::string list_text = recoverables_file_to_pretty_json(file);
  EXPECT_TRUE(matches_golden("recoverables.json", list_text));

  // In the list every line of the record is four spaces deeper than in its own file.
  std::string indented;
  std::istringstream alone(recoverable_block_to_pretty_json(dense));
  // Adds four spaces to every line of the standalone record, building the text it should have
  // inside the list.
  for (std::string line; std::getline(alone, line);) indented += "    " + line + "\n";
  // Removes the last line feed so that ",\n" attached to it matches the separator that comes after
  // the first list entry.
  indented.pop_back();
  EXPECT_NE(list_text.find(indented + ",\n"), std::string::npos);
}

// Writes a manifest whose maps were filled out of order and expects the output keys in byte order.
TEST(FileWrite, ManifestMapsInByteOrder) {
  Manifest m;
  m.document_id = "md_ba7816bf8f01cfea";
  m.profile = Profile::PromptLight;
  m.input = {"input.md", "text/markdown", sha256_hex_string("abc")};
  // Inserted out of order on purpose.
  for (const char* path :
       {"source_map.json", "recoverable/rec_0000000a.txt", "recoverable/rec_0000000a.meta.json",
        "recoverable.json", "factsheet.json", "document.md", "document.ir.json", "diagnostics.json",
        "dense/page_0002.png", "dense/page_0002.meta.json", "dense/page_0001.png",
        "dense/page_0001.meta.json"}) {
    // Each path is both key and value, so a misplaced entry shows up in the golden diff.
    m.outputs[path] = path;
  }
  // "document.md" is a prefix of "document.md.bak", so byte order puts it first even though it was
  // inserted second.
  m.outputs_sha256["document.md.bak"] = sha256_hex_string("abc");
  m.outputs_sha256["document.md"] = sha256_hex_string("");
  // The optional last field is std::nullopt here and "abc" in the bare manifest below, covering
  // null and string.
  m.determinism = {"0.1.0", std::string(64, '0'), std::string(64, '1'), std::nullopt};
  EXPECT_TRUE(matches_golden("manifest.json", manifest_to_pretty_json(m)));

  // The output maps are left empty; the compact case below shows an empty map written as {}.
  Manifest bare;
  bare.input = {"input.pdf", "application/pdf", ""};
  bare.determinism = {"0.1.0", "", "", "abc"};
  EXPECT_TRUE(matches_golden("manifest_empty_maps.json", manifest_to_pretty_json(bare)));
}

TEST(FileWrite, DensePageMeta) {
  DensePageMeta meta;
  meta.asset_id = "dense_0001_ba7816bf";
  meta.renderer_version = "quarvel-dense 0.1.0";
  meta.renderer_hash = std::string(64, '2');
  meta.geometry_profile = "anthropic_1568x728_v1";
  meta.geometry_profile_hash = std::string(64, '3');
  meta.source_block_ids = {"blk_000002", "blk_000003"};
  meta.char_ranges = {{"blk_000002", 0, 412}, {"blk_000003", 0, 96}};
  meta.estimated_image_tokens = 1487;
  meta.recoverable_id = "rec_b78fb5e7";
  EXPECT_TRUE(matches_golden("dense_page_meta.json", dense_page_meta_to_pretty_json(meta)));

  DensePageMeta empty;
  // The token estimate is set to the largest 32-bit unsigned value while every other field keeps
  // its default.
  empty.estimated_image_tokens = 4294967295u;
  EXPECT_TRUE(matches_golden("dense_page_meta_empty.json", dense_page_meta_to_pretty_json(empty)));
}

TEST(CompactWrite, EnvelopeRecords) {
  struct Case {
    std::string written;
    const char* expected;
  };
  // A maximum page and a negative x1 check number formatting: -250 is written as -0.25.
  SourceSpan span = zero_span({"md_0_8"});
  span.page = 4294967295u;
  span.bbox.x1 = -250;
  CompactWriter span_w;
  write_source_span_json_compact(span_w, span);
  CompactWriter bare_w;
  // A default span with no tokens writes page 1, an all-zero bbox and no tokens key.
  write_source_span_json_compact(bare_w, zero_span());

  Manifest m;
  m.document_id = "md_x";
  m.input = {"input.md", "text/markdown", "h"};
  // "b" is given before "a", and the expected text lists "a" first.
  m.outputs = {{"b", "b"}, {"a", "a"}};
  m.determinism = {"0.1.0", "c", "d", std::nullopt};

  const Case cases[] = {
      {diagnostic_to_compact_json(Diagnostic{Severity::Warning, DiagnosticCode::EmptyPage,
                                             "page \"2\" empty", 1u, std::nullopt}),
       "{\"severity\":\"warning\",\"code\":\"empty_page\",\"message\":\"page \\\"2\\\" empty\","
       "\"page\":2,\"block_id\":null}"},
      {span_w.out,
       "{\"page\":4294967295,\"bbox\":{\"x0\":0.0,\"y0\":0.0,\"x1\":-0.25,\"y1\":0.0},"
       "\"tokens\":[\"md_0_8\"]}"},
      {bare_w.out, "{\"page\":1,\"bbox\":{\"x0\":0.0,\"y0\":0.0,\"x1\":0.0,\"y1\":0.0}}"},
      {manifest_to_compact_json(m),
       "{\"schema_version\":\"0.1.0\",\"document_id\":\"md_x\",\"profile\":\"markdown_canonical\","
       "\"input\":{\"filename\":\"input.md\",\"mime_type\":\"text/markdown\",\"sha256\":\"h\"},"
       "\"outputs\":{\"a\":\"a\",\"b\":\"b\"},\"outputs_sha256\":{},\"determinism\":{"
       "\"engine_version\":\"0.1.0\",\"config_sha256\":\"c\",\"dependency_lock_sha256\":\"d\","
       "\"pdfium_sha256\":null}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

// Embeds compact record writers in an envelope that the test builds by hand, and checks that
// commas land only between siblings.
TEST(CompactWrite, RecordsNestInsideAnEnvelopeObject) {
  CompactWriter w;
  w.begin_object();
  w.field_bool("ok", true);
  w.key("diagnostics");
  w.begin_array();
  for (int i = 0; i < 2; ++i) {
    // element() comes before each array entry, so the second diagnostic gets a leading comma and
    // the first does not.
    w.element();
    write_diagnostic_json_compact(
        w, Diagnostic{Severity::Info, DiagnosticCode::InternalInvariant, "m", std::nullopt, "b"});
  }
  w.end_array();
  // This field comes after the closed array, so it must get a comma even though the last item
  // written was a nested record.
  w.field_u64("n", 2);
  w.end_object();
  const std::string one =
      "{\"severity\":\"info\",\"code\":\"internal_invariant\",\"message\":\"m\",\"page\":null,"
      "\"block_id\":\"b\"}";
  EXPECT_EQ(w.out, "{\"ok\":true,\"diagnostics\":[" + one + "," + one + "],\"n\":2}");
}

}  // namespace
}  // namespace quarvel::model
