// Embedded font programs read for their glyphs' characters: TrueType character maps and 'post'
// names, CFF encodings and charsets, and programs cut short anywhere.
#include "pdf/font_program.h"

#include <gtest/gtest.h>

#include "font_programs.h"
#include "pdf/fonts.h"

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

std::string repeat_name(std::size_t parts) {
  std::string name = "a";
  for (std::size_t i = 1; i < parts; ++i) name += "_a";
  return name;
}

// Programs may name every glyph with one name: the name is read once and its text kept once,
// and a name of more parts than a glyph text holds gives none.
TEST(FontPrograms, GlyphsSharingANameShareItsText) {
  struct Case {
    std::string label;
    FontProgramKind kind;
    std::string program;
    std::string text;  // of every glyph
  };
  const auto cff_all_named = [](const std::string& name, std::size_t glyphs) {
    return font_testing::cff_program({name}, std::vector<std::uint16_t>(glyphs - 1, 391), "",
                                     glyphs);
  };
  const auto truetype_all_named = [](const std::string& name, std::size_t glyphs) {
    std::vector<std::string> names(glyphs, name);
    names[0] = ".notdef";
    return font_testing::truetype({}, names);
  };
  const std::vector<Case> cases = {
      {"CFF glyphs named f_i", FontProgramKind::Cff, cff_all_named("f_i", 65'535), "fi"},
      {"TrueType glyphs named f_i", FontProgramKind::TrueType, truetype_all_named("f_i", 65'535),
       "fi"},
      {"CFF glyphs named by 10,000 parts", FontProgramKind::Cff,
       cff_all_named(repeat_name(10'000), 65'535), ""},
      {"TrueType glyphs named by 128 parts", FontProgramKind::TrueType,
       truetype_all_named(repeat_name(128), 65'535), ""},
      {"TrueType glyphs named by 64 parts", FontProgramKind::TrueType,
       truetype_all_named(repeat_name(64), 1'000), std::string(64, 'a')},
  };
  for (const Case& c : cases) {
    const GlyphTexts texts = program_glyph_texts(c.kind, c.program);
    EXPECT_EQ(texts.text(1), c.text) << c.label;
    EXPECT_EQ(texts.text(999), c.text) << c.label;
    EXPECT_EQ(texts.pool, c.text) << c.label;
  }
}

TEST(FontPrograms, AnEncodingNamingAHugeStringKeepsNoCopyOfIt) {
  // 255 codes, and again each in the supplements, name glyphs named by one 4 MiB string.
  std::string encoding("\x80\xff", 2);
  for (int code = 1; code < 256; ++code) encoding.push_back(static_cast<char>(code));
  encoding.push_back('\xff');
  for (int code = 1; code < 256; ++code) {
    encoding += {static_cast<char>(code), '\x01', '\x87'};  // string id 391
  }
  const std::string huge(std::size_t{4} << 20, 'a');
  const auto names = program_encoding(
      FontProgramKind::Cff,
      font_testing::cff_program({huge}, std::vector<std::uint16_t>(255, 391), encoding, 256));
  ASSERT_EQ(names.size(), 256u);
  EXPECT_EQ(names[0], "");
  for (std::size_t code = 1; code < 256; ++code) {
    // Cut past the longest name a glyph name is read from: still a name no rule reads.
    EXPECT_EQ(names[code], huge.substr(0, kMaxGlyphNameBytes + 1)) << code;
  }
}

// A Unicode map read backwards gives each glyph the lowest code point any of its entries gives
// it: ranges that go to consecutive glyphs are read as ranges, codes listed one by one code by
// code; surrogates, glyph 0 and glyphs past 0xFFFF are no mapping.
TEST(FontPrograms, CharacterMapsReadBackwardsGiveTheLowestCodePoint) {
  using font_testing::CodeGroup;
  using font_testing::Segment;
  struct Case {
    std::string label;
    std::string subtable;
    std::map<std::uint32_t, std::string> texts;  // by glyph
  };
  const std::vector<Case> cases = {
      {"a range whose glyphs pass 0xFFFF wraps to 0, no glyph, and on",
       font_testing::cmap_format4_segments({{0x41, 0x43, 0xFFBE, {}}}),
       {{0xFFFF, "A"}, {1, "C"}, {2, ""}}},
      {"codes listed one by one, and a range giving one of their glyphs a higher code point",
       font_testing::cmap_format4_segments(
           {{0x30, 0x32, 0, {7, 0, 9}},
            {0x4E00, 0x4E05, static_cast<std::uint16_t>(7 - 0x4E00), {}}}),
       {{7, "0"}, {8, "\u4E01"}, {9, "2"}, {12, "\u4E05"}, {13, ""}}},
      {"overlapping groups: the lower code point wins where they overlap",
       font_testing::cmap_format12({{0x4E00, 0x4E0F, 5}, {0x41, 0x41, 10}, {0x61, 0x70, 15}}),
       {{4, ""},
        {5, "\u4E00"},
        {9, "\u4E04"},
        {10, "A"},
        {11, "\u4E06"},
        {15, "a"},
        {20, "f"},
        {30, "p"},
        {31, ""}}},
      {"a group across the surrogates maps the characters around them",
       font_testing::cmap_format12({{0xD7FE, 0xE001, 10}}),
       {{10, "\uD7FE"}, {11, "\uD7FF"}, {12, ""}, {12 + 0x7FF, ""}, {12 + 0x800, "\uE000"}}},
      {"groups past U+10FFFF and glyphs past 0xFFFF or at 0 are cut off",
       font_testing::cmap_format12({{0x10FFFE, 0x110005, 100},
                                    {0x50, 0x60, 0xFFFE},
                                    {0x70, 0x71, 0},
                                    {0x80, 0x81, 0xFFFFFFFF}}),
       {{100, "\U0010FFFE"},
        {101, "\U0010FFFF"},
        {102, ""},
        {0xFFFE, "P"},
        {0xFFFF, "Q"},
        {1, "q"},
        {2, ""}}},
  };
  for (const Case& c : cases) {
    const GlyphTexts texts = program_glyph_texts(
        FontProgramKind::TrueType, font_testing::truetype({}, {}, {{3, 10, c.subtable}}));
    for (const auto& [glyph, text] : c.texts) {
      EXPECT_EQ(texts.text(glyph), text) << c.label << ", glyph " << glyph;
    }
  }
}

// Character maps are read backwards within the document's allowance of entries, a range of
// codes counting once however many code points it spans; glyph names are kept within its
// allowance of texts.
TEST(FontPrograms, CharacterMapsAreReadWithinTheAllowance) {
  // 4,096 groups of 32 code points from U+4E00, glyphs 1 on, and a last group that gives glyph 1
  // a lower code point.
  std::vector<font_testing::CodeGroup> groups;
  for (std::uint32_t g = 0; g < 4'096; ++g)
    groups.push_back({0x4E00 + 32 * g, 0x4E1F + 32 * g, 1 + 32 * g});
  groups.push_back({0x41, 0x41, 1});
  const std::string program =
      font_testing::truetype({}, {}, {{3, 10, font_testing::cmap_format12(groups)}});

  FontProgramAllowance whole;
  const GlyphTexts all = program_glyph_texts(FontProgramKind::TrueType, program, whole);
  EXPECT_EQ(all.text(1), "A");
  EXPECT_EQ(all.text(2), "\u4E01");
  EXPECT_EQ(all.text(65'535), "\U00014DFE");
  EXPECT_EQ(whole.map_entries, kMaxDocumentMapEntries - groups.size());
  EXPECT_EQ(whole.glyph_texts, kMaxDocumentGlyphTexts);  // nothing kept glyph by glyph

  FontProgramAllowance allowance;
  allowance.map_entries = 1'000;
  const GlyphTexts some = program_glyph_texts(FontProgramKind::TrueType, program, allowance);
  EXPECT_EQ(allowance.map_entries, 0u);
  EXPECT_EQ(some.text(1), "\u4E00");
  EXPECT_EQ(some.text(32'000), "\uCAFF");
  EXPECT_EQ(some.text(32'001), "");
  const GlyphTexts none = program_glyph_texts(FontProgramKind::TrueType, program, allowance);
  EXPECT_TRUE(none.empty());

  // One program reads at most 131,072 entries: a last group past them is not reached.
  std::vector<font_testing::CodeGroup> many(std::size_t{1} << 17, {0x4E00, 0x4E00, 1});
  many.push_back({0x41, 0x41, 1});
  EXPECT_EQ(program_glyph_texts(
                FontProgramKind::TrueType,
                font_testing::truetype({}, {}, {{3, 10, font_testing::cmap_format12(many)}}))
                .text(1),
            "\u4E00");

  // Names are kept within the allowance of texts.
  FontProgramAllowance few_texts;
  few_texts.glyph_texts = 10;
  std::vector<std::string> names(100, "A");
  names[0] = ".notdef";
  EXPECT_EQ(
      program_glyph_texts(FontProgramKind::TrueType, font_testing::truetype({}, names), few_texts)
          .entries.size(),
      10u);
  EXPECT_EQ(few_texts.glyph_texts, 0u);

  // A TrueType encoding reads the Unicode map only for a glyph its name does not say.
  FontProgramAllowance untouched;
  EXPECT_EQ(program_encoding(
                FontProgramKind::TrueType,
                font_testing::truetype({CharMapTable{1, 0, {{0x41, 1}}}}, {".notdef", "Aring"},
                                       {{3, 10, font_testing::cmap_format12(groups)}}),
                untouched)['A'],
            "Aring");
  EXPECT_EQ(untouched.map_entries, kMaxDocumentMapEntries);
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
