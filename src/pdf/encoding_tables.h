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
extern const std::array<GlyphName, 4281> kGlyphList;

struct StandardFontWidths {
  std::string_view name;                  // "Helvetica", "Times-Roman", ...
  std::array<std::uint16_t, 256> widths;  // by the font's built-in code; 0 where none
};
// Sorted by name.
extern const std::array<StandardFontWidths, 26> kStandardFontWidths;

}  // namespace quarvel::pdf::tables
