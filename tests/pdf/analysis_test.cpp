/*
 * Checks analyze_pdf and analyze_pdf_with. They read a PDF's bytes and return its pages, page
 * classes, version, producer, encryption facts, diagnostics and hash. The PDF comes from a
 * synthetic fixture on disk or is built by make_pdf and pages_pdf. analyze_pdf_with takes the
 * object-model reader as an argument, and the tests pass a FakeObjectModel that counts its calls
 * and returns a preset answer. Zero calls means the built-in scan read the file itself; one call
 * means the file was handed to the reader and the result comes from its answer. classify_page
 * thresholds and pdf_sha256_hex are checked on their own.
 */
#include "pdf/analysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/backend.h"
#include "pdf/content.h"
#include "pdf/encoding_tables.h"
#include "synthetic_pdf.h"

namespace quarvel::pdf {
namespace {

using testing::make_pdf;
using testing::pages_pdf;
using testing::stream_body;

// Resolved under the build-defined QUARVEL_FIXTURES_DIR; fixture() and the per-test readers look
// files up beneath it.
const std::filesystem::path kSynthetic =
    std::filesystem::path(QUARVEL_FIXTURES_DIR) / "pdf" / "synthetic";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error.
std::string fixture(const std::string& name) {
  std::ifstream in(kSynthetic / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An object-model reader that records its calls and answers `answer` (by default its failure;
// one_page() makes it answer one empty page).
struct FakeObjectModel {
  // The default answer is a failure. Tests that expect a handoff and still need an ok result start
  // from this one-empty-page answer.
  static FakeObjectModel one_page() {
    FakeObjectModel om;
    ObjectModelAnalysis answer;
    answer.pages.resize(1);
    om.answer = answer;
    return om;
  }
  Result<ObjectModelAnalysis, PdfBackendError> answer =
      make_err(PdfBackendError{pdf_error::Malformed{"no pages found"}});
  // Counts reader invocations; most tests compare it with 0 (the scan read the file) or 1 (handed
  // off).
  int calls = 0;
  // The lambda captures this and reads answer at call time. The FakeObjectModel must outlive every
  // call, and a temporary works only because it lives to the end of the full expression that calls
  // analyze_pdf_with.
  ObjectModelReader reader() {
    return [this](std::string_view) {
      ++calls;
      return answer;
    };
  }
};

// Sets only id and text; all other TextRun fields keep their defaults.
TextRun run(std::string id, std::string text) {
  TextRun r;
  r.id = std::move(id);
  r.text = std::move(text);
  return r;
}

// Gives "(ok)" on success, so an EXPECT_EQ against an error message shows what happened either
// way.
std::string error_text(const Result<PdfAnalysis, PdfBackendError>& r) {
  return r.ok() ? "(ok)" : to_display(r.error());
}

// Joins each page's run texts in stored order, each followed by "|". A page without runs gives "",
// so empty and image pages still take a slot.
std::vector<std::string> page_texts(const PdfAnalysis& a) {
  std::vector<std::string> out;
  for (const PdfPage& page : a.pages) {
    std::string text;
    for (const TextRun& run : page.text_runs) text += run.text + "|";
    out.push_back(text);
  }
  return out;
}

std::vector<model::DiagCode> codes(const PdfAnalysis& a) {
  std::vector<model::DiagCode> out;
  for (const model::Diagnostic& d : a.diagnostics) out.push_back(d.code);
  return out;
}

TEST(AnalyzePdf, HeaderAndSize) {
  // Each string lacks some part of the "%PDF-" prefix: the dash, the percent sign, or everything.
  for (const std::string bytes : {"", "%PDF", "%PDF1.4\n1 0 obj\n<<>>\nendobj", "PDF-1.4"}) {
    const auto r = analyze_pdf(bytes);
    EXPECT_EQ(error_text(r), "input is not a PDF") << bytes;
  }
  std::string big = "%PDF-1.4\n";
  // Pads a valid header with spaces to one byte over kMaxPdfBytes, so size alone decides the
  // refusal.
  big.resize(kMaxPdfBytes + 1, ' ');
  EXPECT_EQ(error_text(analyze_pdf(big)),
            "PDF object graph is malformed: PDF is larger than 64 MiB");
}

TEST(AnalyzePdf, SyntheticFilesReadByTheScan) {
  using PC = PageClass;
  struct Case {
    std::string file;
    std::vector<PageClass> classes;
    std::vector<std::string> texts;
    std::string version;
    std::optional<std::string> producer;
  };
  const std::vector<Case> cases = {
      {"text.pdf", {PC::Text}, {"Hello|"}, "1.4", "quarvel synthetic"},
      // /Kids [5 0 R 3 0 R]: tree order, not object order.
      {"two_pages.pdf",
       {PC::Text, PC::Text},
       {"Second object, first page|two|three|", "First object, second page|end|"},
       "1.4",
       "quarvel synthetic"},
      {"mixed.pdf", {PC::Mixed}, {"Hello|"}, "1.4", "quarvel synthetic"},
      {"clipped_text.pdf", {PC::Text}, {"Hello|"}, "1.4", "quarvel synthetic"},
      {"empty.pdf", {PC::Empty}, {""}, "1.4", "quarvel synthetic"},
      {"image_xobject.pdf", {PC::ImageOnly}, {""}, "1.4", "quarvel synthetic"},
      {"inline_image.pdf", {PC::ImageOnly}, {""}, "1.4", "quarvel synthetic"},
      {"text_then_image.pdf",
       {PC::Text, PC::ImageOnly},
       {"Hello|", ""},
       "1.4",
       "quarvel synthetic"},
      {"inverted_box.pdf", {PC::Empty}, {""}, "1.4", "quarvel synthetic"},
      {"type_no_space.pdf", {PC::Text}, {"Hello|"}, "1.4", "quarvel synthetic"},
      {"cr_only.pdf", {PC::Text}, {"Hello|"}, "1.7", "quarvel synthetic"},
      {"producer_utf16.pdf", {PC::Text}, {"Hello|"}, "1.4", "Qu\xC3\xA4l"},
      {"producer_pdfdoc.pdf", {PC::Text}, {"Hello|"}, "1.4", "souffl\xC3\xA9 (v2)"},
      {"encrypt_words.pdf", {PC::Text}, {"/Encrypt /P 0|"}, "1.4", "quarvel synthetic"},
      // An outline's /Count 1 comes first; the tree has three pages.
      {"outline_count.pdf",
       {PC::Text, PC::Text, PC::Text},
       {"Page 1|", "Page 2|", "Page 3|"},
       "1.4",
       std::nullopt},
      // The update removed the second page from the tree.
      {"incremental_removed_page.pdf", {PC::Text}, {"kept|"}, "1.4", std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh reader per case answers failure, so any handoff would show as calls == 1 and fail
    // the case.
    FakeObjectModel om;
    const auto r = analyze_pdf_with(fixture(c.file), om.reader());
    ASSERT_TRUE(r.ok()) << c.file << ": " << error_text(r);
    EXPECT_EQ(om.calls, 0) << c.file;
    EXPECT_EQ(r->page_classes, c.classes) << c.file;
    EXPECT_EQ(r->page_count, c.classes.size()) << c.file;
    EXPECT_EQ(page_texts(*r), c.texts) << c.file;
    EXPECT_EQ(r->pdf_version, c.version) << c.file;
    EXPECT_EQ(r->producer, c.producer) << c.file;
    EXPECT_FALSE(r->encrypted) << c.file;
    EXPECT_TRUE(r->extraction_allowed) << c.file;
    // The hash is taken over the raw input bytes, so it is compared with pdf_sha256_hex of the
    // same fixture.
    EXPECT_EQ(r->bytes_sha256, pdf_sha256_hex(fixture(c.file))) << c.file;
  }
}

TEST(AnalyzePdf, PageGeometry) {
  struct Case {
    std::string file;
    Milli width, height, first_top;
  };
  const std::vector<Case> cases = {
      {"text.pdf", 612000, 792000, 60000},
      {"inherited_box.pdf", 595000, 842000, 110000},  // /MediaBox on the page tree
      {"inverted_box.pdf", 612000, 792000, 0},
      {"offset_box.pdf", 612000, 792000, 80000},  // y = 800 on [0 100 612 892]
  };
  for (const Case& c : cases) {
    // Widths and heights come out as the box size times 1000, so 612 becomes 612000.
    const auto r = analyze_pdf_with(fixture(c.file), FakeObjectModel().reader());
    ASSERT_TRUE(r.ok()) << c.file;
    EXPECT_EQ(r->pages[0].width, c.width) << c.file;
    EXPECT_EQ(r->pages[0].height, c.height) << c.file;
    // Files without runs, such as inverted_box.pdf, skip the first_top check, so their 0 is never
    // compared.
    if (!r->pages[0].text_runs.empty()) {
      EXPECT_EQ(r->pages[0].text_runs[0].top, c.first_top) << c.file;
    }
  }
}

TEST(AnalyzePdf, ClassesAndDiagnosticsInPageOrder) {
  const auto r = analyze_pdf_with(fixture("text_then_image.pdf"), FakeObjectModel().reader());
  ASSERT_TRUE(r.ok());
  // The image-only warning carries page 1, the second page, so page numbers in diagnostics count
  // from zero.
  ASSERT_EQ(r->diagnostics.size(), 1u);
  EXPECT_EQ(r->diagnostics[0],
            (model::Diagnostic{model::Severity::Warning, model::DiagCode::ImageOnlyPage,
                               "Page appears image-only; OCR is not performed", 1u, std::nullopt}));
  const auto empty = analyze_pdf_with(fixture("empty.pdf"), FakeObjectModel().reader());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->diagnostics,
            (std::vector<model::Diagnostic>{
                {model::Severity::Info, model::DiagCode::EmptyPage,
                 "Page contains no extractable text or drawing primitives", 0u, std::nullopt}}));
}

TEST(ClassifyPage, CoverageThresholds) {
  struct Case {
    bool text;
    std::int64_t drawn_area;
    bool image;
    PageClass expected;
  };
  // The page area is 612000 * 792000 = 484,704,000,000. With text, 9,694,080,000 (2%) drawn makes
  // a page Mixed and one less keeps it Text. Without text, 24,235,200,000 (5%) makes it ImageOnly.
  // A painted image makes a textless page ImageOnly whatever its area, but text outranks the
  // image. int64 max is taken without overflow.
  const std::vector<Case> cases = {
      {true, 9'694'080'000, false, PageClass::Mixed},
      {true, 9'694'079'999, false, PageClass::Text},
      {false, 24'235'200'000, false, PageClass::ImageOnly},
      {false, 24'235'199'999, false, PageClass::Empty},
      {false, 0, true, PageClass::ImageOnly},
      {true, 0, true, PageClass::Text},
      {false, std::numeric_limits<std::int64_t>::max(), false, PageClass::ImageOnly},
  };
  for (const Case& c : cases) {
    PdfPage page;
    page.width = 612000;
    page.height = 792000;
    page.drawn_area = c.drawn_area;
    page.paints_image = c.image;
    if (c.text) page.text_runs.push_back(run("p1_t001", "x"));
    EXPECT_EQ(classify_page(page), c.expected) << c.drawn_area;
  }
  PdfPage zero;  // a zero-sized page counts as 1 x 1
  zero.drawn_area = 1;
  // A default page has zero width and height. As 1 x 1, one unit of drawn area covers all of it.
  EXPECT_EQ(classify_page(zero), PageClass::ImageOnly);
}

TEST(AnalyzePdf, EncryptionAndPermissionsComeFromTheTrailer) {
  const std::string page = "BT (x) Tj ET";
  struct Case {
    std::string trailer;
    std::vector<std::pair<std::uint32_t, std::string>> extra;
    bool encrypted;
    bool extraction_allowed;
  };
  // 4294963392 is 2^32 - 3904, the same /P written unsigned. The cases with -3904 and -3844 differ
  // by 60, and only -3844 allows extraction. "-3904/R 4" checks that a number ends at a slash. The
  // last case has /Encrypt inside an object rather than the trailer, so the file counts as
  // unencrypted.
  const std::vector<Case> cases = {
      {"<< /Root 1 0 R /Encrypt << /Filter /Standard /P -3904 >> >>", {}, true, false},
      {"<< /Root 1 0 R /Encrypt << /Filter /Standard /P -3844 >> >>", {}, true, true},
      {"<< /Root 1 0 R /Encrypt << /P 4294963392 >> >>", {}, true, false},  // unsigned form
      {"<< /Root 1 0 R /Encrypt 9 0 R >>", {{9, "<< /Filter /Standard /P -3904 >>"}}, true, false},
      // A structure element's /P comes first in the file; the encryption dictionary decides.
      {"<< /Root 1 0 R /Encrypt 9 0 R >>",
       {{8, "<< /Type /StructElem /P 12 0 R >>"}, {9, "<< /P -3844 >>"}},
       true,
       true},
      {"<< /Root 1 0 R /Encrypt << /P -3904/R 4 >> >>", {}, true, false},
      {"<< /Root 1 0 R >>", {{9, "<< /P -3904 /Encrypt 1 >>"}}, false, true},
  };
  for (const Case& c : cases) {
    FakeObjectModel om;
    // The same one-page file each time; only the extra objects and the trailer change.
    const auto r = analyze_pdf_with(
        pages_pdf({page}, " /MediaBox [0 0 612 792]", c.extra, c.trailer), om.reader());
    ASSERT_TRUE(r.ok()) << c.trailer << error_text(r);
    EXPECT_EQ(r->encrypted, c.encrypted) << c.trailer;
    EXPECT_EQ(r->extraction_allowed, c.extraction_allowed) << c.trailer;
    // Encrypted content is ciphertext: its pages always come from the object model, and an
    // encrypted file the object model cannot open is described without pages.
    EXPECT_EQ(om.calls, c.encrypted ? 1 : 0) << c.trailer;
    if (c.encrypted) {
      // The default reader fails, yet the result is ok. The page count comes from the leaves of
      // the unencrypted page tree, and no page is read.
      EXPECT_EQ(r->page_count, 1u);  // the leaf of the plain page tree
      EXPECT_TRUE(r->pages.empty());
      EXPECT_EQ(r->diagnostics.front().code, model::DiagCode::EncryptedPdf);
      EXPECT_EQ(r->producer, std::nullopt);
    }
  }
}

TEST(AnalyzePdf, EncryptedFilesMadeByQpdf) {
  for (const char* file : {"encrypted_user_password.pdf", "encrypted_no_extract.pdf"}) {
    const auto r = analyze_pdf_with(fixture(file), FakeObjectModel().reader());
    ASSERT_TRUE(r.ok()) << file;
    EXPECT_TRUE(r->encrypted) << file;
    EXPECT_EQ(r->producer, std::nullopt) << file;
  }
  const auto no_extract =
      analyze_pdf_with(fixture("encrypted_no_extract.pdf"), FakeObjectModel().reader());
  // The loop above has already asserted this file's result is ok, so dereferencing without a fresh
  // check is sound.
  EXPECT_FALSE(no_extract->extraction_allowed);
  EXPECT_EQ(codes(*no_extract),
            (std::vector<model::DiagCode>{model::DiagCode::EncryptedPdf,
                                          model::DiagCode::ExtractionForbidden}));
}

TEST(AnalyzePdf, ProducerAndVersionTexts) {
  const std::string page = "BT (x) Tj ET";
  // Object 9 holds the Info dictionary under test and object 11 a string, so /Producer 11 0 R
  // resolves while 10 0 R points at nothing.
  auto with_info = [&](const std::string& info) {
    return pages_pdf({page}, " /MediaBox [0 0 612 792]", {{9, info}, {11, "(by reference)"}},
                     "<< /Root 1 0 R /Info 9 0 R >>");
  };
  struct Case {
    std::string info;
    std::optional<std::string> producer;
  };
  // An octal escape is taken as one byte. A producer whose reference is missing gives nullopt
  // rather than falling back to /Title. An unterminated string gives nullopt. FEFF hex is read as
  // UTF-16. A 5000-byte producer is cut to 1024 bytes.
  const std::vector<Case> cases = {
      {"<< /Producer (a\\(b\\)\\nc\xC2\xAD) >>", "a(b)\nc\xC3\x82"},  // PDFDoc: 0xC2 0xAD
      {"<< /Producer (soft\\255hyphen) >>", "softhyphen"},
      {"<< /Producer 10 0 R /Title (not this) >>", std::nullopt},  // object 10 is absent
      {"<< /Producer 11 0 R >>", "by reference"},
      {"<< /Producer (unterminated", std::nullopt},
      {"<< /Producer <FEFF00410042> >>", "AB"},
      {"<< /Producer (" + std::string(5000, 'x') + ") >>", std::string(1024, 'x')},
  };
  for (const Case& c : cases) {
    const auto r = analyze_pdf_with(with_info(c.info), FakeObjectModel().reader());
    ASSERT_TRUE(r.ok()) << c.info;
    EXPECT_EQ(r->producer, c.producer) << c.info;
  }
  // A 5000-character version precedes the header that pages_pdf writes. The first header is the
  // one read, and its version is capped at 1024 bytes.
  const std::string long_version = "%PDF-" + std::string(5000, '7') + "\n" + pages_pdf({page});
  const auto r = analyze_pdf_with(long_version, FakeObjectModel().reader());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->pdf_version.size(), 1024u);
}

TEST(AnalyzePdf, HandsOffWhatTheScanCannotReadExactly) {
  const std::string good = "BT (x) Tj ET";
  // Each input is one the scan gives up on. The reasons are compressed or array-shown text, octal
  // escapes, form XObjects, a /Contents array, a missing /Contents, broken object framing, no
  // objects or no trailer, and a page tree that loops, repeats a page, misses a kid, is empty or
  // has an untyped node.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"flate.pdf", fixture("flate.pdf")},
      {"tj_array.pdf", fixture("tj_array.pdf")},
      {"octal_text.pdf", fixture("octal_text.pdf")},
      {"form_xobject.pdf", fixture("form_xobject.pdf")},
      {"contents array", make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                   {3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R] >>"},
                                   {4, stream_body(good)}})},
      {"no contents", make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                {3, "<< /Type /Page /Parent 2 0 R >>"}})},
      {"endobj 5 0 obj", pages_pdf({good}) + "endobj 5 0 obj\n<< >>\nendobj\n"},
      {"comment holding obj", "%PDF-1.4\n% an obj in a comment\n" + pages_pdf({good}).substr(9)},
      {"missing endobj", pages_pdf({good}) + "7 0 obj\n<< /A 1 >>\n"},
      {"no objects", "%PDF-1.4\ngarbage after the header\n"},
      {"no trailer", pages_pdf({good}).substr(0, pages_pdf({good}).find("trailer"))},
      {"page-tree loop", make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                   {3, "<< /Type /Pages /Kids [2 0 R] >>"}})},
      {"page listed twice", make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"},
                                      {3, "<< /Type /Page /Contents 4 0 R >>"},
                                      {4, stream_body(good)}})},
      {"kid missing", make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R] >>"}})},
      {"empty page tree", make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [] /Count 0 >>"}})},
      {"node without type",
       make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Kids [] >>"}})},
  };
  for (const auto& [name, bytes] : cases) {
    FakeObjectModel om;
    ObjectModelAnalysis answer;
    // Two pages, where no input has more than one. The count of 2 below proves the result is the
    // reader's, not the scan's.
    answer.pages.resize(2);
    answer.pages[0].text_runs.push_back(run("p1_t001", "from the model"));
    om.answer = answer;
    const auto r = analyze_pdf_with(bytes, om.reader());
    ASSERT_TRUE(r.ok()) << name << ": " << error_text(r);
    EXPECT_EQ(om.calls, 1) << name;
    EXPECT_EQ(r->page_count, 2u) << name;
    EXPECT_EQ(page_texts(*r), (std::vector<std::string>{"from the model|", ""})) << name;
  }
}

TEST(AnalyzePdf, ObjectModelPagesAndFacts) {
  ObjectModelAnalysis answer;
  answer.pages.resize(3);
  answer.pages[0].text_runs.push_back(run("p1_t001", "text"));
  answer.pages[1].paints_image = true;
  answer.pages[1].diagnostics.push_back({model::Severity::Warning,
                                         model::DiagCode::FontEncodingSuspect, "no mapping", 1u,
                                         std::nullopt});
  // The reader's page_index is overwritten by position, so the third page becomes index 2.
  answer.pages[2].page_index = 7;  // positions decide
  answer.producer = "model producer";
  // flate.pdf has a trailer and a producer, so the reader's encryption, permission and producer
  // answers are overruled.
  answer.encrypted = true;  // the scan found the trailer: it decides
  answer.extraction_allowed = false;
  FakeObjectModel om;
  om.answer = answer;
  const auto r = analyze_pdf_with(fixture("flate.pdf"), om.reader());
  ASSERT_TRUE(r.ok()) << error_text(r);
  EXPECT_EQ(r->page_count, 3u);
  EXPECT_EQ(r->page_classes,
            (std::vector<PageClass>{PageClass::Text, PageClass::ImageOnly, PageClass::Empty}));
  // Diagnostics follow page order. Within a page, the reader's own diagnostics come before the one
  // its class adds.
  EXPECT_EQ(codes(*r), (std::vector<model::DiagCode>{model::DiagCode::FontEncodingSuspect,
                                                     model::DiagCode::ImageOnlyPage,
                                                     model::DiagCode::EmptyPage}));
  EXPECT_EQ(r->diagnostics[2].page, 2u);
  EXPECT_EQ(r->pages[2].page_index, 2u);
  EXPECT_EQ(r->producer, "quarvel synthetic");
  EXPECT_FALSE(r->encrypted);
  EXPECT_TRUE(r->extraction_allowed);  // permissions bind only an encrypted file

  // Without a trailer the reader's facts are used.
  const std::string bare = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  const auto facts = analyze_pdf_with(bare, om.reader());
  ASSERT_TRUE(facts.ok());
  EXPECT_TRUE(facts->encrypted);
  EXPECT_FALSE(facts->extraction_allowed);
  EXPECT_EQ(facts->producer, "model producer");
}

TEST(AnalyzePdf, ObjectModelRefusalsAndErrors) {
  FakeObjectModel locked;
  ObjectModelAnalysis answer;
  // A password-protected answer with one page still makes the result encrypted, with no pages and
  // no classes.
  answer.password_required = true;
  answer.pages.resize(1);
  locked.answer = answer;
  const auto r = analyze_pdf_with(fixture("flate.pdf"), locked.reader());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->encrypted);
  EXPECT_EQ(r->page_count, 1u);  // counted in the page tree, not read
  EXPECT_TRUE(r->pages.empty());
  EXPECT_TRUE(r->page_classes.empty());

  FakeObjectModel failing;
  // The reader's error is passed through, its message prefixed as a malformed graph.
  failing.answer = make_err(PdfBackendError{pdf_error::Malformed{"modern PDF load failed: x"}});
  EXPECT_EQ(error_text(analyze_pdf_with(fixture("flate.pdf"), failing.reader())),
            "PDF object graph is malformed: modern PDF load failed: x");

  FakeObjectModel huge;
  ObjectModelAnalysis many;
  many.pages.resize(1);
  // One path over kContentItemBudget on a single page refuses the whole document, though the
  // reader itself succeeded.
  many.pages[0].paths.resize(kContentItemBudget + 1);
  huge.answer = many;
  EXPECT_EQ(error_text(analyze_pdf_with(fixture("flate.pdf"), huge.reader())),
            "PDF object graph is malformed: PDF content exceeds the processing budget");
}

TEST(AnalyzePdf, DiagnosticsOfOneCodeAreCappedOverTheDocument) {
  // 250 empty pages, the first 120 with two warnings of their own: each code keeps its first
  // 100 diagnostics, and one closing diagnostic per code counts the rest.
  FakeObjectModel om;
  ObjectModelAnalysis answer;
  // All 250 pages have no text, so each adds an EmptyPage info. Pages 0 to 119 add two font
  // warnings each, 240 in all. 240 - 100 = 140 and 250 - 100 = 150 are left out, and 100 + 100 + 2
  // closing diagnostics = 202.
  answer.pages.resize(250);
  for (std::uint32_t i = 0; i < 120; ++i) {
    for (int k = 0; k < 2; ++k) {
      answer.pages[i].diagnostics.push_back({model::Severity::Warning,
                                             model::DiagCode::FontEncodingSuspect, "font F1", i,
                                             std::nullopt});
    }
  }
  om.answer = answer;
  const auto r = analyze_pdf_with(fixture("flate.pdf"), om.reader());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->page_count, 250u);
  EXPECT_EQ(r->page_classes.size(), 250u);
  ASSERT_EQ(r->diagnostics.size(), 202u);
  std::size_t fonts = 0, empty = 0;
  for (std::size_t i = 0; i < 200; ++i) {
    fonts += r->diagnostics[i].code == model::DiagCode::FontEncodingSuspect;
    empty += r->diagnostics[i].code == model::DiagCode::EmptyPage;
  }
  EXPECT_EQ(fonts, 100u);
  EXPECT_EQ(empty, 100u);
  // The kept ones are the first of each code, in page order.
  EXPECT_EQ(r->diagnostics[0].page, 0u);
  // Page 0's two font warnings fill slots 0 and 1, and its own EmptyPage follows at slot 2.
  EXPECT_EQ(r->diagnostics[2].code, model::DiagCode::EmptyPage);
  const model::Diagnostic& fonts_left = r->diagnostics[200];
  EXPECT_EQ(fonts_left.code, model::DiagCode::FontEncodingSuspect);
  EXPECT_EQ(fonts_left.severity, model::Severity::Warning);
  EXPECT_EQ(fonts_left.message, "140 more font_encoding_suspect diagnostics left out");
  EXPECT_EQ(fonts_left.page, std::nullopt);
  const model::Diagnostic& empty_left = r->diagnostics[201];
  EXPECT_EQ(empty_left.code, model::DiagCode::EmptyPage);
  EXPECT_EQ(empty_left.severity, model::Severity::Info);
  EXPECT_EQ(empty_left.message, "150 more empty_page diagnostics left out");

  // At the cap nothing is left out, and no closing diagnostic is added.
  answer.pages.resize(100);
  for (PdfPage& page : answer.pages) page.diagnostics.clear();
  om.answer = answer;
  const auto at_cap = analyze_pdf_with(fixture("flate.pdf"), om.reader());
  ASSERT_TRUE(at_cap.ok());
  EXPECT_EQ(at_cap->diagnostics.size(), 100u);
}

TEST(AnalyzePdf, DocumentsOfMoreThanTheCeilingOfPagesAreRefused) {
  FakeObjectModel om;
  ObjectModelAnalysis answer;
  // Exactly kMaxDocumentPages pages is accepted; one more is refused with a fixed message.
  answer.pages.resize(kMaxDocumentPages);
  om.answer = answer;
  const auto at_ceiling = analyze_pdf_with(fixture("flate.pdf"), om.reader());
  ASSERT_TRUE(at_ceiling.ok());
  EXPECT_EQ(at_ceiling->page_count, kMaxDocumentPages);
  answer.pages.resize(kMaxDocumentPages + 1);
  om.answer = answer;
  EXPECT_EQ(error_text(analyze_pdf_with(fixture("flate.pdf"), om.reader())),
            "PDF object graph is malformed: PDF has more than 250,000 pages");
}

TEST(AnalyzePdf, AmplificationIsRefused) {
  // 20,000 pages sharing one stream of 100 runs.
  std::string runs = "BT 72 720 Td";
  // Each page's stream shows 100 one-character runs, so 20,000 pages sharing it yield 2,000,000
  // runs.
  for (int i = 0; i < 100; ++i) runs += " 0 -1 Td (x) Tj";
  runs += " ET";
  std::vector<std::pair<std::uint32_t, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {3, stream_body(runs)}};
  std::string kids;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    kids += std::to_string(10 + i) + " 0 R ";
    objects.emplace_back(10 + i, "<< /Type /Page /Contents 3 0 R >>");
  }
  // Object 2 is written last, after the 20,000 page objects it lists.
  objects.emplace_back(2, "<< /Type /Pages /Kids [" + kids + "] >>");
  FakeObjectModel om;
  EXPECT_EQ(error_text(analyze_pdf_with(make_pdf(objects), om.reader())),
            "PDF object graph is malformed: PDF content exceeds the processing budget");
  // The scan refuses the file itself; the reader is never asked.
  EXPECT_EQ(om.calls, 0);

  std::string rects;
  // 1,000,001 rectangles in one path on one page also exceed the budget, with no help from shared
  // streams.
  for (int i = 0; i < 1'000'001; ++i) rects += "0 0 1 1 re\n";
  EXPECT_EQ(error_text(analyze_pdf_with(pages_pdf({rects + "f"}), om.reader())),
            "PDF object graph is malformed: PDF content exceeds the processing budget");
}

TEST(AnalyzePdf, LaterObjectWithTheSameNumberWins) {
  std::string bytes = pages_pdf({"BT (old) Tj ET"});
  // A second object 4 goes in before the trailer. The page now shows the later stream's text, so
  // for repeated numbers the last definition in the file is used.
  bytes.insert(bytes.find("trailer"), "4 0 obj\n" + stream_body("BT (new) Tj ET") + "\nendobj\n");
  const auto r = analyze_pdf_with(bytes, FakeObjectModel().reader());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(page_texts(*r), std::vector<std::string>{"new|"});
}

// What callers see of each page: its runs' texts in the worker's order.
std::vector<std::string> served_texts(const PdfAnalysis& a) {
  std::vector<std::string> out;
  for (const PdfPage& page : a.pages) {
    std::string text;
    // sorted_page_content decides the order, not the order the runs were stored in.
    for (const TextRun& run : sorted_page_content(page).text_runs) text += run.text + "|";
    out.push_back(text);
  }
  return out;
}

TEST(AnalyzePdf, PagesTheScanCannotDecodeOrPlaceAreReadByTheObjectModel) {
  std::string lines;
  for (int n = 1; n <= 1005; ++n) {
    char line[8];
    // Each line is six characters plus the NUL, which fits in 8. For example n = 7 gives "L0007|".
    std::snprintf(line, sizeof line, "L%04d|", n);
    lines += line;
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"symbol_font.pdf", "\xCE\xB1\xCE\xB2\xCE\xB3|"},  // abg in Symbol
      {"differences.pdf", "\xCE\xB1\xCE\xB2|"},          // AB as /alpha /beta
      {"tm_title.pdf", "Title|Body|"},                   // Title placed by Tm
      {"cm_header.pdf", "Header|Body|"},                 // Header moved up by cm
      {"tstar_lines.pdf", lines},                        // one Td, then T*
  };
  for (const auto& [file, text] : cases) {
    // The one-page reader proves each fixture is handed off. analyze_pdf below then reads it with
    // the real reader to check the text served.
    FakeObjectModel om = FakeObjectModel::one_page();
    EXPECT_TRUE(analyze_pdf_with(fixture(file), om.reader()).ok()) << file;
    EXPECT_EQ(om.calls, 1) << file;
    const auto r = analyze_pdf(fixture(file));
    ASSERT_TRUE(r.ok()) << file << ": " << error_text(r);
    EXPECT_EQ(served_texts(*r), std::vector<std::string>{text}) << file;
  }
}

TEST(AnalyzePdf, TheScanReadsTextOnlyInPlainLatinFonts) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";
  struct Case {
    std::string font;  // the /F1 entry
    std::string shown;
    bool scanned;
  };
  // Helvetica without /Encoding reads only text free of the quote characters. Explicit WinAnsi or
  // MacRoman are read. PDFDoc, a /BaseEncoding dictionary, /ToUnicode, TrueType without an
  // encoding, Type3, Type0, the symbol fonts, and names with a "ABCDEF+" prefix go to the reader.
  // /Flags 32 passes and /Flags 4 does not. An embedded /FontFile goes to the reader, as does a
  // descriptor or font reference that resolves to nothing.
  const std::vector<Case> cases = {
      {helvetica + " >>", "its", true},
      {helvetica + " >>", "it's", false},  // StandardEncoding: a curly quote
      {helvetica + " /Encoding /WinAnsiEncoding >>", "it's `x'", true},
      {helvetica + " /Encoding /MacRomanEncoding >>", "it's", true},
      {helvetica + " /Encoding /StandardEncoding >>", "a`b", false},
      {helvetica + " /Encoding /PDFDocEncoding >>", "its", false},
      {helvetica + " /Encoding << /BaseEncoding /WinAnsiEncoding >> >>", "its", false},
      {helvetica + " /Encoding /WinAnsiEncoding /ToUnicode 20 0 R >>", "its", false},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>", "its",
       true},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>", "its", false},
      {"<< /Type /Font /Subtype /Type3 /Encoding /WinAnsiEncoding >>", "its", false},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H >>", "its",
       false},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "abg", false},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "a", false},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+SymbolMT /Encoding "
       "/WinAnsiEncoding >>",
       "a", false},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>", "its", false},
      {helvetica + " /Encoding /WinAnsiEncoding /FontDescriptor << /Flags 32 >> >>", "its", true},
      {helvetica + " /Encoding /WinAnsiEncoding /FontDescriptor << /Flags 4 >> >>", "its", false},
      {helvetica + " /FontDescriptor << /Flags 32 /FontFile 21 0 R >> >>", "its", false},
      {helvetica + " /Encoding /WinAnsiEncoding /FontDescriptor 22 0 R >>", "its", false},
      {"22 0 R", "its", false},  // a missing object
      {"23 0 R", "its", true},
  };
  for (const Case& c : cases) {
    FakeObjectModel om = FakeObjectModel::one_page();
    const std::string page =
        " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + c.font + " >> >>";
    const auto r =
        analyze_pdf_with(pages_pdf({"BT /F1 12 Tf 72 720 Td (" + c.shown + ") Tj ET"}, page,
                                   {{23, helvetica + " /Encoding /WinAnsiEncoding >>"}}),
                         om.reader());
    ASSERT_TRUE(r.ok()) << c.font;
    EXPECT_EQ(om.calls, c.scanned ? 0 : 1) << c.font << " " << c.shown;
  }
  // A font the resources lack, and resources inherited from the page tree.
  FakeObjectModel missing = FakeObjectModel::one_page();
  // Content that sets /F2, a font the resources do not hold, sends the page to the reader.
  EXPECT_TRUE(
      analyze_pdf_with(pages_pdf({"BT /F2 12 Tf 72 720 Td (a) Tj ET"}), missing.reader()).ok());
  EXPECT_EQ(missing.calls, 1);
  // Resources come from the parent node through two references, 5 then 6, and the scan still reads
  // the page itself.
  const auto inherited =
      analyze_pdf_with(make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [3 0 R] /Resources 5 0 R >>"},
                                 {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                                 {4, stream_body("BT /F1 12 Tf 72 720 Td (a) Tj ET")},
                                 {5, "<< /Font 6 0 R >>"},
                                 {6, "<< /F1 " + helvetica + " >> >>"}}),
                       FakeObjectModel().reader());
  ASSERT_TRUE(inherited.ok());
  EXPECT_EQ(page_texts(*inherited), std::vector<std::string>{"a|"});
}

// What the object model reads beside the content (annotations, the values of form fields) and
// what it leaves out (glyphs off the visible part of the page) read the same whichever reader
// reads the page, so the scan keeps only pages it can tell are free of them.
TEST(AnalyzePdf, PagesWithAnnotationsOrTextOffTheVisibleAreaGoToTheObjectModel) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";
  const std::string plain = font + " /Encoding /WinAnsiEncoding";
  // 95 widths from code 32 cover codes 32 to 126 at 500 each. "Hello" at size 12 then reaches 5 *
  // 0.5 * 12 = 30 points past x = 72.
  const std::string widths_500 = " /FirstChar 32 /Widths [" + [] {
    std::string w;
    for (int i = 0; i < 95; ++i) w += "500 ";
    return w;
  }() + "]";
  const std::string hello = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET";
  struct Case {
    std::string name;
    std::string page;    // the page dictionary's entries
    std::string f1;      // the font /F1
    std::string shown;   // the content
    std::string parent;  // entries of the page-tree root
    bool scanned;
  };
  const std::vector<Case> cases = {
      {"plain page", "", plain + " >>", hello, {}, true},
      {"no annotations", " /Annots []", plain + " >>", hello, {}, true},
      {"an empty list by reference", " /Annots 21 0 R", plain + " >>", hello, {}, true},
      {"an annotation", " /Annots [22 0 R]", plain + " >>", hello, {}, false},
      {"a missing list", " /Annots 29 0 R", plain + " >>", hello, {}, false},
      {"text inside the crop box",
       " /CropBox [0 0 612 400]",
       plain + " >>",
       "BT /F1 12 Tf 72 300 Td (Hello) Tj ET",
       {},
       true},
      {"text above the crop box", " /CropBox [0 0 612 400]", plain + " >>", hello, {}, false},
      {"an inherited crop box", "", plain + " >>", hello, " /CropBox [0 0 612 400]", false},
      {"a crop box beside the page", " /CropBox [700 0 900 400]", plain + " >>", hello, {}, true},
      {"text below the page", "", plain + " >>", "BT /F1 12 Tf 72 -5 Td (Hello) Tj ET", {}, false},
      {"text that may run off the page",
       "",
       plain + " >>",
       "BT /F1 12 Tf 560 700 Td (Hello) Tj ET",
       {},
       false},
      {"an odd media box", " /MediaBox [0 0 612 792 5]", plain + " >>", hello, {}, false},
      {"an empty media box", " /MediaBox [0 0 0 0]", plain + " >>", hello, {}, false},
      {"a crop box not in numbers", " /CropBox [0 0 6e2 8e2]", plain + " >>", hello, {}, false},
      // Widths bound how far a string may reach.
      {"narrow widths", "", plain + widths_500 + " >>", hello, {}, true},
      {"a wide glyph", "", plain + " /FirstChar 65 /Widths [2000] >>", hello, {}, false},
      {"a glyph of negative width", "", plain + " /FirstChar 65 /Widths [-1] >>", hello, {}, false},
      {"wide glyphs past the listed ones",
       "",
       plain + " /FirstChar 32 /Widths [500] /FontDescriptor << /Flags 32 /MissingWidth 1200 >> >>",
       hello,
       {},
       false},
      {"widths that are no numbers",
       "",
       plain + " /FirstChar 32 /Widths [500 23 0 R] >>",
       hello,
       {},
       false},
      {"a standard font's own widths", "", font + " >>", hello, {}, true},
  };
  for (const Case& c : cases) {
    FakeObjectModel om = FakeObjectModel::one_page();
    // Object 2 gets the parent entries of the case and a 612 by 792 media box. Object 21 is an
    // empty array and object 22 one link annotation, for the cases that point at them.
    const std::string bytes = make_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1" + c.parent + " /MediaBox [0 0 612 792] >>"},
         {3, "<< /Type /Page /Parent 2 0 R" + c.page +
                 " /Resources << /Font << /F1 20 0 R >> >>"
                 " /Contents 4 0 R >>"},
         {4, stream_body(c.shown)},
         {20, c.f1},
         {21, "[ ]"},
         {22, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"}});
    ASSERT_TRUE(analyze_pdf_with(bytes, om.reader()).ok()) << c.name;
    EXPECT_EQ(om.calls, c.scanned ? 0 : 1) << c.name;
  }
}

// The scan reads text only in fonts whose glyphs it knows to be at most
// kMaxScanGlyphAdvanceEm ems wide; a font without /Widths takes a standard font's.
TEST(AnalyzePdf, StandardFontGlyphsAreWithinTheScansBound) {
  for (const auto& font : tables::kStandardFontWidths) {
    for (const std::uint16_t width : font.widths) {
      // Widths are in thousandths of an em, hence the factor 1000 on the em bound.
      EXPECT_LE(width, 1000 * kMaxScanGlyphAdvanceEm) << font.name;
    }
  }
}

TEST(AnalyzePdf, SharedResourcesAreReadOnceForTheDocument) {
  // 20,000 pages share one resource dictionary of 3,000 fonts and 3,000 images (about 150 KB).
  // Looked up page by page, it would cost 3 GB of reading and exceed the budget.
  std::string fonts;
  std::string images;
  for (int i = 0; i < 3000; ++i) {
    fonts += " /F" + std::to_string(i) + " 7 0 R";
    images += " /Im" + std::to_string(i) + " 8 0 R";
  }
  std::vector<std::pair<std::uint32_t, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {3, stream_body("q /Im2999 Do Q BT /F2999 12 Tf 72 720 Td (x) Tj ET")},
      {6, "<< /Font <<" + fonts + " >> /XObject <<" + images + " >> >>"},
      {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {8, stream_body("\x80", " /Subtype /Image /Width 1 /Height 1")}};
  std::string kids;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    kids += std::to_string(10 + i) + " 0 R ";
    objects.emplace_back(10 + i,
                         "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 3 0 R >>");
  }
  objects.emplace_back(2, "<< /Type /Pages /Kids [" + kids + "] >>");
  FakeObjectModel om;
  const auto r = analyze_pdf_with(make_pdf(objects), om.reader());
  ASSERT_TRUE(r.ok()) << error_text(r);
  // All 20,000 pages are read by the scan, and the last still finds its text.
  EXPECT_EQ(om.calls, 0);
  EXPECT_EQ(r->page_count, 20000u);
  EXPECT_EQ(r->pages.back().text_runs.at(0).text, "x");
}

TEST(AnalyzePdf, WordsLikeTheTrailerKeywordCostOnePass) {
  // A million "trailerX" words, before the cross-reference table or after the trailer; without
  // any trailer the object model decides. Searched forward from each of them, they would cost
  // hours.
  std::string junk;
  for (int i = 0; i < 1'000'000; ++i) junk += "trailerX ";
  const std::string file = pages_pdf({"BT (a) Tj ET"});
  const std::size_t trailer = file.find("trailer");
  struct Case {
    std::string name;
    std::string bytes;
    int object_model_calls;
  };
  // With a real trailer before or after the junk, the scan reads the file. With none, it goes to
  // the reader, whose one-page answer gives the count of 1.
  const std::vector<Case> cases = {
      {"before the trailer", file.substr(0, trailer) + junk + file.substr(trailer), 0},
      {"after the trailer", file + junk, 0},
      {"no trailer", file.substr(0, trailer) + junk, 1},
  };
  for (const Case& c : cases) {
    FakeObjectModel om = FakeObjectModel::one_page();
    const auto r = analyze_pdf_with(c.bytes, om.reader());
    ASSERT_TRUE(r.ok()) << c.name << ": " << error_text(r);
    EXPECT_EQ(om.calls, c.object_model_calls) << c.name;
    EXPECT_EQ(r->page_count, 1u) << c.name;
  }
}

TEST(AnalyzePdf, EncryptedFilesCountTheLeavesOfAPlainPageTree) {
  const std::filesystem::path fixtures = std::filesystem::path(QUARVEL_FIXTURES_DIR) / "pdf";
  struct Case {
    std::string file;
    std::uint32_t page_count;
  };
  const std::vector<Case> cases = {
      {"synthetic/encrypted_user_password.pdf", 1},
      {"producers/qpdf_encrypt_user_password.pdf", 2},
      {"object_model/user_password.pdf", 1},
      // The page tree sits in encrypted object streams: nothing to count.
      {"object_model/user_password_object_streams.pdf", 0},
      // Opened with the empty password: the pages are read.
      {"producers/qpdf_encrypt_empty_user.pdf", 2},
  };
  for (const Case& c : cases) {
    std::ifstream in(fixtures / c.file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The real reader is used, so the counts cover both trees it could not open and files it
    // could.
    const auto r = analyze_pdf(bytes.str());
    ASSERT_TRUE(r.ok()) << c.file << ": " << error_text(r);
    EXPECT_TRUE(r->encrypted) << c.file;
    EXPECT_EQ(r->page_count, c.page_count) << c.file;
    // Classes exist only for pages that were read, so an unopened file has neither.
    EXPECT_EQ(r->page_classes.size(), r->pages.size()) << c.file;
  }
}

TEST(PdfSha256Hex, SixtyFourLowerHexDigits) {
  // The SHA-256 of empty input, checking that the digest is 64 lowercase hex digits.
  EXPECT_EQ(pdf_sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace quarvel::pdf
