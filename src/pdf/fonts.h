// PDF fonts for text extraction: what a font dictionary says (encoding, ToUnicode, widths, the
// embedded program's own encoding and glyph names) and the decoding of shown strings into
// Unicode text and advances.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/cjk_cmaps.h"
#include "pdf/cmap.h"
#include "pdf/font_program.h"
#include "pdf/pdf_value.h"

namespace quarvel::pdf {

// Widths of CIDs first..last, in thousandths of the em (a composite font's /W).
struct CidWidth {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  double width = 0;
};

// The parts of a font dictionary the extractor uses, copied out of the document. The parsed
// CMaps and program tables may be shared by several fonts of one document.
struct FontDescription {
  std::string subtype;        // "Type1", "TrueType", "Type3", "Type0", ...
  std::string base_font;      // as written, subset prefix included
  std::string encoding_name;  // /Encoding name, or its /BaseEncoding, or empty
  PdfValue differences;       // the /Differences array, or Null
  int flags = 0;              // /FontDescriptor /Flags
  // The ToUnicode CMap as its program, which build_font parses, or parsed already (and shared
  // by the fonts of a document), which wins.
  std::optional<std::string> to_unicode;
  std::shared_ptr<const ToUnicodeCMap> to_unicode_cmap;
  std::shared_ptr<const ToUnicodeCMap> encoding_cmap;  // a composite font's embedded /Encoding
  // Glyph names by code from the embedded program's own encoding (empty when unknown).
  std::vector<std::string> builtin_encoding;
  // A composite font's glyph texts from its embedded program, by glyph id (null when unknown),
  // and its CID -> glyph id map (empty when the identity).
  std::shared_ptr<const GlyphTexts> glyph_texts;
  std::shared_ptr<const std::vector<std::uint16_t>> cid_to_gid;
  CidCollection collection = CidCollection::None;  // a composite font's /CIDSystemInfo
  int first_char = 0;
  std::vector<double> widths;                                   // /Widths from first_char
  double missing_width = 0;                                     // /FontDescriptor /MissingWidth
  std::vector<CidWidth> cid_widths;                             // a composite font's /W
  double default_width = 1000;                                  // a composite font's /DW
  std::array<double, 6> font_matrix{0.001, 0, 0, 0.001, 0, 0};  // Type3 only
  std::array<double, 4> font_bbox{};                            // Type3 only, glyph space
  // A Type3 font's glyph procedures at codes 0-31, and the boxes of those that give one (the d1
  // operands x0 y0 x1 y1, glyph space): their shape tells a TeX ligature from an accent or a
  // Greek letter.
  std::bitset<32> control_glyphs;
  std::array<std::optional<std::array<double, 4>>, 32> control_glyph_boxes{};
};

// The symbolic flag of /FontDescriptor /Flags: the font's glyphs lie outside the standard
// Latin set.
inline constexpr int kSymbolicFlag = 4;

// One shown glyph.
struct Glyph {
  std::string text;         // UTF-8; U+FFFD when no rule maps the code
  double advance = 0;       // in text space units for a font size of 1
  bool word_space = false;  // the single-byte code 32, which word spacing widens
  bool mapped = true;
};

// Advances of CIDs first..last, in text space units for a font size of 1.
struct CidAdvance {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  float advance = 0;
};

struct Font {
  bool composite = false;
  bool vertical = false;
  double space_advance = 0;  // advance of the font's space, 0 when it has none
  double em = 1;             // the em square in text space units for a font size of 1

  // Simple fonts: the UTF-8 text of code c is simple_text[simple_text_at[c] ..
  // simple_text_at[c + 1]); codes no rule maps are marked in simple_unmapped.
  std::string simple_text;
  std::array<std::uint16_t, 257> simple_text_at{};
  std::bitset<256> simple_unmapped;
  std::array<float, 256> simple_advance{};  // text space units, font size 1

  // Composite fonts: how codes are split and become CIDs, and what gives a CID its text.
  std::vector<CodeSpaceRange> code_space;
  int predefined = -1;  // a predefined CMap's index (find_predefined_cmap), or -1
  std::shared_ptr<const ToUnicodeCMap> encoding_cmap;  // an embedded CMap's CID mappings
  bool identity = false;                               // the CID is the code
  bool unicode_codes = false;  // codes are UTF-16 units of the text (a Unicode CMap's name)
  std::shared_ptr<const ToUnicodeCMap> to_unicode;
  CidCollection collection = CidCollection::None;
  std::shared_ptr<const GlyphTexts> glyph_texts;
  std::shared_ptr<const std::vector<std::uint16_t>> cid_to_gid;  // null for the identity
  std::vector<CidAdvance> cid_advance;                           // sorted by first CID
  double default_advance = 1;

  // Bytes the font holds of its own (shared parts not counted), for the document's budget.
  std::size_t footprint() const;
};

Font build_font(const FontDescription& description);

// One shown glyph, decoded without allocating: `text` points into the font or into the caller's
// scratch string and stays valid until the next decode with that scratch.
struct GlyphView {
  std::string_view text;    // UTF-8; U+FFFD when no rule maps the code
  double advance = 0;       // in text space units for a font size of 1
  bool word_space = false;  // the single-byte code 32, which word spacing widens
  bool mapped = true;
};

// Decodes the glyph whose code starts at `pos` (pos < bytes.size()) and returns the position
// after its code. Shown strings are read glyph by glyph with this, so that a huge string never
// becomes a huge list.
std::size_t decode_next_glyph(const Font& font, std::string_view bytes, std::size_t pos,
                              GlyphView& glyph, std::string& scratch);

// Every glyph of `bytes` as owned records (for tests and small strings).
std::vector<Glyph> decode_string(const Font& font, std::string_view bytes);

// The Unicode text of a glyph name: the glyph list, then uniXXXX, uXXXX[XX], ligatures joined
// with "_" and a suffix after "." removed. Nothing for names it cannot read, nor for names longer
// than kMaxGlyphNameBytes. The dingbat font's own names (a1, a2, ...) are read by build_font for
// that font only.
inline constexpr std::size_t kMaxGlyphNameBytes = 255;
std::optional<std::string> glyph_name_to_text(std::string_view name);

}  // namespace quarvel::pdf
