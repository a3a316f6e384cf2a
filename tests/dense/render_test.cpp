// Dense pages as files: the PNG chunks, the pixels a decoder independent of the renderer finds
// in them, the font, the metadata text and the parallel encoding.
#include "dense/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dense/png_decode.h"
#include "dense/font.h"
#include "dense/png.h"
#include "model/record_write.h"

namespace quarvel::dense {
namespace {

using quarvel::testing::DecodedPng;

// Sets only the id and the text. Every other member keeps its default, so a test that needs
// another block kind sets the type itself, as the heading test does.
model::Block block(std::string id, std::string text) {
  model::Block b;
  b.id = std::move(id);
  b.text = std::move(text);
  return b;
}

// Asset and recoverable ids are fixed, and the metadata test compares them verbatim. When
// rendering fails, a test failure is recorded and an empty DensePage comes back, so later checks
// fail on an empty png instead of std::get throwing.
DensePage render(const std::vector<model::Block>& blocks,
                 const DenseGeometryProfile& g = default_geometry_profile()) {
  DenseRenderOutcome outcome = render_dense_page(blocks, g, "dense_0001_00000000", "rec_00000000");
  EXPECT_TRUE(std::holds_alternative<DensePage>(outcome));
  return std::holds_alternative<DensePage>(outcome) ? std::get<DensePage>(std::move(outcome))
                                                    : DensePage{};
}

// Goes through the reader that is independent of the renderer. On failure the reason is streamed
// onto the failed expectation, and whatever was filled in before the failure is still returned.
DecodedPng decode(const std::string& png) {
  DecodedPng out;
  std::string why;
  EXPECT_TRUE(quarvel::testing::decode_png(png, out, why)) << why;
  return out;
}

// Writes upper-case hex pairs separated by single spaces, so bytes 0x89 and 0x0A give "89 0A". The
// space goes before every byte but the first, so empty input gives an empty string.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// The glyph rows found in the image at a cell of the default geometry.
Glyph glyph_in_image(const DecodedPng& image, std::uint32_t row, std::uint32_t column) {
  // Reads the cell at (row, column) from x = 12 + 6 * column and y = 13 + 10 * row over 5 columns
  // and 7 rows. For example, column 1 of row 0 covers x 18 to 22 and y 13 to 19. Any non-zero
  // palette index in pixel column k sets bit 0x10 >> k, so the leftmost pixel is bit 0x10,
  // matching the layout of the font table.
  Glyph rows{};
  for (std::uint32_t r = 0; r < 7; ++r) {
    for (std::uint32_t k = 0; k < 5; ++k) {
      if (image.pixel(12 + column * 6 + k, 13 + row * 10 + r) != 0) rows[r] |= 0x10 >> k;
    }
  }
  return rows;
}

// Renders an empty default-geometry page and compares the signature, the complete IHDR and PLTE
// chunks (CRCs included) and the trailing IEND chunk byte for byte.
TEST(DensePng, FixedChunksOfTheDefaultGeometry) {
  const std::string png = render({}).png;
  // 69 bytes is the signature plus the three fixed chunks; the size check keeps every substr below
  // inside the file.
  ASSERT_GT(png.size(), 8u + 25u + 24u + 12u);
  EXPECT_EQ(hex(png.substr(0, 8)), "89 50 4E 47 0D 0A 1A 0A");
  EXPECT_EQ(hex(png.substr(8, 25)),
            "00 00 00 0D 49 48 44 52 00 00 06 20 00 00 02 D8 08 03 00 00 00 C2 4F CA D8");
  EXPECT_EQ(hex(png.substr(33, 24)),
            "00 00 00 0C 50 4C 54 45 FF FF FF 11 18 27 9C A3 AF 1D 4E D8 5C 54 4B 90");
  EXPECT_EQ(hex(png.substr(png.size() - 12)), "00 00 00 00 49 45 4E 44 AE 42 60 82");
  EXPECT_EQ(decode(png).chunk_types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

// CRCs are checked against a known chunk CRC and the standard check value. write_png_chunk appends
// after the existing "x": a big-endian length of 2, the type, the data, then four CRC bytes, 1 + 4
// + 4 + 2 + 4 = 15 bytes in all.
TEST(DensePng, CrcAndChunkLayout) {
  EXPECT_EQ(png_crc32("IEND"), 0xAE426082u);
  EXPECT_EQ(png_crc32("123456789"), 0xCBF43926u);  // the standard check value
  std::string out = "x";
  write_png_chunk(out, "abcd", "hi");
  // The literal holds NUL bytes, so the length-taking constructor is needed; without it the string
  // would stop after "x".
  EXPECT_EQ(out.substr(0, 11), std::string("x\0\0\0\x02"
                                           "abcdhi",
                                           11));
  EXPECT_EQ(out.size(), 1u + 4 + 4 + 2 + 4);
}

// Every row of a blank 1568 by 728 page is filter byte 0 followed by index 0 pixels, so the
// inflated data is 1569 * 728 = 1,142,232 zero bytes. The image token estimate is still non-zero
// even though no block contributes.
TEST(DensePng, BlankPageDecodesToBackgroundOnly) {
  const DensePage page = render({});
  const DecodedPng image = decode(page.png);
  EXPECT_EQ(image.width, 1568u);
  EXPECT_EQ(image.height, 728u);
  EXPECT_EQ(image.filtered.size(), 1569u * 728u);
  EXPECT_EQ(image.filtered, std::string(1569u * 728u, '\0'));
  EXPECT_EQ(page.meta.estimated_image_tokens, 1487u);
  EXPECT_TRUE(page.meta.source_block_ids.empty());
  EXPECT_TRUE(page.meta.char_ranges.empty());
}

// Byte-equal files show that lower-case letters draw exactly the upper-case pixels, as the font
// table test also shows for 'a' and 'A'.
TEST(DensePng, LowerCaseIsDrawnWithUpperCaseGlyphs) {
  EXPECT_EQ(render({block("b", "abc")}).png, render({block("b", "ABC")}).png);
}

TEST(DensePng, GlyphPixelPositions) {
  // E sets the leftmost pixel of its top row: the first cell's is pixel (12, 13).
  const DecodedPng image = decode(render({block("b", std::string(256, ' ') + "E")}).png);
  // After 256 spaces, E lands in column 256 of the first text row, so cell 0 at (12, 13) stays
  // background.
  EXPECT_EQ(image.pixel(12, 13), 0);
  const DecodedPng first = decode(render({block("b", "E")}).png);
  EXPECT_EQ(first.pixel(12, 13), 1);
  // Pixels just left of and just above the cell stay background, so the glyph starts exactly at
  // the cell origin.
  EXPECT_EQ(first.pixel(11, 13), 0);
  EXPECT_EQ(first.pixel(12, 12), 0);
  EXPECT_EQ(first.pixel(16, 13), 1);
  EXPECT_EQ(first.pixel(17, 13), 0);  // the sixth column of a cell stays background
  EXPECT_EQ(first.pixel(12, 19), 1);  // glyph row 6
  // y 20 is one below glyph row 6 and inside the three-pixel gap before the next text row, which
  // begins at y 23.
  EXPECT_EQ(first.pixel(12, 20), 0);
  // Column 256 covers x 1548 to 1552.
  for (std::uint32_t x = 1548; x <= 1552; ++x) EXPECT_EQ(image.pixel(x, 13), 1) << x;
  // x 1547 and 1553 are the neighbours of the five-pixel glyph in column 256, and 1548 = 12 + 256
  // * 6.
  EXPECT_EQ(image.pixel(1547, 13), 0);
  EXPECT_EQ(image.pixel(1553, 13), 0);
}

// The body block takes text row 0 and the heading takes text row 3; text row 2 holds a dash
// separator. Index 1 marks body text, 2 the separator and 3 heading text, so the palette entry
// depends on the kind of content.
TEST(DensePng, PalettesOfTextSeparatorsAndHeadings) {
  model::Block heading = block("h", "E");
  heading.type = model::block::Heading{1};
  const DecodedPng image = decode(render({block("p", "E"), heading}).png);
  EXPECT_EQ(image.pixel(12, 13), 1);               // body text, row 0
  EXPECT_EQ(image.pixel(12, 13 + 2 * 10 + 3), 2);  // the dash's middle row, row 2
  EXPECT_EQ(image.pixel(12, 13 + 3 * 10), 3);      // heading text, row 3
}

TEST(DenseFont, GlyphsFromTheTable) {
  struct Case {
    char32_t c;
    Glyph rows;
  };
  const std::vector<Case> cases = {
      {U' ', {0, 0, 0, 0, 0, 0, 0}},
      {U'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
      {U'a', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
      {U'z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
      {U'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
      {U'`', {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {U'{', {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}},
      {U'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
      {0xA3, {0x1F, 0x13, 0x11, 0x11, 0x11, 0x11, 0x1F}},
      {0xB0, {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}},
      {0x1F600, {0x1F, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x1F}},
      {0x7F, {0x1F, 0x1F, 0x11, 0x11, 0x11, 0x11, 0x1F}},
  };
  // The unary plus turns the char32_t into an integer, so a failure prints the code point in hex
  // rather than a character.
  for (const Case& c : cases) EXPECT_EQ(glyph_for(c.c), c.rows) << std::hex << +c.c;
}

// The input is the UTF-8 encoding of U+00A3 and U+00B0. Each two-byte sequence fills one cell, in
// columns 0 and 1, with exactly the rows glyph_for gives for those code points.
TEST(DenseFont, BoxGlyphIsDrawnForLatin1Symbols) {
  const DecodedPng image = decode(render({block("b", "\xC2\xA3\xC2\xB0")}).png);
  EXPECT_EQ(glyph_in_image(image, 0, 0), (Glyph{0x1F, 0x13, 0x11, 0x11, 0x11, 0x11, 0x1F}));
  EXPECT_EQ(glyph_in_image(image, 0, 1), (Glyph{0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}));
}

// The geometry is 8 by 7 pixels with no margin and 6 by 6 cells. The second E leaves columns 6 and
// 7 blank, and glyph row 6 of the first E falls outside the page, so the checks show clipping
// rather than an error.
TEST(DensePng, GlyphRowsBelowThePageAreClipped) {
  DenseGeometryProfile g;
  g.page_w_px = 8;
  g.page_h_px = 7;
  g.margin_px = 0;
  g.cell_w_px = 6;
  g.cell_h_px = 6;
  const DecodedPng image = decode(render({block("b", "EE")}, g).png);
  ASSERT_EQ(image.width, 8u);
  ASSERT_EQ(image.height, 7u);
  // E is 1F 10 10 1E 10 10 1F: glyph rows 0 to 5 land on y 1 to 6, row 6 would be y 7.
  const std::vector<std::string> expected = {"00000000", "11111000", "10000000", "10000000",
                                             "11110000", "10000000", "10000000"};
  for (std::uint32_t y = 0; y < 7; ++y) {
    std::string row;
    // pixel() skips each row's filter byte, so x 0 to 7 are the eight pixels of the row.
    for (std::uint32_t x = 0; x < 8; ++x) row += image.pixel(x, y) != 0 ? '1' : '0';
    EXPECT_EQ(row, expected[y]) << "y " << y;
  }
}

// Blocks go in as blk_b then blk_a, and source_block_ids comes out as blk_a, blk_b. meta_json must
// be exactly the pretty JSON of meta plus a single line feed.
TEST(DenseMeta, MembersInOrderAndOneLineFeed) {
  const DensePage page = render({block("blk_b", "hello"), block("blk_a", "")});
  EXPECT_EQ(page.meta.asset_id, "dense_0001_00000000");
  EXPECT_EQ(page.meta.recoverable_id, "rec_00000000");
  EXPECT_EQ(page.meta.renderer_version, "quarvel-dense 0.1.0");
  EXPECT_EQ(page.meta.renderer_hash, renderer_hash());
  EXPECT_EQ(page.meta.geometry_profile, "anthropic_1568x728_v1");
  EXPECT_EQ(page.meta.source_block_ids, (std::vector<std::string>{"blk_a", "blk_b"}));
  EXPECT_EQ(page.meta_json, model::dense_page_meta_to_pretty_json(page.meta) + "\n");
  ASSERT_TRUE(page.meta_json.ends_with("}\n"));
  EXPECT_FALSE(page.meta_json.ends_with("\n\n"));
  std::size_t at = 0;
  for (const char* key : {"asset_id", "renderer_version", "renderer_hash", "geometry_profile",
                          "geometry_profile_hash", "source_block_ids", "char_ranges",
                          "estimated_image_tokens", "recoverable_id"}) {
    // The leading line feed and two spaces pin the key to top-level indentation. Starting each
    // search just past the previous match makes a key that is out of order fail.
    const std::size_t found = page.meta_json.find(std::string("\n  \"") + key + "\": ", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + 1;
  }
  // "hello" gets a range of 0 to 5 in char_ranges. The trailing comma shows another entry follows
  // it.
  EXPECT_NE(page.meta_json.find("\"char_ranges\": [\n    {\n      \"block_id\": \"blk_b\",\n      "
                                "\"start_char\": 0,\n      \"end_char\": 5\n    },"),
            std::string::npos);
}

// Five drafts of 1000 to 3800 repeated letters ('a' to 'e') are built. The one-thread and
// eight-thread encodings must be equal and in draft order, and each must match the single-draft
// encoder. An empty list with thread count 0 succeeds with no output.
TEST(DenseEncode, SameBytesForAnyThreadCount) {
  std::vector<DenseDraft> drafts;
  for (int i = 0; i < 5; ++i) {
    const std::vector<model::Block> blocks = {block("b", std::string(1000 + 700 * i, 'a' + i))};
    DenseDraftOutcome d = draft_dense_page(blocks, default_geometry_profile(), "a", "r");
    ASSERT_TRUE(std::holds_alternative<DenseDraft>(d));
    drafts.push_back(std::get<DenseDraft>(std::move(d)));
  }
  const auto one = encode_dense_pngs(drafts, 1);
  const auto many = encode_dense_pngs(drafts, 8);
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(*one, *many);
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    EXPECT_EQ((*one)[i], encode_dense_png(drafts[i]).value()) << i;
  }
  EXPECT_TRUE(encode_dense_pngs({}, 0).value().empty());
}

}  // namespace
}  // namespace quarvel::dense
