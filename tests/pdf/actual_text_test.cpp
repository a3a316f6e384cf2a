// Marked content whose /ActualText stands for the glyphs shown inside it: TeX and office
// producers mark so the glyphs their fonts cannot map (old Hangul syllables, ligatures,
// conjuncts) or that are not part of the text (a hyphen at a line break).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/content_lexer.h"
#include "pdf/text_extract.h"

namespace quarvel::pdf {
namespace {

// Feeds each lexed operator to the extractor. Tf is handled here because set_font takes a Font
// pointer, so every font name resolves to Helvetica. The size is the last operand, or 0 when Tf
// has none.
void run(TextExtractor& extractor, std::string_view content, const Font& font) {
  ContentLexer lexer(content);
  std::string_view op;
  std::vector<PdfValue> operands;
  while (lexer.next(op, operands)) {
    if (op == "Tf") {
      extractor.set_font(&font, "F1", operands.empty() ? 0 : operands.back().number);
    } else {
      extractor.operation(op, operands);
    }
  }
}

const Font& helvetica() {
  // Built once on first use and kept in a static, so the pointer that run hands to set_font stays
  // valid for every extractor in the file.
  static const Font font = [] {
    FontDescription d;
    d.subtype = "Type1";
    d.base_font = "Helvetica";
    d.encoding_name = "WinAnsiEncoding";
    return build_font(d);
  }();
  return font;
}

std::vector<std::string> lines_of(std::string_view content) {
  TextExtractor extractor;
  // A 612 by 792 box; the case that moves 2000 units right relies on glyphs outside it placing no
  // line.
  extractor.set_page_box(PageBox{0, 0, 612, 792});
  run(extractor, content, helvetica());
  return extractor.finish().lines;
}

TEST(ContentLexer, ADictionaryOperandKeepsItsStringEntries) {
  ContentLexer lexer(
      "/Span << /Type /Span /Lang (en) /ActualText <FEFF00E9> /K [(x) 1] /P << /T (y) >> >> BDC");
  std::string_view op;
  std::vector<PdfValue> operands;
  ASSERT_TRUE(lexer.next(op, operands));
  EXPECT_EQ(op, "BDC");
  ASSERT_EQ(operands.size(), 2u);
  std::vector<std::string> entries;
  for (const PdfValue& item : operands[1].items) entries.push_back(item.text);
  // Built with an explicit length of 4 because the third byte is a NUL. The hex string is kept as
  // raw bytes, its FE FF prefix included.
  const std::string utf16("\xFE\xFF\x00\xE9", 4);
  // Only entries whose value is a string appear, each as its key then its value. /Type with a name
  // value, the /K array and the nested /P dictionary add nothing.
  EXPECT_EQ(entries, (std::vector<std::string>{"Lang", "en", "ActualText", utf16}));
}

TEST(TextExtractor, ActualTextStandsForTheGlyphsItMarks) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* label;
    std::string content;
    Lines lines;
  };
  // Each case's content opens with this prefix, which places text at 72, 700 in Helvetica at size
  // 10.
  const std::string start = "BT /F1 10 Tf 72 700 Td ";
  const std::vector<Case> cases = {
      {"replaces its glyphs in place",
       start + "(Wor) Tj /Span << /ActualText <FEFF0064> >> BDC (XX) Tj EMC ( is here) Tj ET",
       {"Word is here"}},
      {"a hyphen marked as no text",
       start +
           "(ex) Tj /Span << /ActualText () >> BDC (-) Tj EMC ET BT /F1 10 Tf 72 688 Td (ample) "
           "Tj ET",
       {"ex", "ample"}},
      {"nothing shown, nothing added",
       start + "(A) Tj /Span << /ActualText (ghost) >> BDC EMC ET",
       {"A"}},
      {"the outer replacement wins over an inner one and other marks",
       start +
           "/P << /MCID 0 >> BDC /Span << /ActualText (outer) >> BDC (a) Tj /Span << /ActualText "
           "(inner) >> BDC (b) Tj EMC /Artifact BMC (c) Tj EMC EMC (!) Tj EMC ET",
       {"outer!"}},
      {"line breaks in the replacement become spaces",
       start + "/Span << /ActualText (two\\nwords) >> BDC (x) Tj EMC ET",
       {"two words"}},
      {"left open at the end of the page",
       start + "/Span << /ActualText (kept) >> BDC (zzz) Tj ET",
       {"kept"}},
      {"glyphs off the page do not place it",
       start + "/Span << /ActualText (off) >> BDC 2000 0 Td (x) Tj EMC ET",
       {}},
      {"unmatched EMC is harmless", "EMC EMC " + start + "(ok) Tj ET", {"ok"}},
  };
  // lines_of builds a fresh extractor per case, so no marked-content state carries from one case
  // to the next.
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.content), c.lines) << c.label;
}

TEST(TextExtractor, ActualTextLeftOpenInAFormEndsWithIt) {
  TextExtractor extractor;
  // An identity matrix and no page box. A span still open when end_form is called must close
  // there, so its "form" line comes before the page's own line.
  extractor.begin_form(Matrix{});
  run(extractor, "BT /F1 10 Tf 72 700 Td /Span << /ActualText (form) >> BDC (x) Tj ET",
      helvetica());
  extractor.end_form();
  run(extractor, "BT /F1 10 Tf 72 600 Td (page) Tj ET", helvetica());
  EXPECT_EQ(extractor.finish().lines, (std::vector<std::string>{"form", "page"}));
}

TEST(TextExtractor, ReplacementTextThePageHasNoRoomForIsLeftOut) {
  // Spans whose replacement alone is larger than a page's text may be, written in
  // PDFDocEncoding and in UTF-16, give way to a small one after them.
  const std::string doc(kMaxPageTextBytes + 1, 'a');
  std::string utf16 = "\xFE\xFF";
  // Two bytes of FE FF, then kMaxPageTextBytes + 1 two-byte units, for 2 * (kMaxPageTextBytes + 2)
  // bytes in all.
  utf16.resize(2 * (kMaxPageTextBytes + 2), 'b');
  // Zeroes the high byte of each unit from offset 2, leaving 00 62 pairs after the prefix.
  for (std::size_t i = 2; i < utf16.size(); i += 2) utf16[i] = '\0';
  std::string content = "BT /F1 10 Tf 72 700 Td /Span << /ActualText (";
  content.reserve(doc.size() + utf16.size() + 1024);
  content += doc + ") >> BDC (x) Tj EMC /Span << /ActualText (";
  content += utf16 + ") >> BDC (y) Tj EMC /Span << /ActualText (fits) >> BDC (z) Tj EMC ET";
  TextExtractor extractor;
  extractor.set_page_box(PageBox{0, 0, 612, 792});
  run(extractor, content, helvetica());
  // The replacement taken is counted as written, once.
  EXPECT_EQ(extractor.take_replacement_bytes(), doc.size() + utf16.size() + 4);
  // Taking the count resets it, so a second call finds nothing new.
  EXPECT_EQ(extractor.take_replacement_bytes(), 0u);
  const ExtractedPage page = extractor.finish();
  EXPECT_EQ(page.lines, (std::vector<std::string>{"fits"}));
  EXPECT_TRUE(page.text_capped);
}

}  // namespace
}  // namespace quarvel::pdf
