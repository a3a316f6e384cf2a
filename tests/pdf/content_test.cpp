/*
 * Tests interpret_page_content, a scan of a page's content stream. The scan either reads text
 * runs, painted rectangles and images exactly, or reports that the object model must read the
 * page, or that a budget ran out. Each test passes a stream, a PageFrame with origin, height, page
 * index and visible area, and PageResources whose callbacks classify XObject and font names. It
 * then checks the verdict and the PdfPage produced. Positions come back in thousandths of a point,
 * with y measured down from the top of the page, and ids count per page from p1_t001 and
 * p1_path001.
 */
#include "pdf/content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::pdf {
namespace {

// A 64-character hash, which the page-surrogate region carries back unchanged.
const std::string kSha(64, 'a');

// Resources without images, in which every font is a plain Latin one.
PageResources latin_fonts() {
  // Every XObject counts as Other and every font as AsciiIdentity, so only the stream decides the
  // verdict unless a test swaps a callback.
  return {[](std::string_view) { return XObjectKind::Other; },
          [](std::string_view) { return FontKind::AsciiIdentity; }};
}

InterpretedPage run_page(const std::string& stream, PageFrame frame = {},
                         const PageResources& resources = latin_fonts()) {
  // A fresh budget per call keeps the cases independent; only BudgetStopsAmplification reuses one
  // budget across calls.
  ContentBudget budget;
  return interpret_page_content(stream, frame, kSha, resources, budget);
}

std::vector<std::string> texts(const PdfPage& page) {
  std::vector<std::string> out;
  for (const TextRun& run : page.text_runs) out.push_back(run.text);
  return out;
}

TEST(Content, HelloRunOnALetterPage) {
  const InterpretedPage r = run_page("BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
  ASSERT_EQ(r.verdict, ContentVerdict::Exact);
  ASSERT_EQ(r.page.text_runs.size(), 1u);
  const TextRun& run = r.page.text_runs[0];
  EXPECT_EQ(run.id, "p1_t001");
  EXPECT_EQ(run.text, "Hello");
  EXPECT_EQ(run.font, "F1");
  // 12 Tf gives 12000 in thousandths of a point.
  EXPECT_EQ(run.font_size, 12000);
  EXPECT_EQ(run.left, 72000);
  // y is flipped against the 792-point page height: 792 - 720 = 72 pt.
  EXPECT_EQ(run.baseline, 72000);
  // The top lies one font size above the baseline: 72 - 12 = 60 pt.
  EXPECT_EQ(run.top, 60000);
  // Each of the five glyphs adds 6 pt: 72 + 30 = 102 pt.
  EXPECT_EQ(run.right, 102000);
  // The bottom lies a quarter of the size below the baseline: 72 + 3 = 75 pt.
  EXPECT_EQ(run.bottom, 75000);
  EXPECT_FALSE(run.bold || run.italic || run.monospace);
  EXPECT_TRUE(r.page.regions.empty());
}

TEST(Content, TextPositionsFontsAndNumbering) {
  struct Case {
    std::string stream;
    std::vector<std::string> texts;
    std::vector<Milli> lefts;
  };
  // Td offsets add up within a text object, so 10 then 5 places a at 15 pt, while a new BT starts
  // b again at 0 even without an ET. With three operands, Td took 1 as x here, and an empty string
  // yields no run.
  const std::vector<Case> cases = {
      {"(Hello) Tj", {}, {}},  // outside BT ... ET
      {"BT 10 0 Td 5 0 Td (a) Tj BT (b) Tj ET", {"a", "b"}, {15000, 0}},
      {"BT 1 2 3 Td (a) Tj ET", {"a"}, {1000}},
      {"BT/F1 12 Tf 72 720 Td(Hi)Tj ET", {"Hi"}, {72000}},  // delimiters end words
      {"BT () Tj (x) Tj ET", {"x"}, {0}},
      {"BT % (hidden) Tj\n(shown) Tj ET", {"shown"}, {0}},
  };
  for (const Case& c : cases) {
    const InterpretedPage r = run_page(c.stream);
    EXPECT_EQ(r.verdict, ContentVerdict::Exact) << c.stream;
    EXPECT_EQ(texts(r.page), c.texts) << c.stream;
    std::vector<Milli> lefts;
    for (const TextRun& run : r.page.text_runs) lefts.push_back(run.left);
    EXPECT_EQ(lefts, c.lefts) << c.stream;
  }
  const InterpretedPage numbered = run_page("BT () Tj (x) Tj 0 14 Td (y) Tj ET");
  // The empty string takes no id, so y, the second run shown, is p1_t002.
  EXPECT_EQ(numbered.page.text_runs[1].id, "p1_t002");
}

TEST(Content, FontSizeAndStyleFromTf) {
  struct Case {
    std::string tf;
    std::string font;
    Milli size;
    bool bold, italic, monospace;
  };
  // A size of zero or below is reported as 12 pt. Style flags come from the font name:
  // Helvetica-BoldOblique gives bold and italic, Courier gives monospace. A doubled slash reads as
  // one name, and with no Tf the font is Unknown at 12 pt.
  const std::vector<Case> cases = {
      {"/F1 0 Tf", "F1", 12000, false, false, false},
      {"/F1 -3 Tf", "F1", 12000, false, false, false},
      {"/Helvetica-BoldOblique 9 Tf", "Helvetica-BoldOblique", 9000, true, true, false},
      {"/Courier 9 Tf", "Courier", 9000, false, false, true},
      {"//F1 10 Tf", "F1", 10000, false, false, false},
      {"", "Unknown", 12000, false, false, false},
  };
  for (const Case& c : cases) {
    const InterpretedPage r = run_page("BT " + c.tf + " 72 720 Td (x) Tj ET");
    ASSERT_EQ(r.page.text_runs.size(), 1u) << c.tf;
    const TextRun& run = r.page.text_runs[0];
    EXPECT_EQ(run.font, c.font) << c.tf;
    EXPECT_EQ(run.font_size, c.size) << c.tf;
    EXPECT_EQ(run.bold, c.bold) << c.tf;
    EXPECT_EQ(run.italic, c.italic) << c.tf;
    EXPECT_EQ(run.monospace, c.monospace) << c.tf;
  }
  // The font carries over to later text objects of the same page.
  const InterpretedPage r = run_page("BT /F2 8 Tf ET BT (x) Tj ET");
  EXPECT_EQ(r.page.text_runs[0].font, "F2");
}

TEST(Content, WhatTheScanCannotReadGoesToTheObjectModel) {
  // Each stream uses something the scan does not read itself: array or quote show operators, hex
  // strings, escapes, bytes outside printable ASCII, a form XObject, or an inline image without
  // EI.
  std::vector<std::string> streams = {
      "BT [(Hello)] TJ ET",        "BT (Hello) ' ET",
      "BT 1 2 (Hello) \" ET",      "BT <48656c6c6f> Tj ET",
      "BT (souffl\\351) Tj ET",  // a byte outside printable ASCII
      "BT (a\\nb) Tj ET",          "BT (\xC2\xAD) Tj ET",
      "BT (x) Tj ET \xE2\x80\x83", "/Fm1 Do",
      "BI /W 1 /H 1 ID \x01\x02",  // no EI
  };
  std::string many_operands = "BT ";
  // Sixty-five pending operands before Tj also hand the page over.
  for (int i = 0; i < 65; ++i) many_operands += "1 ";
  streams.push_back(many_operands + "(x) Tj ET");
  for (const std::string& s : streams) {
    EXPECT_EQ(run_page(s).verdict, ContentVerdict::NeedsObjectModel) << s;
  }
}

// The scan reads text only where Td alone places it: everything else that moves text or
// rectangles is read by the object model.
TEST(Content, TextPlacedOtherwiseThanByTdGoesToTheObjectModel) {
  const std::vector<std::string> handed_over = {
      "BT /F1 12 Tf 1 0 0 1 72 720 Tm (Title) Tj ET",
      "BT /F1 12 Tf 72 720 Td 14 TL (a) Tj T* (b) Tj ET",
      "BT /F1 12 Tf 72 720 TD (a) Tj ET",
      "BT /F1 12 Tf 72 720 Td (Hello, ) Tj (world) Tj ET",  // the second follows the first
      "BT (a) Tj ET BT 10 0 Td ET BT (b) Tj (c) Tj ET",
      "2 0 0 2 0 0 cm BT (a) Tj ET",
      "q 1 0 0 1 0 -700 cm BT 72 720 Td (a) Tj ET Q",
      "BT 5 Ts 72 720 Td (a) Tj ET",
      "1 0 0 1 10 10 cm 0 0 5 5 re f",
      "/Span << /ActualText (fi) >> BDC BT 72 720 Td (x) Tj ET EMC",
  };
  for (const std::string& s : handed_over) {
    EXPECT_EQ(run_page(s).verdict, ContentVerdict::NeedsObjectModel) << s;
  }
  struct Case {
    std::string stream;
    std::vector<std::string> texts;
  };
  // A matrix undone by Q before the text, an identity cm, restores with nothing saved, Td moves
  // between shows, and a zero rise all keep the verdict Exact.
  const std::vector<Case> read = {
      {"q 2 0 0 2 0 0 cm Q BT (a) Tj ET", {"a"}},  // the matrix is restored before the text
      {"1 0 0 1 0 0 cm BT (a) Tj ET", {"a"}},
      {"Q Q BT (a) Tj ET", {"a"}},  // unbalanced restores change nothing
      {"BT 72 720 Td (a) Tj 0 -14 Td (b) Tj () Tj 0 -14 Td (c) Tj ET", {"a", "b", "c"}},
      {"BT 0 Ts (a) Tj ET", {"a"}},
      {"2 0 0 2 0 0 cm 0 0 1 1 re W n q 5 0 0 5 0 0 cm /Im1 Do Q", {}},
  };
  PageResources images = latin_fonts();
  // Marking every XObject as an image lets the clipped, scaled Do of the last case be read, with
  // no text run.
  images.xobject = [](std::string_view) { return XObjectKind::Image; };
  for (const Case& c : read) {
    const InterpretedPage r = run_page(c.stream, {}, images);
    EXPECT_EQ(r.verdict, ContentVerdict::Exact) << c.stream;
    EXPECT_EQ(texts(r.page), c.texts) << c.stream;
  }
}

// The scan reads text only in fonts that read printable ASCII as itself.
TEST(Content, FontsOtherThanPlainLatinGoToTheObjectModel) {
  PageResources fonts = latin_fonts();
  std::vector<std::string> looked_up;
  // Records every name asked for, so the last check can count the lookups.
  fonts.font = [&](std::string_view name) {
    looked_up.emplace_back(name);
    if (name == "Plain") return FontKind::AsciiIdentity;
    if (name == "Standard") return FontKind::StandardEncoding;
    return FontKind::Other;
  };
  struct Case {
    std::string stream;
    ContentVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"BT /Plain 12 Tf (it's `quoted') Tj ET", ContentVerdict::Exact},
      {"BT /Standard 12 Tf (its) Tj ET", ContentVerdict::Exact},
      // StandardEncoding reads 0x27 and 0x60 as curly quotes.
      {"BT /Standard 12 Tf (it's) Tj ET", ContentVerdict::NeedsObjectModel},
      {"BT /Standard 12 Tf (`a) Tj ET", ContentVerdict::NeedsObjectModel},
      {"BT (it's) Tj ET", ContentVerdict::NeedsObjectModel},  // the default font: Helvetica
      {"BT (its) Tj ET", ContentVerdict::Exact},
      {"BT /Symbol 12 Tf (abg) Tj ET", ContentVerdict::NeedsObjectModel},
      {"BT /Symbol 12 Tf ET BT /Plain 12 Tf (a) Tj ET", ContentVerdict::Exact},  // unused
      {"BT /Symbol 12 Tf () Tj ET", ContentVerdict::Exact},                      // shows nothing
      {"BT /" + std::string(128, 'P') + " 12 Tf (a) Tj ET", ContentVerdict::NeedsObjectModel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_page(c.stream, {}, fonts).verdict, c.verdict) << c.stream;
  }
  // A font is looked up once per Tf, when it first shows text.
  looked_up.clear();
  // Only Plain shows text, once for each of two strings, yet it is looked up once. The second
  // Plain Tf and the Standard Tf show nothing before ET, so neither causes a lookup.
  EXPECT_EQ(run_page("BT /Plain 9 Tf 1 1 Td (a) Tj 1 1 Td (b) Tj /Plain 9 Tf /Standard 9 Tf ET", {},
                     fonts)
                .verdict,
            ContentVerdict::Exact);
  EXPECT_EQ(looked_up, std::vector<std::string>{"Plain"});
}

// A reader that knows the glyphs' widths leaves out what lies off the visible area; the scan,
// which does not, reads only strings that stay on it whatever their glyphs.
TEST(Content, TextThatMayLeaveTheVisibleAreaGoesToTheObjectModel) {
  PageFrame cropped;
  // The area spans 100 to 400 pt across and 100 to 500 pt up, in the stream's own coordinates.
  cropped.visible = PageArea{100, 100, 400, 500};
  PageFrame unknown;
  // Without a visible area the scan cannot check any string, so text hands the page over while a
  // page with no text stays Exact.
  unknown.visible.reset();
  struct Case {
    std::string stream;
    PageFrame frame;
    ContentVerdict verdict;
  };
  // Three glyphs of 10 pt reach at most 33 pt.
  const std::vector<Case> cases = {
      {"BT /F1 10 Tf 100 100 Td (abc) Tj ET", cropped, ContentVerdict::Exact},
      {"BT /F1 10 Tf 367 500 Td (abc) Tj ET", cropped, ContentVerdict::Exact},
      {"BT /F1 10 Tf 368 300 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"BT /F1 10 Tf 99 300 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"BT /F1 10 Tf 200 501 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"BT /F1 10 Tf 200 99 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      // A negative size draws the string leftward from where it starts.
      {"BT /F1 -10 Tf 133 300 Td (abc) Tj ET", cropped, ContentVerdict::Exact},
      {"BT /F1 -10 Tf 132 300 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"BT /F1 10 Tf 200 300 Td (abc) Tj ET", unknown, ContentVerdict::NeedsObjectModel},
      {"0 0 5 5 re f", unknown, ContentVerdict::Exact},  // no text to place
      {"BT /F1 nan Tf 200 300 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"BT /F1 10 Tf 200 nan Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      // Spacing and scaling make the reach unknown.
      {"0.5 Tc BT /F1 10 Tf 200 300 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"BT 2 Tw /F1 10 Tf 200 300 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"BT 90 Tz /F1 10 Tf 200 300 Td (abc) Tj ET", cropped, ContentVerdict::NeedsObjectModel},
      {"0 Tc 0 Tw 100 Tz BT /F1 10 Tf 200 300 Td (abc) Tj ET", cropped, ContentVerdict::Exact},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_page(c.stream, c.frame).verdict, c.verdict) << c.stream;
  }
}

TEST(Content, RectanglesCountOnlyWhenPainted) {
  struct Case {
    std::string stream;
    std::int64_t drawn_area;
    std::vector<PathRecord> paths;
  };
  // Areas are in thousandths of a point squared: 612 by 792 pt gives 484,704,000,000. With five
  // operands, re used the last four, so top is 792 - 30 - 50 = 712 pt. A negative width and height
  // are normalised to span 5 to 10. One f paints both rectangles before it, and W n paints
  // nothing.
  const std::vector<Case> cases = {
      {"0 0 612 792 re f", 484'704'000'000, {{"p1_path001", 0, 0, 612000, 792000, true}}},
      {"10 20 30 40 50 re S", 2'000'000'000, {{"p1_path001", 20000, 712000, 60000, 762000, true}}},
      {"100 100 200 0.5 re f",
       100'000'000,
       {{"p1_path001", 100000, 691500, 300000, 692000, false}}},
      {"10 10 -5 -5 re B", 25'000'000, {{"p1_path001", 5000, 782000, 10000, 787000, true}}},
      {"0 0 612 792 re W n", 0, {}},
      {"0 0 612 792 re W* n", 0, {}},
      {"0 0 612 792 re", 0, {}},  // never painted
      {"0 0 1 1 re 0 0 2 2 re f",
       5'000'000,
       {{"p1_path001", 0, 791000, 1000, 792000, false},
        {"p1_path002", 0, 790000, 2000, 792000, true}}},
  };
  for (const Case& c : cases) {
    const InterpretedPage r = run_page(c.stream);
    EXPECT_EQ(r.verdict, ContentVerdict::Exact) << c.stream;
    EXPECT_EQ(r.page.drawn_area, c.drawn_area) << c.stream;
    EXPECT_EQ(r.page.paths, c.paths) << c.stream;
  }
}

TEST(Content, SurrogateRegionForDrawingOrImagesWithoutText) {
  const InterpretedPage drawn = run_page("0 0 1 1 re f");
  ASSERT_EQ(drawn.page.regions.size(), 1u);
  EXPECT_EQ(drawn.page.regions[0],
            (ImageRegion{"p1_page_image", kSha, "page-surrogate", 0, 0, 612000, 792000}));

  PageResources images = latin_fonts();
  images.xobject = [](std::string_view name) {
    return name == "Im1" ? XObjectKind::Image : XObjectKind::Other;
  };
  const InterpretedPage xobject = run_page("q 612 0 0 792 0 0 cm /Im1 Do Q", {}, images);
  EXPECT_EQ(xobject.verdict, ContentVerdict::Exact);
  EXPECT_TRUE(xobject.page.paints_image);
  // Painting an image adds no drawn area but still yields the surrogate region.
  EXPECT_EQ(xobject.page.drawn_area, 0);
  EXPECT_EQ(xobject.page.regions.size(), 1u);

  const InterpretedPage inline_image =
      run_page("q BI /W 2 /H 1 /CS /G /BPC 8 ID (\xFF\x01 EI Q BT (after) Tj ET");
  EXPECT_EQ(inline_image.verdict, ContentVerdict::Exact);
  EXPECT_TRUE(inline_image.page.paints_image);
  EXPECT_EQ(texts(inline_image.page), std::vector<std::string>{"after"});
  EXPECT_TRUE(inline_image.page.regions.empty());  // the page has text

  // A Tf alone draws nothing, so no surrogate region appears.
  EXPECT_TRUE(run_page("/F1 12 Tf").page.regions.empty());
}

TEST(Content, PageBoxOriginAndPageNumber) {
  PageFrame frame;
  frame.origin_x = 10;
  frame.origin_y = 100;
  frame.height = 792000;
  frame.page_index = 11;
  frame.visible = PageArea{10, 100, 622, 892};
  const InterpretedPage r = run_page("BT /F1 12 Tf 10 800 Td (Top) Tj ET 10 100 5 5 re f", frame);
  ASSERT_EQ(r.page.text_runs.size(), 1u);
  // Page index 11 gives p12, since ids number pages from one.
  EXPECT_EQ(r.page.text_runs[0].id, "p12_t001");
  EXPECT_EQ(r.page.text_runs[0].top, 80000);  // 892 - 800 - 12
  // x is measured from origin_x, so 10 - 10 = 0.
  EXPECT_EQ(r.page.text_runs[0].left, 0);
  ASSERT_EQ(r.page.paths.size(), 1u);
  EXPECT_EQ(r.page.paths[0].id, "p12_path001");
  // y is measured down from origin_y plus height, 100 + 792 = 892, so the rectangle's lower edge
  // at 100 lies at 792 pt.
  EXPECT_EQ(r.page.paths[0].bottom, 792000);
  EXPECT_EQ(r.page.page_index, 11u);
}

TEST(Content, BudgetStopsAmplification) {
  const PageResources none = latin_fonts();
  ContentBudget budget;
  // With one item left, the first call stays within budget. The second call, given the same
  // budget, runs over even though its rectangle is never painted.
  budget.items = kContentItemBudget - 1;
  EXPECT_EQ(interpret_page_content("BT (a) Tj ET", {}, kSha, none, budget).verdict,
            ContentVerdict::Exact);
  EXPECT_EQ(interpret_page_content("0 0 1 1 re", {}, kSha, none, budget).verdict,
            ContentVerdict::OverBudget);

  ContentBudget bytes;
  // Three bytes remain: "q Q" uses exactly those and stays Exact, so the single byte of "q" then
  // goes over.
  bytes.bytes = kContentByteBudget - 3;
  EXPECT_EQ(interpret_page_content("q Q", {}, kSha, none, bytes).verdict, ContentVerdict::Exact);
  EXPECT_EQ(interpret_page_content("q", {}, kSha, none, bytes).verdict, ContentVerdict::OverBudget);
}

}  // namespace
}  // namespace quarvel::pdf
