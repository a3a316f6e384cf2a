#include "pdf/fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "pdf/cmap.h"
#include "pdf/font_program.h"

namespace quarvel::pdf {
namespace {

FontDescription simple(std::string subtype, std::string base, std::string encoding,
                       std::vector<PdfValue> differences_items = {}) {
  FontDescription d;
  d.subtype = std::move(subtype);
  d.base_font = std::move(base);
  d.encoding_name = std::move(encoding);
  if (!differences_items.empty()) {
    d.differences = array_value();
    d.differences.items = std::move(differences_items);
  }
  return d;
}

// A /Differences array that names the glyphs of codes first, first + 1, ...
std::vector<PdfValue> names_from(int first, std::vector<std::string> names) {
  std::vector<PdfValue> items{number_value(first)};
  for (std::string& name : names) items.push_back(name_value(std::move(name)));
  return items;
}

std::string decode_text(const Font& font, std::string_view bytes) {
  std::string out;
  for (const Glyph& glyph : decode_string(font, bytes)) out += glyph.text;
  return out;
}

std::shared_ptr<const ToUnicodeCMap> cmap_of(std::string_view program) {
  return std::make_shared<ToUnicodeCMap>(parse_cmap(program));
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
      {"a65", std::nullopt},  // the dingbat font's names are no general glyph names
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

// Glyph names the glyph list lacks stand for the code they are shown with (TeX bitmap fonts
// name their glyphs a0 ... a127 after their codes, dvipdfm's Type3 fonts x0 ... xff); only in a
// font whose named codes are all control codes does the number in such a name give the code.
// The dingbat font's own names a1 ... a191 mean dingbats in that font only.
TEST(SimpleFonts, GlyphNamesTheListLacks) {
  struct Case {
    std::string label;
    FontDescription font;
    std::string bytes;
    std::string text;
  };
  FontDescription dingbat_program = simple("Type1", "ABCDEF+Pifont", "");
  dingbat_program.flags = kSymbolicFlag;
  dingbat_program.builtin_encoding.resize(256);
  dingbat_program.builtin_encoding[33] = "a1";
  dingbat_program.builtin_encoding[52] = "a20";
  const std::vector<Case> cases = {
      {"TeX bitmap font", simple("Type3", "", "", names_from(36, {"a36"})), "$", "$"},
      {"TeX bitmap font, letters", simple("Type3", "", "", names_from(65, {"a65", "a66", "a67"})),
       "ABC", "ABC"},
      {"dvipdfm", simple("Type3", "", "", names_from(0x41, {"x41", "x42"})), "AB", "AB"},
      {"names that are no numbers",
       simple("Type1", "Custom", "", names_from(65, {"clefs.G", ".notdef"})), "AB", "AB"},
      {"numbers that are not the code",
       simple("Type3", "", "WinAnsiEncoding", names_from(48, {"BC", "BD"})), "01", "01"},
      {"a named base encoding gives the code's text",
       simple("Type1", "Custom", "WinAnsiEncoding", names_from(150, {"g1"})), "\x96", "\u2013"},
      {"the dingbat names elsewhere", simple("Type1", "Custom", "", names_from(65, {"a65", "a1"})),
       "AB", "AB"},
      // Named control codes only: the numbers give the codes.
      {"decimal with other prefixes",
       simple("Type1", "Custom", "", names_from(1, {"g65", "cid66", "Gx67", "a065"})),
       "\x01\x02\x03\x04", "ABCA"},
      {"hexadecimal once a name shows a hex letter",
       simple("Type3", "", "", names_from(1, {"x41", "x4a", "xFF"})), "\x01\x02\x03", "AJ\u00ff"},
      {"decimal without a hex letter", simple("Type3", "", "", names_from(1, {"x41", "x42"})),
       "\x01\x02", ")*"},
      {"the number in the named base encoding",
       simple("Type1", "Custom", "WinAnsiEncoding", names_from(1, {"a150", "a65"})), "\x01\x02",
       "\u2013A"},
      // The glyphs at codes 1 and 3 are drawn, but nothing tells what they are.
      {"one name that is no number leaves the codes",
       simple("Type3", "", "", names_from(1, {"a65", "A", "a300"})), "\x01\x02\x03",
       "\uFFFDA\uFFFD"},
      {"the dingbat font", simple("Type1", "ZapfDingbats", "", names_from(65, {"a10"})), "!A",
       "\u2701\u2721"},
      {"a subset of the dingbat font", simple("Type1", "ABCDEF+ZapfDingbats", ""), "!", "\u2701"},
      {"a symbolic font with the dingbat encoding", dingbat_program, "!4", "\u2701\u2714"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text(build_font(c.font), c.bytes), c.text) << c.label;
  }
  // A code no encoding names is marked.
  const auto glyphs =
      decode_string(build_font(simple("Type3", "", "", names_from(65, {"a65"}))), "B");
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_FALSE(glyphs[0].mapped);
}

TEST(SimpleFonts, CodesMissingFromToUnicodeFallBackToTheFont) {
  const auto partial = cmap_of(
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <01> <1000> <02> <101E1031> endbfchar");
  // A symbolic subset: its codes mean nothing in a Latin encoding, so a code the map lacks
  // is marked, not read as a WinAnsi letter.
  FontDescription symbolic = simple("TrueType", "BAAAAA+NotoSansMyanmar", "");
  symbolic.flags = kSymbolicFlag;
  symbolic.to_unicode_cmap = partial;
  EXPECT_EQ(decode_text(build_font(symbolic), "\x01\x02&"), "\u1000\u101e\u1031\uFFFD");
  // ... unless its program names the glyph.
  symbolic.builtin_encoding.resize(256);
  symbolic.builtin_encoding['&'] = "uni1014";
  EXPECT_EQ(decode_text(build_font(symbolic), "&"), "\u1014");
  // A font with an encoding fills the holes of its map from the encoding's names.
  FontDescription named = simple("Type1", "Custom", "WinAnsiEncoding", names_from(3, {"Eacute"}));
  named.to_unicode_cmap = partial;
  EXPECT_EQ(decode_text(build_font(named), "\x01\x03&"), "\u1000\u00c9&");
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
  EXPECT_FLOAT_EQ(standard.simple_advance[' '], 0.278f);
  EXPECT_FLOAT_EQ(standard.simple_advance['W'], 0.944f);
  EXPECT_FLOAT_EQ(standard.simple_advance[0xe9], 0.556f);  // eacute takes the width of e
  EXPECT_FLOAT_EQ(static_cast<float>(standard.space_advance), 0.278f);

  d.first_char = 32;
  d.widths = {300, 400};
  d.missing_width = 111;
  const Font own = build_font(d);
  EXPECT_FLOAT_EQ(own.simple_advance[' '], 0.3f);
  EXPECT_FLOAT_EQ(own.simple_advance['!'], 0.4f);
  EXPECT_FLOAT_EQ(own.simple_advance['A'], 0.111f);
}

// How big a Type3 font draws decides where its words break: its box's height, else twice its
// mean glyph width when the box is missing or a token one far smaller or taller than the glyphs.
TEST(SimpleFonts, Type3EmFromTheBoxOrTheWidths) {
  struct Case {
    const char* label;
    std::array<double, 6> matrix;
    std::array<double, 4> box;
    std::vector<double> widths;
    double em;
  };
  const std::vector<Case> cases = {
      {"TeX bitmap font box", {0.01, 0, 0, 0.01, 0, 0}, {0, -20, 60, 70}, {40, 50}, 0.9},
      {"no box", {0.01, 0, 0, 0.01, 0, 0}, {0, 0, 0, 0}, {40, 60}, 1.0},
      {"token box [0 0 1 -1]", {1, 0, 0, -1, 0, 0}, {0, 0, 1, -1}, {47, 0, 47}, 94},
      // Old Ghostscript writes this box for its bitmap fonts, whose glyphs are ten times smaller.
      {"token box [0 0 1000 1000]", {1, 0, 0, -1, 0, 0}, {0, 0, 1000, 1000}, {66, 0, 50}, 116},
      {"tall glyphs within four ems", {1, 0, 0, -1, 0, 0}, {0, -150, 60, 250}, {50}, 400},
      {"neither box nor widths", {0.001, 0, 0, 0.001, 0, 0}, {0, 0, 0, 0}, {}, 1},
  };
  for (const Case& c : cases) {
    FontDescription d = simple("Type3", "", "");
    d.font_matrix = c.matrix;
    d.font_bbox = c.box;
    d.widths = c.widths;
    EXPECT_NEAR(build_font(d).em, c.em, 1e-9) << c.label;
  }
}

// A font, bytes shown with it and the text they give.
struct FontCase {
  std::string label;
  FontDescription font;
  std::string bytes;
  std::string text;
};

// A glyph of a TeX bitmap font: its code, its name (pdfTeX's "a<code>" when empty), its width
// and the box of its ink, in ems, or none (a d0 glyph).
struct BitmapGlyph {
  int code;
  double width;
  std::optional<std::array<double, 4>> box;
  std::string name = "";
};

// A TeX bitmap font as pdfTeX writes it, a Type3 font whose glyphs are named after their codes
// and drawn 1/100 em a unit: the letters of "Configure office" at their places, then `more`.
FontDescription bitmap_font(const std::vector<BitmapGlyph>& more, double letter_width = 0.5) {
  std::vector<BitmapGlyph> glyphs;
  for (const char letter : std::string("Configuroce")) {
    glyphs.push_back({letter, letter_width, std::array<double, 4>{0, -0.01, 0.45, 0.45}});
  }
  glyphs.insert(glyphs.end(), more.begin(), more.end());
  FontDescription d = simple("Type3", "", "");
  d.font_matrix = {0.01, 0, 0, 0.01, 0, 0};
  d.widths.assign(256, 0);
  d.differences = array_value();
  for (const BitmapGlyph& g : glyphs) {
    d.widths[static_cast<std::size_t>(g.code)] = g.width * 100;
    d.differences.items.push_back(number_value(g.code));
    d.differences.items.push_back(
        name_value(g.name.empty() ? "a" + std::to_string(g.code) : g.name));
    if (g.code < 32) d.control_glyphs.set(static_cast<std::size_t>(g.code));
    if (g.code < 32 && g.box) {
      d.control_glyph_boxes[static_cast<std::size_t>(g.code)] = std::array<double, 4>{
          (*g.box)[0] * 100, (*g.box)[1] * 100, (*g.box)[2] * 100, (*g.box)[3] * 100};
    }
  }
  return d;
}

// TeX's bitmap fonts say nothing of their glyphs but their codes: below 32 the codes are read
// through TeX's text layouts, OT1 or T1, where the font's glyphs there look like its ligatures;
// any other glyph drawn there is unmapped, never dropped.
TEST(SimpleFonts, TexBitmapFontsReadBelow32ThroughTheirLayout) {
  const std::array<double, 4> tall{0.02, 0, 0.55, 0.7};  // on the baseline, ascender high
  // Each with "+" (a36 ... as pdfTeX names them) to stand between words.
  const auto ligatures = [&](int first) {
    return std::vector<BitmapGlyph>{{'+', 0.3, tall},         {first, 0.583, tall},
                                    {first + 1, 0.556, tall}, {first + 2, 0.556, tall},
                                    {first + 3, 0.833, tall}, {first + 4, 0.833, tall}};
  };
  const auto with = [](std::vector<BitmapGlyph> glyphs, std::vector<BitmapGlyph> more) {
    glyphs.insert(glyphs.end(), more.begin(), more.end());
    return glyphs;
  };
  const std::string unmapped = "\uFFFD";
  const std::vector<FontCase> cases = {
      {"T1 ligatures", bitmap_font(ligatures(27)),
       "Con\x1cgure+o\x1e"
       "ce+\x1b\x1d\x1f",
       "Configure+office+ffflffl"},
      {"OT1 ligatures", bitmap_font(ligatures(11)),
       "Con\x0cgure+o\x0e"
       "ce+\x0b\x0d\x0f",
       "Configure+office+ffflffl"},
      {"glyphs named by their code's byte",
       bitmap_font({{12, 0.556, tall, "\x0c"}, {'+', 0.3, tall}}), "Con\x0cgure", "Configure"},
      {"T1 quotes, dashes and hyphen",
       bitmap_font(with(ligatures(27),
                        {{16, 0.5, tall}, {17, 0.5, tall}, {21, 0.5, tall}, {127, 0.33, tall}})),
       "\x10"
       "Con\x1cgure\x11\x15o\x7f",
       "\u201cConfigure\u201d\u2013o-"},
      {"OT1 accents and Greek capitals",
       bitmap_font(with(ligatures(11), {{19, 0.5, tall}, {1, 0.8, tall}})),
       "\x13"
       "e\x01",
       "\u00b4e\u0394"},
      // Math italic alpha to epsilon, at the OT1 ligature codes: low, or not wide enough.
      {"Greek letters of a math font",
       bitmap_font({{11, 0.64, std::array<double, 4>{0, -0.01, 0.6, 0.43}},
                    {14, 0.444, std::array<double, 4>{0, -0.01, 0.42, 0.7}}}),
       "\x0b\x0e", unmapped + unmapped},
      // T1's cedilla and low single quote, where OT1 has ff and fl: below the baseline.
      {"T1 accents and quotes",
       bitmap_font({{11, 0.444, std::array<double, 4>{0.1, -0.2, 0.3, 0}},
                    {13, 0.278, std::array<double, 4>{0.05, -0.19, 0.2, 0.1}}}),
       "\x0b\x0d", unmapped + unmapped},
      // OT1's o slash and OE, where T1 has fi and ffi: they reach below the baseline.
      {"OT1 letters at the T1 ligature codes",
       bitmap_font({{28, 0.5, std::array<double, 4>{0.03, -0.05, 0.47, 0.53}},
                    {30, 1.014, std::array<double, 4>{0.05, -0.022, 0.97, 0.68}}}),
       "\x1c\x1e", unmapped + unmapped},
      {"a typewriter font", bitmap_font({{11, 0.525, tall}}, 0.525), "C\x0b", "C" + unmapped},
      {"a glyph without a box", bitmap_font({{12, 0.556, std::nullopt}}), "\x0c", unmapped},
      {"ligatures of both layouts", bitmap_font(with(ligatures(11), ligatures(27))), "\x0c\x1c",
       unmapped + unmapped},
      {"letters not at their places", bitmap_font({{12, 0.556, tall}, {'o', 0.5, tall, "n"}}),
       "\x0co", unmapped + "n"},
  };
  for (const FontCase& c : cases) {
    const Font font = build_font(c.font);
    EXPECT_EQ(decode_text(font, c.bytes), c.text) << c.label;
    for (const Glyph& glyph : decode_string(font, c.bytes)) {
      EXPECT_EQ(glyph.mapped, glyph.text != unmapped) << c.label;
    }
  }
}

// A control code a Latin font draws nothing for, or that maps to a control character, is white
// space: no replacement character, nothing unmapped, and not the font's space.
TEST(SimpleFonts, ControlCodesWithoutGlyphsAreWhiteSpace) {
  FontDescription helvetica = simple("Type1", "Helvetica", "WinAnsiEncoding");
  FontDescription own_widths = helvetica;
  own_widths.first_char = 9;
  own_widths.widths.assign(24, 500);
  own_widths.widths[32 - 9] = 278;
  FontDescription to_unicode = simple("TrueType", "ABCDEF+Sans", "");
  to_unicode.to_unicode_cmap = cmap_of(
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <01> <0001> <02> <0041> endbfchar");
  FontDescription notdef = simple("Type3", "", "", names_from(10, {".notdef"}));
  const std::vector<FontCase> cases = {
      {"line feed, tab and carriage return in WinAnsi", helvetica, "a\nb\tc\rd", "a b c d"},
      {"delete in the standard encoding", simple("Type1", "Helvetica", ""),
       "c\x7f"
       "d",
       "c d"},
      {"a control code with a width of its own", own_widths, "a\nb", "a b"},
      {"a control character from ToUnicode", to_unicode, "\x02\x01\x02", "A A"},
      {"a Type3 code named .notdef", notdef, "\n", " "},
  };
  for (const FontCase& c : cases) {
    const Font font = build_font(c.font);
    EXPECT_EQ(decode_text(font, c.bytes), c.text) << c.label;
    for (const Glyph& glyph : decode_string(font, c.bytes)) EXPECT_TRUE(glyph.mapped) << c.label;
  }
  EXPECT_FLOAT_EQ(static_cast<float>(build_font(own_widths).space_advance), 0.278f);
  // A symbolic font's codes may draw glyphs of its own: unmapped, as before.
  FontDescription symbolic = simple("TrueType", "ABCDEF+Symbols", "");
  symbolic.flags = kSymbolicFlag;
  EXPECT_FALSE(decode_string(build_font(symbolic), "\x05")[0].mapped);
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
  d.cid_widths = {{3, 3, 250}, {16, 17, 1000}};
  d.default_width = 500;
  const Font font = build_font(d);
  EXPECT_EQ(decode_text(font, std::string("\x00\x10\x00\x11\x00\x03\x00\x21", 8)),
            "\u4e2d\U0001F600 \u6588");
  const auto glyphs = decode_string(font, std::string("\x00\x03\x00\x10\x00\x40", 6));
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_FLOAT_EQ(static_cast<float>(glyphs[0].advance), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(glyphs[1].advance), 1.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(glyphs[2].advance), 0.5f);
  EXPECT_FALSE(glyphs[2].mapped);
  EXPECT_FLOAT_EQ(static_cast<float>(font.space_advance), 0.25f);

  d.encoding_name = "Identity-V";
  EXPECT_TRUE(build_font(d).vertical);
}

FontDescription composite(std::string encoding, CidCollection collection = CidCollection::None) {
  FontDescription d;
  d.subtype = "Type0";
  d.base_font = "STSong-Light";
  d.encoding_name = std::move(encoding);
  d.collection = collection;
  return d;
}

// CJK fonts without a ToUnicode map: codes become CIDs through the predefined CMap the font
// names, and CIDs text through the Adobe collection's table.
TEST(CompositeFonts, PredefinedCMapsAndCollectionsGiveText) {
  struct Case {
    std::string encoding;
    CidCollection collection;
    std::string bytes;
    std::string text;
  };
  using enum CidCollection;
  const std::vector<Case> cases = {
      {"UniGB-UCS2-H", GB1, std::string("\x4e\x2d\x65\x87\x00\x41", 6), "中文A"},
      {"UniGB-UTF16-H", GB1, std::string("\x4e\x2d\xd8\x40\xdc\x00", 6), "中\U00020000"},
      {"GBK-EUC-H", GB1,
       "\xd6\xd0"
       "A",
       "中A"},
      {"GB-EUC-H", GB1, "\xd6\xd0\xce\xc4", "中文"},
      {"GBpc-EUC-V", GB1, "\xd6\xd0", "中"},
      {"B5pc-H", CNS1, "\xa4\xa4\xa4\xe5", "中文"},
      {"ETenms-B5-H", CNS1, "\xa4\xa4", "中"},
      {"UniCNS-UCS2-H", CNS1, std::string("\x4e\x2d", 2), "中"},
      {"90ms-RKSJ-H", Japan1,
       "\x93\xfa\x96\x7b\xb1"
       "A",
       "日本ｱA"},
      {"90ms-RKSJ-V", Japan1, "\x93\xfa", "日"},
      {"EUC-H", Japan1, "\xc6\xfc\xcb\xdc", "日本"},
      {"UniJIS-UCS2-H", Japan1, std::string("\x65\xe5\x67\x2c", 4), "日本"},
      {"UniJIS-UCS2-HW-H", Japan1, std::string("\x00\x41", 2), "A"},
      {"UniJIS-UTF16-H", Japan1, std::string("\xd8\x42\xdf\xb7", 4), "\U00020BB7"},
      {"KSC-EUC-H", Korea1, "\xc7\xd1\xb1\xdb", "한글"},
      {"KSCms-UHC-H", Korea1, "\xc7\xd1\xb1\xdb", "한글"},
      {"UniKS-UCS2-H", Korea1, std::string("\xd5\x5c\xae\x00", 4), "한글"},
      // Identity encodings: the code is the CID.
      {"Identity-H", GB1, std::string("\x11\xcf\x0e\xd3\x00\x22", 6), "中文A"},
      {"Identity-V", Japan1, std::string("\x0c\xd4\x0e\x8a\x00\x3d", 6), "日本¥"},
      {"Identity-H", Korea1, std::string("\x0c\xe0\x04\xd6", 4), "한글"},
      {"Identity-H", CNS1, std::string("\x02\x95\x02\xd6", 4), "中文"},
  };
  for (const Case& c : cases) {
    const Font font = build_font(composite(c.encoding, c.collection));
    EXPECT_EQ(decode_text(font, c.bytes), c.text) << c.encoding;
    EXPECT_EQ(font.vertical, c.encoding.ends_with("-V")) << c.encoding;
  }
  // A predefined CMap names its collection when the font's CIDSystemInfo does not.
  EXPECT_EQ(decode_text(build_font(composite("KSC-EUC-H")), "\xc7\xd1"), "한");
  // With an unknown collection and no map, codes stay unmapped and are marked.
  const auto glyphs =
      decode_string(build_font(composite("Identity-H")), std::string("\x11\xcf", 2));
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_FALSE(glyphs[0].mapped);
}

TEST(CompositeFonts, WidthsFollowTheCidOfThePredefinedCMap) {
  // Adobe-GB1 CIDs 1 to 95 are the half-width ASCII forms; "A" is CID 34 whatever the code.
  FontDescription d = composite("UniGB-UCS2-H", CidCollection::GB1);
  d.cid_widths = {{1, 95, 500}};
  const auto glyphs = decode_string(build_font(d), std::string("\x00\x41\x4e\x2d", 4));
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(static_cast<float>(glyphs[0].advance), 0.5f);
  EXPECT_FLOAT_EQ(static_cast<float>(glyphs[1].advance), 1.0f);
  // The half-width CMap maps "A" to Japan1's half-width glyph, CID 264.
  FontDescription hw = composite("UniJIS-UCS2-HW-H", CidCollection::Japan1);
  hw.cid_widths = {{231, 632, 500}};
  EXPECT_FLOAT_EQ(
      static_cast<float>(decode_string(build_font(hw), std::string("\x00\x41", 2))[0].advance),
      0.5f);
}

TEST(CompositeFonts, EmbeddedEncodingCMapsUseTheirOwnMappingsFirst) {
  FontDescription d = composite("", CidCollection::Japan1);
  d.encoding_cmap = cmap_of(
      "/90ms-RKSJ-H usecmap\n"
      "1 begincidrange <8140> <8140> 3284 endcidrange\n");  // a full-width space drawn as 日
  EXPECT_EQ(decode_text(build_font(d), "\x81\x40\x96\x7b"), "日本");
  // An embedded CMap of its own code space and CIDs, no predefined one behind it.
  FontDescription own = composite("", CidCollection::GB1);
  own.encoding_cmap = cmap_of(
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 begincidchar <41> 34 <42> 4559 endcidchar\n");
  EXPECT_EQ(decode_text(build_font(own), "AB"), "A中");
}

TEST(CompositeFonts, ProgramGlyphNamesWhenNothingElseMaps) {
  auto texts = std::make_shared<GlyphTexts>();
  texts->entries = {{5, 1, 0}, {9, 3, 1}};
  texts->pool = "A\u4e2d";
  FontDescription d = composite("Identity-H");
  d.glyph_texts = texts;
  EXPECT_EQ(decode_text(build_font(d), std::string("\x00\x05\x00\x09", 4)), "A中");
  d.cid_to_gid = std::make_shared<const std::vector<std::uint16_t>>(
      std::vector<std::uint16_t>{0, 9, 5});  // CID 1 -> glyph 9, CID 2 -> glyph 5
  EXPECT_EQ(decode_text(build_font(d), std::string("\x00\x01\x00\x02\x00\x05", 6)), "中A\uFFFD");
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
