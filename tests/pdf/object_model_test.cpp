/*
 * Tests the object-model page reader. Most cases build a PDF in memory with the object_model_pdf.h
 * helpers or load a fixture, run analyze_pages_with_object_model, and check what it returns:
 * pages, text runs, paths, image regions, diagnostics, encryption flags or the displayed error.
 * The synthetic-layout cases instead call layout_page directly, and one diagnostics case feeds
 * page_from_reader a hand-built ReaderPage. Positions and sizes are compared in thousandths of a
 * point with a top-left origin, so a PDF y of 20 on a 792 pt page becomes 772000. The
 * hostile-input cases also require that nothing is written to stderr.
 */
#include "pdf/object_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "object_model_pdf.h"
#include "pdf/analysis.h"

namespace quarvel::pdf {
namespace {

using om_testing::flate_bomb;
using om_testing::flate_stream;
using om_testing::pages_pdf;
using om_testing::PdfObject;
using om_testing::stream;
using om_testing::write_pdf;

// Page resources with a Type1 Helvetica font named F1 in WinAnsiEncoding. Tests append it to a
// page or page-tree dictionary so that content streams can use /F1 Tf.
const std::string kHelvetica =
    " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
    " /Encoding /WinAnsiEncoding >> >> >>";

// Runs the reader and records a test failure, showing the displayed error, if it fails. The test
// then goes on with an empty analysis, so the following ASSERT on the page count stops it.
ObjectModelAnalysis analyze_ok(const std::string& bytes) {
  auto result = analyze_pages_with_object_model(bytes);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : to_display(result.error()));
  return result.ok() ? std::move(result.value()) : ObjectModelAnalysis{};
}

// Returns the displayed error text, or the literal "no error" on success, so a test can check a
// failure message with a single EXPECT_EQ.
std::string error_of(const std::string& bytes) {
  auto result = analyze_pages_with_object_model(bytes);
  return result.ok() ? "no error" : to_display(result.error());
}

// Collects the text of each run on the page in order, so a whole page can be compared in one
// expectation.
std::vector<std::string> texts(const PdfPage& page) {
  std::vector<std::string> out;
  for (const TextRun& run : page.text_runs) out.push_back(run.text);
  return out;
}

// Reads a fixture in binary mode, so its bytes are not changed by line-end translation.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUARVEL_FIXTURES_DIR) + "/pdf/object_model/" + name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// ---- The synthetic grid ----

TEST(SyntheticLayout, PlacesLinesOnTheGrid) {
  // The layout is page index 0 on a 612 by 792 pt page. It uses a 36 pt margin, a 10 pt font, 12.5
  // pt from top to bottom with the baseline at the bottom, and 5 pt per character. So "Hello
  // world" (11 characters) ends at 36000 + 55000 = 91000.
  const PdfPage page = layout_page({"Hello world", "Second"}, 0, 612000, 792000);
  ASSERT_EQ(page.text_runs.size(), 2u);
  const TextRun& first = page.text_runs[0];
  EXPECT_EQ(first.id, "p1_t001");
  EXPECT_EQ(first.text, "Hello world");
  EXPECT_EQ(first.font, "Unknown");
  EXPECT_EQ(first.font_size, 10000);
  EXPECT_EQ(first.left, 36000);
  EXPECT_EQ(first.top, 36000);
  EXPECT_EQ(first.right, 91000);
  EXPECT_EQ(first.bottom, 48500);
  EXPECT_EQ(first.baseline, 48500);
  EXPECT_FALSE(first.bold || first.italic || first.monospace);
  // The second line starts one 13 pt pitch lower: 36000 + 13000 = 49000.
  EXPECT_EQ(page.text_runs[1].top, 49000);
}

TEST(SyntheticLayout, ClampsAtThePageBottomAndRightEdge) {
  // Sixty one-character lines. The first is widened to 200 characters (1000 pt at 5 pt each) so
  // that it runs past the right margin.
  std::vector<std::string> lines(60, "x");
  lines[0] = std::string(200, 'a');
  const PdfPage page = layout_page(lines, 0, 612000, 792000);
  ASSERT_EQ(page.text_runs.size(), 60u);
  EXPECT_EQ(page.text_runs[0].right, 576000);  // 540 pt of text at most
  EXPECT_EQ(page.text_runs[57].top, 777000);
  EXPECT_EQ(page.text_runs[57].bottom, 789500);
  EXPECT_EQ(page.text_runs[58].bottom, 792000);
  EXPECT_EQ(page.text_runs[58].baseline, 792000);
  EXPECT_EQ(page.text_runs[59].bottom, 792000);

  // On a 50 pt page, narrower than its two 36 pt margins, both runs end at 37000 whatever their
  // length.
  const PdfPage narrow = layout_page({"abc", std::string(200, 'a')}, 0, 50000, 792000);
  for (const TextRun& run : narrow.text_runs) EXPECT_EQ(run.right, 37000);
}

TEST(SyntheticLayout, SplitsTrimsAndSkipsEmptyLines) {
  // One input string holding CRLF and LF is split into lines. Spaces and the no-break space are
  // trimmed and blank lines are dropped. Page index 1 gives the p2_ prefix, and the run counter
  // keeps counting across input strings.
  const PdfPage page = layout_page({"  one \r\n\n two\u00a0", "   ", "three"}, 1, 612000, 792000);
  EXPECT_EQ(texts(page), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(page.text_runs[2].id, "p2_t003");
}

// ---- Pages, sizes and content ----

TEST(ObjectModel, PageSizeFromOwnInheritedOrInvertedBoxes) {
  // Each case gives page_extra for the page dictionary, parent_extra for the page-tree node, and
  // the expected size in thousandths of a point.
  struct Case {
    std::string page_extra;
    std::string parent_extra;
    Milli width, height;
  };
  // The cases cover a box on the page itself and a box inherited from the parent. An inverted box
  // is read at its normalized size, and a CropBox alone sets the size to 110 − 10 by 60 − 10. A
  // three-number box, and no box at all, both fall back to the 612 by 792 default.
  const std::vector<Case> cases = {
      {" /MediaBox [0 0 595 842]", "", 595000, 842000},
      {"", " /MediaBox [0 0 300 400]", 300000, 400000},
      {" /MediaBox [0 792 612 0]", "", 612000, 792000},
      {" /CropBox [10 10 110 60]", "", 100000, 50000},
      {" /MediaBox [0 0 1]", "", 612000, 792000},
      {"", "", 612000, 792000},
  };
  for (const Case& c : cases) {
    const std::string pdf = write_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1" + c.parent_extra + " >>"},
        {3, "<< /Type /Page /Parent 2 0 R" + c.page_extra + " /Contents 4 0 R >>"},
        {4, stream("")},
    });
    const auto analysis = analyze_ok(pdf);
    ASSERT_EQ(analysis.pages.size(), 1u) << c.page_extra << c.parent_extra;
    EXPECT_EQ(analysis.pages[0].width, c.width) << c.page_extra << c.parent_extra;
    EXPECT_EQ(analysis.pages[0].height, c.height) << c.page_extra << c.parent_extra;
  }
}

TEST(ObjectModel, ParentCycleGivesTheDefaultSize) {
  // Page-tree nodes 2 and 5 name each other as /Parent and neither has a MediaBox. The search for
  // an inherited box must stop on this loop and fall back to 612 by 792.
  const std::string pdf = write_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 5 0 R >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
      {4, stream("BT /F1 10 Tf (x) Tj ET")},
      {5, "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>"},
  });
  const auto analysis = analyze_ok(pdf);
  ASSERT_EQ(analysis.pages.size(), 1u);
  EXPECT_EQ(analysis.pages[0].width, 612000);
  EXPECT_EQ(analysis.pages[0].height, 792000);
}

TEST(ObjectModel, PagesFollowThePageTreeOrder) {
  // Kids lists object 5 before object 3. The page dictionaries carry no MediaBox or resources, so
  // the size and the F1 font come from the page-tree node.
  const std::string pdf = write_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2,
       "<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 2 /MediaBox [0 0 612 792]" + kHelvetica + " >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
      {4, stream("BT /F1 10 Tf 72 700 Td (third object) Tj ET")},
      {5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
      {6, stream("BT /F1 10 Tf 72 700 Td (fifth object) Tj ET")},
  });
  const auto analysis = analyze_ok(pdf);
  ASSERT_EQ(analysis.pages.size(), 2u);
  // Pages are ordered by the Kids array, not by object number. Run ids and page_index follow that
  // order.
  EXPECT_EQ(texts(analysis.pages[0]), std::vector<std::string>{"fifth object"});
  EXPECT_EQ(analysis.pages[1].text_runs[0].id, "p2_t001");
  EXPECT_EQ(analysis.pages[1].page_index, 1u);
}

TEST(ObjectModel, RectanglesCountOnlyWhenPainted) {
  // Each case gives a content stream, the number of painted paths expected, and their summed area
  // in square thousandths of a point.
  struct Case {
    std::string content;
    std::size_t paths;
    std::int64_t area;
  };
  // Fill, stroke and fill-and-stroke all paint. A clip followed by n, with or without q/Q, paints
  // nothing. A rectangle with no painting operator is not counted. A 2× scale set by cm doubles
  // each side, so the area becomes 60000 × 80000.
  const std::vector<Case> cases = {
      {"10 20 30 40 re f", 1, 30000LL * 40000},
      {"10 20 30 40 re S 0 0 1 1 re B", 2, 30000LL * 40000 + 1000LL * 1000},
      {"0 0 612 792 re W n", 0, 0},
      {"q 0 0 612 792 re W* n Q", 0, 0},
      {"10 20 30 40 re", 0, 0},
      {"2 0 0 2 0 0 cm 10 20 30 40 re f", 1, 60000LL * 80000},
  };
  for (const Case& c : cases) {
    const auto analysis = analyze_ok(pages_pdf({c.content}));
    ASSERT_EQ(analysis.pages.size(), 1u);
    const PdfPage& page = analysis.pages[0];
    EXPECT_EQ(page.paths.size(), c.paths) << c.content;
    EXPECT_EQ(page.drawn_area, c.area) << c.content;
    // A page with at least one painted path gets one page-surrogate region; a page with none gets
    // no region.
    EXPECT_EQ(page.regions.size(), c.paths > 0 ? 1u : 0u) << c.content;
  }
  const std::string two_pages = pages_pdf({"10 20 30 40 re f", "1 2 3 4 re f"});
  const auto analysis = analyze_ok(two_pages);
  const PathRecord& path = analysis.pages[0].paths[0];
  EXPECT_EQ(path.id, "path001");
  EXPECT_EQ(path.left, 10000);
  EXPECT_EQ(path.right, 40000);
  // Top and bottom flip the PDF y axis. The rectangle spans y 20 to 60 on a 792 pt page, so top =
  // 792 − 60 = 732 pt and bottom = 792 − 20 = 772 pt.
  EXPECT_EQ(path.top, 732000);
  EXPECT_EQ(path.bottom, 772000);
  const ImageRegion& region = analysis.pages[0].regions[0];
  EXPECT_EQ(region.id, "p1_page_image");
  EXPECT_EQ(region.kind, "page-surrogate");
  EXPECT_EQ(region.width, 612000);
  // Each surrogate names the whole input by its digest.
  EXPECT_EQ(region.bytes_sha256, pdf_sha256_hex(two_pages));
  // The second page's surrogate carries the same digest, since the digest names the input, not the
  // page.
  ASSERT_EQ(analysis.pages[1].regions.size(), 1u);
  EXPECT_EQ(analysis.pages[1].regions[0].bytes_sha256, region.bytes_sha256);
}

TEST(ObjectModel, ImagesMarkThePageAndFormsAreFollowed) {
  const std::string image =
      stream("\xFF",
             " /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
             " /BitsPerComponent 8");
  // Every page gets the same resources, so /Im1 and /Fm1 resolve to objects 10 and 11 on each
  // page.
  const std::string resources =
      " /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R /Fm1 11 0 R >> >>";
  const std::string form =
      stream("BT /F1 9 Tf 10 10 Td (inside the form) Tj ET /Fm1 Do",
             " /Type /XObject /Subtype /Form /BBox [0 0 100 100]" + kHelvetica);
  // Page 1 draws an image XObject and page 2 an inline image. Page 3 draws a form that shows text
  // and then invokes itself.
  const auto analysis =
      analyze_ok(pages_pdf({"/Im1 Do", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI", "/Fm1 Do"},
                           resources, {{10, image}, {11, form}}));
  ASSERT_EQ(analysis.pages.size(), 3u);
  // Both image pages count as painting an image without adding any drawn area, and each still gets
  // its surrogate region.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(analysis.pages[i].paints_image) << i;
    EXPECT_EQ(analysis.pages[i].drawn_area, 0) << i;
    EXPECT_EQ(analysis.pages[i].regions.size(), 1u) << i;
  }
  // The form draws itself again: followed once.
  EXPECT_FALSE(analysis.pages[2].paints_image);
  EXPECT_EQ(texts(analysis.pages[2]), std::vector<std::string>{"inside the form"});
}

TEST(ObjectModel, NestedFormsStopAtTheDepthCap) {
  // A chain of 40 forms, objects 10 to 49. Each shows its level 12 pt lower and invokes the next
  // one under the name /Fx; the last has no Do. All of them share the Helvetica font object 9.
  std::vector<PdfObject> forms;
  const std::uint32_t first = 10, count = 40;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string next = i + 1 < count ? "/Fx Do" : "";
    forms.push_back({first + i, stream("BT /F1 9 Tf 0 " + std::to_string(700 - 12 * i) +
                                           " Td (level " + std::to_string(i) + ") Tj ET " + next,
                                       " /Subtype /Form /BBox [0 0 612 792] /Resources << /Font "
                                       "<< /F1 9 0 R >> /XObject << /Fx " +
                                           std::to_string(first + i + 1) + " 0 R >> >>")});
  }
  forms.push_back({9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const auto analysis = analyze_ok(pages_pdf(
      {"/Fx Do"}, " /MediaBox [0 0 612 792] /Resources << /XObject << /Fx 10 0 R >> >>", forms));
  ASSERT_EQ(analysis.pages.size(), 1u);
  const auto lines = texts(analysis.pages[0]);
  ASSERT_FALSE(lines.empty());
  // The reader stops descending before the chain ends: at most 17 levels of text come out,
  // starting with the outermost.
  EXPECT_LE(lines.size(), 17u);
  EXPECT_EQ(lines.front(), "level 0");
}

TEST(ObjectModel, ReadsCompressedAndSplitContentStreams) {
  // Object 4 opens the text object and sets its font and position, and object 5 shows the string
  // and closes it. Both Flate streams must be inflated and read as one content stream for the run
  // to appear.
  const std::string pdf = write_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R]" +
              kHelvetica + " >>"},
      {4, flate_stream("BT /F1 12 Tf 72 700 Td")},
      {5, flate_stream("(Compressed text) Tj ET")},
  });
  const auto analysis = analyze_ok(pdf);
  ASSERT_EQ(analysis.pages.size(), 1u);
  EXPECT_EQ(texts(analysis.pages[0]), std::vector<std::string>{"Compressed text"});
}

TEST(ObjectModel, UnmappedCodesWarnOncePerFont) {
  // A Type3 font whose Differences array names only code 67 ('C'), so codes 65 and 66 in "ABA"
  // have no Unicode mapping.
  const std::string fonts =
      " /MediaBox [0 0 612 792] /Resources << /Font << /F9 << /Type /Font /Subtype /Type3"
      " /FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Differences [67 /C] >> >> >> >>";
  const auto analysis = analyze_ok(pages_pdf({"BT /F9 10 Tf 72 700 Td (ABA) Tj (C) Tj ET"}, fonts));
  ASSERT_EQ(analysis.pages.size(), 1u);
  const PdfPage& page = analysis.pages[0];
  // Each unmapped code becomes U+FFFD, yet the three misses in one font raise a single diagnostic.
  // The message numbers the page from 1, while the page field counts from 0.
  EXPECT_EQ(texts(page), std::vector<std::string>{"\uFFFD\uFFFD\uFFFDC"});
  ASSERT_EQ(page.diagnostics.size(), 1u);
  EXPECT_EQ(page.diagnostics[0].code, model::DiagnosticCode::FontEncodingSuspect);
  EXPECT_EQ(page.diagnostics[0].severity, model::Severity::Warning);
  EXPECT_EQ(page.diagnostics[0].message,
            "font F9 on page 1 has characters without a Unicode mapping");
  EXPECT_EQ(page.diagnostics[0].page, 0u);

  // A resource name is bytes (#xx escapes); the message stays valid UTF-8.
  const std::string odd_name =
      " /MediaBox [0 0 612 792] /Resources << /Font << /F#FF << /Type /Font /Subtype /Type3"
      " /FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Differences [67 /C] >> >> >> >>";
  // The name /F#FF decodes to F followed by byte 0xFF. That byte is not valid UTF-8, so it shows
  // as U+FFFD in the message.
  const auto odd = analyze_ok(pages_pdf({"BT /F#FF 10 Tf (A) Tj ET"}, odd_name));
  ASSERT_EQ(odd.pages.size(), 1u);
  ASSERT_EQ(odd.pages[0].diagnostics.size(), 1u);
  EXPECT_EQ(odd.pages[0].diagnostics[0].message,
            "font F\uFFFD on page 1 has characters without a Unicode mapping");
}

TEST(ObjectModel, PageDiagnosticsAreCappedPerCode) {
  // A hand-filled reader result with 25 fonts that have unmapped codes, capped text, and two
  // warnings, one of them a lone invalid byte. It is turned into page index 2.
  ReaderPage read;
  for (int i = 1; i <= 25; ++i) read.content.unmapped_fonts.push_back("F" + std::to_string(i));
  read.content.text_capped = true;
  read.warnings = {"MediaBox could not be read; the default box is used", "\xFF"};
  const PdfPage page = page_from_reader(std::move(read), 2, std::string(64, 'a'));
  std::vector<std::string> messages;
  for (const model::Diagnostic& d : page.diagnostics) {
    EXPECT_EQ(d.page, 2u) << d.message;
    EXPECT_EQ(d.severity, model::Severity::Warning) << d.message;
    messages.push_back(std::string(model::wire_name(d.code)) + ": " + d.message);
  }
  // Warnings come first, then the text cap, then the font diagnostics, all numbered page 3. Only
  // the first 10 font diagnostics are kept; the other 25 − 10 = 15 are counted in one closing
  // message.
  std::vector<std::string> expected = {
      "unsupported_input: page 3: MediaBox could not be read; the default box is used",
      "unsupported_input: page 3: \uFFFD",
      "unsupported_input: part of the text on page 3 was left out: the page passes the reader's "
      "limits",
  };
  for (int i = 1; i <= 10; ++i) {
    expected.push_back("font_encoding_suspect: font F" + std::to_string(i) +
                       " on page 3 has characters without a Unicode mapping");
  }
  expected.push_back(
      "font_encoding_suspect: 15 more font_encoding_suspect diagnostics on page 3 "
      "left out");
  EXPECT_EQ(messages, expected);

  // Read from a file: 40 font names the resources lack, each showing a code Helvetica lacks.
  std::string content = "BT 72 700 Td";
  // Each /Mn name is absent from the resources, since pages_pdf's default page_extra carries no
  // /Resources.
  for (int i = 0; i < 40; ++i) content += " /M" + std::to_string(i) + " 10 Tf <81> Tj";
  const auto analysis = analyze_ok(pages_pdf({content + " ET"}));
  ASSERT_EQ(analysis.pages.size(), 1u);
  // Forty unmapped fonts give 10 diagnostics plus one summary, with 40 − 10 = 30 left out.
  ASSERT_EQ(analysis.pages[0].diagnostics.size(), 11u);
  EXPECT_EQ(analysis.pages[0].diagnostics.back().message,
            "30 more font_encoding_suspect diagnostics on page 1 left out");
}

TEST(ObjectModel, ProducerIsDecodedToUtf8) {
  struct Case {
    std::string literal;
    std::string expected;
  };
  // The cases are a plain literal string, a UTF-16BE hex string with its FE FF mark, and a literal
  // whose octal byte 200 is the PDFDocEncoding bullet.
  const std::vector<Case> cases = {
      {"(Plain producer)", "Plain producer"},
      {"<FEFF00530070006100DF00200444>", "Spa\u00df \u0444"},
      {"(Bullet \\200 sign)", "Bullet \u2022 sign"},
  };
  for (const Case& c : cases) {
    // The Info dictionary is object 20, linked from the trailer. The final check shows that
    // without /Info there is no producer.
    const auto analysis =
        analyze_ok(pages_pdf({""}, " /MediaBox [0 0 612 792]",
                             {{20, "<< /Producer " + c.literal + " >>"}}, " /Info 20 0 R"));
    ASSERT_TRUE(analysis.producer.has_value()) << c.literal;
    EXPECT_EQ(*analysis.producer, c.expected);
  }
  EXPECT_FALSE(analyze_ok(pages_pdf({""})).producer.has_value());
}

TEST(ObjectModel, FailuresCarryTheirMessages) {
  // Each failure shows the Malformed prefix followed by its cause: a load that cannot recover a
  // file with no trailer, an empty page tree, and Flate data that cannot be inflated.
  EXPECT_EQ(error_of("%PDF-1.4\ngarbage without objects"),
            "PDF object graph is malformed: modern PDF load failed: input: unable to find "
            "trailer dictionary while recovering damaged file");
  EXPECT_EQ(error_of(write_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [] /Count 0 >>"}})),
            "PDF object graph is malformed: no pages found");
  const std::string bad_flate = write_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
      {4, stream("not flate data", " /Filter /FlateDecode")},
  });
  EXPECT_EQ(error_of(bad_flate),
            "PDF object graph is malformed: page content decode failed: stream data could not be "
            "decoded");
}

// ---- Encryption ----

TEST(ObjectModel, EncryptedFilesReportPasswordAndPermissions) {
  // A file that needs a user password still succeeds. It reports encrypted and password_required,
  // but yields no pages and no producer.
  const auto user = analyze_pages_with_object_model(read_fixture("user_password.pdf"));
  ASSERT_TRUE(user.ok());
  EXPECT_TRUE(user->password_required);
  EXPECT_TRUE(user->encrypted);
  EXPECT_TRUE(user->pages.empty());
  EXPECT_FALSE(user->producer.has_value());

  // The same report comes back when the encrypted objects sit inside object streams.
  const auto in_object_streams =
      analyze_pages_with_object_model(read_fixture("user_password_object_streams.pdf"));
  ASSERT_TRUE(in_object_streams.ok());
  EXPECT_TRUE(in_object_streams->password_required);

  // An owner-password file opens without a password and its text is read, but extraction_allowed
  // is false.
  const auto owner = analyze_ok(read_fixture("owner_password_no_extract.pdf"));
  EXPECT_FALSE(owner.password_required);
  EXPECT_TRUE(owner.encrypted);
  EXPECT_FALSE(owner.extraction_allowed);
  EXPECT_FALSE(owner.producer.has_value());
  ASSERT_EQ(owner.pages.size(), 1u);
  EXPECT_EQ(texts(owner.pages[0]), std::vector<std::string>{"Encrypted hello"});

  // An unencrypted object-stream file with the same text: encrypted is false and extraction is
  // allowed.
  const auto plain = analyze_ok(read_fixture("object_streams.pdf"));
  EXPECT_FALSE(plain.encrypted);
  EXPECT_TRUE(plain.extraction_allowed);
  ASSERT_EQ(plain.pages.size(), 1u);
  EXPECT_EQ(texts(plain.pages[0]), std::vector<std::string>{"Encrypted hello"});
}

// ---- Hostile input ----

// A cross-reference stream file whose page object sits in an object stream of `data`.
std::string object_stream_pdf(const std::string& objstm_data, std::size_t first) {
  std::string out = "%PDF-1.5\n";
  // Offsets are indexed by object number, 0 to 5. Object 3 is never written at the top level; it
  // lives inside object stream 4.
  std::vector<std::size_t> offsets(6, 0);
  auto add = [&](std::uint32_t number, const std::string& body) {
    offsets[number] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The object stream holds N = 1 object, and First is the offset of that object's body in the
  // decoded data. The filter tells the reader to inflate the stream, so callers pass deflated
  // data.
  add(4, stream(objstm_data,
                " /Type /ObjStm /N 1 /First " + std::to_string(first) + " /Filter /FlateDecode"));
  // The xref stream's own offset is recorded before the stream is written, so that its row can
  // point at itself.
  offsets[5] = out.size();
  // Builds one row of the /W [1 4 2] layout: a type byte, a 4-byte big-endian field and a 2-byte
  // big-endian field, 7 bytes in all. For example, row(1, 300, 0) gives the bytes 01 00 00 01 2C
  // 00 00.
  auto row = [](int type, std::size_t a, int b) {
    std::string r(7, '\0');
    r[0] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i) r[1 + i] = static_cast<char>((a >> (8 * (3 - i))) & 0xFF);
    r[5] = static_cast<char>((b >> 8) & 0xFF);
    r[6] = static_cast<char>(b & 0xFF);
    return r;
  };
  // Rows for objects 0 to 5: the free-list head, objects 1, 2, 4 and 5 at their offsets, and
  // object 3 as type 2, in stream 4 at index 0.
  const std::string rows = row(0, 0, 65535) + row(1, offsets[1], 0) + row(1, offsets[2], 0) +
                           row(2, 4, 0) + row(1, offsets[4], 0) + row(1, offsets[5], 0);
  // There is no classic xref table or trailer: startxref points at the xref stream, whose
  // dictionary carries /Root.
  out += "5 0 obj\n" + stream(rows, " /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R") +
         "\nendobj\nstartxref\n" + std::to_string(offsets[5]) + "\n%%EOF\n";
  return out;
}

TEST(ObjectModelHostile, AnswersEveryFileWithoutNoise) {
  const std::string page_object = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  std::string many_rects;
  // 1,000,001 filled unit squares. The expected error for this case is the processing-budget
  // message.
  for (int i = 0; i < 1'000'001; ++i) many_rects += "0 0 1 1 re f\n";
  // 200,000 nested arrays before a TJ, followed by an ordinary text object. The expected outcome
  // for this case is a successful result.
  std::string deep_arrays(200'000, '[');
  deep_arrays += std::string(200'000, ']') + " TJ BT (after) Tj ET";
  // A valid one-page file; the truncated case cuts it in half.
  const std::string valid = pages_pdf({"BT /F1 10 Tf (truncated) Tj ET"}, kHelvetica);

  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // empty: a result is expected
  };
  // Both bombs inflate to 1024 MiB, far above the 64 MiB decode limit named in their messages. The
  // object-stream bomb starts with the same "3 0 " header and page object as the plain
  // object-stream case.
  const std::vector<Case> cases = {
      {"content bomb",
       write_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                  {4, stream(flate_bomb("", 1024), " /Filter /FlateDecode")}}),
       "PDF object graph is malformed: page content decode failed: stream is larger than 64 MiB "
       "when decoded"},
      {"object stream bomb", object_stream_pdf(flate_bomb("3 0 " + page_object, 1024), 4),
       "PDF object graph is malformed: modern PDF load failed: object stream 4: stream is "
       "larger than 64 MiB when decoded"},
      {"object stream page", object_stream_pdf(om_testing::deflate("3 0 " + page_object), 4), ""},
      {"million rectangles",
       write_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                  {4, flate_stream(many_rects)}}),
       "PDF object graph is malformed: PDF content exceeds the processing budget"},
      {"deep arrays", pages_pdf({deep_arrays}), ""},
      {"page tree loop",
       write_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R >>"}}),
       ""},  // the loop is not followed; the page is read
      {"truncated", valid.substr(0, valid.size() / 2), "?"},
      {"garbage after header", "%PDF-1.7\n" + std::string(4096, '\x9c'), "?"},
      {"unterminated everything", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages [ ( <", "?"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    auto result = analyze_pages_with_object_model(c.bytes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    if (c.error == "?") continue;  // either answer will do, so long as it is an answer
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << (result.ok() ? "" : to_display(result.error()));
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(to_display(result.error()), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace quarvel::pdf
