/*
 * Tests PDF conversion into a document made only of paragraph blocks. `convert_fixture` runs real
 * fixture files through `convert_pdf`. `convert_with` plugs in a backend that returns a hand-built
 * analysis whatever the bytes, so block ids, order, style, source spans and document metadata can
 * be checked exactly. Other tests render the result to canonical Markdown and parse it back, to
 * prove that run text never turns into Markdown structure. The rest check refusal and failure
 * messages, how failure causes are classified, and a whole package build from a two-page fixture.
 */
#include "package/pdf_convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "md/inline_text.h"
#include "md/markdown.h"
#include "model/ids.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;

// Built at static initialisation from the compile-time define `QUARVEL_FIXTURES_DIR`, so a wrong
// define makes every fixture read return empty bytes rather than fail here.
const std::filesystem::path kSynthetic =
    std::filesystem::path(QUARVEL_FIXTURES_DIR) / "pdf" / "synthetic";

// The fixed name and media type reappear in `doc.source`, which the first test compares field by
// field.
InputFile pdf_input(std::string bytes) {
  return InputFile{std::move(bytes), "input.pdf", "application/pdf"};
}

// Hashes the fixture bytes itself so the digest passed in matches the content, and pins the
// timestamp to the epoch so output does not depend on the clock.
Result<model::Document, PackageError> convert_fixture(const std::string& name) {
  const InputFile input = pdf_input(read_file(kSynthetic / name));
  return convert_pdf(input, model::sha256_hex_string(input.bytes),
                     model::Profile::MarkdownCanonical, "1970-01-01T00:00:00Z");
}

// Returns "(ok)" on success so that streaming it into a failed assertion message still prints
// something.
std::string error_text(const Result<model::Document, PackageError>& r) {
  return r.ok() ? "(ok)" : to_display(r.error());
}

// Every run gets the same box: left 1000, right 2000, bottom 500 below top. It also gets font size
// 9000 and italic. So a run with top 100 must come back as `BBox{1000, 100, 2000, 600}` with style
// `{9000, false, true, false}`.
pdf::TextRun run(std::string id, std::string text, pdf::Milli top) {
  pdf::TextRun r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.top = top;
  r.left = 1000;
  r.right = 2000;
  r.bottom = top + 500;
  r.font_size = 9000;
  r.italic = true;
  return r;
}

// A worker whose analysis is `analysis`, whatever the bytes.
pdf::PdfBackend backend_for(pdf::PdfAnalysis analysis) {
  // The lambda captures `analysis` by value and ignores the bytes it is given, so any input yields
  // the same analysis.
  auto backend = pdf::PdfBackend::spawn_with(
      [analysis](std::string_view) -> Result<pdf::PdfAnalysis, pdf::PdfBackendError> {
        return analysis;
      });
  // Uses `EXPECT` rather than `ASSERT` because `ASSERT_*` can only be used in functions returning
  // void; a spawn failure is still recorded against the test.
  EXPECT_TRUE(backend.ok());
  return std::move(backend).value();
}

// The bytes are only a PDF header. The hash is 64 'c' characters, and the first test checks that
// `document_id` is "pdf_" plus its first 16 of them.
Result<model::Document, PackageError> convert_with(pdf::PdfAnalysis analysis) {
  pdf::PdfBackend backend = backend_for(std::move(analysis));
  return convert_pdf_with(backend, pdf_input("%PDF-1.4"), std::string(64, 'c'),
                          model::Profile::PromptLight, "2024-01-01T00:00:00Z");
}

TEST(ConvertPdf, EveryRunBecomesAParagraph) {
  pdf::PdfAnalysis analysis;
  analysis.page_count = 2;
  analysis.pages.resize(2);
  // Delivered sorted by top: t003 first on page 1.
  analysis.pages[0].text_runs = {run("p1_t001", "one", 300), run("p1_t002", "*not emphasis*", 400),
                                 run("p1_t003", "zero", 100)};
  // The second page's index has to be set by hand; the block made from it then reports source page
  // 1 (zero-based) while its id says p0002.
  analysis.pages[1].page_index = 1;
  analysis.pages[1].text_runs = {run("p2_t001", "a", 0), run("p2_t002", "b", 10)};
  analysis.page_classes = {pdf::PageClass::Text, pdf::PageClass::Text};
  // Passed through untouched: the document's diagnostics must equal this list.
  analysis.diagnostics = {
      {model::Severity::Info, model::DiagCode::EmptyPage, "m", 1u, std::nullopt}};
  const auto r = convert_with(analysis);
  ASSERT_TRUE(r.ok()) << error_text(r);
  const model::Document& doc = *r;
  std::vector<std::string> ids;
  std::vector<std::string> texts;
  for (const model::Block& b : doc.blocks) {
    ids.push_back(b.id);
    texts.push_back(b.text);
    EXPECT_TRUE(std::holds_alternative<model::block::Paragraph>(b.type));
    // Style comes straight from the run: font size 9000 and the italic flag, nothing else set.
    EXPECT_EQ(b.style, (model::BlockStyle{9000, false, true, false}));
    EXPECT_EQ(b.confidence, model::Confidence{});
  }
  // Ids are renumbered by position after sorting by top, not copied from run ids. "p1_t003" (top
  // 100) becomes `pdf_p0001_t0001`, with one-based page and run numbers.
  EXPECT_EQ(ids, (std::vector<std::string>{"pdf_p0001_t0001", "pdf_p0001_t0002", "pdf_p0001_t0003",
                                           "pdf_p0002_t0001", "pdf_p0002_t0002"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"zero", "one", "*not emphasis*", "a", "b"}));
  // The text stays raw; the Markdown escapes what would otherwise be markup.
  EXPECT_EQ(doc.blocks[2].markdown, "\\*not emphasis\\*");
  EXPECT_EQ(doc.blocks[0].markdown, "zero");
  // The span keeps the original run id, so a block can be traced back to the run it came from.
  EXPECT_EQ(doc.blocks[0].source,
            (model::SourceSpan{0, model::BBox{1000, 100, 2000, 600}, {"p1_t003"}}));
  EXPECT_EQ(doc.blocks[3].source.page, 1u);
  EXPECT_EQ(doc.document_id, "pdf_" + std::string(16, 'c'));
  EXPECT_EQ(doc.source,
            (model::SourceInfo{"input.pdf", "application/pdf", std::string(64, 'c'), 2u}));
  // The profile and timestamp given to `convert_with` are echoed back in the conversion record.
  EXPECT_EQ(doc.conversion,
            (model::ConversionInfo{"quarvel-package", "0.1.0", model::Profile::PromptLight,
                                   "2024-01-01T00:00:00Z", true}));
  EXPECT_EQ(doc.diagnostics, analysis.diagnostics);
  EXPECT_TRUE(doc.assets.empty());
  EXPECT_TRUE(doc.factsheet.empty());
}

// Every line below must survive rendering to canonical Markdown and parsing back as one paragraph
// with the same text. For example, "Title\n=====" must not become a heading and "one\n\n    two"
// must not split.
TEST(ConvertPdf, DocumentMdReadsBackAsTheRunsParagraphs) {
  // Lines a PDF can hold that would make structure if written into document.md as they stand.
  const std::vector<std::string> lines = {"## An example",
                                          "# 1",
                                          "####### seven",
                                          "- item",
                                          "* item",
                                          "+ item",
                                          "1. first",
                                          "2) second",
                                          "1986. A good year",
                                          "> quote",
                                          ">",
                                          "| a | b |",
                                          "| --- | --- |",
                                          "a | b",
                                          "```",
                                          "```r",
                                          "~~~",
                                          "<div>",
                                          "</div>",
                                          "<!-- note -->",
                                          "<?php",
                                          "<![CDATA[x]]>",
                                          "<http://example.com>",
                                          "    indented code",
                                          "\tTab",
                                          "---",
                                          "***",
                                          "___",
                                          "= = =",
                                          "===",
                                          "[ref]: /url",
                                          "[^1]: note",
                                          "[link](http://x)",
                                          "![img](x)",
                                          "*em* _em_ **b**",
                                          "`code`",
                                          "&amp; &#65; &copy",
                                          "a \\",
                                          "\\",
                                          "trailing  ",
                                          "Title\n=====",
                                          "one\n\n    two",
                                          "- [ ] task",
                                          "www.example.com",
                                          "~~gone~~",
                                          "$5 * 3 = 15"};
  pdf::PdfAnalysis analysis;
  analysis.page_count = 1;
  analysis.pages.resize(1);
  // Tops rise by 100 per line, so sorting by top keeps list order and block i matches `lines[i]`.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char id[32];
    // The ids take the form "p1_t001"; `%03zu` pads to three digits, which covers the 46 lines
    // here.
    std::snprintf(id, sizeof id, "p1_t%03zu", i + 1);
    analysis.pages[0].text_runs.push_back(run(id, lines[i], static_cast<pdf::Milli>(i * 100)));
  }
  analysis.page_classes = {pdf::PageClass::Text};
  const auto r = convert_with(analysis);
  ASSERT_TRUE(r.ok()) << error_text(r);
  // The block text stays exactly as given, including newlines and tabs; only the Markdown form is
  // escaped.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(r->blocks[i].text, lines[i]);

  // Parsed with a different profile from the one used to convert, so the read-back depends only on
  // the rendered text.
  const std::string canonical = md::render_canonical_markdown(*r);
  const model::Document back = md::parse_markdown(
      canonical, md::MarkdownParseOptions{"input.md", model::Profile::PromptSharp});
  // A line that splits into two blocks or merges with a neighbour changes the count. The rendered
  // Markdown is printed to show where.
  ASSERT_EQ(back.blocks.size(), lines.size()) << canonical;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::holds_alternative<model::block::Paragraph>(back.blocks[i].type))
        << lines[i] << " -> " << r->blocks[i].markdown;
    // Whitespace is normalised on both sides because the parser's paragraph text is normalised,
    // e.g. tabs and inner newlines collapse.
    EXPECT_EQ(back.blocks[i].text, md::normalize_whitespace(lines[i])) << r->blocks[i].markdown;
  }
}

// Runs every PDF in the producers fixture folder through the real converter and applies the same
// read-back check to their actual text.
TEST(ConvertPdf, ProducersDocumentMdReadsBackAsParagraphsOfTheirText) {
  const std::filesystem::path producers =
      std::filesystem::path(QUARVEL_FIXTURES_DIR) / "pdf" / "producers";
  int converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(producers)) {
    if (entry.path().extension() != ".pdf") continue;
    const InputFile input = pdf_input(read_file(entry.path()));
    const auto r = convert_pdf(input, model::sha256_hex_string(input.bytes),
                               model::Profile::MarkdownCanonical, "1970-01-01T00:00:00Z");
    // Encrypted or image-only files are refused with an error and are simply not counted.
    if (!r.ok()) continue;  // refused: encrypted, image-only
    ++converted;
    const std::string canonical = md::render_canonical_markdown(*r);
    const model::Document back = md::parse_markdown(
        canonical, md::MarkdownParseOptions{"input.md", model::Profile::PromptSharp});
    std::vector<std::string> expected;
    // Blocks whose text normalises to empty are left out of the expected list; the test expects
    // them to produce no block when read back.
    for (const model::Block& block : r->blocks) {
      if (!md::normalize_whitespace(block.text).empty()) {
        expected.push_back(md::normalize_whitespace(block.text));
      }
    }
    std::vector<std::string> read;
    for (const model::Block& block : back.blocks) {
      EXPECT_TRUE(std::holds_alternative<model::block::Paragraph>(block.type))
          << entry.path().filename() << ": " << block.markdown;
      read.push_back(block.text);
    }
    EXPECT_EQ(read, expected) << entry.path().filename();
  }
  // Guards against a vacuous pass if the folder is empty or nearly every file is refused.
  EXPECT_GE(converted, 10);
}

// Ten thousand runs all named "r" with tops 0 to 9999. Ids come from position, and the run number
// keeps four digits until it needs more, so run 9999 is t9999 and run 10000 is t10000.
TEST(ConvertPdf, BlockIdsWidenPastFourDigits) {
  pdf::PdfAnalysis analysis;
  analysis.page_count = 1;
  analysis.pages.resize(1);
  for (int i = 0; i < 10000; ++i) analysis.pages[0].text_runs.push_back(run("r", "x", i));
  const auto r = convert_with(analysis);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->blocks[9998].id, "pdf_p0001_t9999");
  EXPECT_EQ(r->blocks[9999].id, "pdf_p0001_t10000");
}

TEST(ConvertPdf, RefusalsAndFailures) {
  struct Case {
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"encrypted_no_extract.pdf", "PDF cannot be converted: PDF is encrypted"},
      {"encrypted_user_password.pdf", "PDF cannot be converted: PDF is encrypted"},
      {"text_then_image.pdf",
       "PDF cannot be converted: PDF contains image-only pages; OCR is unavailable"},
      {"image_xobject.pdf",
       "PDF cannot be converted: PDF contains image-only pages; OCR is unavailable"},
  };
  // Each listed fixture must be refused with `PdfNotConvertible` and exactly the given message,
  // not reported as a processing failure.
  for (const Case& c : cases) {
    const auto r = convert_fixture(c.file);
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_TRUE(std::holds_alternative<package_error::PdfNotConvertible>(r.error())) << c.file;
    EXPECT_EQ(error_text(r), c.message) << c.file;
  }

  // A default analysis except for the permission flag, enough to trigger this refusal.
  pdf::PdfAnalysis forbidden;
  forbidden.extraction_allowed = false;
  EXPECT_EQ(error_text(convert_with(forbidden)),
            "PDF cannot be converted: PDF permissions forbid text extraction");

  pdf::PdfAnalysis short_of_pages;  // three reported, two held
  short_of_pages.page_count = 3;
  short_of_pages.pages.resize(2);
  // Reporting more pages than are held is a processing failure. The message names page 2, the
  // first index past the two pages held.
  const auto missing = convert_with(short_of_pages);
  EXPECT_EQ(error_text(missing), "PDF processing failed: page 2 is out of range");
  EXPECT_TRUE(std::holds_alternative<package_error::PdfFailed>(missing.error()));

  // Plain Markdown bytes with an empty timestamp go through the real backend, which rejects them
  // before any conversion.
  const InputFile markdown = pdf_input("# Title\n");
  EXPECT_EQ(error_text(
                convert_pdf(markdown, std::string(64, '0'), model::Profile::MarkdownCanonical, "")),
            "PDF processing failed: input is not a PDF");
}

// `pdf_processing_error` keeps the backend's display text as the message and sorts the cause. Bad
// input is `NotPdf` or `Unreadable`; worker faults and inconsistent page data are `Internal`.
TEST(ConvertPdf, FailuresBlameTheInputOrThisProgram) {
  namespace pe = pdf::pdf_error;
  struct Case {
    pdf::PdfBackendError error;
    PdfFailure cause;
  };
  const std::vector<Case> cases = {
      {pe::NotPdf{}, PdfFailure::NotPdf},
      {pe::Malformed{"no pages found"}, PdfFailure::Unreadable},
      // The worker's own troubles, and a page list that disagrees with its own summary.
      {pe::WorkerStopped{}, PdfFailure::Internal},
      {pe::Panicked{"preflight"}, PdfFailure::Internal},
      {pe::PreflightRequired{}, PdfFailure::Internal},
      {pe::PageOutOfRange{2}, PdfFailure::Internal},
      {pe::ReaderUnavailable{"cannot load the PDF reader module"}, PdfFailure::Internal},
  };
  for (const Case& c : cases) {
    const PackageError e = pdf_processing_error(c.error);
    ASSERT_TRUE(std::holds_alternative<package_error::PdfFailed>(e));
    EXPECT_EQ(std::get<package_error::PdfFailed>(e),
              (package_error::PdfFailed{pdf::to_display(c.error), c.cause}));
  }
  // Through a whole conversion: bytes that are not a PDF, and a PDF that cannot be read.
  const std::string text = read_file(kSynthetic / "text.pdf");
  // The first half of a valid PDF: it still starts like a PDF, so it must be classed `Unreadable`,
  // not `NotPdf`.
  const std::vector<std::pair<std::string, PdfFailure>> files = {
      {"# Title\n", PdfFailure::NotPdf},
      {text.substr(0, text.size() / 2), PdfFailure::Unreadable},
  };
  for (const auto& [bytes, cause] : files) {
    const auto r =
        convert_pdf(pdf_input(bytes), std::string(64, '0'), model::Profile::MarkdownCanonical, "");
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(std::holds_alternative<package_error::PdfFailed>(r.error()));
    EXPECT_EQ(std::get<package_error::PdfFailed>(r.error()).cause, cause) << error_text(r);
  }
}

// A page with no text still converts: zero blocks, the page still counted, and a single
// `EmptyPage` diagnostic.
TEST(ConvertPdf, EmptyPagesAreAcceptedWithTheirDiagnostics) {
  const auto r = convert_fixture("empty.pdf");
  ASSERT_TRUE(r.ok()) << error_text(r);
  EXPECT_TRUE(r->blocks.empty());
  EXPECT_EQ(r->source.page_count, 1u);
  ASSERT_EQ(r->diagnostics.size(), 1u);
  EXPECT_EQ(r->diagnostics[0].code, model::DiagCode::EmptyPage);
}

TEST(ConvertPdf, BuildWritesAPackageOfTheText) {
  // `SOURCE_DATE_EPOCH` is unset for this test and restored by `ScopedEnv` afterwards, so the
  // build does not see the caller's value.
  ScopedEnv epoch("SOURCE_DATE_EPOCH", std::nullopt);
  ScratchDir scratch;
  auto report = build_package(PackageRequest{InputPath{kSynthetic / "two_pages.pdf"},
                                             scratch.path(),
                                             model::Profile::MarkdownCanonical,
                                             {}},
                              {});
  ASSERT_TRUE(report.ok()) << to_display(report.error());
  EXPECT_EQ(report->stats.pages, 2u);
  EXPECT_EQ(report->stats.blocks, 5u);
  // Five blocks joined by blank lines with one final newline, matching `stats.blocks`.
  EXPECT_EQ(read_file(report->package_dir / "document.md"),
            "Second object, first page\n\ntwo\n\nthree\n\nFirst object, second page\n\nend\n");
}

}  // namespace
}  // namespace quarvel::package
