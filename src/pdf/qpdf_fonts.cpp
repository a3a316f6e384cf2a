#include "pdf/qpdf_fonts.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quarvel::pdf {
namespace {

// Fonts' ToUnicode maps, embedded CMaps and font programs larger than this are not read.
constexpr std::size_t kMaxFontStreamBytes = std::size_t{16} << 20;
// Array items copied out of a font dictionary (/W, /Differences).
constexpr std::size_t kMaxArrayItems = 100'000;

// Numbers, names and strings of an array, with arrays one level down (as /W needs).
PdfValue to_value(QPDFObjectHandle object, int depth) {
  PdfValue value;
  if (object.isNumber()) return number_value(number_or(object, 0));
  if (object.isName()) return name_value(name_text(object));
  if (object.isString()) return string_value(object.getStringValue());
  if (object.isArray() && depth < 2) {
    value.kind = PdfValue::Kind::Array;
    const int n = std::min(object.getArrayNItems(), static_cast<int>(kMaxArrayItems));
    for (int i = 0; i < n; ++i) value.items.push_back(to_value(object.getArrayItem(i), depth + 1));
    return value;
  }
  value.kind = PdfValue::Kind::Other;
  return value;
}

std::optional<std::string> font_stream(QPDFObjectHandle stream) {
  if (!stream.isStream()) return std::nullopt;
  std::string data;
  if (decode_stream(stream, &data, kMaxFontStreamBytes)) return std::nullopt;
  return data;
}

}  // namespace

FontDescription describe_font(QPDFObjectHandle dict) {
  FontDescription d;
  d.subtype = name_text(dict_key(dict, "/Subtype"));
  d.base_font = name_text(dict_key(dict, "/BaseFont"));
  QPDFObjectHandle encoding = dict_key(dict, "/Encoding");
  if (encoding.isName()) {
    d.encoding_name = name_text(encoding);
  } else if (encoding.isStream()) {
    d.encoding_cmap = font_stream(encoding);
  } else if (encoding.isDictionary()) {
    d.encoding_name = name_text(dict_key(encoding, "/BaseEncoding"));
    QPDFObjectHandle differences = dict_key(encoding, "/Differences");
    if (differences.isArray()) d.differences = to_value(differences, 1);
  }
  d.to_unicode = font_stream(dict_key(dict, "/ToUnicode"));
  if (d.subtype == "Type0") {
    QPDFObjectHandle descendants = dict_key(dict, "/DescendantFonts");
    QPDFObjectHandle cid_font = descendants.isArray() && descendants.getArrayNItems() > 0
                                    ? descendants.getArrayItem(0)
                                    : QPDFObjectHandle::newNull();
    QPDFObjectHandle widths = dict_key(cid_font, "/W");
    if (widths.isArray()) d.cid_widths = to_value(widths, 0);
    d.default_width = number_or(dict_key(cid_font, "/DW"), 1000);
    return d;
  }
  d.first_char =
      static_cast<int>(std::clamp(number_or(dict_key(dict, "/FirstChar"), 0), -1e6, 1e6));
  QPDFObjectHandle widths = dict_key(dict, "/Widths");
  if (widths.isArray()) {
    const int n = std::min(widths.getArrayNItems(), 256 * 4);
    for (int i = 0; i < n; ++i) d.widths.push_back(number_or(widths.getArrayItem(i), 0));
  }
  QPDFObjectHandle descriptor = dict_key(dict, "/FontDescriptor");
  d.missing_width = number_or(dict_key(descriptor, "/MissingWidth"), 0);
  if (d.subtype == "Type3") {
    QPDFObjectHandle matrix = dict_key(dict, "/FontMatrix");
    if (matrix.isArray() && matrix.getArrayNItems() >= 6) {
      for (int i = 0; i < 6; ++i) {
        d.font_matrix[static_cast<std::size_t>(i)] = number_or(matrix.getArrayItem(i), 0);
      }
    }
  }
  // Without a named base encoding, an embedded Type1 program's own encoding applies.
  if ((d.subtype == "Type1" || d.subtype == "MMType1") && d.encoding_name.empty()) {
    if (auto program = font_stream(dict_key(descriptor, "/FontFile"))) {
      d.builtin_encoding = parse_type1_builtin_encoding(*program);
    }
  }
  return d;
}

const Font* FontCache::font_for(QPDFObjectHandle resources, const std::string& name) {
  QPDFObjectHandle dict = dict_key(dict_key(resources, "/Font"), "/" + name);
  if (!dict.isDictionary()) return nullptr;
  std::string key = dict.isIndirect() ? dict.getObjGen().unparse(' ')
                                      : resources.getObjGen().unparse(' ') + "/" + name;
  auto it = fonts_.find(key);
  if (it == fonts_.end()) {
    // A font whose objects are too damaged to read decodes with the default font.
    FontDescription description;
    try {
      description = describe_font(dict);
    } catch (const std::exception&) {
      description = FontDescription{};
      description.subtype = "Type1";
      description.base_font = "Helvetica";
    }
    it = fonts_.emplace(std::move(key), std::make_unique<Font>(build_font(description))).first;
  }
  return it->second.get();
}

}  // namespace quarvel::pdf
