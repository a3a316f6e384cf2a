// Embedded font programs read for their glyphs' characters: TrueType character maps and 'post'
// names, CFF encodings and charsets, and programs cut short anywhere.
#include "pdf/font_program.h"

#include <gtest/gtest.h>

#include "font_programs.h"

namespace quarvel::pdf {
namespace {

using font_testing::CharMapTable;

std::string symbolic_truetype() {
  // Codes A and B draw glyphs 1 and 2 through the symbol map; the Unicode map gives glyph 2
  // the character 中; 'post' names glyph 1 "A" and glyph 2 "g2".
  return font_testing::truetype(
      {CharMapTable{3, 0, {{0xF041, 1}, {0xF042, 2}}}, CharMapTable{3, 1, {{0x4E2D, 2}}}},
      {".notdef", "A", "g2", "f_i"});
}

std::string cff_program() {
  return font_testing::cff({"A", "B", "uni263A"}, {0x41, 0x42, 0x43}, {34, 35, 0});
}

TEST(FontPrograms, TrueTypeEncodingThroughTheSymbolMapAndItsNames) {
  const auto names = program_encoding(FontProgramKind::TrueType, symbolic_truetype());
  ASSERT_EQ(names.size(), 256u);
  EXPECT_EQ(names['A'], "A");
  EXPECT_EQ(names['B'], "uni4E2D");  // "g2" names no character; the Unicode map does
  EXPECT_EQ(names['C'], "");
  // A Macintosh map gives the codes themselves.
  const auto mac = program_encoding(
      FontProgramKind::TrueType,
      font_testing::truetype({CharMapTable{1, 0, {{0x41, 1}}}}, {".notdef", "Aring"}));
  ASSERT_EQ(mac.size(), 256u);
  EXPECT_EQ(mac['A'], "Aring");
  // A program that maps no code has no encoding of its own.
  EXPECT_TRUE(program_encoding(FontProgramKind::TrueType,
                               font_testing::truetype({CharMapTable{3, 1, {{0x41, 1}}}}))
                  .empty());
}

TEST(FontPrograms, TrueTypeGlyphTextsFromTheUnicodeMapThenNames) {
  const GlyphTexts texts = program_glyph_texts(FontProgramKind::TrueType, symbolic_truetype());
  EXPECT_EQ(texts.text(1), "A");   // its name
  EXPECT_EQ(texts.text(2), "中");  // the Unicode map
  EXPECT_EQ(texts.text(3), "fi");  // a ligature named after its letters
  EXPECT_EQ(texts.text(4), "");
}

TEST(FontPrograms, CffEncodingAndCharset) {
  const auto names = program_encoding(FontProgramKind::Cff, cff_program());
  ASSERT_EQ(names.size(), 256u);
  EXPECT_EQ(names['A'], "A");
  EXPECT_EQ(names['B'], "B");
  EXPECT_EQ(names['C'], "uni263A");
  EXPECT_EQ(names['D'], "");
  const GlyphTexts texts = program_glyph_texts(FontProgramKind::Cff, cff_program());
  EXPECT_EQ(texts.text(1), "A");
  EXPECT_EQ(texts.text(3), "\u263a");
}

TEST(FontPrograms, ProgramsCutShortOrGarbledGiveWhatTheyCan) {
  const std::vector<std::pair<FontProgramKind, std::string>> programs = {
      {FontProgramKind::TrueType, symbolic_truetype()},
      {FontProgramKind::OpenType, symbolic_truetype()},
      {FontProgramKind::Cff, cff_program()},
      {FontProgramKind::Type1, "/Encoding 256 array\ndup 65 /A put\ndup 999 /B put\ndup"},
  };
  for (const auto& [kind, program] : programs) {
    for (std::size_t length = 0; length <= program.size(); ++length) {
      const std::string cut = program.substr(0, length);
      const auto names = program_encoding(kind, cut);
      EXPECT_TRUE(names.empty() || names.size() == 256u);
      program_glyph_texts(kind, cut);
      // Every byte set: offsets and counts at their largest.
      std::string garbled = cut;
      for (std::size_t i = length / 2; i < garbled.size(); ++i) garbled[i] = '\xff';
      program_encoding(kind, garbled);
      program_glyph_texts(kind, garbled);
    }
  }
}

}  // namespace
}  // namespace quarvel::pdf
