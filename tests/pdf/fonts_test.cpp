#include "pdf/fonts.h"

#include <gtest/gtest.h>

#include "pdf/cmap.h"

namespace quarvel::pdf {
namespace {

std::string decode_text(const Font& font, std::string_view bytes) {
  std::string out;
  for (const Glyph& glyph : decode_string(font, bytes)) out += glyph.text;
  return out;
}

PdfValue differences(std::vector<PdfValue> items) {
  PdfValue value = array_value();
  value.items = std::move(items);
  return value;
}

TEST(GlyphNames, MapThroughTheListAndTheNamingRules) {
  struct Case {
    std::string name;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"A", "A"},
      {"eacute", "\u00e9"},
      {"alpha", "\u03b1"},
      {"fi", "\ufb01"},  // the ligature character; fonts spell it out
      {"f_f_i", "ffi"},  // ligature of components
      {"uni0041", "A"},
      {"uni00410042", "AB"},
      {"uniD800", std::nullopt},  // a surrogate is no character
      {"u1F600", "\U0001F600"},
      {"u0041", "A"},
      {"a.sc", "a"},  // suffixes name variants of the same character
      {"one.oldstyle", "1"},
      {"g123", std::nullopt},
      {"", std::nullopt},
      {".notdef", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph_name_to_text(c.name), c.text) << c.name;
}

TEST(SimpleFonts, EncodingsByNameBuiltInAndDifferences) {
  struct Case {
    std::string label;
    FontDescription font;
    std::string bytes;
    std::string text;
  };
  auto make = [](std::string subtype, std::string base, std::string encoding) {
    FontDescription d;
    d.subtype = std::move(subtype);
    d.base_font = std::move(base);
    d.encoding_name = std::move(encoding);
    return d;
  };
  FontDescription with_differences = make("Type1", "Custom", "WinAnsiEncoding");
  with_differences.differences =
      differences({number_value(65), name_value("alpha"), name_value("beta"), number_value(200),
                   name_value("f_i"), name_value("uni263A")});
  FontDescription builtin = make("Type1", "ABCDEF+CMR10", "");
  builtin.builtin_encoding = parse_type1_builtin_encoding(
      "%!PS-AdobeFont-1.0: CMR10\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
      "dup 11 /ff put\ndup 65 /A put\nreadonly def\ncurrentfile eexec\x01\x02 dup 66 /B put");
  FontDescription type3 = make("Type3", "", "");
  type3.differences = differences({number_value(1), name_value("H"), name_value("i")});
  const std::vector<Case> cases = {
      {"WinAnsi", make("Type1", "Helvetica", "WinAnsiEncoding"), "\x80\x93x\x94\xe9\x7f",
       "\u20ac\u201cx\u201d\u00e9\u2022"},
      {"MacRoman", make("TrueType", "Arial", "MacRomanEncoding"), "\x8e\xd2\xd3",
       "\u00e9\u201c\u201d"},
      {"Standard", make("Type1", "Times-Roman", "StandardEncoding"), "\x60\x27\xae",
       "\u2018\u2019fi"},
      {"no encoding, standard", make("Type1", "Times-Roman", ""), "\xe1", "\u00c6"},
      {"Symbol built in", make("Type1", "Symbol", ""), "abp", "\u03b1\u03b2\u03c0"},
      {"ZapfDingbats built in", make("Type1", "ZapfDingbats", ""), " !4H", " \u2701\u2714\u2605"},
      {"Differences", with_differences, "ABC\xc8\xc9",
       "\u03b1\u03b2C"
       "fi\u263a"},
      {"font program encoding", builtin,
       "\x0b"
       "AB",
       "ffA\uFFFD"},
      {"Type3 through its encoding", type3, "\x01\x02", "Hi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text(build_font(c.font), c.bytes), c.text) << c.label;
  }
}

TEST(SimpleFonts, ToUnicodeWinsAndUnmappedCodesAreMarked) {
  FontDescription d;
  d.subtype = "TrueType";
  d.base_font = "ABCDEF+DejaVuSans";
  d.to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <01> <0416> <02> <00660066> endbfchar\n"
      "1 beginbfrange <10> <12> <0041> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const Font font = build_font(d);
  EXPECT_EQ(decode_text(font, "\x01\x02\x10\x12"), "\u0416ffAC");
  // Code 0x41 is not in the map, so the default encoding of a TrueType font gives it.
  EXPECT_EQ(decode_text(font, "A"), "A");
  const auto glyphs = decode_string(font, std::string("\x00", 1));
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_FALSE(glyphs[0].mapped);
  EXPECT_EQ(glyphs[0].text, "\uFFFD");
}

TEST(SimpleFonts, WidthsFromTheFontOrTheStandardMetrics) {
  FontDescription d;
  d.subtype = "Type1";
  d.base_font = "Helvetica";
  d.encoding_name = "WinAnsiEncoding";
  const Font standard = build_font(d);
  EXPECT_DOUBLE_EQ(standard.simple_advance[' '], 0.278);
  EXPECT_DOUBLE_EQ(standard.simple_advance['W'], 0.944);
  EXPECT_DOUBLE_EQ(standard.simple_advance[0xe9], 0.556);  // eacute takes the width of e
  EXPECT_DOUBLE_EQ(standard.space_advance, 0.278);

  d.first_char = 32;
  d.widths = {300, 400};
  d.missing_width = 111;
  const Font own = build_font(d);
  EXPECT_DOUBLE_EQ(own.simple_advance[' '], 0.3);
  EXPECT_DOUBLE_EQ(own.simple_advance['!'], 0.4);
  EXPECT_DOUBLE_EQ(own.simple_advance['A'], 0.111);
}

TEST(CompositeFonts, IdentityCodesToUnicodeAndWidths) {
  FontDescription d;
  d.subtype = "Type0";
  d.base_font = "ABCDEF+WenQuanYi";
  d.encoding_name = "Identity-H";
  d.to_unicode =
      "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfchar <0003> <0020> endbfchar\n"
      "2 beginbfrange <0010> <0011> [<4E2D> <D83DDE00>] <0020> <0022> <6587> endbfrange endcmap";
  d.cid_widths = differences({number_value(3), differences({number_value(250)}), number_value(16),
                              number_value(17), number_value(1000)});
  d.default_width = 500;
  const Font font = build_font(d);
  EXPECT_EQ(decode_text(font, std::string("\x00\x10\x00\x11\x00\x03\x00\x21", 8)),
            "\u4e2d\U0001F600 \u6588");
  const auto glyphs = decode_string(font, std::string("\x00\x03\x00\x10\x00\x40", 6));
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_DOUBLE_EQ(glyphs[0].advance, 0.25);
  EXPECT_DOUBLE_EQ(glyphs[1].advance, 1.0);
  EXPECT_DOUBLE_EQ(glyphs[2].advance, 0.5);
  EXPECT_FALSE(glyphs[2].mapped);
  EXPECT_DOUBLE_EQ(font.space_advance, 0.25);

  d.encoding_name = "Identity-V";
  EXPECT_TRUE(build_font(d).vertical);
}

TEST(CMaps, CodeSpaceRangesSplitMixedLengths) {
  const ToUnicodeCMap cmap = parse_cmap(
      "3 begincodespacerange <00> <80> <8140> <9FFC> <A1A1A1A1> <A1FFFFFF> endcodespacerange");
  ASSERT_EQ(cmap.code_space.size(), 3u);
  const auto codes = split_codes("A\x81\x40\xa1\xa1\xa1\xa1\xff", cmap.code_space, 1);
  const std::vector<CharCode> expected = {
      {0x41, 1}, {0x8140, 2}, {0xA1A1A1A1, 4}, {0xFF, 1}};  // 0xFF matches nothing: one byte
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(split_codes("abc", {}, 2), (std::vector<CharCode>{{0x6162, 2}, {0x63, 1}}));
}

TEST(CMaps, MalformedProgramsGiveWhatTheyCan) {
  const ToUnicodeCMap cmap = parse_cmap(
      "beginbfchar <01> <0041> <02> endbfchar beginbfrange <05> <03> <0041> <10> <11> <0061> "
      "endbfrange beginbfchar <0");
  EXPECT_EQ(cmap_lookup(cmap, {1, 1}), "A");
  EXPECT_EQ(cmap_lookup(cmap, {4, 1}), std::nullopt);  // the inverted range is dropped
  EXPECT_EQ(cmap_lookup(cmap, {0x11, 1}), "b");
  EXPECT_EQ(utf16_to_utf8(u"\xD800x"), "\uFFFDx");
  const ToUnicodeCMap empty_array = parse_cmap("beginbfrange <20> <30> [] endbfrange");
  EXPECT_EQ(cmap_lookup(empty_array, {0x21, 1}), std::nullopt);
}

}  // namespace
}  // namespace quarvel::pdf
