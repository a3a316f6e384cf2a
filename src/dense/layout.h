// The glyph check that keeps characters without a glyph out of page images, and the layout of
// block text onto the page's grid of character cells with the record of what landed there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dense/geometry.h"
#include "model/records.h"

namespace quarvel::dense {

// Palette indices of the page image.
inline constexpr std::uint8_t kPaletteBackground = 0;
inline constexpr std::uint8_t kPaletteBody = 1;
inline constexpr std::uint8_t kPaletteSeparator = 2;
inline constexpr std::uint8_t kPaletteHeading = 3;

struct DenseCell {
  char32_t code_point = U' ';
  std::uint8_t palette = kPaletteBackground;
  bool operator==(const DenseCell&) const = default;
};

struct DenseLayout {
  DenseGrid grid;
  std::vector<DenseCell> cells;                    // row-major, grid.columns x grid.rows
  std::vector<std::string> source_block_ids;       // sorted, without duplicates
  std::vector<model::DenseCharRange> char_ranges;  // one per recorded block, in block order
  // False as soon as a character of any block found no cell, including the one character a
  // full page still counts in its block's range without drawing it.
  bool all_drawn = true;

  const DenseCell& at(std::uint32_t row, std::uint32_t column) const {
    return cells[std::size_t{row} * grid.columns + column];
  }
};

// Whether a scalar value has a glyph (its own or the box glyph) or is a layout control.
bool is_dense_glyph_supported(char32_t c);

// Nothing when every character of the block's text is supported; else the warning
// dense_glyph_unsupported for the first character that is not.
std::optional<model::Diagnostic> check_dense_glyphs(const model::Block& block);

// The character stored in a cell for c: accented Latin-1 letters become their base letters,
// typographic punctuation its ASCII form, box drawing a dash; everything else stays as it is.
char32_t fold_dense_char(char32_t c);

// Lays the blocks out in order: a blank row and a dashed separator row before every block but
// the first, headings in the heading palette. Blocks that find no row left are not recorded.
DenseLayout layout_dense_blocks(std::span<const model::Block> blocks, DenseGrid grid);

}  // namespace quarvel::dense
