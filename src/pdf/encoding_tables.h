// Generated data for simple PDF fonts: the standard encodings by glyph name, the glyph-name
// list that maps names to Unicode, and the widths of the standard fonts by built-in code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarvel::pdf::tables {

// Glyph name per code; empty where the encoding has no glyph.
extern const std::array<std::string_view, 256> kStandardEncoding;
extern const std::array<std::string_view, 256> kMacRomanEncoding;
extern const std::array<std::string_view, 256> kWinAnsiEncoding;
extern const std::array<std::string_view, 256> kPdfDocEncoding;
extern const std::array<std::string_view, 256> kSymbolEncoding;
extern const std::array<std::string_view, 256> kZapfDingbatsEncoding;

struct GlyphName {
  std::string_view name;
  std::string_view utf8;
};
// Sorted by the byte order of the names.
extern const std::array<GlyphName, 4482> kGlyphList;

struct StandardFontWidths {
  std::string_view name;                  // "Helvetica", "Times-Roman", ...
  std::array<std::uint16_t, 256> widths;  // by the font's built-in code; 0 where none
};
// Sorted by name.
extern const std::array<StandardFontWidths, 26> kStandardFontWidths;

struct Accent {
  std::string_view spacing;    // the accent as a character of its own (U+00A8)
  std::string_view combining;  // the combining mark it stands for (U+0308)
};
extern const std::array<Accent, 13> kAccents;

// A Latin letter followed by a combining mark, and the one character Unicode composes them to
// (a dotless i takes the accent as an i). Sorted by the byte order of the pairs.
struct Composition {
  std::string_view pair;
  std::string_view composed;
};
extern const std::array<Composition, 260> kCompositions;

}  // namespace quarvel::pdf::tables
