// The object-model page reader: the object survey that keeps qpdf from building huge objects,
// the page-tree walk, page boxes, annotations and form fields, Form XObjects, stream decoding,
// budgets, and reading big documents in sessions.
#include "pdf/qpdf_reader.h"

#include <gtest/gtest.h>

#include "hostile_pdf.h"
#include "pdf/object_survey.h"

namespace quarvel::pdf {
namespace {

using hostile::classic_pdf;
using hostile::flate_stream;
using hostile::Objects;
using hostile::one_page;
using hostile::packed_pdf;
using hostile::repeat;
using hostile::stream;

// ---- The object survey ----

std::string numbers(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += (i > from ? " " : "") + std::to_string(i);
  return out;
}

TEST(ObjectSurvey, CountsValuesUpToTheEndOfTheValue) {
  struct Case {
    std::string text;
    std::uint64_t values;
    std::string rest;  // the text after the value
    bool complete;
  };
  const std::vector<Case> cases = {
      {"<< /A 1 /B [1 2 3] >>\nstream\nxx", 8, "\nstream\nxx", true},
      {"[1 0 R 2 0 R] endobj", 3, " endobj", true},
      {"(a(b)c \\) d) endobj", 1, " endobj", true},
      {"% a comment\n42 endobj", 1, " endobj", true},
      {"<</Kids[3 0 R]/Type/Pages>>", 6, "", true},
      {"<< /A [1 2", 5, "", false},
      {"  endobj", 0, "endobj", false},
  };
  for (const Case& c : cases) {
    const ObjectSurvey survey = survey_object(c.text, 0, 1000);
    EXPECT_EQ(survey.values, c.values) << c.text;
    EXPECT_EQ(c.text.substr(survey.end), c.rest) << c.text;
    EXPECT_EQ(survey.complete, c.complete) << c.text;
    EXPECT_TRUE(survey.clean()) << c.text;
  }
}

TEST(ObjectSurvey, ReportsTheObjectNumberOfEveryReference) {
  struct Case {
    std::string text;
    std::uint64_t max_values;
    std::vector<std::uint32_t> references;
  };
  const std::vector<Case> cases = {
      {"<< /A 1 0 R /B [2 0 R +3 0 R 007 1 R] /C (4 0 R) /D <5 0 R> >>", 100, {1, 2, 3, 7}},
      {"[5 6 7 R 8 0 R 0 R]", 100, {6, 8}},
      {"% 9 0 R\n[-1 0 R 4294967296 0 R 1 0R /2 0 R 3 /0 R]", 100, {}},
      {"<< /Kids [10 0 R 11 0 R] >> stream\n12 0 R", 100, {10, 11}},
      // A part cut for its size still counts: a count too high only keeps an object longer.
      {"<< /Big [" + numbers(1, 50) + " 13 0 R] >>", 20, {13}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> seen;
    const ReferenceSink sink = [&](std::uint32_t n) { seen.push_back(n); };
    survey_object(c.text, 0, c.max_values, &sink);
    EXPECT_EQ(seen, c.references) << c.text;
  }
}

TEST(ObjectSurvey, RepairsNumbersAndCutsOrDropsWhatPassesTheLimit) {
  struct Case {
    std::string name;
    std::string text;
    std::uint64_t max_values;
    std::string edited;
  };
  const std::vector<Case> cases = {
      {"a number beyond 64 bits", "<< /A 99999999999999999999 /B -9223372036854775808 >>", 100,
       "<< /A  null  /B -9223372036854775808 >>"},
      {"an array part is cut short", "<< /Small 1 /Big [" + numbers(1, 100) + "] >>", 50,
       "<< /Small 1 /Big  [" + numbers(1, 45) + "]  >>"},
      {"a top-level array is cut short", "[" + numbers(1, 100) + "]", 50,
       " [" + numbers(1, 49) + "] "},
      {"references stay whole", "[" + repeat("7 0 R ", 100) + "]", 10,
       " [" + repeat("7 0 R ", 8) + "7 0 R] "},
      {"kept numbers are repaired", "[99999999999999999999 " + numbers(1, 100) + "]", 10,
       " [null " + numbers(1, 8) + "] "},
      {"a dictionary part is left out", "<< /Type /Font /Big << " + repeat("/K 1 ", 100) + ">> >>",
       50, "<< /Type /Font /Big  null  >>"},
      {"many small entries leave nothing to cut", "<< " + repeat("/K 1 ", 100) + ">>", 50, "null"},
  };
  for (const Case& c : cases) {
    const ObjectSurvey survey = survey_object(c.text, 0, c.max_values);
    EXPECT_FALSE(survey.clean()) << c.name;
    EXPECT_EQ(edited_text(c.text, 0, survey), c.edited) << c.name;
    EXPECT_LE(survey.kept_values, c.max_values) << c.name;
  }
}

TEST(ObjectSurvey, HeadersAndObjectStreamIndexes) {
  EXPECT_EQ(object_header_end(" 12 0 obj<<>>", 0, 12, 0), 9u);
  EXPECT_EQ(object_header_end("12 0 obj", 0, 13, 0), std::nullopt);
  EXPECT_EQ(object_header_end("12 1 obj", 0, 12, 0), std::nullopt);
  EXPECT_EQ(object_header_end("12 0 objx", 0, 12, 0), std::nullopt);
  const auto index = object_stream_index("7 0 8 12\n<< >>", 2);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(*index, (std::vector<std::pair<std::uint32_t, std::size_t>>{{7, 0}, {8, 12}}));
  EXPECT_EQ(object_stream_index("7 0 8", 2), std::nullopt);
  EXPECT_EQ(object_stream_index("7 0", 1000000), std::nullopt);
}

// ---- Reading documents ----

std::string error_of(const std::string& bytes) {
  auto read = read_pdf_document(bytes);
  return read.ok() ? "no error" : to_display(read.error());
}

ReaderDocument read_ok(const std::string& bytes) {
  auto read = read_pdf_document(bytes);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : to_display(read.error()));
  return read.ok() ? std::move(read.value()) : ReaderDocument{};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "|") + line;
  return out;
}

// A page of the root showing font F1 of object 5, with the given /Contents.
std::string page_with_contents(const std::string& contents) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents " +
         contents + " >>";
}

bool has_warning(const ReaderPage& page, const std::string& part) {
  for (const std::string& w : page.warnings) {
    if (w.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(QpdfReader, WalksPageTreesOfEveryShape) {
  struct Case {
    std::string name;
    Objects objects;
    std::size_t pages;
    std::string warning;  // on the last page, where what the walk left out is told
  };
  Objects loop = one_page();
  loop[2] = "<< /Type /Pages /Kids [6 0 R] /Count 1 >>";
  loop[6] = "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 1 >>";
  Objects shared = one_page();  // two nodes share one child node: its page is read once
  shared[2] = "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 2 >>";
  shared[6] = "<< /Type /Pages /Kids [8 0 R] /Count 1 >>";
  shared[7] = "<< /Type /Pages /Kids [8 0 R] /Count 1 >>";
  shared[8] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  Objects odd_kids = one_page();
  odd_kids[2] = "<< /Type /Pages /Kids [6 0 R 3 0 R << /Type /Page >> 99 0 R] /Count 2 >>";
  odd_kids[6] = "42";
  Objects inherited = one_page();
  inherited[2] =
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 800] /Resources << /Font << "
      "/F1 5 0 R >> >> >>";
  inherited[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
  const std::vector<Case> cases = {
      {"a chain of 500 nodes", hostile::deep_tree(500), 1, ""},
      {"a loop back to the root", loop, 1, "met before"},
      {"a node listed twice", shared, 1, "met before"},
      {"a page listed 1,005 times", hostile::repeated_kids(1005), 1001,
       "lists pages again 1,004 times; repeats after the first 1,000 were left out"},
      {"the same through an indirect /Kids", hostile::repeated_kids(1005, true), 1001,
       "repeats after the first 1,000"},
      {"kids that are no pages", odd_kids, 1, "no object references"},
      {"attributes inherited from the root", inherited, 1, ""},
  };
  for (const Case& c : cases) {
    const ReaderDocument document = read_ok(classic_pdf(c.objects));
    ASSERT_EQ(document.pages.size(), c.pages) << c.name;
    EXPECT_EQ(joined(document.pages[0].content.lines), "Hello hostile world") << c.name;
    const ReaderPage& last = document.pages.back();
    if (c.warning.empty()) {
      EXPECT_TRUE(last.warnings.empty()) << c.name << ": " << joined(last.warnings);
    } else {
      EXPECT_TRUE(has_warning(last, c.warning)) << c.name << ": " << joined(last.warnings);
    }
  }
  const ReaderDocument with_parent_box = read_ok(classic_pdf(inherited));
  EXPECT_EQ(with_parent_box.pages[0].width, 300000);
  EXPECT_EQ(with_parent_box.pages[0].height, 800000);
}

TEST(QpdfReader, RefusesPageTreesDeeperThanTheCap) {
  EXPECT_EQ(read_ok(classic_pdf(hostile::deep_tree(kMaxPageTreeDepth - 1))).pages.size(), 1u);
  const std::string too_deep =
      "PDF object graph is malformed: page tree is nested deeper than 30,000 levels";
  EXPECT_EQ(error_of(classic_pdf(hostile::deep_tree(kMaxPageTreeDepth + 1))), too_deep);
  EXPECT_EQ(error_of(packed_pdf({{4, one_page()[4]}}, hostile::deep_tree(kMaxPageTreeDepth + 1))),
            too_deep);
}

TEST(QpdfReader, HugeArraysAreCutBeforeQpdfBuildsThem) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  auto packed = [](Objects objects) {
    Objects plain{{4, objects[4]}};
    objects.erase(4);
    return packed_pdf(plain, objects);
  };
  const std::vector<Case> cases = {
      {"a MediaBox of 1,000,000 numbers", classic_pdf(hostile::huge_box(1'000'000, false))},
      {"the same as an object", classic_pdf(hostile::huge_box(1'000'000, true))},
      {"the same in an object stream", packed(hostile::huge_box(1'000'000, true))},
      {"a /Widths of 1,000,000 entries", classic_pdf(hostile::huge_widths(1'000'000))},
      {"the same in an object stream", packed(hostile::huge_widths(1'000'000))},
      {"/Kids naming the page 300,000 times", classic_pdf(hostile::repeated_kids(300'000))},
      {"the same in an object stream", packed(hostile::repeated_kids(300'000))},
  };
  for (const Case& c : cases) {
    const ReaderDocument document = read_ok(c.bytes);
    ASSERT_FALSE(document.pages.empty()) << c.name;
    EXPECT_EQ(joined(document.pages[0].content.lines), "Hello hostile world") << c.name;
    EXPECT_EQ(document.pages[0].width, 612000) << c.name;
    EXPECT_TRUE(has_warning(document.pages[0], "holds more than 150,000 values"))
        << c.name << ": " << joined(document.pages[0].warnings);
  }
}

TEST(QpdfReader, PagesQpdfCannotReadWholeAreReadWithDefaults) {
  Objects long_box = one_page();
  long_box[3] = hostile::page_dict(" /MediaBox [0 0 612 1234567890123456789012345678901234567890]");
  Objects long_unit = one_page();
  long_unit[3] = hostile::page_dict(" /MediaBox [0 0 612 792] /UserUnit 12345678901234567890");
  Objects broken_media = one_page();
  broken_media[3] = hostile::page_dict(" /MediaBox [0 0 x y] /CropBox [0 0 300 800]");
  struct Case {
    std::string name;
    Objects objects;
    Milli width, height;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"a 40-digit MediaBox number",
       long_box,
       612000,
       792000,
       {"object 3 0 holds a number too large to read, read as null",
        "the page's MediaBox could not be read; 612 x 792 pt was used"}},
      {"a 20-digit /UserUnit",
       long_unit,
       612000,
       792000,
       {"object 3 0 holds a number too large to read, read as null"}},
      {"a MediaBox of words",
       broken_media,
       300000,
       800000,
       {"the page's MediaBox could not be read; its CropBox was used"}},
  };
  for (const Case& c : cases) {
    const ReaderDocument document = read_ok(classic_pdf(c.objects));
    ASSERT_EQ(document.pages.size(), 1u) << c.name;
    const ReaderPage& page = document.pages[0];
    EXPECT_EQ(joined(page.content.lines), "Hello hostile world") << c.name;
    EXPECT_EQ(page.width, c.width) << c.name;
    EXPECT_EQ(page.height, c.height) << c.name;
    EXPECT_EQ(page.warnings, c.warnings) << c.name;
  }
}

TEST(QpdfReader, TheVisibleBoxDecidesWhatIsPageText) {
  struct Case {
    std::string name;
    std::string page_boxes;
    std::string parent_boxes;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"the MediaBox", " /MediaBox [0 0 612 792]", "", "Inside|Outside"},
      {"a smaller MediaBox", " /MediaBox [0 0 300 300]", "", "Inside"},
      {"an inverted MediaBox", " /MediaBox [612 792 0 0]", "", "Inside|Outside"},
      {"the CropBox", " /MediaBox [0 0 612 792] /CropBox [0 0 300 300]", "", "Inside"},
      {"a CropBox inherited", " /MediaBox [0 0 612 792]", " /CropBox [0 0 300 300]", "Inside"},
      {"a CropBox clipped to the MediaBox", " /MediaBox [0 0 612 792] /CropBox [400 600 900 900]",
       "", "Outside"},
      {"a CropBox off the MediaBox", " /MediaBox [0 0 612 792] /CropBox [1000 1000 1100 1100]", "",
       "Inside|Outside"},
      {"a CropBox that cannot be read", " /MediaBox [0 0 300 300] /CropBox [0 0 1]", "", "Inside"},
      {"no box at all", "", "", "Inside|Outside"},
  };
  for (const Case& c : cases) {
    Objects objects = one_page();
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1" + c.parent_boxes + " >>";
    objects[3] = hostile::page_dict(c.page_boxes);
    objects[4] = flate_stream(
        "BT /F1 12 Tf 100 100 Td (Inside) Tj ET BT /F1 12 Tf 500 700 Td (Outside) Tj ET");
    const ReaderDocument document = read_ok(classic_pdf(objects));
    ASSERT_EQ(document.pages.size(), 1u) << c.name;
    EXPECT_EQ(joined(document.pages[0].content.lines), c.lines) << c.name;
  }
}

TEST(QpdfReader, PagesSharingTheirObjectsReadAlikeAndOthersApart) {
  // Pages 3, 6 and 7 share content 4 and resources 8; page 7 crops its top half away, page 9
  // shares the content but holds its resources itself, with another font under the same name.
  Objects objects = one_page();
  objects[2] = "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R 9 0 R] /Count 4 >>";
  const std::string shared = " /Resources 8 0 R /Contents 4 0 R >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + shared;
  objects[6] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + shared;
  objects[7] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 400]" + shared;
  objects[8] = "<< /Font << /F1 5 0 R >> >>";
  objects[9] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> "
      ">> /Contents 4 0 R >>";
  objects[10] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [72 "
      "/Eth] >> >>";
  objects[4] = flate_stream("BT /F1 12 Tf 72 720 Td (Top) Tj ET BT /F1 12 Tf 72 100 Td (H) Tj ET");
  const ReaderDocument document = read_ok(classic_pdf(objects));
  ASSERT_EQ(document.pages.size(), 4u);
  EXPECT_EQ(joined(document.pages[0].content.lines), "Top|H");
  EXPECT_EQ(joined(document.pages[1].content.lines), "Top|H");
  EXPECT_EQ(joined(document.pages[2].content.lines), "H");
  EXPECT_EQ(joined(document.pages[3].content.lines), "Top|\u00d0");
}

TEST(QpdfReader, WarningsAboutTheDocumentAreCapped) {
  Objects objects = one_page();
  for (std::uint32_t n = 10; n < 30; ++n) objects[n] = "[99999999999999999999]";
  const ReaderDocument document = read_ok(classic_pdf(objects));
  ASSERT_EQ(document.pages.size(), 1u);
  const auto& warnings = document.pages[0].warnings;
  ASSERT_EQ(warnings.size(), 13u);
  EXPECT_EQ(warnings.front(), "object 10 0 holds a number too large to read, read as null");
  EXPECT_EQ(warnings.back(), "8 more objects could not be read whole");
}

// A page with a Helvetica /F1 showing "Page text", and `annotations` as its /Annots.
std::string annotated_pdf(const std::string& annotations, const Objects& extra = {},
                          const std::string& catalog_extra = "") {
  Objects objects = one_page("Page text");
  objects[1] = "<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>";
  objects[3] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [" + annotations + "]");
  for (const auto& [number, body] : extra) objects[number] = body;
  return classic_pdf(objects);
}

std::string appearance(const std::string& text) {
  return stream("BT /F1 10 Tf 2 5 Td (" + text + ") Tj ET",
                " /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 5 "
                "0 R >> >>");
}

std::string widget(const std::string& extra) {
  return "<< /Type /Annot /Subtype /Widget /Rect [100 600 300 620] /DA (/Helv 9 Tf 0 g)" + extra +
         " >>";
}

TEST(QpdfReader, VisibleAnnotationsShowTheirNormalAppearance) {
  struct Case {
    std::string name;
    std::string annotation;  // object 20
    std::string lines;
  };
  const Objects appearances = {{21, appearance("Shown")}, {22, appearance("Other state")}};
  const std::vector<Case> cases = {
      {"a free-text note", "<< /Subtype /FreeText /Rect [100 600 200 620] /AP << /N 21 0 R >> >>",
       "Page text|Shown"},
      {"hidden", "<< /Subtype /FreeText /F 2 /Rect [100 600 200 620] /AP << /N 21 0 R >> >>",
       "Page text"},
      {"no view", "<< /Subtype /Stamp /F 36 /Rect [100 600 200 620] /AP << /N 21 0 R >> >>",
       "Page text"},
      {"printable is shown",
       "<< /Subtype /Stamp /F 4 /Rect [100 600 200 620] /AP << /N 21 0 R >> >>", "Page text|Shown"},
      {"a pop-up", "<< /Subtype /Popup /Rect [100 600 200 620] /AP << /N 21 0 R >> >>",
       "Page text"},
      {"the state /AS selects",
       "<< /Subtype /Widget /Rect [100 600 200 620] /AS /On /AP << /N << /On 21 0 R /Off 22 0 R "
       ">> >> >>",
       "Page text|Shown"},
      {"states without /AS",
       "<< /Subtype /Widget /Rect [100 600 200 620] /AP << /N << /On 21 0 R "
       ">> >> >>",
       "Page text"},
      {"an appearance without a box",
       "<< /Subtype /FreeText /Rect [100 600 200 620] /AP << /N 23 0 R >> >>", "Page text"},
  };
  for (const Case& c : cases) {
    Objects extra = appearances;
    extra[20] = c.annotation;
    extra[23] = stream("BT /F1 10 Tf (No box) Tj ET", " /Subtype /Form");
    const ReaderDocument document = read_ok(annotated_pdf("20 0 R", extra));
    ASSERT_EQ(document.pages.size(), 1u) << c.name;
    EXPECT_EQ(joined(document.pages[0].content.lines), c.lines) << c.name;
  }
}

// Layers 10 (on) and 11 (off in each configuration below), the membership dictionaries 12 (all
// of both on) and 13 (any of both on), and a form 14 in layer 11.
TEST(QpdfReader, LayersThatAreOffAreNotPageText) {
  const std::string content =
      "BT /F1 12 Tf 72 720 Td (Shown) Tj ET "
      "/OC /Off BDC BT /F1 12 Tf 72 700 Td (Hidden) Tj ET "
      "/Span << /ActualText (x) >> BDC BT /F1 12 Tf 72 690 Td (Nested hidden) Tj ET EMC EMC "
      "/OC /On BDC BT /F1 12 Tf 72 680 Td (Layer on) Tj ET EMC "
      "/OC /AllOn BDC BT /F1 12 Tf 72 660 Td (All on) Tj ET EMC "
      "/OC /AnyOn BDC BT /F1 12 Tf 72 640 Td (Any on) Tj ET EMC "
      "/Form Do BT /F1 12 Tf 72 600 Td (After) Tj ET";
  const Objects layers = {
      {10, "<< /Type /OCG /Name (on) >>"},
      {11, "<< /Type /OCG /Name (off) >>"},
      {12, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>"},
      {13, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>"},
      {14, stream("BT /F1 12 Tf 72 620 Td (Form) Tj ET",
                  " /Subtype /Form /BBox [0 0 612 792] /OC 11 0 R /Resources << /Font << /F1 5 0 "
                  "R >> >>")},
  };
  struct Case {
    std::string name;
    std::string properties;  // the catalog's /OCProperties
    std::string lines;
  };
  // The nested span's replacement text stands for its glyphs where the layer is shown.
  const std::string all = "Shown|Hidden|x|Layer on|All on|Any on|Form|After";
  const std::vector<Case> cases = {
      {"a layer the configuration turns off", "<< /OCGs [10 0 R 11 0 R] /D << /OFF [11 0 R] >> >>",
       "Shown|Layer on|Any on|After"},
      {"layers off unless turned on",
       "<< /OCGs [10 0 R 11 0 R] /D << /BaseState /OFF /ON [10 0 R] >> >>",
       "Shown|Layer on|Any on|After"},
      {"every layer on", "<< /OCGs [10 0 R 11 0 R] /D << >> >>", all},
      {"no configuration", "", all},
  };
  for (const Case& c : cases) {
    Objects objects = one_page();
    objects[1] = "<< /Type /Catalog /Pages 2 0 R" +
                 (c.properties.empty() ? "" : " /OCProperties " + c.properties) + " >>";
    objects[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /Form 14 0 R >> /Properties << /On 10 0 R /Off 11 0 R /AllOn 12 0 R /AnyOn "
        "13 0 R >> >> /Contents 4 0 R >>";
    objects[4] = stream(content);
    for (const auto& [number, body] : layers) objects[number] = body;
    const ReaderDocument document = read_ok(classic_pdf(objects));
    ASSERT_EQ(document.pages.size(), 1u) << c.name;
    EXPECT_EQ(joined(document.pages[0].content.lines), c.lines) << c.name;
  }
}

// A membership dictionary of many groups, named by thousands of BDC operators, directly and
// as an object of its own: each is weighed once, not once per operator.
TEST(QpdfReader, ManyMarksOfOneLargeLayerMembershipStayLinear) {
  std::string groups;
  for (int i = 0; i < 100'000; ++i) groups += "11 0 R ";
  const std::string membership = "<< /Type /OCMD /P /AllOn /OCGs [" + groups + "] >>";
  Objects objects = one_page();
  objects[1] =
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [11 0 R] /D << /OFF [11 0 R] >> >> "
      ">>";
  objects[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      "/Properties << /Shared 12 0 R /Direct " +
      membership + " >> >> /Contents 4 0 R >>";
  objects[4] = flate_stream("BT /F1 12 Tf 72 720 Td (Shown) Tj ET " +
                            repeat("/OC /Shared BDC EMC /OC /Direct BDC EMC ", 50'000) +
                            "/OC /Shared BDC BT /F1 12 Tf 72 700 Td (Hidden) Tj ET EMC");
  objects[11] = "<< /Type /OCG /Name (off) >>";
  objects[12] = membership;
  const ReaderDocument document = read_ok(classic_pdf(objects));
  ASSERT_EQ(document.pages.size(), 1u);
  EXPECT_EQ(joined(document.pages[0].content.lines), "Shown");
}

TEST(QpdfReader, FieldValuesShowWhereTheFormAsksViewersToDrawThem) {
  struct Case {
    std::string name;
    std::string field;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"a text field", widget(" /FT /Tx /V (Jane Q. Public) /AP << /N 21 0 R >>"),
       "Page text|Jane Q. Public"},
      {"a value in UTF-16", widget(" /FT /Tx /V <FEFF004A00F6007200F0>"),
       "Page text|J\u00f6r\u00f0"},
      {"a choice with display texts",
       widget(" /FT /Ch /V (fam) /Opt [[(ind) (Individual)] [(fam) (Family)]]"),
       "Page text|Family"},
      {"several lines", widget(" /FT /Tx /Ff 4096 /V (first line\\rsecond line)"),
       "Page text|first line|second line"},
      {"a password field", widget(" /FT /Tx /Ff 8192 /V (secret)"), "Page text"},
      {"a check box", widget(" /FT /Btn /V /Yes"), "Page text"},
      {"the type and value on the parent field", widget(" /Parent 24 0 R"),
       "Page text|From the parent"},
      {"a hidden field", widget(" /F 2 /FT /Tx /V (hidden)"), "Page text"},
  };
  const Objects extra = {{21, stream("/Tx BMC EMC", " /Subtype /Form /BBox [0 0 200 20]")},
                         {24, "<< /FT /Tx /V (From the parent) /Kids [20 0 R] >>"}};
  for (const Case& c : cases) {
    Objects objects = extra;
    objects[20] = c.field;
    const ReaderDocument document = read_ok(annotated_pdf(
        "20 0 R", objects, " /AcroForm << /Fields [20 0 R] /NeedAppearances true >>"));
    ASSERT_EQ(document.pages.size(), 1u) << c.name;
    EXPECT_EQ(joined(document.pages[0].content.lines), c.lines) << c.name;
  }
  // Without /NeedAppearances the field's own appearance is what shows.
  Objects objects = extra;
  objects[20] = widget(" /FT /Tx /V (Jane) /AP << /N 21 0 R >>");
  EXPECT_EQ(joined(read_ok(annotated_pdf("20 0 R", objects)).pages[0].content.lines), "Page text");
  objects[20] = widget(" /FT /Tx /V (Jane) /AP << /N 22 0 R >>");
  objects[22] = appearance("Jane");
  EXPECT_EQ(joined(read_ok(annotated_pdf("20 0 R", objects)).pages[0].content.lines),
            "Page text|Jane");
}

// A field's value is decoded once for all its widgets, and shown up to 1,000 lines and 64 KiB.
TEST(QpdfReader, FieldValuesAreReadOnceAndShownUpToACap) {
  std::string value;
  for (int i = 0; i < 5'000; ++i) value += "line\\r";
  Objects objects = {{24, "<< /FT /Tx /Ff 4096 /DA (/Helv 0.1 Tf) /V (" + value +
                              ") /Kids [20 0 R 21 0 R 22 0 R] >>"}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::string x = std::to_string(10 + 200 * i);
    objects[20 + i] = "<< /Type /Annot /Subtype /Widget /Parent 24 0 R /Rect [" + x + " 10 " +
                      std::to_string(190 + 200 * i) + " 780] >>";
  }
  const std::string form = " /AcroForm << /Fields [24 0 R] /NeedAppearances true >>";
  ReaderDocument document = read_ok(annotated_pdf("20 0 R 21 0 R 22 0 R", objects, form));
  ASSERT_EQ(document.pages.size(), 1u);
  EXPECT_EQ(document.pages[0].content.lines.size(), 1u + 3 * 1'000);
  EXPECT_EQ(document.pages[0].content.lines.back(), "line");
  EXPECT_TRUE(has_warning(document.pages[0], "a form field's value was shown up to 1,000 lines"));

  // One line of 100 KiB is cut at 64 KiB.
  objects = {
      {20, widget(" /FT /Tx /DA (/Helv 0.001 Tf) /V (" + std::string(100 << 10, 'x') + ")")}};
  document = read_ok(annotated_pdf("20 0 R", objects, form));
  ASSERT_EQ(document.pages.size(), 1u);
  EXPECT_EQ(joined(document.pages[0].content.lines), "Page text|" + std::string(64 << 10, 'x'));
}

// The document's first 30,000 annotations are read; those of later pages are left out. Read
// annotations that nothing else names leave the reader; one that two pages show stays for both.
TEST(QpdfReader, AnnotationsBeyondTheDocumentsFirst30000AreLeftOut) {
  Objects objects = one_page();
  objects[2] = "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R] /Count 4 >>";
  const std::string annotations =
      hostile::repeat("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >> ", 8'000);
  for (std::uint32_t page = 10; page < 14; ++page) {
    objects[page] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [" + annotations + "]");
  }
  ReaderDocument document = read_ok(classic_pdf(objects));
  ASSERT_EQ(document.pages.size(), 4u);
  EXPECT_TRUE(document.pages[2].warnings.empty());
  EXPECT_TRUE(has_warning(document.pages[3],
                          "only the first 6,000 of the page's 8,000 annotations were read: a "
                          "document's first 30,000 are read"));

  objects = one_page();
  objects[2] = "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>";
  objects[10] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R]");
  objects[11] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [22 0 R 21 0 R]");
  for (std::uint32_t n = 20; n < 23; ++n) {
    const std::uint32_t y = 600 - 40 * (n - 20);
    objects[n] = "<< /Type /Annot /Subtype /Stamp /Rect [100 " + std::to_string(y) + " 200 " +
                 std::to_string(y + 20) + "] /AP << /N " + std::to_string(n + 10) + " 0 R >> >>";
    objects[n + 10] = appearance("Stamp " + std::to_string(n));
  }
  document = read_ok(classic_pdf(objects));
  ASSERT_EQ(document.pages.size(), 2u);
  EXPECT_EQ(joined(document.pages[0].content.lines), "Hello hostile world|Stamp 20|Stamp 21");
  EXPECT_EQ(joined(document.pages[1].content.lines), "Hello hostile world|Stamp 22|Stamp 21");
}

// A form is charged, before it is drawn, with all that drawing it implies: the forms it draws
// as often as it draws them, their content and their draws. Forms that draw one another ask for
// more than a document may draw and are refused before any is drawn.
TEST(QpdfReader, FormDrawsAreChargedBeforeTheyAreDrawn) {
  const auto nested = [](int fan_out, int depth) {
    return classic_pdf(hostile::nested_forms(fan_out, depth));
  };
  // The page draws form 10 once, which draws form 11, of 1 MiB, `draws` times; without text,
  // form 11 is drawn from its kept operators, which stand for the whole megabyte.
  const auto big_form = [](int draws, bool text = true) {
    Objects objects = hostile::form_page("/X Do");
    objects[10] = hostile::form(hostile::repeat("/X Do ", draws), 11);
    objects[11] = hostile::form(std::string((std::size_t{1} << 20) - 32, ' ') +
                                (text ? "BT /F1 12 Tf 72 720 Td (x) Tj ET" : "0 0 1 1 re n"));
    return classic_pdf(objects);
  };
  const std::string refused =
      "PDF object graph is malformed: " + std::string(kContentBudgetMessage);
  EXPECT_EQ(joined(read_ok(nested(10, 6)).pages.at(0).content.lines), "x");  // 100,000 draws
  EXPECT_EQ(error_of(nested(10, 7)), refused);   // 1,000,000 draws of the form with text
  EXPECT_EQ(error_of(nested(10, 16)), refused);  // 10^15
  // Forms without text are drawn from what is kept of them, but charged all the same.
  EXPECT_EQ(
      read_ok(classic_pdf(hostile::nested_forms(10, 5, false))).pages.at(0).content.rects.size(),
      10'000u);
  EXPECT_EQ(error_of(classic_pdf(hostile::nested_forms(10, 16, false))), refused);
  EXPECT_EQ(joined(read_ok(big_form(60)).pages.at(0).content.lines), "x");  // 60 MiB drawn
  EXPECT_EQ(error_of(big_form(70)), refused);                               // 70 MiB
  EXPECT_TRUE(read_ok(big_form(60, false)).pages.at(0).content.lines.empty());
  EXPECT_EQ(error_of(big_form(70, false)), refused);
}

// A form without text is drawn from the operators kept of it, as reading its content would
// draw it: the rectangles it paints where the page draws it, the path waiting before it,
// layers it hides, images it paints.
TEST(QpdfReader, FormsWithoutTextDrawAsTheirContentWould) {
  struct Case {
    std::string name;
    std::string before;  // drawn before the form, each time
    std::string form;
    std::size_t rects;       // painted in all
    std::string after = "";  // drawn after the form, each time
  };
  const std::vector<Case> cases = {
      {"a rectangle", "", "0 0 10 20 re f", 3},
      {"scaled inside, twice", "",
       "q 2 0 0 2 0 0 cm 0 0 5 5 re f Q 1 1 3 3 re S q 0.5 0 0 0.5 0 0 cm 4 4 2 2 re B Q", 9},
      {"a marker over a waiting path", "0 0 5 5 re", "0 -0.5 m 0.5 0 l 0 0.5 l h B", 3},
      {"a marker ending a waiting path", "0 0 5 5 re", "0 0 m 1 1 l n 2 2 1 1 re f", 3},
      {"a hidden layer", "", "/OC /Off BDC 0 0 10 10 re f EMC /P BMC 5 5 1 1 re f EMC", 3},
      {"an image", "", "q 10 0 0 10 0 0 cm /Im Do Q", 0},
      {"nothing", "", "1 j 0 J 0 0 m 1 1 l", 0},
      {"a path left for the page to paint", "", "q 2 0 0 2 0 0 cm 0 0 4 4 re Q", 3, "f"},
      {"a restore past its own saves", "2 0 0 2 0 0 cm", "Q 0 0 3 3 re f", 6, "0 0 1 1 re f"},
  };
  for (const Case& c : cases) {
    // The same drawing through the form, at three places, and written out in the page.
    std::string drawn, written;
    for (const char* at : {"1 0 0 1 100 100 cm", "0 1 -1 0 300 200 cm", "3 0 0 3 50 400 cm"}) {
      drawn += "q " + std::string(at) + " " + c.before + " /X Do " + c.after + " Q ";
      written += "q " + std::string(at) + " " + c.before + " q " + c.form + " Q " + c.after + " Q ";
    }
    std::vector<ExtractedPage> pages;
    for (const std::string& content : {drawn, written}) {
      Objects objects = one_page();
      objects[1] =
          "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [12 0 R] /D << /OFF [12 0 R] "
          ">> >> >>";
      objects[3] =
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /X 10 0 "
          "R /Im 11 0 R >> /Properties << /Off 12 0 R >> >> /Contents 4 0 R >>";
      objects[4] = flate_stream(content);
      objects[10] = stream(c.form, " /Subtype /Form /BBox [0 0 612 792]");
      objects[11] = stream("\xFF",
                           " /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                           "/ColorSpace /DeviceGray");
      objects[12] = "<< /Type /OCG /Name (off) >>";
      pages.push_back(read_ok(classic_pdf(objects)).pages.at(0).content);
    }
    ASSERT_EQ(pages[0].rects.size(), c.rects) << c.name;
    ASSERT_EQ(pages[1].rects.size(), c.rects) << c.name;
    for (std::size_t i = 0; i < pages[0].rects.size(); ++i) {
      const PaintedRect& a = pages[0].rects[i];
      const PaintedRect& b = pages[1].rects[i];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h) << c.name << " " << i;
    }
    EXPECT_EQ(pages[0].paints_image, c.name == "an image") << c.name;
    EXPECT_EQ(pages[1].paints_image, c.name == "an image") << c.name;
  }
}

// A scatter plot draws its marker, a form without text, once per point: a page of 600,000
// points is read, and so is its text.
TEST(QpdfReader, AFormWithoutTextDrawnManyTimesIsRead) {
  const ReaderDocument document = read_ok(classic_pdf(hostile::scatter_plot(600'000)));
  EXPECT_EQ(joined(document.pages.at(0).content.lines), "Scatter");
}

TEST(QpdfReader, FormsDrawnTwiceShowTwiceAndFormsDrawingThemselvesOnce) {
  const std::string resources =
      " /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >> >>";
  struct Case {
    std::string name;
    std::string content;
    std::string form;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"twice", "q 1 0 0 1 0 700 cm /Fm Do Q q 1 0 0 1 0 600 cm /Fm Do Q",
       "BT /F1 10 Tf 72 0 Td (Twice) Tj ET", "Twice|Twice"},
      {"itself", "/Fm Do", "BT /F1 10 Tf 72 700 Td (Once) Tj ET /Fm Do", "Once"},
  };
  for (const Case& c : cases) {
    Objects objects = one_page();
    objects[3] = "<< /Type /Page /Parent 2 0 R" + resources + " /Contents 4 0 R >>";
    objects[4] = flate_stream(c.content);
    objects[6] = stream(c.form, " /Type /XObject /Subtype /Form /BBox [0 0 612 792]");
    const ReaderDocument document = read_ok(classic_pdf(objects));
    ASSERT_EQ(document.pages.size(), 1u) << c.name;
    EXPECT_EQ(joined(document.pages[0].content.lines), c.lines) << c.name;
  }
}

TEST(QpdfReader, DecodesRunLengthAndRefusesAbsurdStreams) {
  // "BT /F1 12 Tf 72 720 Td (Run) Tj ET" as one literal run of RunLength data.
  const std::string text = "BT /F1 12 Tf 72 720 Td (Run length) Tj ET";
  std::string run_length(1, static_cast<char>(text.size() - 1));
  run_length += text + "\x80";
  Objects run = one_page();
  run[4] = stream(run_length, " /Filter /RunLengthDecode");
  EXPECT_EQ(joined(read_ok(classic_pdf(run)).pages[0].content.lines), "Run length");

  for (const int predictor : {2, 12}) {
    EXPECT_EQ(error_of(classic_pdf(hostile::predictor_rows(predictor))),
              "PDF object graph is malformed: page content decode failed: stream predictor rows "
              "are larger than 1 MiB")
        << predictor;
  }
  EXPECT_EQ(error_of(hostile::predictor_in_xref_stream()),
            "PDF object graph is malformed: modern PDF load failed: cross-reference stream "
            "predictor rows are larger than 1 MiB");
  EXPECT_EQ(error_of(hostile::object_stream_bombs(3, 60)),
            "PDF object graph is malformed: modern PDF load failed: object streams decode to "
            "more than 128 MiB in all");
  EXPECT_EQ(read_ok(hostile::object_stream_bombs(2, 1)).pages.size(), 1u);
}

// `count` pages, each showing "Page N" and a WinAnsi "é", plus two unused arrays large enough
// that the document is read in several sessions.
std::string many_pages(std::size_t count) {
  Objects objects;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) {
    const auto page = static_cast<std::uint32_t>(10 + 2 * i);
    kids += std::to_string(page) + " 0 R ";
    objects[page] = hostile::page_dict();
    objects[page + 1] =
        flate_stream("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + " \xE9) Tj ET");
    objects[page] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
        "<< /F1 5 0 R >> >> /Contents " +
        std::to_string(page + 1) + " 0 R >>";
  }
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  objects[3] = "[" + repeat("1 ", 149'000) + "]";
  objects[4] = "[" + repeat("1 ", 149'000) + "]";
  return classic_pdf(objects);
}

TEST(QpdfReader, LongDocumentsAreReadInOneOpeningAndGiveEveryPage) {
  // The two large arrays no page uses are never parsed, and each page goes from the reader once
  // it is read: the file is opened once.
  const std::string bytes = many_pages(300);
  const ReaderDocument document = read_ok(bytes);
  EXPECT_EQ(document.openings, 1u);
  ASSERT_EQ(document.pages.size(), 300u);
  for (std::size_t i = 0; i < document.pages.size(); ++i) {
    ASSERT_EQ(joined(document.pages[i].content.lines), "Page " + std::to_string(i + 1) + " \u00e9")
        << i;
  }
  // Handed over one by one, the pages are the same, and the result keeps none.
  std::vector<std::string> streamed;
  auto read = read_pdf_document(
      bytes, [&](ReaderPage&& page) { streamed.push_back(joined(page.content.lines)); });
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read.value().pages.empty());
  ASSERT_EQ(streamed.size(), 300u);
  EXPECT_EQ(streamed[299], "Page 300 \u00e9");
}

// The objects with an array of 60,000 numbers that nothing names: a document too large to be
// held whole, whose pages, fonts and annotations go from the reader once read.
Objects with_unused_values(Objects objects) {
  objects[900] = "[" + repeat("1 ", 60'000) + "]";
  return objects;
}

// A document and its pages' text, with how often the reader is opened when what it has read goes
// from it.
struct DroppingCase {
  std::string name;
  Objects objects;
  std::vector<std::string> pages;
  std::size_t openings;
};

void expect_pages(const ReaderDocument& document, const DroppingCase& c) {
  ASSERT_EQ(document.pages.size(), c.pages.size()) << c.name;
  for (std::size_t i = 0; i < c.pages.size(); ++i) {
    EXPECT_EQ(joined(document.pages[i].content.lines), c.pages[i]) << c.name << " " << i;
  }
}

// The case read as it is (small enough to be held whole: one opening) and with unused values
// added (large enough that what is read goes from the reader).
void expect_read_with_and_without_dropping(const DroppingCase& c) {
  const ReaderDocument document = read_ok(classic_pdf(with_unused_values(c.objects)));
  expect_pages(document, c);
  EXPECT_EQ(document.openings, c.openings) << c.name;
  const ReaderDocument whole = read_ok(classic_pdf(c.objects));
  expect_pages(whole, c);
  EXPECT_EQ(whole.openings, 1u) << c.name;
}

TEST(QpdfReader, PagesGoFromTheReaderOnlyWhenNothingElseLeadsToThem) {
  // Two nodes list one indirect /Kids array: its page, read and dropped under the first node, is
  // read again from a reader opened anew under the second.
  Objects shared_kids = one_page();
  shared_kids[2] = "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 2 >>";
  shared_kids[6] = "<< /Type /Pages /Kids 8 0 R /Count 1 >>";
  shared_kids[7] = "<< /Type /Pages /Kids 8 0 R /Count 1 >>";
  shared_kids[8] = "[3 0 R]";
  // Two pages list one indirect /Contents array, whose streams only it names: they stay.
  Objects shared_array = one_page();
  shared_array[2] = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
  shared_array[3] = page_with_contents("7 0 R");
  shared_array[6] = page_with_contents("7 0 R");
  shared_array[7] = "[4 0 R 8 0 R]";
  shared_array[8] = flate_stream("BT /F1 12 Tf 72 700 Td (second stream) Tj ET");
  // A page an outline names too stays, and so does its content.
  Objects named = one_page();
  named[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>";
  named[2] = "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>";
  named[6] = "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>";
  named[7] = page_with_contents("9 0 R");
  named[8] = "<< /Title (One) /Parent 6 0 R /Dest [3 0 R /Fit] >>";
  named[9] = flate_stream("BT /F1 12 Tf 72 700 Td (Page two) Tj ET");
  // Pages with a content array and resources of their own go with all of them.
  Objects own = one_page();
  own[2] = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
  own[3] = "<< /Type /Page /Parent 2 0 R /Resources 9 0 R /Contents [4 0 R 7 0 R] >>";
  own[6] = "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents [8 0 R] >>";
  own[7] = flate_stream("BT /F1 12 Tf 72 700 Td (more) Tj ET");
  own[8] = flate_stream("BT /F1 12 Tf 72 700 Td (Page two) Tj ET");
  own[9] = "<< /Font << /F1 5 0 R >> >>";
  own[10] = "<< /Font << /F1 5 0 R >> >>";
  // A page that shares its content with another stays, and so do its annotations, although
  // only the page names them: the page is listed again, with more lines than are remembered.
  Objects annotated_twice = one_page();
  annotated_twice[2] = "<< /Type /Pages /Kids [6 0 R 7 0 R 9 0 R] /Count 3 >>";
  annotated_twice[6] = "<< /Type /Pages /Kids 8 0 R /Count 1 >>";
  annotated_twice[7] = "<< /Type /Pages /Kids 8 0 R /Count 1 >>";
  annotated_twice[8] = "[3 0 R]";
  annotated_twice[3] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [20 0 R]");
  annotated_twice[9] = page_with_contents("4 0 R");
  std::string many_lines = "BT /F1 1 Tf 72 780 Td 0.7 TL";
  for (int i = 0; i < 1100; ++i) many_lines += " (l) Tj T*";
  annotated_twice[4] = flate_stream(many_lines + " ET");
  annotated_twice[20] = "<< /Subtype /FreeText /Rect [100 600 200 620] /AP << /N 21 0 R >> >>";
  annotated_twice[21] = appearance("Note");
  const std::string lines = repeat("l|", 1099) + "l";
  // Two pages list one indirect /Annots array: its annotation stays for the second page.
  Objects shared_annots = one_page();
  shared_annots[2] = "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>";
  shared_annots[3] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots 22 0 R");
  shared_annots[9] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
      ">> >> /Contents 10 0 R /Annots 22 0 R >>";
  shared_annots[10] = flate_stream("BT /F1 12 Tf 72 700 Td (Page two) Tj ET");
  shared_annots[20] = annotated_twice[20];
  shared_annots[21] = appearance("Note");
  shared_annots[22] = "[20 0 R]";
  const std::vector<DroppingCase> cases = {
      {"an indirect /Kids listed twice",
       shared_kids,
       {"Hello hostile world", "Hello hostile world"},
       2},
      {"annotations of a page listed twice",
       annotated_twice,
       {lines + "|Note", lines + "|Note", lines},
       2},
      {"annotations two pages list",
       shared_annots,
       {"Hello hostile world|Note", "Page two|Note"},
       1},
      {"a content array two pages share",
       shared_array,
       {"Hello hostile world|second stream", "Hello hostile world|second stream"},
       1},
      {"a page an outline names", named, {"Hello hostile world", "Page two"}, 1},
      {"content arrays and resources of their own",
       own,
       {"Hello hostile world|more", "Page two"},
       1},
  };
  for (const DroppingCase& c : cases) expect_read_with_and_without_dropping(c);
}

TEST(QpdfReader, BuiltFontsAndDrawnAnnotationsGoFromTheReader) {
  // Three pages of their own: the font of the first is found again by its object, as the reader
  // no longer holds it, and so is the one page 3 names under another name.
  Objects fonts = one_page();
  fonts[2] = "<< /Type /Pages /Kids [3 0 R 6 0 R 8 0 R] /Count 3 >>";
  fonts[4] = flate_stream("BT /F1 12 Tf 72 720 Td (\351t\351) Tj ET");
  fonts[5] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
      "/FontDescriptor 10 0 R >>";
  fonts[6] = page_with_contents("7 0 R");
  fonts[7] = flate_stream("BT /F1 12 Tf 72 720 Td (caf\351) Tj ET");
  fonts[8] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /G 5 "
      "0 R >> >> /Contents 9 0 R >>";
  fonts[9] = flate_stream("BT /G 12 Tf 72 720 Td (na\357ve) Tj ET");
  fonts[10] = "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 >>";
  // Page 2 lists the annotation page 1 drew again: it is read from a reader opened anew.
  Objects relisted = one_page();
  relisted[2] = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
  relisted[3] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [20 0 R]");
  relisted[6] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
      ">> >> /Contents 7 0 R /Annots [20 0 R] >>";
  relisted[7] = flate_stream("BT /F1 12 Tf 72 700 Td (Page two) Tj ET");
  relisted[20] = "<< /Subtype /FreeText /Rect [100 600 200 620] /AP << /N 21 0 R >> >>";
  relisted[21] = appearance("Note");
  // A widget that the form's field list names as well goes once drawn, and its field value is
  // read from the field above it.
  Objects form = one_page();
  form[1] =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /NeedAppearances true "
      ">> >>";
  form[3] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R]");
  form[6] = "<< /FT /Tx /T (name) /V (Maria Ortega) /Kids [20 0 R 21 0 R] >>";
  form[20] = widget(" /Parent 6 0 R");
  form[21] =
      "<< /Type /Annot /Subtype /Widget /Rect [100 500 300 520] /DA (/Helv 9 Tf 0 g) "
      "/Parent 6 0 R >>";
  const std::vector<DroppingCase> cases = {
      {"a font pages use again", fonts, {"\u00e9t\u00e9", "caf\u00e9", "na\u00efve"}, 1},
      {"an annotation listed again", relisted, {"Hello hostile world|Note", "Page two|Note"}, 2},
      {"widgets of one field", form, {"Hello hostile world|Maria Ortega|Maria Ortega"}, 1},
  };
  for (const DroppingCase& c : cases) expect_read_with_and_without_dropping(c);
}

TEST(QpdfReader, WhatFontsShareWithOthersIsCountedAsHeld) {
  // 400 pages, each with a font of its own whose widths the catalog names too: once a font is
  // built its dictionary goes, its widths stay, and past what one opening may hold the reader
  // is opened anew; the fonts are found again by their objects.
  Objects objects = one_page();
  std::string kids, widths;
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::uint32_t page = 10 + 4 * i;
    kids += std::to_string(page) + " 0 R ";
    widths += std::to_string(page + 3) + " 0 R ";
    objects[page] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
        "<< /F1 " +
        std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>";
    objects[page + 1] =
        flate_stream("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + " \351) Tj ET");
    objects[page + 2] =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
        "/FirstChar 0 /Widths " +
        std::to_string(page + 3) + " 0 R >>";
    objects[page + 3] = "[" + repeat("500 ", 1000) + "]";
  }
  objects[1] = "<< /Type /Catalog /Pages 2 0 R /Widths [" + widths + "] >>";
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 400 >>";
  objects.erase(3);
  const ReaderDocument document = read_ok(classic_pdf(objects));
  ASSERT_EQ(document.pages.size(), 400u);
  EXPECT_EQ(joined(document.pages[0].content.lines), "Page 1 \u00e9");
  EXPECT_EQ(joined(document.pages[399].content.lines), "Page 400 \u00e9");
  EXPECT_EQ(document.openings, 2u);
}

TEST(QpdfReader, AReaderHoldingTooMuchIsOpenedAnew) {
  // 400 pages share one content stream, so none of them can go, and each holds an array of
  // 1,000 numbers: past what one opening may hold, the reader is opened anew.
  Objects objects = one_page();
  std::string kids;
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::uint32_t page = 10 + i;
    kids += std::to_string(page) + " 0 R ";
    objects[page] =
        hostile::page_dict(" /MediaBox [0 0 612 792] /Extra [" + repeat("7 ", 1000) + "]");
  }
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 400 >>";
  objects.erase(3);
  const ReaderDocument document = read_ok(classic_pdf(objects));
  ASSERT_EQ(document.pages.size(), 400u);
  EXPECT_EQ(joined(document.pages[399].content.lines), "Hello hostile world");
  EXPECT_EQ(document.openings, 2u);
}

TEST(QpdfReader, DocumentsOfMoreThanTheCeilingOfPagesAreRefused) {
  // A page tree that claims more pages than the ceiling, in a file with objects enough for
  // them, is refused before any page is read; with a smaller file the claim is not believed.
  Objects packed = one_page();
  packed[2] = "<< /Type /Pages /Kids [3 0 R] /Count 300000 >>";
  const Objects plain = {{4, packed[4]}};
  packed.erase(4);
  EXPECT_EQ(read_ok(packed_pdf(plain, packed)).pages.size(), 1u);
  for (std::uint32_t n = 10; n < 10 + kMaxDocumentPages; ++n) packed[n] = "null";
  EXPECT_EQ(error_of(packed_pdf(plain, packed)),
            "PDF object graph is malformed: PDF has more than 250,000 pages");
  packed[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  EXPECT_EQ(read_ok(packed_pdf(plain, packed)).pages.size(), 1u);
}

}  // namespace
}  // namespace quarvel::pdf
