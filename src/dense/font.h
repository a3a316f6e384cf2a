// The dense renderer's built-in 5x7 bitmap font. A glyph is seven row masks from the top row
// down; in a mask bit 0x10 is the leftmost of the five pixels.
#pragma once

#include <array>
#include <cstdint>

namespace quarvel::dense {

using Glyph = std::array<std::uint8_t, 7>;

// The glyph drawn for a cell: lower-case letters use the upper-case glyphs, printable ASCII
// its own glyph, every other character the box glyph.
Glyph glyph_for(char32_t c);

// A frame with three inner bits taken from the code point, so that different characters
// without a glyph of their own still look different.
Glyph box_glyph(char32_t c);

}  // namespace quarvel::dense
