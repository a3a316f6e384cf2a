// Strict readers of the model's records: golden files read back, every record's messages and
// positions, the array forms, the block kinds and the buffered payload rules.
#include "model/record_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "model/json_write.h"
#include "model/record_write.h"

namespace quarvel::model {
namespace {

// Reads a golden file from the model subfolder of the QUARVEL_FIXTURES_DIR directory whole into a
// string. Binary mode keeps every byte as stored, so the round trips below can compare byte for
// byte. If the file cannot be opened, nothing is copied and the result is an empty string, which
// the callers check before comparing.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUARVEL_FIXTURES_DIR) + "/model/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The golden files of the writers read back to records that write the same bytes again.
TEST(RecordReadGolden, PackageFilesReadBackByteForByte) {
  // One golden file paired with the round trip that must reproduce it. round_trip returns the
  // rewritten text and, when reading fails, stores the displayed error in its second argument.
  struct Case {
    const char* file;
    // A plain function pointer, so every lambda assigned to it below has to capture nothing in
    // order to convert.
    std::string (*round_trip)(const std::string&, std::string&);
  };
  // Reads a whole document and writes it back pretty. On failure the comma expression first stores
  // the error display in err and then returns an empty string, which fails the byte comparison
  // while err shows the reason. The added newline matches the golden files, which end with one
  // that the pretty writer does not emit.
  auto doc = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_document_json(in);
    if (!r) return err = r.error().display(), "";
    return document_to_pretty_json(*r) + "\n";
  };
  // The same read-then-write pattern as the document round trip, here for the manifest reader and
  // writer.
  auto manifest = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_manifest_json(in);
    if (!r) return err = r.error().display(), "";
    return manifest_to_pretty_json(*r) + "\n";
  };
  // The same pattern for the diagnostics file.
  auto diagnostics = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_diagnostics_file_json(in);
    if (!r) return err = r.error().display(), "";
    return diagnostics_file_to_pretty_json(*r) + "\n";
  };
  // The same pattern for the fact sheet file.
  auto factsheet = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_factsheet_file_json(in);
    if (!r) return err = r.error().display(), "";
    return factsheet_file_to_pretty_json(*r) + "\n";
  };
  // The same pattern for the recoverable block record.
  auto recoverable = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_recoverable_block_json(in);
    if (!r) return err = r.error().display(), "";
    return recoverable_block_to_pretty_json(*r) + "\n";
  };
  // The same pattern for the dense page metadata.
  auto dense = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_dense_page_meta_json(in);
    if (!r) return err = r.error().display(), "";
    return dense_page_meta_to_pretty_json(*r) + "\n";
  };
  // The document, manifest and dense page metadata records each have two golden files here, so
  // each reader is checked on more than one shape.
  const Case cases[] = {
      {"empty_document.json", doc},
      {"document_all_kinds.json", doc},
      {"manifest.json", manifest},
      {"manifest_empty_maps.json", manifest},
      {"diagnostics.json", diagnostics},
      {"factsheet_empty.json", factsheet},
      {"recoverable_meta.json", recoverable},
      {"dense_page_meta.json", dense},
      {"dense_page_meta_empty.json", dense},
  };
  // Every case runs both checks, so a failure names the file and also shows any reader error.
  for (const Case& c : cases) {
    const std::string bytes = fixture(c.file);
    // An unreadable fixture gives an empty string. Without this stop, the failed read would also
    // return an empty string, equal to the empty input, and the byte comparison would pass.
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::string err;
    EXPECT_EQ(c.round_trip(bytes, err), bytes) << c.file;
    EXPECT_EQ(err, "") << c.file;
  }
}

// The nested records' golden files: spans read straight from the text, list items and tables
// from their buffered form, as inside a block kind.
TEST(RecordReadGolden, NestedRecordsReadBackByteForByte) {
  // Spans are read straight from a JsonReader over the text. finish() must also succeed, so
  // nothing but whitespace may follow the span.
  for (const char* name : {"source_span.json", "source_span_tokens.json"}) {
    const std::string bytes = fixture(name);
    JsonReader r(bytes);
    auto span = read_source_span_json(r);
    ASSERT_TRUE(span && r.finish()) << name;
    PrettyWriter w;
    // The pretty writer leaves out the final newline, so one is added before comparing with the
    // file.
    write_source_span_json_pretty(w, *span);
    EXPECT_EQ(w.out + "\n", bytes) << name;
  }
  {
    const std::string bytes = fixture("list_item.json");
    // List items are not read from a reader but from buffered content. The text is first parsed
    // into a generic value by read_json_value and then converted, which is the path a list takes
    // inside a block kind. Calling .value() assumes the fixture is valid JSON.
    auto item = read_list_item_from_content(read_json_value(bytes).value());
    ASSERT_TRUE(item) << item.error().display();
    PrettyWriter w;
    write_list_item_json_pretty(w, *item);
    EXPECT_EQ(w.out + "\n", bytes);
  }
  {
    // The table takes the same buffered path as the list item above.
    const std::string bytes = fixture("table_ir.json");
    auto table = read_table_ir_from_content(read_json_value(bytes).value());
    ASSERT_TRUE(table) << table.error().display();
    PrettyWriter w;
    write_table_ir_json_pretty(w, *table);
    EXPECT_EQ(w.out + "\n", bytes);
  }
}

// "ok", or the displayed error of reading `text` whole with `read`.
template <typename F>
std::string read_error(std::string_view text, F&& read) {
  // Reads one value from the start of the text. A read error is returned with its position
  // included in the display. finish() runs only after a successful read and rejects any text left
  // after the value.
  JsonReader r(text);
  auto value = read(r);
  if (!value) return value.error().display();
  auto end = r.finish();
  return end ? "ok" : end.error().display();
}

// Replaces only the first occurrence. An absent pattern records a test failure and leaves the text
// unchanged, so a stale pattern shows up as a failure instead of quietly testing the unmodified
// text.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// ----- Page numbers and point values -----

TEST(RecordReadValues, PageNumbersAreOneBased) {
  // A page number text paired with the stored number or the displayed error.
  struct Case {
    const char* text;
    std::string expected;
  };
  // Serialized pages are one-based and stored zero-based, so 1 becomes 0 and the u32 maximum
  // 4294967295 becomes 4294967294. Zero is refused. Errors carry the column of the last character
  // read; for example, the ten digits of 4294967296 end at column 10.
  const Case cases[] = {
      {"1", "0"},
      {"4294967295", "4294967294"},
      {"0", "page numbers are serialized as 1-based at line 1 column 1"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {"null", "invalid type: null, expected u32 at line 1 column 4"},
  };
  for (const Case& c : cases) {
    JsonReader r(c.text);
    auto page = read_page_json(r);
    // The error from read_page_json goes through the reader's fix_position before display, and
    // every expected error string here carries a position, including the one-based refusal at
    // column 1.
    const std::string got = page ? std::to_string(*page) : r.fix_position(page.error()).display();
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // The optional reader takes null as an absent page rather than refusing it as read_page_json
  // does.
  JsonReader absent("null");
  EXPECT_EQ(read_optional_page_json(absent).value(), std::nullopt);
}

// Point values are stored in thousandths: 1 becomes 1000 and 160.5 becomes 160500. A half
// thousandth rounds away from zero, so 0.0005 gives 1 and -0.0005 gives -1. Results outside the
// int32 range clamp to its ends. For example, 2147483.6475 scales to 2147483647.5, rounds up past
// the maximum and clamps to 2147483647.
TEST(RecordReadValues, PointValuesRoundHalfAwayFromZeroAndClamp) {
  struct Case {
    const char* text;
    PointValue expected;
  };
  // Huge inputs, in float or in 64-bit integer form, clamp rather than fail. Both zero spellings,
  // negative and plain, read as 0, and 1e-300 rounds to 0.
  const Case cases[] = {
      {"1", 1000},
      {"-3", -3000},
      {"0.0005", 1},
      {"-0.0005", -1},
      {"0.0004999", 0},
      {"1.2345", 1235},
      {"0.5005", 500},
      {"2147483.6475", 2147483647},
      {"3000000", 2147483647},
      {"-1e300", -2147483648},
      {"1e300", 2147483647},
      {"1e12", 2147483647},
      {"-1e12", -2147483648},
      {"18446744073709551615", 2147483647},
      {"-9223372036854775808", -2147483648},
      {"-0.0", 0},
      {"-0", 0},
      {"0.0", 0},
      {"160.5", 160500},
      {"-2147483.648", -2147483648},
      {"2147483.647", 2147483647},
      {"1e-300", 0},
  };
  // Each case goes through both the streaming reader and the buffered path, and the two must agree
  // on the value.
  for (const Case& c : cases) {
    JsonReader r(c.text);
    auto value = read_point_value_json(r);
    // Stops at the first case the streaming reader refuses, since dereferencing the value would
    // otherwise be invalid.
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(*value, c.expected) << c.text;
    auto content = read_json_value(c.text);
    EXPECT_EQ(read_point_value_from_content(std::move(content).value()).value(), c.expected)
        << c.text;
  }
  // A string is refused even when it holds digits, and the message names the precision the type
  // keeps.
  const std::string expected =
      "invalid type: string \"12\", expected a point value with precision no finer than 0.001";
  // The streaming form adds the position of the closing quote, column 4.
  EXPECT_EQ(read_error("\"12\"", read_point_value_json), expected + " at line 1 column 4");
  // The buffered form gives the same message with no position, so the bare message is compared
  // instead of the display.
  EXPECT_EQ(read_point_value_from_content(BufferedContent::from_string("12")).error().message,
            expected);
  // The optional point reader accepts null, so read_error reports "ok".
  EXPECT_EQ(read_error("null", read_optional_point_value_json), "ok");
}

// Writing a value and reading it back must give the same value. The list includes both int32 ends,
// the value just above the minimum, and negatives with a fractional thousandths part such as -250
// and -1001.
TEST(RecordReadValues, EveryWrittenPointValueReadsBackUnchanged) {
  const PointValue values[] = {0,     1,      20,         1500,        -250,        72000,
                               999,   -999,   2147483647, -2147483647, -2147483648, 123456789,
                               -1001, 612000, 160500,     1234567};
  for (const PointValue v : values) {
    std::string text;
    write_point_value_json_buf(text, v);
    JsonReader r(text);
    EXPECT_EQ(read_point_value_json(r).value(), v) << text;
  }
  // A sweep across the whole range, a prime step apart.
  for (std::int64_t v = -2147483648LL; v <= 2147483647LL; v += 982451653LL / 7) {
    std::string text;
    // Inside the loop v stays within the int32 range, so the cast keeps its value.
    write_point_value_json_buf(text, static_cast<PointValue>(v));
    JsonReader r(text);
    EXPECT_EQ(read_point_value_json(r).value(), v) << text;
  }
}

// ----- Provenance, style, routing, asset and diagnostic records -----

TEST(RecordReadProvenance, SourceSpanAndBBox) {
  // Wrappers that return "ok" or the displayed error for the span and bounding box readers.
  auto span = [](std::string_view t) { return read_error(t, read_source_span_json); };
  auto bbox = [](std::string_view t) { return read_error(t, read_bbox_json); };
  // The bounding box may be written as an object with named corners, and the tokens member may be
  // left out.
  EXPECT_EQ(span("{\"page\": 1, \"bbox\": {\"x0\": 0, \"y0\": 0, \"x1\": 0, \"y1\": 0}}"), "ok");
  // The page is checked where it is read: column 10 when it comes first, and column 33 when it
  // follows the bbox, so key order does not skip the check.
  EXPECT_EQ(span("{\"page\": 0, \"bbox\": [0, 0, 0, 0]}"),
            "page numbers are serialized as 1-based at line 1 column 10");
  EXPECT_EQ(span("{\"bbox\": [0, 0, 0, 0], \"page\": 0}"),
            "page numbers are serialized as 1-based at line 1 column 33");
  // Tokens may be omitted, but a null in their place is refused.
  EXPECT_EQ(span("{\"page\": 1, \"bbox\": [0, 0, 0, 0], \"tokens\": null}"),
            "invalid type: null, expected a sequence at line 1 column 48");
  // A one-element array is too short for the span's array form.
  EXPECT_EQ(span("[1]"),
            "invalid length 1, expected struct SourceSpan with 3 elements at line 1 column 3");
  // A two-element array is accepted with the tokens left out, and the page check still applies.
  EXPECT_EQ(span("[0, [0, 0, 0, 0]]"), "page numbers are serialized as 1-based at line 1 column 4");
  // A fourth element is reported as trailing characters here, unlike the buffered form, which
  // reports a length error for the same input.
  EXPECT_EQ(span("[1, [0, 0, 0, 0], [], 4]"), "trailing characters at line 1 column 23");
  // A missing field is reported at the object's closing brace, column 27.
  EXPECT_EQ(bbox("{\"x0\": 1, \"y0\": 2, \"x1\": 3}"), "missing field `y1` at line 1 column 27");
  // With both x0 and y1 missing, the error names x0.
  EXPECT_EQ(bbox("{\"y0\": 2, \"x1\": 3}"), "missing field `x0` at line 1 column 18");
  // Field names are case-sensitive, and the message lists the four accepted names.
  EXPECT_EQ(bbox("{\"X0\": 1}"),
            "unknown field `X0`, expected one of `x0`, `y0`, `x1`, `y1` at line 1 column 5");
  // The bounding box's array form needs exactly four coordinates; three give a length error at the
  // closing bracket.
  EXPECT_EQ(bbox("[1, 2, 3]"),
            "invalid length 3, expected struct BBox with 4 elements at line 1 column 9");
  // A fifth coordinate is reported as trailing characters.
  EXPECT_EQ(bbox("[1, 2, 3, 4, 5]"), "trailing characters at line 1 column 14");
  // Null, strings, booleans and bare numbers are refused, each named by its type.
  EXPECT_EQ(bbox("null"), "invalid type: null, expected struct BBox at line 1 column 4");
  EXPECT_EQ(bbox("\"b\""), "invalid type: string \"b\", expected struct BBox at line 1 column 3");
  EXPECT_EQ(bbox("true"), "invalid type: boolean `true`, expected struct BBox at line 1 column 4");
  EXPECT_EQ(bbox("2"), "invalid type: integer `2`, expected struct BBox at line 1 column 1");

  // A text paired with the span it must read as.
  struct Case {
    const char* text;
    SourceSpan expected;
  };
  // The two-element array and the object with an empty tokens list both equal a default
  // SourceSpan. The third case shows keys in any order, integer and float coordinates alike scaled
  // by 1000, and page 3 stored as 2.
  const Case cases[] = {
      {"[1, [0, 0, 0, 0]]", SourceSpan{}},
      {"{\"page\": 1, \"bbox\": [0, 0, 0, 0], \"tokens\": []}", SourceSpan{}},
      {"{\"tokens\": [\"md_0_3\"], \"bbox\": {\"y1\": 160.5, \"x1\": 540, \"y0\": 144, \"x0\": "
       "72.0}, \"page\": 3}",
       SourceSpan{2, BBox{72000, 144000, 540000, 160500}, {"md_0_3"}}},
      {"[4294967295, [1, 2, 3, 4], [\"a\", \"b\"]]",
       SourceSpan{4294967294u, BBox{1000, 2000, 3000, 4000}, {"a", "b"}}},
  };
  // Every case must read, and then must compare equal member by member.
  for (const Case& c : cases) {
    JsonReader r(c.text);
    auto got = read_source_span_json(r);
    ASSERT_TRUE(got) << c.text << ": " << got.error().display();
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(RecordReadProvenance, StyleConfidenceRoutingAssetAndDiagnostic) {
  // The object form may leave out font_size, which is then absent.
  JsonReader style("{\"bold\": true, \"italic\": false, \"monospace\": true}");
  EXPECT_EQ(read_block_style_json(style).value(), (BlockStyle{std::nullopt, true, false, true}));
  // In the array form the font size slot is null, and all three flags false give the default
  // style.
  JsonReader style_null("[null, false, false, false]");
  EXPECT_EQ(read_block_style_json(style_null).value(), BlockStyle{});
  // bold is required even though font_size may be omitted; the error lands on the closing brace.
  EXPECT_EQ(read_error("{\"italic\": false, \"monospace\": true}", read_block_style_json),
            "missing field `bold` at line 1 column 36");
  // font_size goes through the point-value reader, so a string is refused with that reader's
  // message.
  EXPECT_EQ(read_error("{\"font_size\": \"12\"}", read_block_style_json),
            "invalid type: string \"12\", expected a point value with precision no finer than "
            "0.001 at line 1 column 18");

  // Extraction confidence is accepted anywhere in the u16 range, including 1001 and 65535, so this
  // reader sets no cap at 1000.
  for (const char* ok : {"0", "1000", "1001", "65535"}) {
    const std::string text =
        std::string("{\"extraction\": ") + ok + ", \"layout\": 1, \"reading_order\": 2}";
    JsonReader r(text);
    auto c = read_confidence_json(r);
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(c->extraction, std::stoul(ok));
  }
  // 65536 is one past the u16 range and is refused at the column of its last digit, column 20.
  EXPECT_EQ(read_error("{\"extraction\": 65536}", read_confidence_json),
            "invalid value: integer `65536`, expected u16 at line 1 column 20");
  // The confidence array form needs all three members.
  EXPECT_EQ(read_error("[1, 2]", read_confidence_json),
            "invalid length 2, expected struct Confidence with 3 elements at line 1 column 6");

  // Enum values may be written as a string or as a single-key map with a null value, as in
  // {"high": null} and the third reason code. Both forms read as the same enumerator.
  JsonReader routing(
      "{\"exactness_risk\": {\"high\": null}, \"recommended_channel\": \"sharp_text\", "
      "\"reason_codes\": [\"contains_url\", \"contains_hash\", {\"contains_url\": null}], "
      "\"keep_sharp\": true}");
  auto meta = read_routing_meta_json(routing);
  ASSERT_TRUE(meta) << meta.error().display();
  EXPECT_EQ(meta->exactness_risk, ExactnessRisk::High);
  EXPECT_EQ(meta->recommended_channel, Channel::SharpText);
  // Repeated reason codes are kept in order and not merged.
  EXPECT_EQ(meta->reason_codes,
            (std::vector<ReasonCode>{ReasonCode::ContainsUrl, ReasonCode::ContainsHash,
                                     ReasonCode::ContainsUrl}));
  EXPECT_TRUE(meta->keep_sharp);
  // An unknown reason code in the array form lists every accepted name.
  EXPECT_EQ(read_error("[\"low\", \"markdown\", [\"nope\"], false]", read_routing_meta_json),
            "unknown variant `nope`, expected one of `contains_hash`, `contains_uuid`, "
            "`contains_id`, `contains_url`, `contains_email`, `contains_currency`, "
            "`contains_quantity`, `contains_date`, `contains_deadline`, `legal_obligation`, "
            "`table_cell`, `citation`, `equation_ref`, `code_symbol`, `file_path`, "
            "`command_name`, `user_live_request`, `secret_like`, `dense_prose`, "
            "`repeated_boilerplate`, `log_context`, `low_info_artifact` at line 1 column 27");

  // Three spellings of the same asset: source omitted, source null, and the array form with a null
  // last slot.
  for (const char* text :
       {"{\"id\": \"a\", \"kind\": \"dense_page\", \"path\": \"\", \"sha256\": \"\"}",
        "{\"id\": \"a\", \"kind\": \"dense_page\", \"path\": \"\", \"sha256\": \"\", \"source\": "
        "null}",
        "[\"a\", \"dense_page\", \"\", \"\", null]"}) {
    JsonReader r(text);
    auto asset = read_asset_ref_json(r);
    ASSERT_TRUE(asset) << text;
    EXPECT_EQ(*asset, (AssetRef{"a", AssetKind::DensePage, "", "", std::nullopt}));
  }
  // The array form needs all five elements, even though source may be omitted in the object form.
  EXPECT_EQ(read_error("[\"a\", \"dense_page\", \"\", \"\"]", read_asset_ref_json),
            "invalid length 4, expected struct AssetRef with 5 elements at line 1 column 27");

  // A diagnostic may omit both its page and its block id, which then read as absent.
  JsonReader diag("{\"severity\": \"info\", \"code\": \"empty_page\", \"message\": \"m\"}");
  EXPECT_EQ(
      read_diagnostic_json(diag).value(),
      (Diagnostic{Severity::Info, DiagnosticCode::EmptyPage, "m", std::nullopt, std::nullopt}));
  // In the array form page 2 is stored as 1, the same one-based rule as elsewhere.
  JsonReader diag_array("[\"error\", \"internal_invariant\", \"x\", 2, \"blk_1\"]");
  EXPECT_EQ(read_diagnostic_json(diag_array).value(),
            (Diagnostic{Severity::Error, DiagnosticCode::InternalInvariant, "x", 1, "blk_1"}));
  JsonReader diag_nulls("[\"error\", \"internal_invariant\", \"x\", null, null]");
  EXPECT_TRUE(read_diagnostic_json(diag_nulls));
  // The diagnostic array form needs five elements even when the last ones are null.
  EXPECT_EQ(read_error("[\"error\", \"internal_invariant\", \"x\", null]", read_diagnostic_json),
            "invalid length 4, expected struct Diagnostic with 5 elements at line 1 column 42");
  // A duplicate page is reported at column 21, the closing quote of the second key, before any
  // missing required member.
  EXPECT_EQ(read_error("{\"page\": null, \"page\": null}", read_diagnostic_json),
            "duplicate field `page` at line 1 column 21");
  // A zero page inside a diagnostic is refused with the one-based message at the column of the
  // digit.
  EXPECT_EQ(read_error("{\"severity\": \"info\", \"code\": \"empty_page\", \"message\": \"m\", "
                       "\"page\": 0}",
                       read_diagnostic_json),
            "page numbers are serialized as 1-based at line 1 column 69");
}

// ----- List and table records inside block kinds -----

JsonResult<BlockType> block_type(std::string_view text) {
  // Reads one block kind and then requires finish(), so text after the kind fails. The finish
  // error is converted through make_err into the result type.
  JsonReader r(text);
  auto kind = read_block_type_json(r);
  // A failed read is returned unchanged, with its own error.
  if (!kind) return kind;
  if (auto end = r.finish(); !end) return make_err(std::move(end).error());
  return kind;
}

// Keeps only the message and drops the position, which is why the expected strings that go through
// this helper have no "at line" suffix.
std::string block_type_message(std::string_view text) {
  auto kind = block_type(text);
  return kind ? "ok" : kind.error().message;
}

TEST(RecordReadListsAndTables, ListItemsFromBufferedValues) {
  // Wraps an items array in an ordered list block, so each item record is read the way it is
  // inside a block kind.
  auto items = [](std::string_view items_json) {
    return block_type_message(
        "{\"kind\": \"list\", \"ordered\": true, \"items\": " + std::string(items_json) + "}");
  };
  // An empty list, an item in object form and an item in array form all read.
  EXPECT_EQ(items("[]"), "ok");
  EXPECT_EQ(items("[{\"text\": \"a\", \"markdown\": \"a\", \"children\": []}]"), "ok");
  EXPECT_EQ(items("[[\"a\", \"a\", []]]"), "ok");
  // An unknown member inside an item is refused, unlike extra members of a block's type object,
  // which are accepted.
  EXPECT_EQ(items("[{\"text\": \"a\", \"markdown\": \"a\", \"children\": [], \"x\": 1}]"),
            "unknown field `x`, expected one of `text`, `markdown`, `children`");
  // children is required, and null is not an empty list.
  EXPECT_EQ(items("[{\"text\": \"a\", \"markdown\": \"a\"}]"), "missing field `children`");
  EXPECT_EQ(items("[{\"text\": \"a\", \"markdown\": \"a\", \"children\": null}]"),
            "invalid type: null, expected a sequence");
  // A two-element array gets the struct length message, while a four-element one gets the sequence
  // length message, so the wording depends on whether the array is short or long.
  EXPECT_EQ(items("[[\"a\", \"a\"]]"),
            "invalid length 2, expected struct ListItem with 3 elements");
  EXPECT_EQ(items("[[\"a\", \"a\", [], 1]]"), "invalid length 4, expected 3 elements in sequence");
  // markdown must be a string.
  EXPECT_EQ(items("[[\"a\", 1, [], 1]]"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(items("[\"a\"]"), "invalid type: string \"a\", expected struct ListItem");
  // The items themselves must be an array; a map is refused.
  EXPECT_EQ(items("{}"), "invalid type: map, expected a sequence");

  // An array-form child nested inside an object-form item whose keys are in any order.
  auto read = block_type(
      "{\"kind\": \"list\", \"ordered\": false, \"items\": [{\"children\": [[\"two\", \"**two**\", "
      "[]]], \"markdown\": \"one\", \"text\": \"one\"}]}");
  ASSERT_TRUE(read) << read.error().display();
  // std::get throws if the kind read is not a list, which also fails the test.
  const auto& list = std::get<block::List>(*read);
  ASSERT_EQ(list.items.size(), 1u);
  // The nested child was written without children and compares equal to an item built with an
  // empty list.
  EXPECT_EQ(list.items[0], (ListItem{"one", "one", {ListItem{"two", "**two**"}}}));
}

TEST(RecordReadListsAndTables, TablesAndCellsFromBufferedValues) {
  // Wraps one cell in a one-by-one table, so the cell is read through the table's buffered path.
  auto cell = [](std::string_view cell_json) {
    return block_type_message(
        "{\"kind\": \"table\", \"table\": {\"n_rows\": 1, \"n_cols\": 1, \"header_rows\": 0, "
        "\"cells\": [" +
        std::string(cell_json) + "]}}");
  };
  // The five members every cell needs; source is optional and is left out here.
  const std::string base =
      "\"row\": 0, \"col\": 0, \"row_span\": 1, \"col_span\": 1, \"text\": \"t\"";
  EXPECT_EQ(cell("{" + base + "}"), "ok");
  EXPECT_EQ(cell("{" + base + ", \"source\": null}"), "ok");
  EXPECT_EQ(cell("{" + base + ", \"source\": {\"page\": 1, \"bbox\": [0, 0, 0, 0]}}"), "ok");
  // A nested source keeps the one-based page check.
  EXPECT_EQ(cell("{" + base + ", \"source\": {\"page\": 0, \"bbox\": [0, 0, 0, 0]}}"),
            "page numbers are serialized as 1-based");
  // In the buffered path a four-element span gives a length error, whereas the streaming reader
  // reports the same input as trailing characters.
  EXPECT_EQ(cell("{" + base + ", \"source\": [1, [0, 0, 0, 0], [\"t\"], 4]}"),
            "invalid length 4, expected 3 elements in sequence");
  // Unknown bounding box fields are refused inside a cell too.
  EXPECT_EQ(cell("{" + base + ", \"source\": {\"page\": 1, \"bbox\": {\"x0\": 0, \"X0\": 0}}}"),
            "unknown field `X0`, expected one of `x0`, `y0`, `x1`, `y1`");
  // Bounding box corners go through the point-value reader, so a quoted digit is refused.
  EXPECT_EQ(
      cell("{" + base + ", \"source\": {\"page\": 1, \"bbox\": [0, 0, 0, \"0\"]}}"),
      "invalid type: string \"0\", expected a point value with precision no finer than 0.001");
  // The cell array form needs all six slots, including the source.
  EXPECT_EQ(cell("[0, 0, 1, 1, \"t\"]"),
            "invalid length 5, expected struct TableCell with 6 elements");
  // A null in the source slot satisfies the array form.
  EXPECT_EQ(cell("[0, 0, 1, 1, \"t\", null]"), "ok");
  // With row and col both missing, the error names row.
  EXPECT_EQ(cell("{\"row_span\": 1, \"col_span\": 1, \"text\": \"t\"}"), "missing field `row`");
  struct Case {
    const char* row;
    std::string expected;
  };
  // Row is a u32: its maximum reads, while overflow, negatives, floats and strings are refused. A
  // buffered negative zero is reported as the floating point value -0.0.
  const Case rows[] = {
      {"4294967295", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"1.0", "invalid type: floating point `1.0`, expected u32"},
      {"-0", "invalid type: floating point `-0.0`, expected u32"},
      {"\"3\"", "invalid type: string \"3\", expected u32"},
  };
  for (const Case& c : rows) {
    EXPECT_EQ(cell(std::string("{\"row\": ") + c.row +
                   ", \"col\": 0, \"row_span\": 1, \"col_span\": 1, \"text\": \"t\"}"),
              c.expected)
        << c.row;
  }
  // The duplicate n_rows is reported even though its second value is also of the wrong type.
  EXPECT_EQ(block_type_message("{\"kind\": \"table\", \"table\": {\"n_rows\": 1, \"n_rows\": "
                               "\"x\", \"n_cols\": 1, \"cells\": [], \"header_rows\": 0}}"),
            "duplicate field `n_rows`");
  // The table array form needs four elements.
  EXPECT_EQ(block_type_message("{\"kind\": \"table\", \"table\": [1, 1, []]}"),
            "invalid length 3, expected struct TableIr with 4 elements");

  // Array form table with 2 rows, 1 column, one cell and 1 header row. The cell's source [1, [1.5,
  // 0, 0, 0]] reads as page index 0 and x0 1500.
  auto table = block_type(
      "{\"kind\": \"table\", \"table\": [2, 1, [[1, 0, 1, 1, \"b\", [1, [1.5, 0, 0, 0]]]], 1]}");
  ASSERT_TRUE(table) << table.error().display();
  const TableIr& ir = std::get<block::Table>(*table).table;
  ASSERT_EQ(ir.cells.size(), 1u);
  EXPECT_EQ(ir.cells[0].source, (SourceSpan{0, BBox{1500, 0, 0, 0}, {}}));
  EXPECT_EQ(ir.n_rows, 2u);
  EXPECT_EQ(ir.header_rows, 1u);
}

// ----- Block kinds -----

TEST(RecordReadBlockKinds, ObjectAndArrayFormsAndTheirErrors) {
  // The kind names every unknown-variant message lists, in the order they are given.
  const std::string kinds =
      "expected one of `heading`, `paragraph`, `list`, `table`, `figure`, `caption`, "
      "`equation`, `code`, `footnote`, `artifact`";
  struct Case {
    const char* text;
    std::string expected;
  };
  // The kind tag may come anywhere in the object, and unknown extra members of the type object are
  // accepted. A missing, misspelled or non-string tag is refused. Array forms put the kind first
  // and the payload members after it in order, with the exact count enforced. Artifact kinds
  // accept a string, or a single-key map whose value is null or an empty object.
  const Case cases[] = {
      {"{\"level\": 3, \"kind\": \"heading\"}", "ok"},
      {"{\"kind\": \"paragraph\", \"level\": 3, \"items\": 5}", "ok"},
      {"{\"kind\": \"heading\", \"level\": 1, \"note\": {\"a\": [1, 2]}}", "ok"},
      {"{\"kind\": \"heading\", \"kind\": \"heading\", \"level\": 1}", "duplicate field `kind`"},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {"{\"Kind\": \"heading\", \"level\": 1}", "missing field `kind`"},
      {"{\"kind\": \"Heading\", \"level\": 1}", "unknown variant `Heading`, " + kinds},
      {"[\"Heading\", 1]", "unknown variant `Heading`, " + kinds},
      {"{\"kind\": 0}", "invalid type: integer `0`, expected variant identifier"},
      {"{\"kind\": {\"heading\": null}}", "invalid type: map, expected variant identifier"},
      {"{\"kind\": \"heading\"}", "missing field `level`"},
      {"{\"kind\": \"list\"}", "missing field `ordered`"},
      {"{\"kind\": \"list\", \"ordered\": 1, \"items\": []}",
       "invalid type: integer `1`, expected a boolean"},
      {"{\"kind\": \"caption\"}", "ok"},
      {"{\"kind\": \"heading\", \"level\": 256}", "invalid value: integer `256`, expected u8"},
      {"{\"kind\": \"heading\", \"level\": -1}", "invalid value: integer `-1`, expected u8"},
      {"{\"kind\": \"heading\", \"level\": 2.0}",
       "invalid type: floating point `2.0`, expected u8"},
      {"{\"kind\": \"heading\", \"level\": null}", "invalid type: null, expected u8"},
      {"{\"kind\": \"heading\", \"level\": 0}", "ok"},
      {"{\"kind\": \"heading\", \"level\": 255}", "ok"},
      {"{\"kind\": \"caption\", \"for_block\": null, \"for_block\": \"blk_000001\"}",
       "duplicate field `for_block`"},
      {"{\"kind\": \"caption\", \"for_block\": 1}", "invalid type: integer `1`, expected a string"},
      {"{\"kind\": \"figure\"}", "missing field `asset_id`"},
      {"{\"kind\": \"figure\", \"asset_id\": null}", "invalid type: null, expected a string"},
      {"{\"kind\": \"footnote\", \"label\": [\"1\"]}", "invalid type: sequence, expected a string"},
      {"[\"heading\", 2]", "ok"},
      {"[\"paragraph\"]", "ok"},
      {"[\"paragraph\", 1]", "invalid length 1, expected 0 elements in sequence"},
      {"[\"heading\", 1, 2]", "invalid length 2, expected 1 element in sequence"},
      {"[\"heading\", \"x\", 2]", "invalid type: string \"x\", expected u8"},
      {"[\"heading\"]",
       "invalid length 0, expected struct variant BlockType::Heading with 1 element"},
      {"[\"list\", true]",
       "invalid length 1, expected struct variant BlockType::List with 2 elements"},
      {"[\"equation\", null]",
       "invalid length 1, expected struct variant BlockType::Equation with 2 elements"},
      {"[\"equation\", null, null]", "ok"},
      {"[\"code\", null, null]", "invalid length 2, expected 1 element in sequence"},
      {"7", "invalid type: integer `7`, expected internally tagged enum BlockType"},
      {"\"heading\"",
       "invalid type: string \"heading\", expected internally tagged enum BlockType"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum BlockType"},
      {"null", "invalid type: null, expected internally tagged enum BlockType"},
      {"{\"kind\": \"paragraph\", \"x\": [1,]}", "trailing comma"},
      {"{\"kind\": \"paragraph\", \"x\": tru}", "expected ident"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": \"watermark\"}", "ok"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": {\"watermark\": null}}", "ok"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": {\"watermark\": {}}}", "ok"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": {\"watermark\": 1}}",
       "invalid type: integer `1`, expected unit"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": {\"watermark\": {\"a\": null}}}",
       "invalid type: map, expected unit"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": {\"page_header\": null, \"other\": null}}",
       "invalid value: map, expected map with a single key"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": {}}",
       "invalid value: map, expected map with a single key"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": {\"Watermark\": 1}}",
       "unknown variant `Watermark`, expected one of `page_header`, `page_footer`, "
       "`page_number`, `watermark`, `other`"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": 3}",
       "invalid type: integer `3`, expected string or map"},
      {"{\"kind\": \"artifact\", \"artifact_kind\": null}",
       "invalid type: null, expected string or map"},
  };
  // The messages are compared without positions here; positions are checked separately below.
  for (const Case& c : cases) EXPECT_EQ(block_type_message(c.text), c.expected) << c.text;

  // Beyond accepting the text, the payload values must land in the right variant.
  auto heading = block_type("{\"level\": 3, \"kind\": \"heading\"}");
  EXPECT_EQ(std::get<block::Heading>(*heading).level, 3);
  // The array form of an artifact whose kind is a single-key map with an empty object as its
  // value.
  auto artifact = block_type("[\"artifact\", {\"watermark\": {}}]");
  EXPECT_EQ(std::get<block::Artifact>(*artifact).artifact_kind, ArtifactKind::Watermark);
  // A caption without for_block reads with it absent.
  auto caption = block_type("{\"kind\": \"caption\"}");
  EXPECT_EQ(std::get<block::Caption>(*caption).for_block, std::nullopt);
}

TEST(RecordReadBlockKinds, TagErrorsCarryThePositionReachedWhileScanning) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // Each error carries the column of the last character scanned: the closing quote of "x" at 12,
  // the digit at 10, the second key's closing quote at 27, the closing brace at 13 even with a
  // space before it, and the bracket of "[ ]" at 3.
  const Case cases[] = {
      {"{\"kind\": \"x\"}",
       "unknown variant `x`, expected one of `heading`, `paragraph`, "
       "`list`, `table`, `figure`, `caption`, `equation`, `code`, "
       "`footnote`, `artifact` at line 1 column 12"},
      {"{\"kind\": 0}",
       "invalid type: integer `0`, expected variant identifier at line 1 "
       "column 10"},
      {"{\"kind\": \"heading\", \"kind\" : 1}", "duplicate field `kind` at line 1 column 27"},
      {"{\"level\": 1 }", "missing field `kind` at line 1 column 13"},
      {"[ ]", "missing field `kind` at line 1 column 3"},
      {"{\"kind\": \"paragraph\", \"x\": [1,]}", "trailing comma at line 1 column 31"},
  };
  for (const Case& c : cases) {
    auto kind = block_type(c.text);
    ASSERT_FALSE(kind) << c.text;
    EXPECT_EQ(kind.error().display(), c.expected) << c.text;
  }
}

TEST(RecordReadBlockKinds, EveryKindWrittenReadsBackEqual) {
  // One value of each kind, with optional members both present and absent, including an empty list
  // and a default cell.
  const BlockType kinds[] = {
      block::Heading{6},
      block::Paragraph{},
      block::List{true, {ListItem{"a", "*a*", {ListItem{"b", "b"}}}, ListItem{"c", "c"}}},
      block::List{false, {}},
      block::Table{TableIr{2, 3, {TableCell{0, 1, 1, 2, "x", SourceSpan{}}, TableCell{}}, 1}},
      block::Figure{"dense_0001_abcdef01"},
      block::Caption{"blk_000001"},
      block::Caption{std::nullopt},
      block::Equation{"e=mc^2", std::nullopt},
      block::Equation{std::nullopt, "asset"},
      block::Code{"c++"},
      block::Code{std::nullopt},
      block::Footnote{"1"},
      block::Artifact{ArtifactKind::PageNumber},
  };
  // Each kind is written pretty and then read back through block_type, which also requires that
  // nothing follows.
  for (const BlockType& kind : kinds) {
    PrettyWriter w;
    write_block_type_json_pretty(w, kind);
    auto read = block_type(w.out);
    ASSERT_TRUE(read) << w.out << read.error().display();
    EXPECT_EQ(*read, kind) << w.out;
  }
}

// ----- Document and block records -----

TEST(RecordReadDocument, MembersAndTheirErrors) {
  // The fixture ends with a newline after its 21st line, which fixes the line numbers expected
  // below.
  const std::string doc = fixture("empty_document.json");
  auto read = [](const std::string& text) {
    auto d = read_document_json(text);
    return d ? std::string("ok") : d.error().display();
  };
  EXPECT_EQ(read(doc), "ok");
  // Trailing whitespace, including tabs and carriage returns, is accepted.
  EXPECT_EQ(read(doc + "\n \t\r\n"), "ok");
  EXPECT_EQ(read(doc + "{}"), "trailing characters at line 22 column 1");
  EXPECT_EQ(read(replace(doc, "  \"assets\": [],\n", "")),
            "missing field `assets` at line 20 column 1");
  EXPECT_EQ(read(replace(doc, "  \"assets\": [],\n  \"factsheet\": [],\n", "")),
            "missing field `assets` at line 19 column 1");
  // The error column is that of the last character of null.
  EXPECT_EQ(read(replace(doc, "\"blocks\": []", "\"blocks\": null")),
            "invalid type: null, expected a sequence at line 17 column 16");
  EXPECT_EQ(read(replace(doc, "\"blocks\"", "\"version\"")),
            "unknown field `version`, expected one of `schema_version`, `document_id`, `source`, "
            "`conversion`, `blocks`, `assets`, `factsheet`, `diagnostics` at line 17 column 11");
  // The duplicate is reported at column 36, the closing quote of the second page_count key.
  EXPECT_EQ(read(replace(doc, "\"page_count\": 1", "\"page_count\": null, \"page_count\": 1")),
            "duplicate field `page_count` at line 8 column 36");
  // The document's array form needs all eight members.
  EXPECT_EQ(read("[]"),
            "invalid length 0, expected struct Document with 8 elements at line 1 column 2");
  // Each bad page_count is reported at the column of its last character; the value starts at
  // column 19.
  EXPECT_EQ(read(replace(doc, "\"page_count\": 1", "\"page_count\": 4294967296")),
            "invalid value: integer `4294967296`, expected u32 at line 8 column 28");
  EXPECT_EQ(read(replace(doc, "\"page_count\": 1", "\"page_count\": -1")),
            "invalid value: integer `-1`, expected u32 at line 8 column 20");
  EXPECT_EQ(read(replace(doc, "\"page_count\": 1", "\"page_count\": 1.0")),
            "invalid type: floating point `1.0`, expected u32 at line 8 column 21");
  // Profile names are case-sensitive, and the message lists all six.
  EXPECT_EQ(read(replace(doc, "\"profile\": \"markdown_canonical\"",
                         "\"profile\": \"MarkdownCanonical\"")),
            "unknown variant `MarkdownCanonical`, expected one of `markdown_canonical`, "
            "`prompt_sharp`, `prompt_light`, `rag_package`, `vision_ingest`, `audit_package` "
            "at line 13 column 34");

  // Returns absent both for a null page_count and for a failed read; EXPECT_TRUE tells the two
  // apart.
  auto page_count = [&](std::string_view replacement) {
    auto d = read_document_json(replace(doc, "\"page_count\": 1", replacement));
    EXPECT_TRUE(d) << replacement;
    return d ? d->source.page_count : std::optional<std::uint32_t>{};
  };
  EXPECT_EQ(page_count("\"page_count\": null"), std::nullopt);
  // value_or(7) makes a zero page count distinguishable from an absent one.
  EXPECT_EQ(page_count("\"page_count\": 0").value_or(7), 0u);
  EXPECT_EQ(page_count("\"page_count\": 4294967295"), 4294967295u);

  // Keys in another order, the array forms, odd but well-typed values.
  const std::string reordered =
      "{\"diagnostics\": [], \"factsheet\": [], \"assets\": [], \"blocks\": [], "
      "\"conversion\": [\"quarvel-md\", \"0.1.0\", \"markdown_canonical\", "
      "\"1970-01-01T00:00:00Z\", true], \"source\": {\"page_count\": 1, \"bytes_sha256\": "
      "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\", \"mime_type\": "
      "\"text/markdown\", \"filename\": \"input.md\"}, \"document_id\": \"md_e3b0c44298fc1c14\", "
      "\"schema_version\": \"0.1.0\"}";
  auto a = read_document_json(doc);
  auto b = read_document_json(reordered);
  ASSERT_TRUE(a && b);
  // Both texts read to equal documents, and writing the reordered one gives the fixture's own
  // bytes, so the writer restores the fixture's key order and forms.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(document_to_pretty_json(*b) + "\n", doc);

  // The second pattern matches the version that is directly followed by document_id, which singles
  // out schema_version among the fixture's other version strings.
  auto odd = read_document_json(
      replace(replace(doc, "\"deterministic_mode\": true", "\"deterministic_mode\": false"),
              "\"0.1.0\",\n  \"document_id\"", "\"9\",\n  \"document_id\""));
  ASSERT_TRUE(odd) << odd.error().display();
  EXPECT_FALSE(odd->conversion.deterministic_mode);
  // schema_version is taken as given; "9" is accepted.
  EXPECT_EQ(odd->schema_version, "9");

  // The source record's array form needs four elements.
  JsonReader info3("[\"a\", \"b\", \"c\"]");
  EXPECT_EQ(read_source_info_json(info3).error().display(),
            "invalid length 3, expected struct SourceInfo with 4 elements at line 1 column 15");
  // A null fourth element reads as an absent page count.
  JsonReader info4("[\"a\", \"b\", \"c\", null]");
  EXPECT_EQ(read_source_info_json(info4).value().page_count, std::nullopt);
}

// A paragraph block whose source, style, routing and confidence members all use array forms.
const char* const kBlock =
    "{\"id\": \"b\", \"type\": {\"kind\": \"paragraph\"}, \"text\": \"t\", \"markdown\": \"m\", "
    "\"source\": [1, [0, 0, 0, 0]], \"style\": [null, false, false, false], "
    "\"routing\": [\"low\", \"markdown\", [], false], \"confidence\": [1000, 1000, 1000]}";

TEST(RecordReadDocument, BlocksAndTheirTypeMember) {
  auto block = [](std::string_view text) { return read_error(text, read_block_json); };
  // The helper's finish check also means this text must hold exactly one block.
  EXPECT_EQ(block(kBlock), "ok");
  // The missing type is reported at the block's closing brace, column 185.
  EXPECT_EQ(block(replace(kBlock, "\"type\": {\"kind\": \"paragraph\"}, ", "")),
            "missing field `type` at line 1 column 185");
  // A kind member at the block level is an unknown field, even though kind is accepted inside
  // type.
  EXPECT_EQ(block(replace(kBlock, "{\"id\": \"b\",", "{\"id\": \"b\", \"kind\": 1,")),
            "unknown field `kind`, expected one of `id`, `type`, `text`, `markdown`, `source`, "
            "`style`, `routing`, `confidence` at line 1 column 18");
  // Extra members inside the type object are accepted.
  EXPECT_EQ(
      block(replace(kBlock, "{\"kind\": \"paragraph\"}", "{\"kind\": \"paragraph\", \"x\": 1}")),
      "ok");
  // The payload error takes the column of the type object's closing brace, 53, and not that of the
  // number 300.
  EXPECT_EQ(block(replace(kBlock, "\"paragraph\"}", "\"heading\", \"level\": 300}")),
            "invalid value: integer `300`, expected u8 at line 1 column 53");
  // When type is the last member, the missing level is reported at the block's closing brace,
  // column 40, and at 41 when a space comes before that brace.
  EXPECT_EQ(block("{\"id\": \"b\", \"type\": {\"kind\": \"heading\"}}"),
            "missing field `level` at line 1 column 40");
  EXPECT_EQ(block("{\"id\": \"b\", \"type\": {\"kind\": \"heading\"} }"),
            "missing field `level` at line 1 column 41");
  // The array form reports the heading's missing level as an arity error of the variant.
  EXPECT_EQ(block("[\"b\", [\"heading\"], 1]"),
            "invalid length 0, expected struct variant BlockType::Heading with 1 element at line "
            "1 column 19");

  auto b = [](std::string_view text) {
    JsonReader r(text);
    return read_block_json(r);
  };
  // A document whose header strings are all empty and whose two blocks share the same id; the
  // reader accepts it.
  auto two = read_document_json(
      "{\"schema_version\": \"\", \"document_id\": \"\", \"source\": [\"\", \"\", \"\", null], "
      "\"conversion\": [\"\", \"\", \"audit_package\", \"\", true], \"blocks\": [" +
      std::string(kBlock) + ", " + kBlock +
      "], \"assets\": [], \"factsheet\": [], "
      "\"diagnostics\": []}");
  ASSERT_TRUE(two) << two.error().display();
  EXPECT_EQ(two->blocks.size(), 2u);
  // Both copies read to equal blocks.
  EXPECT_EQ(two->blocks[0], two->blocks[1]);
  EXPECT_EQ(b(kBlock).value().type, BlockType{block::Paragraph{}});
}

TEST(RecordReadDocument, PayloadErrorsTakeThePositionAfterTheTypeObject) {
  // A pretty document whose table has a bad cell: the error names the line and column just
  // after the closing brace of the block's "type" object.
  Document d;
  // A one-cell table in an otherwise default document, so the pretty text has a single type object
  // to locate.
  Block table;
  table.id = "blk_000001";
  table.type = block::Table{TableIr{1, 1, {TableCell{0, 0, 1, 1, "a", SourceSpan{}}}, 1}};
  d.blocks.push_back(table);
  const std::string text = document_to_pretty_json(d);
  // The first row_span in the text is the cell's, and a negative value breaks its u32 rule.
  const std::string bad = replace(text, "\"row_span\": 1", "\"row_span\": -1");
  auto read = read_document_json(bad);
  ASSERT_FALSE(read);
  const std::size_t type_at = bad.find("\"type\": {");
  // Adds the 8 characters of a newline, six spaces and the brace, so close is the index just after
  // the type object's brace.
  const std::size_t close = bad.find("\n      }", type_at) + 8;  // just after the brace
  // One plus the number of newlines before close gives the line.
  const std::size_t line = 1 + std::count(bad.begin(), bad.begin() + close, '\n');
  // The offset from the start of that line to close equals the brace's one-based column.
  const std::size_t column = close - (bad.rfind('\n', close - 1) + 1);
  EXPECT_EQ(read.error().display(), "invalid value: integer `-1`, expected u32 at line " +
                                        std::to_string(line) + " column " + std::to_string(column));
  // The brace follows six spaces of indentation in the pretty text, so its column is 7.
  EXPECT_EQ(column, 7u);
}

// Builds a document text whose only block is a list with items nested `depth` deep.
std::string nested_list_document(int depth) {
  // Builds a single item and then depth minus one nested children, so the total depth equals
  // depth.
  Document d;
  Block list;
  list.id = "blk_000001";
  block::List payload;
  payload.items.emplace_back("x", "x");
  // deepest points into a vector that receives no further insertions; only the new child's own
  // children vector grows, so the pointer stays valid.
  ListItem* deepest = &payload.items.back();
  for (int i = 1; i < depth; ++i) {
    deepest->children.emplace_back("x", "x");
    deepest = &deepest->children.back();
  }
  list.type = std::move(payload);
  d.blocks.push_back(std::move(list));
  return document_to_pretty_json(d);
}

// A nested list 61 levels deep must read.
TEST(RecordReadDocument, ListItemsNestUpTo61LevelsDeep) {
  auto ok = read_document_json(nested_list_document(61));
  ASSERT_TRUE(ok) << ok.error().display();
  const ListItem* item = &std::get<block::List>(ok->blocks[0].type).items[0];
  // Follows first children down from the top item, counting it as level 1.
  int depth = 1;
  while (!item->children.empty()) {
    item = &item->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 61);
  // One level more, 62, is refused with the message "recursion limit exceeded".
  auto too_deep = read_document_json(nested_list_document(62));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
  // Deeper lists are written but refused on reading.
  auto far = read_document_json(nested_list_document(300));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message, "recursion limit exceeded");
}

// ----- Fact sheet, diagnostics and recoverable records -----

TEST(RecordReadPackageFiles, FactsheetDiagnosticsAndRecoverable) {
  // A complete fact sheet item in object form.
  const std::string item =
      "{\"id\": \"fact_1\", \"kind\": \"url\", \"value\": \"v\", \"normalized_value\": \"n\", "
      "\"source_block_id\": \"b\", \"source\": [1, [0, 0, 0, 0]], \"priority\": 7, "
      "\"must_keep_text\": true}";
  auto fact = [](std::string_view text) { return read_error(text, read_factsheet_item_json); };
  EXPECT_EQ(fact(item), "ok");
  // The inserted unknown field is reported at column 145, with all eight accepted names listed.
  EXPECT_EQ(fact(replace(item, "\"must_keep_text\"", "\"note\": 1, \"must_keep_text\"")),
            "unknown field `note`, expected one of `id`, `kind`, `value`, `normalized_value`, "
            "`source_block_id`, `source`, `priority`, `must_keep_text` at line 1 column 145");
  // priority is a u8: 256 is one past its range, a negative is refused, and so is a float.
  EXPECT_EQ(fact(replace(item, "\"priority\": 7", "\"priority\": 256")),
            "invalid value: integer `256`, expected u8 at line 1 column 139");
  EXPECT_EQ(fact(replace(item, "\"priority\": 7", "\"priority\": -1")),
            "invalid value: integer `-1`, expected u8 at line 1 column 138");
  EXPECT_EQ(fact(replace(item, "\"priority\": 7", "\"priority\": 1.5")),
            "invalid type: floating point `1.5`, expected u8 at line 1 column 139");

  auto file = [](const std::string& text) {
    auto f = read_factsheet_file_json(text);
    return f ? std::string("ok") : f.error().display();
  };
  // The fact sheet file's array form has three elements, and its item list may be empty.
  EXPECT_EQ(file("[\"0.1.0\", \"md_x\", []]"), "ok");
  EXPECT_EQ(file("[\"0.1.0\", \"md_x\"]"),
            "invalid length 2, expected struct FactsheetFile with 3 elements at line 1 column 17");
  // The duplicate items member is reported at column 21, the closing quote of the second key.
  EXPECT_EQ(file("{\"items\": [], \"items\": []}"), "duplicate field `items` at line 1 column 21");
  EXPECT_EQ(file("{\"schema_version\": \"\", \"document_id\": \"\", \"items\": [" + item + "]}"),
            "ok");

  auto diagnostics = [](const std::string& text) {
    auto f = read_diagnostics_file_json(text);
    return f ? std::string("ok") : f.error().display();
  };
  // Diagnostics nest in array form: a file array holding a diagnostic array whose page 1 and null
  // block id both read.
  EXPECT_EQ(diagnostics("[\"\", \"\", [[\"warning\", \"table_flattened\", \"m\", 1, null]]]"),
            "ok");
  // An empty diagnostic object is refused at its closing brace, column 19, naming severity.
  EXPECT_EQ(diagnostics("{\"diagnostics\": [{}]}"), "missing field `severity` at line 1 column 19");
  // The empty array and the boolean are refused for the diagnostics file as a whole.
  EXPECT_EQ(diagnostics("[]"),
            "invalid length 0, expected struct DiagnosticsFile with 3 elements at line 1 column 2");
  EXPECT_EQ(diagnostics("true"),
            "invalid type: boolean `true`, expected struct DiagnosticsFile at line 1 column 4");

  const std::string meta = fixture("recoverable_meta.json");
  auto rec = [](const std::string& text) {
    auto f = read_recoverable_block_json(text);
    return f ? std::string("ok") : f.error().display();
  };
  // Removes the asset_id line from the recoverable record fixture.
  const std::string without_asset = replace(meta, "  \"asset_id\": \"dense_0001_ba7816bf\",\n", "");
  // asset_id may be omitted or null, and either way it reads as absent.
  EXPECT_EQ(read_recoverable_block_json(without_asset).value().asset_id, std::nullopt);
  EXPECT_EQ(read_recoverable_block_json(replace(meta, "\"dense_0001_ba7816bf\"", "null"))
                .value()
                .asset_id,
            std::nullopt);
  // rehydrate_policy is required.
  EXPECT_EQ(rec(replace(meta, "  \"rehydrate_policy\": \"allowed\",\n", "")),
            "missing field `rehydrate_policy` at line 11 column 1");
  EXPECT_EQ(rec("{}"), "missing field `id` at line 1 column 2");
  // Policy names are case-sensitive, and all three accepted names are listed.
  EXPECT_EQ(rec(replace(meta, "\"allowed\"", "\"Allowed\"")),
            "unknown variant `Allowed`, expected one of `allowed`, `restricted`, `disabled` at "
            "line 10 column 31");
  // The seven-element array form with a null in the asset slot reads.
  EXPECT_EQ(rec("[\"rec_1\", [], \"tool_result\", \"\", null, \"disabled\", \"x\"]"), "ok");
  // With the asset slot left out, "disabled" fills it as a string and "x" lands in the policy
  // slot, which refuses it.
  EXPECT_EQ(rec("[\"rec_1\", [], \"tool_result\", \"\", \"disabled\", \"x\"]"),
            "unknown variant `x`, expected one of `allowed`, `restricted`, `disabled` at line 1 "
            "column 48");
}

// ----- Manifest records -----

TEST(RecordReadManifest, MapsOptionalDigestAndArrayForms) {
  // A manifest fixture with empty maps and a digest value to edit.
  const std::string manifest = fixture("manifest_empty_maps.json");
  auto read = [](const std::string& text) {
    auto m = read_manifest_json(text);
    return m ? std::string("ok") : m.error().display();
  };
  EXPECT_EQ(read_manifest_json(manifest).value().determinism.pdfium_sha256, "abc");
  // A null digest reads as absent.
  const std::string null_digest = replace(manifest, "\"abc\"", "null");
  EXPECT_EQ(read_manifest_json(null_digest).value().determinism.pdfium_sha256, std::nullopt);
  // Removing the digest line also reads as absent.
  const std::string no_digest = replace(manifest, ",\n    \"pdfium_sha256\": \"abc\"", "");
  auto absent = read_manifest_json(no_digest);
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->determinism.pdfium_sha256, std::nullopt);
  // Writing the manifest read without a digest gives the null-digest text, so an absent digest is
  // written as null.
  EXPECT_EQ(manifest_to_pretty_json(*absent) + "\n", null_digest);

  // Inside the outputs map a repeated key is accepted and the last value wins, giving "2" for b;
  // the map holds its keys in sorted order.
  auto outputs = read_manifest_json(replace(
      manifest, "\"outputs\": {}", "\"outputs\": {\"b\": \"1\", \"a\": \"x\", \"b\": \"2\"}"));
  ASSERT_TRUE(outputs);
  EXPECT_EQ(outputs->outputs, (std::map<std::string, std::string>{{"a", "x"}, {"b", "2"}}));
  // A repeated outputs member of the manifest itself is refused, unlike a repeated key inside the
  // map.
  EXPECT_EQ(read(replace(manifest, "\"outputs\": {},", "\"outputs\": {}, \"outputs\": {},")),
            "duplicate field `outputs` at line 10 column 26");
  // outputs must be a map, and each value inside it must be a string.
  EXPECT_EQ(read(replace(manifest, "\"outputs\": {}", "\"outputs\": []")),
            "invalid type: sequence, expected a map at line 10 column 13");
  EXPECT_EQ(read(replace(manifest, "\"outputs\": {}", "\"outputs\": {\"a\": 1}")),
            "invalid type: integer `1`, expected a string at line 10 column 20");
  // A trailing comma inside the map is refused.
  EXPECT_EQ(read(replace(manifest, "\"outputs\": {}", "\"outputs\": {\"a\": \"b\",}")),
            "trailing comma at line 10 column 24");
  EXPECT_EQ(read(manifest + "x"), "trailing characters at line 19 column 1");

  // The manifest's seven-element array form, with a source array, two maps and a determinism array
  // whose digest is null.
  const std::string array =
      "[\"0.1.0\", \"md_1\", \"rag_package\", [\"input.md\", \"text/markdown\", \"\"], "
      "{\"document.md\": \"document.md\"}, {\"document.md\": \"d\"}, [\"0.1.0\", \"c\", \"l\", "
      "null]]";
  EXPECT_EQ(read(array), "ok");
  EXPECT_EQ(read_manifest_json(array).value().profile, Profile::RagPackage);
  // Dropping the determinism array leaves six elements.
  EXPECT_EQ(read(replace(array, ", [\"0.1.0\", \"c\", \"l\", null]]", "]")),
            "invalid length 6, expected struct Manifest with 7 elements at line 1 column 121");
  // The determinism array needs four elements even when the digest is null.
  EXPECT_EQ(read(replace(array, "\"l\", null]", "\"l\"]")),
            "invalid length 3, expected struct DeterminismInfo with 4 elements at line 1 column "
            "141");
  // A fourth element in the three-element source array is reported as trailing characters.
  EXPECT_EQ(read(replace(array, "\"\"]", "\"\", \"x\"]")),
            "trailing characters at line 1 column 68");

  // Removes the whole determinism object, including the comma before it.
  const std::string no_determinism =
      replace(manifest,
              ",\n  \"determinism\": {\n    \"engine_version\": \"0.1.0\",\n    \"config_sha256\": "
              "\"\",\n    \"dependency_lock_sha256\": \"\",\n    \"pdfium_sha256\": \"abc\"\n  }",
              "");
  EXPECT_EQ(read(no_determinism), "missing field `determinism` at line 12 column 1");
  EXPECT_EQ(read(replace(no_determinism, "  \"profile\": \"markdown_canonical\",\n", "")),
            "missing field `profile` at line 11 column 1");
  // The source record allows only its three fields.
  EXPECT_EQ(read(replace(manifest, "\"sha256\": \"\"", "\"sha256\": \"\", \"size\": 1")),
            "unknown field `size`, expected one of `filename`, `mime_type`, `sha256` at line 8 "
            "column 24");
  // A misspelled digest field lists the four determinism fields.
  EXPECT_EQ(read(replace(manifest, "\"pdfium_sha256\": \"abc\"", "\"pdfium\": \"abc\"")),
            "unknown field `pdfium`, expected one of `engine_version`, `config_sha256`, "
            "`dependency_lock_sha256`, `pdfium_sha256` at line 16 column 12");
}

// ----- Dense page metadata -----

TEST(RecordReadDensePage, MetadataAndCharRanges) {
  // A dense page metadata fixture whose estimated_image_tokens value is the u32 maximum.
  const std::string meta = fixture("dense_page_meta_empty.json");
  auto read = [](const std::string& text) {
    auto m = read_dense_page_meta_json(text);
    return m ? std::string("ok") : m.error().display();
  };
  EXPECT_EQ(read_dense_page_meta_json(meta).value().estimated_image_tokens, 4294967295u);
  EXPECT_EQ(read(replace(meta, "4294967295", "4294967296")),
            "invalid value: integer `4294967296`, expected u32 at line 9 column 38");
  EXPECT_EQ(read(replace(meta, "4294967295", "1487.0")),
            "invalid type: floating point `1487.0`, expected u32 at line 9 column 34");
  EXPECT_EQ(read(replace(meta, "4294967295", "-1")),
            "invalid value: integer `-1`, expected u32 at line 9 column 30");
  // recoverable_id must be a string here, and null is refused, unlike the optional asset_id of the
  // recoverable record.
  EXPECT_EQ(read(replace(meta, "\"recoverable_id\": \"\"", "\"recoverable_id\": null")),
            "invalid type: null, expected a string at line 10 column 24");
  EXPECT_EQ(read(replace(meta, ",\n  \"recoverable_id\": \"\"", "")),
            "missing field `recoverable_id` at line 10 column 1");
  // The unknown field error lists all nine accepted names.
  EXPECT_EQ(read(replace(meta, "\"asset_id\"", "\"page\"")),
            "unknown field `page`, expected one of `asset_id`, `renderer_version`, "
            "`renderer_hash`, `geometry_profile`, `geometry_profile_hash`, `source_block_ids`, "
            "`char_ranges`, `estimated_image_tokens`, `recoverable_id` at line 2 column 8");
  EXPECT_EQ(read(meta + " \n"), "ok");
  EXPECT_EQ(read(meta + "1"), "trailing characters at line 12 column 1");

  // Two ranges, one in array form and one in object form with its keys out of order.
  const std::string ranges = replace(meta, "\"char_ranges\": []",
                                     "\"char_ranges\": [[\"blk_2\", 0, 412], {\"end_char\": 96, "
                                     "\"start_char\": 100, \"block_id\": \"blk_9\"}]");
  auto with_ranges = read_dense_page_meta_json(ranges);
  ASSERT_TRUE(with_ranges) << with_ranges.error().display();
  // The values are kept as given, even when start_char is greater than end_char.
  EXPECT_EQ(with_ranges->char_ranges,
            (std::vector<DenseCharRange>{{"blk_2", 0, 412}, {"blk_9", 100, 96}}));
  // A range array needs three elements.
  EXPECT_EQ(read(replace(meta, "\"char_ranges\": []", "\"char_ranges\": [[\"blk_2\", 0]]")),
            "invalid length 2, expected struct DenseCharRange with 3 elements at line 8 column 30");
  // end is not accepted as a name for end_char.
  EXPECT_EQ(read(replace(meta, "\"char_ranges\": []",
                         "\"char_ranges\": [{\"block_id\": \"b\", "
                         "\"start_char\": 0, \"end\": 1}]")),
            "unknown field `end`, expected one of `block_id`, `start_char`, `end_char` at line 8 "
            "column 58");
  // Eight elements are one short of the nine the metadata array form needs.
  EXPECT_EQ(read("[\"a\", \"b\", \"c\", \"d\", \"e\", [], [], 1]"),
            "invalid length 8, expected struct DensePageMeta with 9 elements at line 1 column 36");
}

}  // namespace
}  // namespace quarvel::model
