// The glyph check, the character folding and the cell layout of dense pages.
#include "dense/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dense/render.h"

namespace quarvel::dense {
namespace {

// A heading block gets level 2, which the layout draws in palette 3 in the worked cases.
model::Block block(std::string id, std::string text, bool heading = false) {
  model::Block b;
  b.id = std::move(id);
  b.text = std::move(text);
  if (heading) b.type = model::block::Heading{2};
  return b;
}

// Encodes one code point in 1 to 4 bytes, chosen by range. For example, 0x2015 becomes E2 80 95:
// 0xE0 | 2, then 0x80 | 0, then 0x80 | 0x15.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The grid of the default profile: 257 × 70 = 17,990 cells.
constexpr DenseGrid kDefaultGrid{257, 70};

TEST(DenseGlyphCheck, UnsupportedCharacterNamesItsCodePoint) {
  struct Case {
    char32_t c;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {0x01, "0001"}, {0x7F, "007F"}, {0x100, "0100"}, {0x2015, "2015"}, {0x1F600, "1F600"}};
  for (const Case& c : cases) {
    // Each text also holds U+1F601 further on, which must not be reported.
    model::Block b = block("blk_000004", "ok " + utf8(c.c) + " then " + utf8(0x1F601));
    // The diagnostic takes its page and block id from the block.
    b.source.page = 2;
    const auto d = check_dense_glyphs(b);
    ASSERT_TRUE(d) << c.hex;
    EXPECT_EQ(d->severity, model::Severity::Warning);
    EXPECT_EQ(d->code, model::DiagnosticCode::DenseGlyphUnsupported);
    // Only the first offending character is reported.
    EXPECT_EQ(d->message, std::string("dense renderer does not support glyph U+") + c.hex +
                              "; block must stay in text channel");
    EXPECT_EQ(d->page, 2u);
    EXPECT_EQ(d->block_id, "blk_000004");
  }
}

TEST(DenseGlyphCheck, SupportedRepertoire) {
  // These are the edges of the supported ranges: tab, LF, CR, printable ASCII, U+00A0 to U+00FF,
  // box drawing U+2500 to U+257F, and the listed punctuation.
  for (const char32_t c :
       {U'\t', U'\n', U'\r', char32_t{0x20}, char32_t{0x7E}, char32_t{0xA0}, char32_t{0xFF},
        char32_t{0x2500}, char32_t{0x257F}, char32_t{0x2013}, char32_t{0x2014}, char32_t{0x2018},
        char32_t{0x2019}, char32_t{0x201C}, char32_t{0x201D}, char32_t{0x2022}, char32_t{0x2026}}) {
    // The "x" in front makes the check look past the first character.
    EXPECT_FALSE(check_dense_glyphs(block("b", "x" + utf8(c)))) << std::hex << +c;
  }
  // These sit just outside the ranges. U+0178 is refused here even though `fold_dense_char` maps
  // it to Y, so folding does not decide support.
  for (const char32_t c : {char32_t{0x1F}, char32_t{0x7F}, char32_t{0x9F}, char32_t{0x178},
                           char32_t{0x24FF}, char32_t{0x2580}, char32_t{0x0416}}) {
    EXPECT_TRUE(check_dense_glyphs(block("b", utf8(c)))) << std::hex << +c;
  }
}

// A single unsupported glyph makes the whole render return diagnostics in block order, one per
// offending block, and blocks that pass get none.
TEST(DenseGlyphCheck, EveryOffendingBlockGetsOneDiagnosticAndNoPage) {
  const std::vector<model::Block> blocks = {block("a", "smile " + utf8(0x1F600)),
                                            block("b", "plain"), block("c", utf8(0x0416))};
  const DenseRenderOutcome outcome =
      render_dense_page(blocks, default_geometry_profile(), "asset", "rec");
  ASSERT_TRUE(std::holds_alternative<DenseGlyphDiagnostics>(outcome));
  const auto& diagnostics = std::get<DenseGlyphDiagnostics>(outcome);
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].block_id, "a");
  EXPECT_EQ(diagnostics[1].block_id, "c");
  EXPECT_EQ(diagnostics[1].message,
            "dense renderer does not support glyph U+0416; block must stay in text channel");
}

TEST(DenseFold, CharactersStoredInCells) {
  struct Case {
    char32_t in;
    char32_t stored;
  };
  // Accented Latin-1 letters fold to uppercase ASCII base letters, and typographic punctuation
  // folds to ASCII. Other Latin-1 symbols such as U+00A3 and U+00BF are stored unchanged.
  const std::vector<Case> cases = {
      {0xE9, U'E'},   {0xC0, U'A'},   {0xE6, U'A'},   {0xC7, U'C'},   {0xCC, U'I'},
      {0xF0, U'D'},   {0xD1, U'N'},   {0xD8, U'O'},   {0xF6, U'O'},   {0xD7, U'x'},
      {0xFC, U'U'},   {0xFF, U'Y'},   {0x178, U'Y'},  {0xDE, U'P'},   {0xDF, U'S'},
      {0xF7, U'/'},   {0xA0, U' '},   {0x2013, U'-'}, {0x2014, U'-'}, {0x2018, '\''},
      {0x2019, '\''}, {0x201C, U'"'}, {0x201D, U'"'}, {0x2022, U'*'}, {0x2026, U'.'},
      {0x2550, U'-'}, {0xA3, 0xA3},   {0xBF, 0xBF},   {U'q', U'q'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_dense_char(c.in), c.stored) << std::hex << +c.in;
    const DenseLayout layout =
        layout_dense_blocks(std::vector{block("b", utf8(c.in))}, kDefaultGrid);
    // Layout applies the same folding when it fills a cell.
    EXPECT_EQ(layout.at(0, 0).code_point, c.stored) << std::hex << +c.in;
  }
}

// One expected cell of a layout case.
struct CellAt {
  std::uint32_t row;
  std::uint32_t column;
  char32_t c;
  // In the worked cases, 0 is an empty cell, 1 is body text, 2 is the dash separator and 3 is a
  // heading.
  std::uint8_t palette;
};

struct LayoutCase {
  const char* name;
  DenseGrid grid;
  std::vector<model::Block> blocks;
  std::vector<CellAt> cells;
  // Expected as a sorted list without repeats, whatever the block order.
  std::vector<std::string> ids;
  std::vector<std::uint32_t> ends;  // end_char of each recorded range, in block order
  // False when a counted character found no cell, or when a block was dropped because the grid had
  // filled.
  bool all_drawn;
};

TEST(DenseLayoutTest, WorkedCases) {
  // Exactly one row of the default grid.
  const std::string row257(257, 'r');
  // Blocks are separated by one blank row and then a full row of dashes. Line feeds and tabs count
  // as one character, and carriage returns do not count. An empty block and a block of only
  // carriage returns both still get the separator before "x", which lands on row 3.
  const std::vector<LayoutCase> cases = {
      {"258 characters wrap their last one to the next row",
       kDefaultGrid,
       {block("b", row257 + "z")},
       {{0, 256, U'r', 1}, {1, 0, U'z', 1}, {1, 1, U' ', 0}},
       {"b"},
       {258},
       true},
      {"a full row ends on its row, so the separator is row 2",
       kDefaultGrid,
       {block("a", row257), block("b", "x")},
       {{0, 256, U'r', 1}, {1, 0, U' ', 0}, {2, 0, U'-', 2}, {2, 256, U'-', 2}, {3, 0, U'x', 1}},
       {"a", "b"},
       {257, 1},
       true},
      {"a full row and a line feed make one row break",
       kDefaultGrid,
       {block("a", row257 + "\nx")},
       {{1, 0, U'x', 1}, {2, 0, U' ', 0}},
       {"a"},
       {259},
       true},
      {"blank row, dashes, then a heading",
       kDefaultGrid,
       {block("p", "one"), block("h", "Two", true)},
       {{0, 0, U'o', 1},
        {1, 0, U' ', 0},
        {1, 256, U' ', 0},
        {2, 0, U'-', 2},
        {2, 128, U'-', 2},
        {3, 0, U'T', 3},
        {3, 2, U'o', 3}},
       {"h", "p"},
       {3, 3},
       true},
      {"a final line feed leaves one more blank row",
       kDefaultGrid,
       {block("a", "a\n"), block("b", "b")},
       {{0, 0, U'a', 1}, {2, 0, U' ', 0}, {3, 0, U'-', 2}, {4, 0, U'b', 1}},
       {"a", "b"},
       {2, 1},
       true},
      {"carriage returns are neither drawn nor counted",
       kDefaultGrid,
       {block("a", "a\r\nb")},
       {{0, 0, U'a', 1}, {0, 1, U' ', 0}, {1, 0, U'b', 1}},
       {"a"},
       {3},
       true},
      {"a tab is four spaces counted once",
       kDefaultGrid,
       {block("a", "\tx")},
       {{0, 3, U' ', 1}, {0, 4, U'x', 1}},
       {"a"},
       {2},
       true},
      {"one character past the last cell is counted, not drawn",
       DenseGrid{3, 2},
       {block("a", "abcdefg"), block("late", "x")},
       {{0, 0, U'a', 1}, {1, 2, U'f', 1}},
       {"a"},
       {7},
       false},
      {"exactly the cells of the page",
       DenseGrid{3, 2},
       {block("a", "abcdef")},
       {{1, 2, U'f', 1}},
       {"a"},
       {6},
       true},
      {"a line feed on the last row is counted",
       DenseGrid{3, 2},
       {block("a", "abc\nd\ne")},
       {{1, 0, U'd', 1}},
       {"a"},
       {6},
       false},
      {"a line feed on the last row ending the text loses nothing",
       DenseGrid{3, 2},
       {block("a", "abc\nd\n")},
       {{1, 0, U'd', 1}},
       {"a"},
       {6},
       true},
      {"empty text is recorded as 0..0",
       kDefaultGrid,
       {block("e", ""), block("x", "x")},
       {{3, 0, U'x', 1}},
       {"e", "x"},
       {0, 1},
       true},
      {"only carriage returns: not recorded",
       kDefaultGrid,
       {block("cr", "\r\r"), block("x", "x")},
       {{3, 0, U'x', 1}},
       {"x"},
       {1},
       true},
      {"blocks after a full grid are not recorded",
       DenseGrid{3, 2},
       {block("a", "abc"), block("b", "d"), block("c", "e")},
       {{0, 0, U'a', 1}, {1, 0, U' ', 0}},
       {"a"},
       {3},
       false},
      {"repeated ids are listed once, ranges stay per block",
       kDefaultGrid,
       {block("b", "1"), block("a", "22"), block("b", "333")},
       {},
       {"a", "b"},
       {1, 2, 3},
       true},
  };
  for (const LayoutCase& c : cases) {
    const DenseLayout layout = layout_dense_blocks(c.blocks, c.grid);
    for (const CellAt& cell : c.cells) {
      EXPECT_EQ(layout.at(cell.row, cell.column), (DenseCell{cell.c, cell.palette}))
          << c.name << " at " << cell.row << "," << cell.column;
    }
    EXPECT_EQ(layout.source_block_ids, c.ids) << c.name;
    std::vector<std::uint32_t> ends;
    for (const model::DenseCharRange& r : layout.char_ranges) {
      // Each range starts at 0 because offsets are counted within its own block.
      EXPECT_EQ(r.start_char, 0u) << c.name;
      ends.push_back(r.end_char);
    }
    EXPECT_EQ(ends, c.ends) << c.name;
    EXPECT_EQ(layout.all_drawn, c.all_drawn) << c.name;
  }
}

// Unlike `source_block_ids`, ranges keep block order and keep repeated ids.
TEST(DenseLayoutTest, RangesNameTheirBlocksInBlockOrder) {
  const DenseLayout layout = layout_dense_blocks(
      std::vector{block("b", "1"), block("a", "22"), block("b", "333")}, kDefaultGrid);
  ASSERT_EQ(layout.char_ranges.size(), 3u);
  EXPECT_EQ(layout.char_ranges[0].block_id, "b");
  EXPECT_EQ(layout.char_ranges[1].block_id, "a");
  EXPECT_EQ(layout.char_ranges[2].block_id, "b");
}

TEST(DenseLayoutTest, EmptyListGivesABlankGrid) {
  const DenseLayout layout = layout_dense_blocks({}, kDefaultGrid);
  // The grid is filled out to all 257 × 70 cells even when no block is given.
  ASSERT_EQ(layout.cells.size(), 17990u);
  for (const DenseCell& cell : layout.cells) EXPECT_EQ(cell, DenseCell{});
  EXPECT_TRUE(layout.source_block_ids.empty());
  EXPECT_TRUE(layout.char_ranges.empty());
}

// A page of 17,990 cells holds 17,990 characters; the 17,991st is counted in the range (the
// metadata says how far the text went) but the page does not show it.
TEST(DenseLayoutTest, FullPageBoundary) {
  // Both lengths fill the last cell, row 69 and column 256. The 17,991st character raises the
  // range end but clears `all_drawn`.
  for (const std::size_t n : {std::size_t{17990}, std::size_t{17991}}) {
    const DenseLayout layout =
        layout_dense_blocks(std::vector{block("b", std::string(n, 'x'))}, kDefaultGrid);
    ASSERT_EQ(layout.char_ranges.size(), 1u);
    EXPECT_EQ(layout.char_ranges[0].end_char, n);
    EXPECT_EQ(layout.all_drawn, n == 17990) << n;
    EXPECT_EQ(layout.at(69, 256).code_point, U'x');
  }
}

}  // namespace
}  // namespace quarvel::dense
