// CMap programs: code-space ranges compared byte by byte, mappings that overlap, CID mappings
// of encoding CMaps, and programs of hostile size.
#include "pdf/cmap.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "pdf/fonts.h"

namespace quarvel::pdf {
namespace {

std::string hex4(std::uint32_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
  return buffer;
}

TEST(CMapCodeSpace, RangesCompareEachByte) {
  const ToUnicodeCMap cmap =
      parse_cmap("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange");
  // 0x8220 lies between 0x8140 and 0x9FFC as a number, but its second byte is below 0x40: no
  // code of the space starts with it, and the shortest length is taken.
  EXPECT_EQ(split_codes("\x82\x20\x82\x40", cmap.code_space, 1),
            (std::vector<CharCode>{{0x82, 1}, {0x20, 1}, {0x8240, 2}}));
}

TEST(CMapCodeSpace, KeepsABoundedNumberOfRanges) {
  std::string program = "begincodespacerange\n";
  for (int i = 0; i < 300'000; ++i) program += "<00> <00>\n";
  for (std::uint32_t i = 0; i < 1000; ++i) program += "<" + hex4(i) + "> <" + hex4(i) + ">\n";
  program += "endcodespacerange";
  const ToUnicodeCMap cmap = parse_cmap(program);
  EXPECT_EQ(cmap.code_space.size(), kMaxCodeSpaceRanges);
  EXPECT_EQ(cmap.code_space.front(), (CodeSpaceRange{0, 0, 1}));  // duplicates kept once
  EXPECT_EQ(split_codes(std::string("\x00\x00\x01", 3), cmap.code_space, 2),
            (std::vector<CharCode>{{0, 1}, {0, 1}, {0x01, 1}}));
}

// The code of a lone space is found once, when the program is parsed: fonts that share the
// CMap take it from there.
TEST(CMapMappings, TheCodeOfALoneSpace) {
  struct Case {
    std::string program;
    std::optional<CharCode> space;
  };
  const std::vector<Case> cases = {
      {"beginbfchar <0003> <0020> endbfchar", CharCode{3, 2}},
      {"beginbfrange <0010> <0030> <001E> endbfrange", CharCode{0x12, 2}},
      {"beginbfrange <01> <05> <0021> endbfrange beginbfchar <07> <00200020> endbfchar",
       std::nullopt},
      {"beginbfchar <0100> <0020> <0001> <0020> endbfchar", CharCode{1, 2}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cmap(c.program).space, c.space) << c.program;
}

TEST(CMapMappings, TheLaterOfTwoOverlappingMappingsWins) {
  struct Case {
    std::string program;
    std::string text;  // of codes 0x24 0x25 0x26
  };
  const std::vector<Case> cases = {
      {"beginbfrange <20> <2F> <0041> endbfrange beginbfchar <25> <0078> endbfchar", "ExG"},
      {"beginbfchar <25> <0078> endbfchar beginbfrange <20> <2F> <0041> endbfrange", "EFG"},
      {"beginbfrange <20> <2F> <0041> endbfrange beginbfrange <25> <30> <0061> endbfrange", "Eab"},
      {"beginbfrange <25> <30> <0061> endbfrange beginbfrange <20> <25> <0041> endbfrange", "EFb"},
      {"beginbfrange <24> <26> [<0031> <0032> <0033>] endbfrange "
       "beginbfrange <25> <25> [<0078>] endbfrange",
       "1x3"},
      // A destination that is a surrogate pair counts up in its low surrogate.
      {"beginbfrange <24> <26> <D835DC34> endbfrange", "\U0001D434\U0001D435\U0001D436"},
  };
  for (const Case& c : cases) {
    const ToUnicodeCMap cmap = parse_cmap(c.program);
    std::string text;
    for (const std::uint32_t code : {0x24u, 0x25u, 0x26u}) {
      text += cmap_lookup(cmap, {code, 1}).value_or("?");
    }
    EXPECT_EQ(text, c.text) << c.program;
  }
}

TEST(CMapMappings, ANoncharacterDestinationLeavesTheCodeUnmapped) {
  // Some producers map glyphs they cannot name to <FFFF>; that is no text, so the font's own
  // encoding (or U+FFFD) decides instead.
  const ToUnicodeCMap cmap = parse_cmap(
      "beginbfchar <24> <FFFF> <25> <FDD0> <26> <0041FFFF> endbfchar "
      "beginbfrange <27> <28> <FFFE> endbfrange");
  EXPECT_EQ(cmap_lookup(cmap, {0x24, 1}), std::nullopt);
  EXPECT_EQ(cmap_lookup(cmap, {0x25, 1}), std::nullopt);
  EXPECT_EQ(cmap_lookup(cmap, {0x26, 1}), "A\uFFFF");  // part of a longer text stays
  EXPECT_EQ(cmap_lookup(cmap, {0x27, 1}), std::nullopt);
  EXPECT_EQ(cmap_lookup(cmap, {0x28, 1}), std::nullopt);  // U+FFFE + 1

  FontDescription d;
  d.subtype = "Type1";
  d.base_font = "Helvetica";
  d.encoding_name = "WinAnsiEncoding";
  d.to_unicode = "beginbfchar <41> <FFFF> endbfchar";
  const Font font = build_font(d);
  std::string text;
  for (const Glyph& glyph : decode_string(font, "AB")) text += glyph.text;
  EXPECT_EQ(text, "AB");
}

TEST(CMapMappings, CidMappingsAndTheCMapTheyUse) {
  const ToUnicodeCMap cmap = parse_cmap(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /Adobe-Japan1-2 usecmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0000> <00FF> 100 endcidrange\n"
      "1 begincidchar <0010> 7 endcidchar endcmap");
  EXPECT_EQ(cmap.use_cmap, "Adobe-Japan1-2");
  EXPECT_EQ(cmap_cid(cmap, {0x05, 2}), 105u);
  EXPECT_EQ(cmap_cid(cmap, {0x10, 2}), 7u);
  EXPECT_EQ(cmap_cid(cmap, {0x11, 2}), 117u);
  EXPECT_EQ(cmap_cid(cmap, {0x100, 2}), std::nullopt);
  EXPECT_EQ(cmap_cid(cmap, {0x05, 1}), std::nullopt);  // codes of another length are others
}

// A composite font whose ToUnicode map holds 100,000 one-code ranges, showing 300,000 glyphs:
// each glyph finds its range without trying the others.
TEST(CMapMappings, ManyRangesManyGlyphs) {
  std::string program = "begincodespacerange <0000> <FFFF> endcodespacerange\n";
  for (std::uint32_t block = 0; block < 100; ++block) {
    program += "1000 beginbfrange\n";
    for (std::uint32_t i = 0; i < 1000; ++i) {
      const std::uint32_t code = block * 1000 + i;
      program +=
          "<" + hex4(code) + "> <" + hex4(code) + "> <" + hex4(0x4E00 + code % 0x5000) + ">\n";
    }
    program += "endbfrange\n";
  }
  FontDescription d;
  d.subtype = "Type0";
  d.encoding_name = "Identity-H";
  d.to_unicode = program;
  const Font font = build_font(d);
  std::string shown;
  for (std::uint32_t i = 0; i < 300'000; ++i) {
    const std::uint32_t code = (i * 7919) % 65536;
    shown.push_back(static_cast<char>(code >> 8));
    shown.push_back(static_cast<char>(code & 0xFF));
  }
  std::size_t mapped = 0, right = 0;
  std::string scratch;
  GlyphView glyph;
  std::size_t pos = 0;
  for (std::uint32_t i = 0; pos < shown.size(); ++i) {
    pos = decode_next_glyph(font, shown, pos, glyph, scratch);
    const std::uint32_t code = (i * 7919) % 65536;
    if (!glyph.mapped) continue;
    ++mapped;
    // The codes of the 100,000 ranges wrap at 65,536: the later range holds a code.
    const std::uint32_t last = code + (code + 65536 < 100'000 ? 65536 : 0);
    const std::string expected = utf16_to_utf8(std::u16string(1, char16_t(0x4E00 + last % 0x5000)));
    if (glyph.text == expected) ++right;
  }
  EXPECT_EQ(mapped, 300'000u);
  EXPECT_EQ(right, 300'000u);
}

TEST(CMapMappings, DestinationsAndRangesOfHostileSize) {
  // A destination of more than kMaxCMapDestinationUnits units is left out; a range over every
  // four-byte code is kept as one mapping.
  const std::string long_destination(4 * (kMaxCMapDestinationUnits + 1), 'A');
  const ToUnicodeCMap cmap = parse_cmap("beginbfchar <01> <" + long_destination +
                                        "> endbfchar beginbfrange <00000000> <FFFFFFFF> <0041> "
                                        "endbfrange");
  EXPECT_EQ(cmap_lookup(cmap, {1, 1}), std::nullopt);
  EXPECT_EQ(cmap.text.size(), 1u);
  EXPECT_EQ(cmap_lookup(cmap, {0xFFFFFFFF, 4}), "@");  // the offset wraps the last unit
}

}  // namespace
}  // namespace quarvel::pdf
