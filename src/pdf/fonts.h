// PDF fonts for text extraction: what a font dictionary says (encoding, ToUnicode, widths) and
// the decoding of shown strings into Unicode text and advances.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/cmap.h"
#include "pdf/pdf_value.h"

namespace quarvel::pdf {

// The parts of a font dictionary the extractor uses, copied out of the document.
struct FontDescription {
  std::string subtype;                       // "Type1", "TrueType", "Type3", "Type0", ...
  std::string base_font;                     // as written, subset prefix included
  std::string encoding_name;                 // /Encoding name, or its /BaseEncoding, or empty
  PdfValue differences;                      // the /Differences array, or Null
  std::optional<std::string> to_unicode;     // the decoded /ToUnicode stream
  std::optional<std::string> encoding_cmap;  // a composite font's embedded /Encoding CMap
  // Glyph names by code from the embedded Type1 program's own encoding (empty when unknown).
  std::vector<std::string> builtin_encoding;
  int first_char = 0;
  std::vector<double> widths;   // /Widths from first_char
  double missing_width = 0;     // /FontDescriptor /MissingWidth
  PdfValue cid_widths;          // a composite font's /W array, or Null
  double default_width = 1000;  // a composite font's /DW
  std::array<double, 6> font_matrix{0.001, 0, 0, 0.001, 0, 0};  // Type3 only
};

// One shown glyph.
struct Glyph {
  std::string text;         // UTF-8; U+FFFD when no rule maps the code
  double advance = 0;       // in text space units for a font size of 1
  bool word_space = false;  // the single-byte code 32, which word spacing widens
  bool mapped = true;
};

struct Font {
  bool composite = false;
  bool vertical = false;
  std::vector<CodeSpaceRange> code_space;  // composite fonts; simple fonts use single bytes
  bool has_to_unicode = false;
  ToUnicodeCMap to_unicode;
  bool ucs2_codes = false;  // a composite font whose codes are UTF-16 units
  std::array<std::optional<std::string>, 256> simple_text;  // by code, from the encoding
  std::array<double, 256> simple_advance{};                 // text space units, font size 1
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, double>> cid_advance;
  double default_advance = 1;
  double space_advance = 0;  // advance of the font's space, 0 when it has none
  double em = 1;             // the em square in text space units for a font size of 1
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
// with "_" and a suffix after "." removed. Nothing for names it cannot read.
std::optional<std::string> glyph_name_to_text(std::string_view name);

// Code -> glyph name from the cleartext part of a Type1 font program ("dup 65 /A put").
// Empty when the program uses StandardEncoding or names none.
std::vector<std::string> parse_type1_builtin_encoding(std::string_view program);

}  // namespace quarvel::pdf
