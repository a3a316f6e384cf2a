// Glyph check, character folding and the cell layout of dense pages.
#include "dense/layout.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <variant>

#include "model/unicode.h"

namespace quarvel::dense {

namespace {

// Inclusive at both ends.
bool in_range(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

// The layout cursor over the grid; rows at or past grid.rows are off the page.
struct Cursor {
  // Cell stores and all_drawn changes go through this reference.
  DenseLayout& layout;
  std::uint32_t row = 0;
  std::uint32_t column = 0;

  bool on_page() const { return row < layout.grid.rows; }

  // Stores c at the cursor, moving to the next row first when this one is full. Off the page
  // nothing is stored and the column stays.
  bool place(char32_t c, std::uint8_t palette) {
    // Wrapping happens before a store, not after. With 3 columns, "abc\nd" leaves column 3 after
    // c, the line feed goes to row 1 and d lands in its column 0, with no empty row between.
    if (column >= layout.grid.columns) {
      column = 0;
      ++row;
    }
    if (!on_page()) return false;
    layout.cells[std::size_t{row} * layout.grid.columns + column] = DenseCell{c, palette};
    ++column;
    return true;
  }
};

// The caller passes a row below grid.rows; the whole row becomes dashes in the separator palette.
void fill_separator_row(DenseLayout& layout, std::uint32_t row) {
  const auto first = layout.cells.begin() + static_cast<std::ptrdiff_t>(row) * layout.grid.columns;
  std::fill(first, first + layout.grid.columns, DenseCell{U'-', kPaletteSeparator});
}

// Lays out one block's text from column 0 of the cursor's row; returns the characters counted.
std::uint64_t lay_out_text(Cursor& cursor, std::string_view text, std::uint8_t palette) {
  std::uint64_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const model::Utf8Step step = model::decode_utf8(text, pos);
    pos += step.length;
    if (step.scalar == U'\r') continue;  // never drawn and never counted
    // Checked per scalar: the first one met on a full page stops the block without being counted,
    // while one whose place call failed just before was still counted.
    if (!cursor.on_page()) {
      cursor.layout.all_drawn = false;
      break;
    }
    switch (step.scalar) {
      // A line feed only moves the cursor, possibly past the last row; it counts as one character.
      case U'\n':
        ++cursor.row;
        cursor.column = 0;
        break;
      case U'\t':
        // A tab is four spaces that can wrap onto the next row, yet counts as one character.
        for (int i = 0; i < 4; ++i) {
          if (!cursor.place(U' ', palette)) cursor.layout.all_drawn = false;
        }
        break;
      default:
        if (!cursor.place(fold_dense_char(step.scalar), palette)) cursor.layout.all_drawn = false;
        break;
    }
    ++count;
  }
  return count;
}

}  // namespace

bool is_dense_glyph_supported(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\r':
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2022:
    case 0x2026:
      return true;
    default:
      return in_range(c, 0x20, 0x7E) || in_range(c, 0xA0, 0xFF) || in_range(c, 0x2500, 0x257F);
  }
}

// Returns at the first unsupported scalar, so a block yields at most one diagnostic.
std::optional<model::Diagnostic> check_dense_glyphs(const model::Block& block) {
  const std::string_view text = block.text;
  for (std::size_t pos = 0; pos < text.size();) {
    const model::Utf8Step step = model::decode_utf8(text, pos);
    pos += step.length;
    if (is_dense_glyph_supported(step.scalar)) continue;
    char hex[16];
    // %04X pads to four digits and allows more: 0xE9 gives "00E9", 0x1F600 gives "1F600"; 16 bytes
    // hold any 32-bit value.
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(step.scalar));
    return model::Diagnostic{model::Severity::Warning, model::DiagnosticCode::DenseGlyphUnsupported,
                             "dense renderer does not support glyph U+" + std::string(hex) +
                                 "; block must stay in text channel",
                             block.source.page, block.id};
  }
  return std::nullopt;
}

// Lower-case letters fold to the upper-case base too: 0xE9 gives 'E', 0xF1 gives 'N'; 0xA1 to 0xBF
// return unchanged.
char32_t fold_dense_char(char32_t c) {
  if (c == 0xA0) return U' ';
  if (in_range(c, 0xC0, 0xC6) || in_range(c, 0xE0, 0xE6)) return U'A';
  if (c == 0xC7 || c == 0xE7) return U'C';
  if (in_range(c, 0xC8, 0xCB) || in_range(c, 0xE8, 0xEB)) return U'E';
  if (in_range(c, 0xCC, 0xCF) || in_range(c, 0xEC, 0xEF)) return U'I';
  if (c == 0xD0 || c == 0xF0) return U'D';
  if (c == 0xD1 || c == 0xF1) return U'N';
  if (in_range(c, 0xD2, 0xD6) || c == 0xD8 || in_range(c, 0xF2, 0xF6) || c == 0xF8) return U'O';
  if (c == 0xD7) return U'x';
  if (in_range(c, 0xD9, 0xDC) || in_range(c, 0xF9, 0xFC)) return U'U';
  if (c == 0xDD || c == 0xFD || c == 0xFF || c == 0x178) return U'Y';
  if (c == 0xDE || c == 0xFE) return U'P';
  if (c == 0xDF) return U'S';
  if (c == 0xF7) return U'/';
  if (c == 0x2013 || c == 0x2014) return U'-';
  if (c == 0x2018 || c == 0x2019) return U'\'';
  if (c == 0x201C || c == 0x201D) return U'"';
  if (c == 0x2022) return U'*';
  if (c == 0x2026) return U'.';
  if (in_range(c, 0x2500, 0x257F)) return U'-';
  return c;
}

DenseLayout layout_dense_blocks(std::span<const model::Block> blocks, DenseGrid grid) {
  DenseLayout layout;
  layout.grid = grid;
  // Every cell starts as a background space, which the PNG step skips, so untouched cells stay
  // blank.
  layout.cells.assign(std::size_t{grid.columns} * grid.rows, DenseCell{});
  Cursor cursor{layout};
  bool first = true;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const model::Block& block = blocks[i];
    // Once the rows run out, only leftover blocks with text clear all_drawn; empty ones do not.
    if (!cursor.on_page()) {
      if (std::any_of(blocks.begin() + static_cast<std::ptrdiff_t>(i), blocks.end(),
                      [](const model::Block& b) { return !b.text.empty(); })) {
        layout.all_drawn = false;
      }
      break;
    }
    // The row after a block stays blank and the next one takes the separator: text in row 0 puts
    // the separator in row 2 and the next text in row 3. With one row left the cursor just leaves
    // the page.
    if (!first) {
      if (cursor.row + 1 < grid.rows) {
        fill_separator_row(layout, cursor.row + 1);
        cursor.row += 2;
      } else {
        cursor.row += 1;
      }
    }
    const bool heading = std::holds_alternative<model::block::Heading>(block.type);
    cursor.column = 0;
    const std::uint64_t count =
        lay_out_text(cursor, block.text, heading ? kPaletteHeading : kPaletteBody);
    // Empty blocks are recorded with a zero range even past the last row; others need one consumed
    // scalar, so text of only carriage returns is dropped.
    if (block.text.empty() || count > 0) {
      layout.source_block_ids.push_back(block.id);
      layout.char_ranges.push_back(
          model::DenseCharRange{block.id, 0,
                                static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                    count, std::numeric_limits<std::uint32_t>::max()))});
    }
    ++cursor.row;
    first = false;
  }
  // Only the ids are sorted and deduplicated; char_ranges keep block order and repeated ids.
  std::stable_sort(layout.source_block_ids.begin(), layout.source_block_ids.end());
  layout.source_block_ids.erase(
      std::unique(layout.source_block_ids.begin(), layout.source_block_ids.end()),
      layout.source_block_ids.end());
  return layout;
}

}  // namespace quarvel::dense
