#include "pdf/text_extract.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
      {"[(A) -1e308 (B) NaN (C) 1.2.3 (D) +inf] TJ", "[(A) (B) (C) (D) ] TJ; "},
      {"[(A) -1e308 Tj", "[(A) ] Tj; "},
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

// Test fonts: /F1 Helvetica and /F2 Courier in WinAnsiEncoding; /F3 Helvetica whose codes
// A to E are the Hebrew letters alef to he and 6, 7 the Persian digits four, five; /F4 like /F3,
// its letters 500 units wide, with the marks qamats (a), hiriq (b) and a combining acute (c) that
// take no width, and the modifier letter grave (d); /F5 Helvetica whose space maps to no text
// (as some producers write it) and whose code 1 is a glyph without width mapped to no text; /F6
// like /F3, with < and > the direction controls right-to-left override and pop directional
// formatting; /F7 like /F4, whose glyph A stands for a cluster of three letters, B for a Hebrew
// line (shalom olam), C for that line and more (as one producer maps the first glyph it draws of
// a line) and D for nothing; /F8 like /F5 with a space, its letters a, c and d the Myanmar
// letters ka, kha and ga, and B mapped to no text (the part of a cluster whose text another glyph
// carries); /F9 Khmer: a tho, b coeng dho, c vowel sign i, d khan, e sa, f vowel sign ii, g ro,
// the signs b, c and f without width.
struct TestFonts {
  Font helvetica, courier, hebrew, pointed, silent_space, controls, clusters, myanmar, khmer;
  TestFonts() {
    FontDescription d;
    d.subtype = "Type1";
    d.base_font = "Helvetica";
    d.encoding_name = "WinAnsiEncoding";
    helvetica = build_font(d);
    d.base_font = "Courier";
    courier = build_font(d);
    d.base_font = "Helvetica";
    d.to_unicode =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "1 beginbfrange <41> <45> <05D0> endbfrange\n"
        "2 beginbfchar <36> <06F4> <37> <06F5> endbfchar endcmap";
    hebrew = build_font(d);
    d.to_unicode =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "1 beginbfrange <41> <45> <05D0> endbfrange\n"
        "2 beginbfchar <3C> <202E> <3E> <202C> endbfchar endcmap";
    controls = build_font(d);
    d.to_unicode =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "1 beginbfrange <41> <45> <05D0> endbfrange\n"
        "4 beginbfchar <61> <05B8> <62> <05B4> <63> <0301> <64> <02CB> endbfchar endcmap";
    d.first_char = 32;
    d.widths.assign(0x7A - 32 + 1, 500);
    d.widths[0] = 250;
    for (const char mark : {'a', 'b', 'c'}) d.widths[mark - 32] = 0;
    pointed = build_font(d);
    FontDescription silent;
    silent.subtype = "Type1";
    silent.base_font = "Helvetica";
    silent.encoding_name = "WinAnsiEncoding";
    silent.to_unicode =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "2 beginbfchar <20> <> <01> <> endbfchar endcmap";
    silent_space = build_font(silent);
    d.to_unicode =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "4 beginbfchar <41> <006600660069>\n"
        "<42> <05E905DC05D505DD002005E205D505DC05DD>\n"
        "<43> <05E905DC05D505DD002005E205D505DC05DD002C002005D605D405D5>\n"
        "<44> <> endbfchar endcmap";
    d.widths.assign(0x7A - 32 + 1, 500);
    clusters = build_font(d);
    silent.to_unicode =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "5 beginbfchar <20> <0020> <42> <> <61> <1000> <63> <1001> <64> <1002> endbfchar endcmap";
    myanmar = build_font(silent);
    silent.to_unicode =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "8 beginbfchar <20> <0020> <61> <1791> <62> <17D21792> <63> <17B7> <64> <17D4>\n"
        "<65> <179F> <66> <17B8> <67> <179A> endbfchar endcmap";
    silent.first_char = 32;
    silent.widths.assign(0x67 - 32 + 1, 500);
    silent.widths[0] = 250;
    for (const char mark : {'b', 'c', 'f'}) silent.widths[mark - 32] = 0;
    silent.widths['g' - 32] = 350;
    khmer = build_font(silent);
  }
  const Font* named(std::string_view name) const {
    if (name == "F2") return &courier;
    if (name == "F3") return &hebrew;
    if (name == "F4") return &pointed;
    if (name == "F5") return &silent_space;
    if (name == "F6") return &controls;
    if (name == "F7") return &clusters;
    if (name == "F8") return &myanmar;
    if (name == "F9") return &khmer;
    return &helvetica;
  }
};

// Runs content through the extractor, "Tf" selecting the fonts above.
ExtractedPage extract(std::string_view content, std::optional<PageBox> box = std::nullopt) {
  static const TestFonts fonts;
  TextExtractor extractor;
  if (box) extractor.set_page_box(*box);
  ContentLexer lexer(content);
  std::string_view op;
  std::vector<PdfValue> operands;
  while (lexer.next(op, operands)) {
    if (op == "Tf") {
      std::string name;
      double size = 0;
      for (const PdfValue& operand : operands) {
        if (operand.is_name()) name = operand.text;
        if (operand.is_number()) size = operand.number;
      }
      extractor.set_font(fonts.named(name), name, size);
    } else {
      extractor.operation(op, operands);
    }
  }
  return extractor.finish();
}

std::vector<std::string> lines_of(std::string_view content) {
  return extract(content).lines;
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
      {"a glyph pulled back leaves no gap after it",
       start + "[(ab) 560 (.) -300 (cd) -600 (ef)] TJ ET",
       {"ab.cd ef"}},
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
      {"boxes side by side, their baselines apart",
       start + "(left box) Tj ET BT /F1 10 Tf 300 702.5 Td (right box) Tj ET",
       {"left box", "right box"}},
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
      {"an accent drawn before its letter, past the letter's start",
       "BT /F1 10 Tf 1 0 0 1 72 700 Tm (F) Tj 1 0 0 1 79.5 700 Tm (\\250) Tj "
       "1 0 0 1 78.11 700 Tm (ull) Tj ET",
       {"F\u00fcll"}},
      {"an accent drawn before its letter after a word gap",
       "BT /F1 10 Tf 1 0 0 1 72 700 Tm (und) Tj 1 0 0 1 92.5 700 Tm (\\250) Tj "
       "1 0 0 1 91.5 700 Tm (ub) Tj ET",
       {"und \u00fcb"}},
      {"an accent on its own", start + "(a \\250 b) Tj ET", {"a \u00a8 b"}},
      {"a modifier letter grave drawn over its letter",
       "BT /F4 10 Tf 72 700 Td [(d) 500 (e) -300 (xyz)] TJ ET",
       {"\u00e8 xyz"}},
      {"no text", "10 10 100 100 re f", {}},
      // A gap above a tenth of the font size breaks words, whatever the fonts' spaces.
      {"a narrow gap after a monospaced word",
       "BT /F2 10 Tf 72 700 Td [(style.cls)] TJ /F1 10 Tf [-160 (builds)] TJ ET",
       {"style.cls builds"}},
      {"a narrow gap between bold and roman",
       start + "[(Binary) -160 (The)] TJ ET",
       {"Binary The"}},
      {"kerns within a word", start + "[(W) 80 (o) -90 (rd) -95 (s)] TJ ET", {"Words"}},
      {"character spacing that tracks letters", start + "0.8 Tc (tracked) Tj ET", {"tracked"}},
      {"the gap scales with the text matrix",
       "BT /F1 1 Tf 10 0 0 10 72 700 Tm [(Binary) -160 (The) -90 (m)] TJ ET",
       {"Binary Them"}},
      // Where the baseline or the size changes, a gap of three hundredths of the size breaks.
      {"a footnote mark before its text",
       start + "/F1 7 Tf 0 4 Td (1) Tj /F1 10 Tf 4.39 -4 Td (This) Tj ET",
       {"1 This"}},
      {"a subscript, a script space and a comma",
       start + "(x) Tj /F1 7 Tf 5 -2 Td (1) Tj /F1 10 Tf 4.39 2 Td (,) Tj ET",
       {"x1 ,"}},
      {"a lowered letter in a line that starts with a footnote mark",
       "BT /F1 7 Tf 72 703.6 Td (1) Tj /F1 10 Tf 4.5 -3.6 Td (plain T) Tj 29.5 -2.1 Td (E) Tj "
       "6.3 2.1 Td (X) Tj ET",
       {"1 plain TEX"}},
      {"a superscript right after its base", start + "(x) Tj /F1 7 Tf 5 4 Td (2) Tj ET", {"x2"}},
      {"a raised footnote number touching its note",
       "BT /F1 6 Tf 72 703.6 Td (1) Tj /F1 8 Tf 3 -3.6 Td (Note) Tj ET",
       {"1 Note"}},
      {"a raised letter in a logo",
       start + "(L) Tj /F1 7 Tf 2 2.1 Td (A) Tj /F1 10 Tf 4.2 -2.1 Td (TEX) Tj ET",
       {"LATEX"}},
      {"a raised digit in a fraction",
       start + "/F1 7 Tf 0 3 Td (1) Tj /F1 10 Tf 3.8 -3 Td (/) Tj /F1 7 Tf 2.78 -1 Td (2) Tj ET",
       {"1/2"}},
      {"a subscript between letters",
       start + "(H) Tj /F1 7 Tf 7.22 -2 Td (2) Tj /F1 10 Tf 3.89 2 Td (O) Tj ET",
       {"H2O"}},
      // A line of single letters set apart by character spacing is letter-spaced words.
      {"letter-spaced words", start + "3 Tc (CHONG QING) Tj ET", {"CHONG QING"}},
      {"letters too far apart to be one word", start + "5 Tc (ABCD) Tj ET", {"A B C D"}},
      {"single letters between shown spaces", start + "(x = 5) Tj ET", {"x = 5"}},
      // A glyph without text still moves the pen: a space that maps to nothing is a word gap.
      {"a space that maps to no text",
       "BT /F5 10 Tf 72 700 Td (All men are) Tj ET",
       {"All men are"}},
      {"a space that maps to no text, kerned narrower than a gap",
       "BT /F5 10 Tf 72 700 Td [(ab ) 200 (cd)] TJ ET",
       {"abcd"}},
      {"a glyph without text or width", "BT /F5 10 Tf 72 700 Td (ab\\001cd) Tj ET", {"abcd"}},
      {"glyphs without text next to letters shaped in clusters",
       "BT /F8 10 Tf 72 700 Td (aBc d) Tj ET",
       {"\u1000\u1001 \u1002"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.content), c.lines) << c.label;
}

// Hebrew letters A..E of /F3 are alef to he; each case draws the same logical line.
TEST(TextExtractor, RightToLeftLinesComeOutInLogicalOrder) {
  struct Case {
    std::string label;
    std::string content;
    std::string line;
  };
  const std::string alef_to_he = "\u05D0\u05D1\u05D2 \u05D3\u05D4";
  const std::string mixed = "\u05D0\u05D1\u05D2 123 (\u05D3\u05D4) abc";
  const std::vector<Case> cases = {
      {"drawn left to right in visual order", "BT /F3 10 Tf 72 700 Td (ED CBA) Tj ET", alef_to_he},
      {"drawn right to left in logical order",
       "BT /F3 10 Tf 1 0 0 1 200 700 Tm (A) Tj 1 0 0 1 193.33 700 Tm (B) Tj "
       "1 0 0 1 186.11 700 Tm (C) Tj 1 0 0 1 160 700 Tm (D) Tj 1 0 0 1 153.33 700 Tm (E) Tj ET",
       alef_to_he},
      // Drawn right to left, the drawing order is the logical order, also for digits that
      // the producer placed the wrong way round.
      {"digits drawn in logical order right to left",
       "BT /F3 10 Tf 1 0 0 1 200 700 Tm (A) Tj 1 0 0 1 193.33 700 Tm (B) Tj "
       "1 0 0 1 180 700 Tm (1) Tj 1 0 0 1 174.44 700 Tm (5) Tj ET",
       "\u05D0\u05D1 15"},
      {"words drawn in logical order, letters in visual order",
       "BT /F3 10 Tf 1 0 0 1 130 700 Tm (CBA) Tj 1 0 0 1 100 700 Tm (ED) Tj ET", alef_to_he},
      // A bracket drawn with the character of its shape pairs up in visual order and is
      // mirrored; one drawn with the character meant is kept.
      {"digits, Latin and brackets shown by their shape",
       "BT /F3 10 Tf 72 700 Td (abc (ED) 123 CBA) Tj ET", mixed},
      {"digits, Latin and brackets shown by their meaning",
       "BT /F3 10 Tf 72 700 Td (abc \\)ED\\( 123 CBA) Tj ET", mixed},
      {"a Latin line with one Hebrew word", "BT /F3 10 Tf 72 700 Td (one two CBA three) Tj ET",
       "one two \u05D0\u05D1\u05D2 three"},
      {"a Latin line drawn out of order stays as drawn",
       "BT /F3 10 Tf 230 0 Td (right) Tj -200 0 Td (left) Tj ET", "right left"},
      // A space glyph the next glyph is drawn over took no room: a shaper's stand-in for an
      // invisible character. Between letters it is a non-joiner, elsewhere a direction mark.
      {"a space without advance between letters", "BT /F3 10 Tf 72 700 Td [(ED ) 278 (CBA)] TJ ET",
       "\u05D0\u05D1\u05D2\u200C\u05D3\u05D4"},
      {"a space without advance, the next letter kerned back",
       "BT /F3 10 Tf 72 700 Td [(ED ) 350 (CBA)] TJ ET", "\u05D0\u05D1\u05D2\u200C\u05D3\u05D4"},
      {"spaces without advance around the dot of a number",
       "BT /F3 10 Tf 72 700 Td [(CBA 2 ) 278 (. ) 278 (1)] TJ ET",
       "1\u200F.\u200F2 \u05D0\u05D1\u05D2"},
      {"a space half covered by the next letter still breaks",
       "BT /F3 10 Tf 72 700 Td [(ED ) 100 (CBA)] TJ ET", alef_to_he},
      {"a Latin line keeps a space drawn over", "BT /F3 10 Tf 72 700 Td [(ab ) 278 (cd)] TJ ET",
       "ab cd"},
      {"spaces without advance in a Persian number without letters",
       "BT /F3 10 Tf 72 700 Td [(xy 6 ) 278 (. ) 278 (7)] TJ ET", "xy \u06F4.\u06F5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.content), std::vector<std::string>{c.line}) << c.label;
  }
}

// A line honours the first 125 embeddings and overrides it opens, as deep as the bidirectional
// algorithm nests them; later ones are ordinary characters, so that a line of thousands of them
// is ordered in time.
TEST(TextExtractor, DirectionControlsBeyondTheFirst125AreOrdinaryCharacters) {
  const std::string override_xyz = " <xyz>) Tj ET";
  std::string empty_overrides;
  for (int i = 0; i < 124; ++i) empty_overrides += "<>";
  const auto line = [&](const std::string& before) {
    const auto lines = lines_of("BT /F6 10 Tf 72 700 Td (" + before + "A" + override_xyz);
    return lines.size() == 1 ? lines[0] : "";
  };
  // The 125th override still reverses what it holds; the 126th no longer does.
  EXPECT_NE(line(empty_overrides).find("zyx"), std::string::npos) << line(empty_overrides);
  EXPECT_NE(line(empty_overrides + "<>").find("xyz"), std::string::npos);
  // A terminator closes only what was honoured.
  EXPECT_NE(line(empty_overrides + "<" + ">>").find("xyz"), std::string::npos);
}

// Marks of /F4: alef with qamats, bet with hiriq, gimel, he, as each producer draws them.
TEST(TextExtractor, MarksStayWithTheirLetters) {
  struct Case {
    std::string label;
    std::string content;
    std::string line;
  };
  const std::string pointed = "\u05D0\u05B8\u05D1\u05B4\u05D2";
  const std::vector<Case> cases = {
      // Visual order left to right: each letter's marks just before it.
      {"drawn in visual order, marks first", "BT /F4 10 Tf 72 700 Td (CbBaA) Tj ET", pointed},
      {"marks drawn within their letter",
       "BT /F4 10 Tf 72 700 Td [(C) -100 (b) 100 (B) -250 (a) 250 (A)] TJ ET", pointed},
      {"a mark drawn a little before its letter",
       "BT /F4 10 Tf 72 700 Td [(C) 100 (b) -100 (B) (aA)] TJ ET", pointed},
      {"a mark drawn over the letter beside its own",
       "BT /F4 10 Tf 72 700 Td [(C) 300 (b) -300 (B) (aA)] TJ ET", pointed},
      {"several marks on one letter", "BT /F4 10 Tf 72 700 Td (CbaB) Tj ET",
       "\u05D1\u05B8\u05B4\u05D2"},
      // Logical order right to left: marks after their letter, placed over the next one.
      {"drawn in logical order, marks after",
       "BT /F4 10 Tf 1 0 0 1 87 700 Tm (A) Tj 1 0 0 1 84.5 700 Tm (a) Tj "
       "1 0 0 1 82 700 Tm (B) Tj 1 0 0 1 80 700 Tm (b) Tj 1 0 0 1 77 700 Tm (C) Tj ET",
       pointed},
      {"a mark alone between words",
       "BT /F4 10 Tf 72 700 Td (ED) Tj 1 0 0 1 85 700 Tm (a) Tj 1 0 0 1 88 700 Tm (CBA) Tj ET",
       "\u05D0\u05D1\u05D2 \u05B8 \u05D3\u05D4"},
      {"a mark on a Latin letter", "BT /F4 10 Tf 72 700 Td (xcyz) Tj ET", "x\u0301yz"},
      {"a long accent drawn in pieces",
       "BT /F4 10 Tf 72 700 Td [(x) (c) -80 (c) -80 (c) -80 (c) -300 (yz)] TJ ET",
       "x\u0301\u0301\u0301\u0301 yz"},
      {"a mark a word gap after a letter", "BT /F4 10 Tf 72 700 Td [(xy) -300 (c) -300 (yz)] TJ ET",
       "xy \u0301 yz"},
      // Khmer: a subscript consonant and a vowel sign set at the end of their letter, the sign
      // after them a hair before it; a vowel sign set past the end of its letter.
      {"a subscript and a sign at the end of their letter",
       "BT /F9 10 Tf 72 700 Td [(eca) (b) 30 (c) -29 (d)] TJ ET",
       "\u179F\u17B7\u1791\u17D2\u1792\u17B7\u17D4"},
      {"a vowel sign set past the end of its letter",
       "BT /F9 10 Tf 72 700 Td [(eg) -124 (f) 124 (a)] TJ ET", "\u179F\u179A\u17B8\u1791"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.content), std::vector<std::string>{c.line}) << c.label;
  }
}

TEST(TextExtractor, TextDrawnTwiceInOnePlaceCountsOnce) {
  struct Case {
    std::string label;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"fake bold",
       "BT /F1 10 Tf 72 700 Td (Bold) Tj 0.3 0 Td (Bold) Tj 0.3 0.3 Td (Bold) Tj ET",
       {"Bold"}},
      {"a shadow drawn first",
       "BT /F1 10 Tf 1 0 0 1 72.5 699.5 Tm (Shade word) Tj 1 0 0 1 72 700 Tm (Shade word) Tj ET",
       {"Shade word"}},
      {"a repeated letter beside itself", "BT /F1 10 Tf 72 700 Td (aa) Tj ET", {"aa"}},
      {"a different letter in the same place",
       "BT /F1 10 Tf 72 700 Td (ab) Tj 5.56 0 Td (c) Tj ET",
       {"abc"}},
      {"the same letter in another size",
       "BT /F1 10 Tf 72 700 Td (a) Tj /F1 14 Tf (a) Tj ET",
       {"aa"}},
      // A shadow of a whole box of lines, then the lines over it.
      {"a shadow of two lines drawn before them",
       "BT /F1 10 Tf 1 0 0 1 72.02 700.01 Tm (first line) Tj 1 0 0 1 72.02 688.01 Tm "
       "(second line) Tj 1 0 0 1 72 700 Tm (first line) Tj 1 0 0 1 72 688 Tm (second line) Tj ET",
       {"first line", "second line"}},
      {"labels drawn twice in a row drawn out of order",
       "BT /F1 10 Tf 1 0 0 1 300 700 Tm (alpha) Tj 1 0 0 1 72 700 Tm (beta) Tj "
       "1 0 0 1 200 700 Tm (gamma) Tj 1 0 0 1 300 700 Tm (alpha) Tj 1 0 0 1 72 700 Tm (beta) Tj "
       "1 0 0 1 200 700 Tm (gamma) Tj ET",
       {"alpha beta gamma"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.content), c.lines) << c.label;
}

// A text a font gives several glyphs of one cluster comes out once.
TEST(TextExtractor, TextSharedByTheGlyphsOfAClusterComesOnce) {
  const std::string line = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
  const std::string longer = line + ", \u05D6\u05D4\u05D5";
  struct Case {
    std::string label;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"one cluster drawn as two glyphs", "BT /F7 10 Tf 72 700 Td (xAAy) Tj ET", {"xffiy"}},
      {"the same cluster twice in a word", "BT /F7 10 Tf 72 700 Td (AxA) Tj ET", {"ffixffi"}},
      {"the same cluster twice, apart",
       "BT /F7 10 Tf 72 700 Td [(A) -2000 (A)] TJ ET",
       {"ffi ffi"}},
      {"a line's text on its first glyph", "BT /F7 10 Tf 72 700 Td (BDDD) Tj ET", {line}},
      {"the glyph drawn again in the line and on later lines",
       "BT /F7 10 Tf 72 700 Td (BDDBD) Tj 0 -20 Td (xyBz) Tj ET",
       {line, "xyz"}},
      {"a longer line text on a later glyph of the line",
       "BT /F7 10 Tf 72 700 Td (BDDC) Tj ET",
       {longer}},
      {"a shorter one after the longer", "BT /F7 10 Tf 72 700 Td (CDDB) Tj ET", {longer}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.content), c.lines) << c.label;
}

TEST(TextExtractor, GlyphsOutsideThePageBoxAreLeftOut) {
  const PageBox box{0, 0, 612, 792};
  struct Case {
    std::string label;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"an overlay parked off the page",
       "BT /F1 10 Tf 72 700 Td (Shown) Tj ET BT /F1 10 Tf 2072 700 Td (Field trial) Tj ET",
       {"Shown"}},
      {"below and above the page", "BT /F1 10 Tf 72 -20 Td (under) Tj 0 900 Td (over) Tj ET", {}},
      {"a glyph reaching in from the left edge", "BT /F1 10 Tf -5 700 Td (Edge) Tj ET", {"Edge"}},
      {"a line running off the right edge", "BT /F1 10 Tf 590 700 Td (abcdefg) Tj ET", {"abcde"}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract(c.content, box).lines, c.lines) << c.label;
  // A box given in reverse order is the same box; without a box every glyph counts.
  EXPECT_EQ(extract("BT /F1 10 Tf 72 700 Td (in) Tj 0 -900 Td (out) Tj ET", PageBox{612, 792, 0, 0})
                .lines,
            std::vector<std::string>{"in"});
  EXPECT_EQ(lines_of("BT /F1 10 Tf 2072 700 Td (anywhere) Tj ET"),
            std::vector<std::string>{"anywhere"});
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

TEST(TextExtractor, HostileTextStaysBounded) {
  // Accents piled on one letter join it one by one without copying what came before.
  std::string piled = "BT /F1 10 Tf 72 700 Td (a) Tj";
  for (int i = 0; i < 200'000; ++i) piled += " 0 0 Td (\\264) Tj";
  piled += " ET";
  const auto accents = lines_of(piled);
  ASSERT_EQ(accents.size(), 1u);
  EXPECT_EQ(accents[0].size(), 2u + 2u * 199'999u);
  EXPECT_EQ(accents[0].substr(0, 6), "\u00e1\u0301\u0301");
  EXPECT_EQ(accents[0].find_first_not_of("\xCC\x81", 2), std::string::npos);

  // A line drawn over itself fifty thousand times, each copy after two lines elsewhere, one of
  // glyphs without text and one of twenty that take turns: each is shown once, the line
  // without text not at all.
  std::string repeated = "BT /F5 10 Tf";
  for (int i = 0; i < 50'000; ++i) {
    repeated += " 1 0 0 1 72 700 Tm (again) Tj 1 0 0 1 72 600 Tm (\\001\\001) Tj";
    repeated += " 1 0 0 1 72 500 Tm (line " + std::to_string(i % 20) + ") Tj";
  }
  repeated += " ET";
  const auto once = lines_of(repeated);
  ASSERT_EQ(once.size(), 21u);
  EXPECT_EQ(once[0], "again");

  // One huge string: the page keeps its first glyphs and says it left text out.
  TextExtractor extractor;
  extractor.set_font(nullptr, "F1", 1);
  std::vector<PdfValue> huge{string_value(std::string(kMaxPageGlyphs + 1000, 'x'))};
  extractor.operation("Tj", huge);
  extractor.operation("Tj", huge);
  const ExtractedPage page = extractor.finish();
  EXPECT_TRUE(page.text_capped);
  ASSERT_EQ(page.lines.size(), 1u);
  EXPECT_EQ(page.lines[0].size(), kMaxPageGlyphs);

  // Hundreds of thousands of missing fonts are not all listed.
  TextExtractor fonts;
  std::vector<PdfValue> code{string_value(std::string(1, '\x81'))};
  for (int i = 0; i < 300'000; ++i) {
    fonts.set_font(nullptr, "F" + std::to_string(i), 10);
    fonts.operation("Tj", code);
  }
  const ExtractedPage unmapped = fonts.finish();
  EXPECT_EQ(unmapped.unmapped_fonts.size(), kMaxUnmappedFonts);
  EXPECT_EQ(unmapped.unmapped_fonts.front(), "F0");
  EXPECT_TRUE(unmapped.more_unmapped_fonts);
  EXPECT_FALSE(unmapped.text_capped);
}

TEST(TextExtractor, MissingFontStillDecodesAndUnmappedFontsAreNamed) {
  TextExtractor extractor;
  extractor.set_font(nullptr, "F7", 12);
  std::vector<PdfValue> operands{string_value(std::string("ok\x81"))};
  extractor.operation("Tj", operands);
  const ExtractedPage page = extractor.finish();
  EXPECT_EQ(page.lines, std::vector<std::string>{"ok\uFFFD"});
  EXPECT_EQ(page.unmapped_fonts, std::vector<std::string>{"F7"});
}

}  // namespace
}  // namespace quarvel::pdf
