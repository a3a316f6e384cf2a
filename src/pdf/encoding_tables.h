// Generated data for simple PDF fonts: the standard encodings by glyph name, the glyph-name
// lists that map names to Unicode, the standard glyph names of TrueType and CFF font programs,
// and the widths of the standard fonts by built-in code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarvel::pdf::tables {

// A text of the tables below: `length` bytes at `at` in kTextBlob (no pointers, so that the
// tables need no relocation when the program loads).
struct TextRef {
  std::uint32_t at;
  std::uint32_t length;
};
extern const char kTextBlob[];
inline std::string_view text_of(TextRef ref) {
  return std::string_view(kTextBlob + ref.at, ref.length);
}

// Glyph name per code; empty where the encoding has no glyph.
extern const std::array<TextRef, 256> kStandardEncoding;
extern const std::array<TextRef, 256> kMacRomanEncoding;
extern const std::array<TextRef, 256> kWinAnsiEncoding;
extern const std::array<TextRef, 256> kPdfDocEncoding;
extern const std::array<TextRef, 256> kSymbolEncoding;
extern const std::array<TextRef, 256> kZapfDingbatsEncoding;

struct GlyphName {
  TextRef name;
  TextRef utf8;
};
// The glyph list, sorted by the byte order of the names.
extern const std::array<GlyphName, 4281> kGlyphList;
// The names of the dingbat font's glyphs (a1, a2, ...), which mean dingbats in that font only.
extern const std::array<GlyphName, 201> kDingbatGlyphList;

// The 258 standard glyph names of TrueType 'post' tables, by index.
extern const std::array<TextRef, 258> kMacGlyphNames;
// The 391 standard strings of CFF font programs, by string id.
extern const std::array<TextRef, 391> kCffStandardStrings;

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
extern const std::array<Accent, 15> kAccents;

// A Latin letter followed by a combining mark, and the one character Unicode composes them to
// (a dotless i takes the accent as an i). Sorted by the byte order of the pairs.
struct Composition {
  std::string_view pair;
  std::string_view composed;
};
extern const std::array<Composition, 260> kCompositions;

}  // namespace quarvel::pdf::tables
