// Embedded font programs read for what they say about their glyphs' characters: a Type1
// program's built-in encoding, a CFF program's encoding and charset, a TrueType or OpenType
// program's character maps and 'post' glyph names. Every read is bounds-checked and every loop
// bounded, so that any bytes are safe to give it.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/budget.h"

namespace quarvel::pdf {

// How a font descriptor embeds its program: /FontFile (Type1), /FontFile2 (TrueType),
// /FontFile3 with /Subtype /Type1C or /CIDFontType0C (CFF) or /OpenType.
enum class FontProgramKind : unsigned char { Type1, TrueType, Cff, OpenType };

// Code -> glyph name of the program's own encoding for a simple font: 256 names, empty where
// a code names no glyph; an empty list when the program has no encoding of its own (or uses the
// standard one). A TrueType program's encoding is its (3,0) or (1,0) character map, whose
// glyphs are named by the 'post' table or, failing that, "uniXXXX" from the Unicode map.
// The program's character maps are read within `allowance`, which the read lowers.
std::vector<std::string> program_encoding(FontProgramKind kind, std::string_view program,
                                          FontProgramAllowance& allowance);
std::vector<std::string> program_encoding(FontProgramKind kind, std::string_view program);

// Code -> glyph name from the cleartext part of a Type1 font program ("dup 65 /A put").
// Empty when the program uses StandardEncoding or names none.
std::vector<std::string> parse_type1_builtin_encoding(std::string_view program);

// A Unicode character map read backwards: the lowest code point the map gives each glyph. Codes
// the map lists one by one are kept glyph by glyph; ranges of codes that go to consecutive
// glyphs are kept as stretches of glyphs, so that a map costs its entries, not the code points
// they span.
struct ReversedUnicodeMap {
  // Glyph -> code point, sorted by glyph, one per glyph.
  std::vector<std::pair<std::uint16_t, char32_t>> listed;
  // From `first` up to the next run's first glyph, glyph g has the code point g + offset, or
  // none when the offset is kNone. Sorted by first glyph.
  struct Run {
    std::uint32_t first = 0;
    std::int32_t offset = 0;
  };
  static constexpr std::int32_t kNone = INT32_MIN;
  std::vector<Run> runs;

  std::optional<char32_t> code_point(std::uint32_t glyph) const;
  bool empty() const;
  std::size_t footprint() const;
};

// The Unicode text of each glyph of the program that says one: a TrueType or OpenType
// program's Unicode character map read backwards, then its 'post' names; a CFF program's
// charset names. Character maps are read and texts kept within `allowance`, which the read
// lowers; a glyph whose name gives more than kMaxGlyphTextBytes has no text.
struct GlyphTexts {
  struct Entry {
    std::uint16_t glyph = 0;
    std::uint16_t length = 0;
    std::uint32_t at = 0;  // UTF-8 in `pool`
  };
  // Texts of glyph names, sorted by glyph id.
  std::vector<Entry> entries;
  std::string pool;
  // The Unicode map, which says a glyph's text before its name does.
  ReversedUnicodeMap unicode;

  // The text of a glyph id, empty when none.
  std::string text(std::uint32_t glyph) const;
  bool empty() const;
  std::size_t footprint() const;
};

inline constexpr std::size_t kMaxGlyphTextBytes = 64;
GlyphTexts program_glyph_texts(FontProgramKind kind, std::string_view program,
                               FontProgramAllowance& allowance);
GlyphTexts program_glyph_texts(FontProgramKind kind, std::string_view program);

}  // namespace quarvel::pdf
