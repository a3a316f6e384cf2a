// The font readers on their own: the input is an embedded font program of each kind, a CMap
// program used as a composite font's encoding and ToUnicode map, the glyph names, widths and
// glyph boxes of a Type3 font, and strings shown with the fonts built from them. Every shown string
// must decode to valid UTF-8, glyph by glyph, each glyph consuming at least one byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "model/unicode.h"
#include "pdf/cmap.h"
#include "pdf/font_program.h"
#include "pdf/fonts.h"

namespace {

namespace pdf = quarvel::pdf;

void check(bool ok) {
  if (!ok) std::abort();
}

void decode_all(const pdf::Font& font, std::string_view bytes) {
  std::string scratch;
  pdf::GlyphView glyph;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t next = pdf::decode_next_glyph(font, bytes, pos, glyph, scratch);
    check(next > pos && next <= bytes.size());
    check(quarvel::model::is_valid_utf8(glyph.text));
    pos = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view shown = input.substr(0, std::min<std::size_t>(input.size(), 64));

  // As font programs of each kind, for a simple font and for a composite one.
  for (const auto kind : {pdf::FontProgramKind::Type1, pdf::FontProgramKind::TrueType,
                          pdf::FontProgramKind::Cff, pdf::FontProgramKind::OpenType}) {
    pdf::FontDescription simple;
    simple.subtype = kind == pdf::FontProgramKind::TrueType ? "TrueType" : "Type1";
    simple.flags = pdf::kSymbolicFlag;
    simple.builtin_encoding = pdf::program_encoding(kind, input);
    check(simple.builtin_encoding.empty() || simple.builtin_encoding.size() == 256);
    decode_all(pdf::build_font(simple), shown);

    pdf::FontDescription composite;
    composite.subtype = "Type0";
    composite.encoding_name = "Identity-H";
    composite.glyph_texts =
        std::make_shared<pdf::GlyphTexts>(pdf::program_glyph_texts(kind, input));
    decode_all(pdf::build_font(composite), shown);
  }

  // As a CMap program: the encoding and the ToUnicode map of a composite font.
  auto cmap = std::make_shared<pdf::ToUnicodeCMap>(pdf::parse_cmap(input));
  check(cmap->code_space.size() <= pdf::kMaxCodeSpaceRanges);
  pdf::FontDescription composite;
  composite.subtype = "Type0";
  composite.encoding_cmap = cmap;
  composite.to_unicode_cmap = cmap;
  composite.collection = pdf::CidCollection::Japan1;
  decode_all(pdf::build_font(composite), input.substr(0, 4096));
  pdf::FontDescription simple;
  simple.subtype = "TrueType";
  simple.to_unicode = std::string(input);
  decode_all(pdf::build_font(simple), shown);

  // As a Type3 font whose glyphs are named after codes the input gives, as TeX's bitmap fonts
  // name them, with the input's bytes as widths and as the boxes of the glyphs below 32.
  pdf::FontDescription type3;
  type3.subtype = "Type3";
  type3.font_matrix = {0.01, 0, 0, 0.01, 0, 0};
  type3.differences = pdf::array_value();
  type3.differences.items.push_back(pdf::number_value(0));
  for (std::size_t code = 0; code < 256 && code < input.size(); ++code) {
    const auto byte = static_cast<unsigned char>(input[code]);
    type3.differences.items.push_back(pdf::name_value("a" + std::to_string(byte)));
    type3.widths.push_back(byte);
    if (code < 32) {
      type3.control_glyphs.set(code);
      type3.control_glyph_boxes[code] =
          std::array<double, 4>{0, byte % 8 - 4.0, 60, static_cast<double>(byte)};
    }
  }
  decode_all(pdf::build_font(type3), shown);
  return 0;
}
