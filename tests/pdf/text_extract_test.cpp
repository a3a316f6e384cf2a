#include "pdf/text_extract.h"

#include <gtest/gtest.h>

#include "pdf/content_lexer.h"

namespace quarvel::pdf {
namespace {

std::string describe(const PdfValue& value) {
  switch (value.kind) {
    case PdfValue::Kind::Number: {
      std::string n = std::to_string(value.number);
      n.erase(n.find_last_not_of('0') + 1);
      if (n.back() == '.') n.pop_back();
      return n;
    }
    case PdfValue::Kind::Name:
      return "/" + value.text;
    case PdfValue::Kind::String:
      return "(" + value.text + ")";
    case PdfValue::Kind::Array: {
      std::string out = "[";
      for (const PdfValue& item : value.items) out += describe(item) + " ";
      return out + "]";
    }
    case PdfValue::Kind::Other:
      return "other";
    case PdfValue::Kind::Null:
      return "null";
  }
  return "?";
}

// Every operator with its operands, as "operand operand op; ".
std::string lex(std::string_view content) {
  ContentLexer lexer(content);
  std::string_view op;
  std::vector<PdfValue> operands;
  std::string out;
  while (lexer.next(op, operands)) {
    for (const PdfValue& operand : operands) out += describe(operand) + " ";
    out += std::string(op) + "; ";
  }
  return out;
}

TEST(ContentLexer, ReadsOperandsAndOperators) {
  struct Case {
    std::string content;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"(a(b)c) Tj", "(a(b)c) Tj; "},
      {"(\\053\\n\\(x\\)\\\\\\q) Tj", "(+\n(x)\\q) Tj; "},
      {"(line\\\ncont\\\r\ninued\r\nend) Tj", "(linecontinued\r\nend) Tj; "},
      {"(\\0053) Tj (\\7) Tj", "(\0053) Tj; (\a) Tj; "},
      {"<48 65 6C6C 6F> Tj <414> Tj", "(Hello) Tj; (A@) Tj; "},
      {"/Na#6De 12 Tf", "/Name 12 Tf; "},
      {"[(A) -250 (B)] TJ", "[(A) -250 (B) ] TJ; "},
      {"1.5 -.5 +3 4. Td", "1.5 -0.5 3 4 Td; "},
      {"% a comment (with ) [brackets\nBT 12abc", "BT; 12abc; "},
      {"/Span << /ActualText (x>>) /N << /A [1 2] >> >> BDC EMC", "/Span other BDC; EMC; "},
      {"BI /W 1 /H 1 ID \x01"
       "EI\x02 \x03 EI Q",
       "BI; /W 1 /H 1 ID; Q; "},
      {"true null 5 d0", "other other 5 d0; "},
      {"[(a) Tj", "[(a) ] Tj; "},
      {"(unterminated", ""},
      {") ] > 1 re", "1 re; "},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.content), c.expected) << c.content;
}

TEST(ContentLexer, DeepNestingAndLongOperandListsStayBounded) {
  const std::string deep = std::string(500'000, '[') + "(x)" + std::string(500'000, ']') + " TJ";
  EXPECT_EQ(lex(deep).substr(0, 2), "[[");
  std::string numbers;
  for (int i = 0; i < 10'000; ++i) numbers += std::to_string(i) + " ";
  ContentLexer lexer(numbers + "re");
  std::string_view op;
  std::vector<PdfValue> operands;
  ASSERT_TRUE(lexer.next(op, operands));
  EXPECT_EQ(op, "re");
  EXPECT_LE(operands.size(), 64u);
  EXPECT_EQ(operands.back().number, 9999);
}

// Runs content through the extractor; every "Tf" selects Helvetica in WinAnsiEncoding.
std::vector<std::string> lines_of(std::string_view content) {
  FontDescription helvetica;
  helvetica.subtype = "Type1";
  helvetica.base_font = "Helvetica";
  helvetica.encoding_name = "WinAnsiEncoding";
  const Font font = build_font(helvetica);
  TextExtractor extractor;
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
  return extractor.finish().lines;
}

TEST(TextExtractor, LinesAndWordGapsFromPositions) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string label;
    std::string content;
    Lines lines;
  };
  const std::string start = "BT /F1 10 Tf 72 700 Td ";
  const std::vector<Case> cases = {
      {"shown spaces", start + "(Hello) Tj ( world) Tj ET", {"Hello world"}},
      {"a gap between strings", start + "(Hello) Tj 30 0 Td (world) Tj ET", {"Hello world"}},
      {"adjacent strings", start + "(Hel) Tj 15 0 Td (lo) Tj ET", {"Hello"}},
      {"kerning in TJ", start + "[(Hel) 20 (lo) -30 (!)] TJ ET", {"Hello!"}},
      {"a word gap in TJ", start + "[(Hello) -300 (world)] TJ ET", {"Hello world"}},
      {"a line break", start + "(one) Tj 0 -12 Td (two) Tj ET", {"one", "two"}},
      {"a raised footnote mark stays", start + "(x) Tj 0 4 Td (2) Tj ET", {"x2"}},
      {"T*, ' and \"",
       start + "12 TL (one) Tj (two) ' 1 0 (three) \" T* (four) Tj ET",
       {"one", "two", "three", "four"}},
      {"word spacing widens shown spaces only", start + "5 Tw (a b) Tj ET", {"a b"}},
      {"character spacing opens a gap",
       start + "(staf) Tj 2.5 Tc (f) Tj 0 Tc (fin) Tj ET",
       {"staff fin"}},
      {"a move within half the scaled font size",
       "2 0 0 2 0 0 cm " + start + "(a) Tj 0 -4 Td (b) Tj 0 -6 Td (c) Tj ET",
       {"ab", "c"}},
      {"rotated text",
       "BT /F1 10 Tf 0 1 -1 0 100 100 Tm (up) Tj ( the) Tj 0 -12 Td (side) Tj ET",
       {"up the", "side"}},
      {"a jump back on the baseline",
       start + "230 0 Td (right) Tj -200 0 Td (left) Tj ET",
       {"right left"}},
      {"cells of one row in separate text objects",
       start + "(Name) Tj ET BT /F1 10 Tf 200 700 Td (Value) Tj ET",
       {"Name Value"}},
      {"invisible text counts", start + "3 Tr (hidden) Tj ET", {"hidden"}},
      {"horizontal scaling", start + "50 Tz (ab) Tj 5.56 0 Td (c) Tj ET", {"abc"}},
      {"an accent drawn before its letter",
       "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Sch) Tj 1 0 0 1 90.2 700 Tm (\\250) Tj "
       "1 0 0 1 89.23 700 Tm (on) Tj ET",
       {"Sch\u00f6n"}},
      {"an accent drawn after its letter",
       "BT /F1 10 Tf 1 0 0 1 72 700 Tm (fac) Tj 1 0 0 1 81.2 700 Tm (\\270) Tj "
       "1 0 0 1 85.34 700 Tm (ade) Tj ET",
       {"fa\u00e7ade"}},
      {"an accent on its own", start + "(a \\250 b) Tj ET", {"a \u00a8 b"}},
      {"no text", "10 10 100 100 re f", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.content), c.lines) << c.label;
}

TEST(TextExtractor, PaintedRectanglesAndImages) {
  TextExtractor extractor;
  ContentLexer lexer(
      "0 0 612 792 re W n q 9 0 0 9 0 0 cm Q 2 0 0 2 10 10 cm 1 2 3 4 re 5 6 7 8 re f 1 1 1 1 re");
  std::string_view op;
  std::vector<PdfValue> operands;
  while (lexer.next(op, operands)) extractor.operation(op, operands);
  extractor.paint_image();
  const ExtractedPage page = extractor.finish();
  ASSERT_EQ(page.rects.size(), 2u);
  EXPECT_DOUBLE_EQ(page.rects[0].x, 12);
  EXPECT_DOUBLE_EQ(page.rects[0].y, 14);
  EXPECT_DOUBLE_EQ(page.rects[0].w, 6);
  EXPECT_DOUBLE_EQ(page.rects[0].h, 8);
  EXPECT_TRUE(page.paints_image);
}

TEST(TextExtractor, FormsRestoreTheStateTheyLeaveUnbalanced) {
  TextExtractor extractor;
  std::string_view op;
  std::vector<PdfValue> operands;
  extractor.begin_form(Matrix{2, 0, 0, 2, 0, 0});
  ContentLexer inside("q q 5 0 0 5 0 0 cm");
  while (inside.next(op, operands)) extractor.operation(op, operands);
  extractor.end_form();
  ContentLexer after("1 2 3 4 re f");
  while (after.next(op, operands)) extractor.operation(op, operands);
  const ExtractedPage page = extractor.finish();
  ASSERT_EQ(page.rects.size(), 1u);
  EXPECT_DOUBLE_EQ(page.rects[0].w, 3);
}

TEST(TextExtractor, MissingFontStillDecodesAndUnmappedFontsAreNamed) {
  TextExtractor extractor;
  extractor.set_font(nullptr, "F7", 12);
  std::vector<PdfValue> operands{string_value(std::string("ok\x00", 3))};
  extractor.operation("Tj", operands);
  const ExtractedPage page = extractor.finish();
  EXPECT_EQ(page.lines, std::vector<std::string>{"ok\uFFFD"});
  EXPECT_EQ(page.unmapped_fonts, std::vector<std::string>{"F7"});
}

}  // namespace
}  // namespace quarvel::pdf
