// Fonts as the object-model reader finds them in whole documents: inline and shared font
// dictionaries, CJK fonts without ToUnicode maps, embedded programs, and font shapes of hostile
// size, which are read within the document's budget.
#include <gtest/gtest.h>

#include <functional>

#include "font_programs.h"
#include "object_model_pdf.h"
#include "pdf/object_model.h"

namespace quarvel::pdf {
namespace {

using om_testing::flate_stream;
using om_testing::pages_pdf;
using om_testing::PdfObject;
using om_testing::stream;

ObjectModelAnalysis analyze_ok(const std::string& bytes) {
  auto result = analyze_pages_with_object_model(bytes);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : to_display(result.error()));
  return result.ok() ? std::move(result.value()) : ObjectModelAnalysis{};
}

// The text of every page, lines joined by "\n", pages by " / ".
std::string text_of(const ObjectModelAnalysis& analysis) {
  std::string out;
  for (const PdfPage& page : analysis.pages) {
    if (!out.empty()) out += " / ";
    for (std::size_t i = 0; i < page.text_runs.size(); ++i) {
      if (i > 0) out += "\n";
      out += page.text_runs[i].text;
    }
  }
  return out;
}

std::size_t warnings(const ObjectModelAnalysis& analysis) {
  std::size_t n = 0;
  for (const PdfPage& page : analysis.pages) n += page.diagnostics.size();
  return n;
}

std::string hex4(std::uint32_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
  return buffer;
}

TEST(FontCache, InlineFontsOfTwoPagesAreToldApart) {
  // Each page's resources hold their own /F1, written inline, with different encodings.
  const std::string b_font =
      " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
      " /Encoding << /Differences [66 /B] >> >> >> >>";
  const std::string c_font =
      " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
      " /Encoding << /Differences [66 /C] >> >> >> >>";
  std::vector<PdfObject> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + b_font + " /Contents 4 0 R >>"},
      {4, stream("BT /F1 12 Tf 72 700 Td (BBB) Tj ET")},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + c_font + " /Contents 6 0 R >>"},
      {6, stream("BT /F1 12 Tf 72 700 Td (BBB) Tj ET")}};
  EXPECT_EQ(text_of(analyze_ok(om_testing::write_pdf(objects))), "BBB / CCC");
}

TEST(FontCache, ManyInlineFontsWrittenAlike) {
  // 50,000 inline font dictionaries on one page, each used once, in lines of 100 glyphs.
  std::string fonts, content = "BT 72 750 Td";
  for (int i = 0; i < 50'000; ++i) {
    const std::string name = "F" + std::to_string(i);
    fonts += "/" + name + " << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> ";
    if (i > 0 && i % 100 == 0) content += " 0 -1.2 Td";
    content += " /" + name + " 1 Tf (" + (i % 2 == 0 ? "a" : "b") + ") Tj";
  }
  content += " ET";
  const auto analysis = analyze_ok(
      pages_pdf({content}, " /MediaBox [0 0 612 792] /Resources << /Font << " + fonts + ">> >>"));
  std::string expected;
  for (int i = 0; i < 50'000; ++i) {
    if (i > 0 && i % 100 == 0) expected += "\n";
    expected += i % 2 == 0 ? "a" : "b";
  }
  EXPECT_EQ(text_of(analysis), expected);
}

TEST(FontCache, BitmapFontGlyphNamesAreCodes) {
  // A TeX bitmap (Type3) font names its glyphs after their codes.
  const std::string font =
      " /Resources << /Font << /F1 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1]"
      " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> /FirstChar 36 /LastChar 66"
      " /Widths [500 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 500 500]"
      " /Encoding << /Type /Encoding /Differences [36 /a36 65 /a65 /a66] >> >> >> >>";
  const auto analysis = analyze_ok(
      pages_pdf({"BT /F1 12 Tf 72 700 Td (AB$) Tj ET"}, " /MediaBox [0 0 612 792]" + font));
  EXPECT_EQ(text_of(analysis), "AB$");
  EXPECT_EQ(warnings(analysis), 0u);
}

TEST(FontCache, CjkFontsWithoutToUnicode) {
  struct Case {
    std::string encoding;
    std::string ordering;
    std::string shown;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/GBK-EUC-H", "GB1", "<D6D0CEC4>", "中文"},
      {"/Identity-H", "Japan1", "<0CD40E8A>", "日本"},
      {"/UniKS-UCS2-H", "Korea1", "<D55CAE00>", "한글"},
      {"/B5pc-H", "CNS1", "<A4A4A4E5>", "中文"},
  };
  for (const Case& c : cases) {
    const std::string fonts =
        " /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font /Subtype /Type0"
        " /BaseFont /CJK /Encoding " +
        c.encoding +
        " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /CJK"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
        c.ordering + ") /Supplement 2 >> /DW 1000 >>] >> >> >>";
    const auto analysis =
        analyze_ok(pages_pdf({"BT /F1 12 Tf 72 700 Td " + c.shown + " Tj ET"}, fonts));
    EXPECT_EQ(text_of(analysis), c.text) << c.encoding;
    EXPECT_EQ(warnings(analysis), 0u) << c.encoding;
  }
}

TEST(FontCache, CodesMissingFromToUnicodeAreReadFromTheEmbeddedProgram) {
  // A symbolic TrueType subset whose ToUnicode map lacks code 3; its program draws code 3 with
  // a glyph its Unicode map gives U+1014.
  const std::string program =
      font_testing::truetype({font_testing::CharMapTable{3, 0, {{0xF001, 1}, {0xF003, 3}}},
                              font_testing::CharMapTable{3, 1, {{0x1000, 1}, {0x1014, 3}}}});
  const std::string fonts = " /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >>";
  const std::vector<PdfObject> extra = {
      {7,
       "<< /Type /Font /Subtype /TrueType /BaseFont /BAAAAA+Myanmar /FirstChar 0 /LastChar 3"
       " /Widths [0 500 500 500] /FontDescriptor 8 0 R /ToUnicode 9 0 R >>"},
      {8, "<< /Type /FontDescriptor /FontName /BAAAAA+Myanmar /Flags 4 /FontFile2 10 0 R >>"},
      {9, stream("begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
                 "1 beginbfchar <01> <1000> endbfchar endcmap")},
      {10, flate_stream(program)},
  };
  const auto analysis =
      analyze_ok(pages_pdf({"BT /F1 12 Tf 72 700 Td <0103> Tj ET"}, fonts, extra));
  EXPECT_EQ(text_of(analysis), "\u1000\u1014");
  EXPECT_EQ(warnings(analysis), 0u);
}

TEST(FontCache, ToUnicodeSharedByManyFontsIsReadOnce) {
  // 80 composite fonts share one ToUnicode map of about 4 MiB decoded: read once, it fits the
  // document's budget many times over; read per font, it would not.
  std::string cmap = "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  while (cmap.size() < (std::size_t{4} << 20)) {
    cmap += "100 beginbfchar\n";
    for (std::uint32_t i = 0; i < 100; ++i) {
      const std::uint32_t code = 0x100 + (cmap.size() / 16 + i) % 0xFE00;
      cmap += "<" + hex4(code) + "> <" + hex4(0x4E00 + code % 0x5000) + ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "1 beginbfchar <0041> <0041> endbfchar endcmap";
  std::string fonts, content = "BT 72 700 Td";
  std::vector<PdfObject> extra = {{7, flate_stream(cmap)}};
  for (std::uint32_t i = 0; i < 80; ++i) {
    fonts += "/F" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
    content += " /F" + std::to_string(i) + " 5 Tf <0041> Tj";
    extra.push_back({10 + i,
                     "<< /Type /Font /Subtype /Type0 /BaseFont /Shared /Encoding /Identity-H"
                     " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Shared"
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                     " >>] /ToUnicode 7 0 R >>"});
  }
  content += " ET";
  const auto analysis = analyze_ok(pages_pdf(
      {content}, " /MediaBox [0 0 612 792] /Resources << /Font << " + fonts + ">> >>", extra));
  EXPECT_EQ(text_of(analysis), std::string(80, 'A'));
}

// A page that selects `fonts` fonts, objects 100 on made by font(i), and shows `shown` with
// each, a line per font; `shared` holds what they share.
std::string fonts_sharing(std::uint32_t fonts,
                          const std::function<std::string(std::uint32_t)>& font,
                          const std::string& shown, std::vector<PdfObject> shared) {
  std::string names, content = "BT 72 750 Td";
  for (std::uint32_t i = 0; i < fonts; ++i) {
    names += "/F" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R ";
    content += " /F" + std::to_string(i) + " 0.5 Tf " + shown + " Tj 0 -0.6 Td";
    shared.push_back({100 + i, font(i)});
  }
  return pages_pdf({content + " ET"},
                   " /MediaBox [0 0 612 792] /Resources << /Font << " + names + ">> >>", shared);
}

// Font objects that hundreds of fonts share (an encoding's /Differences, a descendant's /W and
// CIDToGIDMap) are read once and serve each font as its own.
TEST(FontCache, ArraysAndMapsSharedByManyFonts) {
  const std::uint32_t n = 300;
  const std::string differences = fonts_sharing(
      n,
      [](std::uint32_t) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 7 0 R >>";
      },
      "(A)", {{7, "<< /Differences [65 /B] >>"}});
  std::string per_font_lines;
  for (std::uint32_t i = 0; i < n; ++i) per_font_lines += i == 0 ? "B" : "\nB";
  EXPECT_EQ(text_of(analyze_ok(differences)), per_font_lines);

  // Each composite font has a descendant of its own; CID 1 draws glyph 2, which the program
  // names B, and is 250 units wide.
  const std::string program = font_testing::truetype({}, {".notdef", "A", "B"});
  std::vector<PdfObject> shared = {{7, "[1 [250]]"},
                                   {8, flate_stream(std::string("\x00\x00\x00\x02", 4))},
                                   {9, flate_stream(program)}};
  for (std::uint32_t i = 0; i < n; ++i) {
    shared.push_back({1000 + i,
                      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Shared /CIDSystemInfo"
                      " << /Registry (Shared) /Ordering (Names) /Supplement 0 >> /W 7 0 R"
                      " /CIDToGIDMap 8 0 R /FontDescriptor << /Type /FontDescriptor /FontName"
                      " /Shared /Flags 4 /FontFile2 9 0 R >> >>"});
  }
  const auto analysis = analyze_ok(fonts_sharing(
      n,
      [](std::uint32_t i) {
        return "<< /Type /Font /Subtype /Type0 /BaseFont /Shared /Encoding /Identity-H"
               " /DescendantFonts [" +
               std::to_string(1000 + i) + " 0 R] >>";
      },
      "<00010001>", shared));
  EXPECT_EQ(
      text_of(analysis), std::string("BB") + [&] {
        std::string rest;
        for (std::uint32_t i = 1; i < n; ++i) rest += "\nBB";
        return rest;
      }());
}

// Every font is charged for the items of the arrays it is built from: fonts that share a huge
// /Differences are read by it until the document's budget is spent, and the rest by their base
// encoding, instead of reading it thousands of times.
TEST(FontCache, FontsBuiltFromHugeSharedArraysStopAtTheBudget) {
  const std::string big = "<< /Differences [65 /B" + [] {
    std::string names;
    for (int i = 0; i < 4'094; ++i) names += " /a";
    return names;
  }() + "] >>";
  const auto analysis = analyze_ok(fonts_sharing(
      1'100,
      [](std::uint32_t) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 7 0 R >>";
      },
      "(A)", {{7, big}}));
  ASSERT_EQ(analysis.pages.size(), 1u);
  const auto& runs = analysis.pages[0].text_runs;
  ASSERT_EQ(runs.size(), 1'100u);
  EXPECT_EQ(runs.front().text, "B");
  EXPECT_EQ(runs.back().text, "A");
}

TEST(FontCache, WidthsArrayReferredToManyTimes) {
  // /W names one 100,000-entry array 2,000 times: it is read up to a bound, not copied per
  // reference.
  std::string widths = "[";
  for (int i = 0; i < 100'000; ++i) widths += "500 ";
  widths += "]";
  std::string w = "[";
  for (int i = 0; i < 2000; ++i) w += std::to_string(i * 100'000) + " 7 0 R ";
  w += "]";
  const std::vector<PdfObject> extra = {
      {7, widths},
      {8, w},
      {9,
       "<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding /Identity-H"
       " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hostile"
       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 0 >> /W 8 0 R"
       " >>] >>"},
  };
  const auto analysis = analyze_ok(pages_pdf({"BT /F1 12 Tf 72 700 Td <00220023> Tj ET"},
                                             " /MediaBox [0 0 612 792] /Resources << /Font <<"
                                             " /F1 9 0 R >> >>",
                                             extra));
  EXPECT_EQ(text_of(analysis), "AB");
}

TEST(FontCache, EncodingCMapWithManyCodeSpaceRanges) {
  // An embedded encoding CMap that declares 300,000 one-byte code-space ranges.
  std::string cmap = "begincmap\n";
  for (int block = 0; block < 3000; ++block) {
    cmap += "100 begincodespacerange\n";
    for (int i = 0; i < 100; ++i) cmap += "<00> <00>\n";
    cmap += "endcodespacerange\n";
  }
  cmap += "1 begincodespacerange <00> <FF> endcodespacerange\n";
  cmap += "1 begincidrange <00> <FF> 0 endcidrange endcmap";
  const std::vector<PdfObject> extra = {
      {7, flate_stream(cmap)},
      {8, stream("begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
                 "1 beginbfrange <00> <FF> <0000> endbfrange endcmap")},
      {9,
       "<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding 7 0 R /ToUnicode 8 0 R"
       " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hostile"
       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >>"},
  };
  std::string shown(300'000, 'x');
  const auto analysis = analyze_ok(pages_pdf({"BT /F1 0.001 Tf 72 700 Td (" + shown + ") Tj ET"},
                                             " /MediaBox [0 0 612 792] /Resources << /Font <<"
                                             " /F1 9 0 R >> >>",
                                             extra));
  EXPECT_EQ(text_of(analysis).size(), 300'000u);
}

}  // namespace
}  // namespace quarvel::pdf
