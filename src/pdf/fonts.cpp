#include "pdf/fonts.h"

#include <algorithm>
#include <cmath>

#include "model/unicode.h"
#include "pdf/encoding_tables.h"

namespace quarvel::pdf {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view strip_subset_prefix(std::string_view name) {
  // A subset font is named "ABCDEF+Name".
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.remove_prefix(7);
  }
  return name;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const std::array<std::string_view, 256>* named_encoding(std::string_view name) {
  if (name == "WinAnsiEncoding") return &tables::kWinAnsiEncoding;
  if (name == "MacRomanEncoding") return &tables::kMacRomanEncoding;
  if (name == "StandardEncoding") return &tables::kStandardEncoding;
  if (name == "PDFDocEncoding") return &tables::kPdfDocEncoding;
  return nullptr;
}

// The standard font a base font name stands for, for fonts that come without /Widths.
const tables::StandardFontWidths* standard_font(std::string_view base_font) {
  const std::string lower = ascii_lower(strip_subset_prefix(base_font));
  const bool bold = lower.find("bold") != std::string::npos;
  const bool slanted =
      lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
  std::string_view name;
  if (lower.find("courier") != std::string::npos) {
    name = bold ? (slanted ? "Courier-BoldOblique" : "Courier-Bold")
                : (slanted ? "Courier-Oblique" : "Courier");
  } else if (lower.find("times") != std::string::npos) {
    name = bold ? (slanted ? "Times-BoldItalic" : "Times-Bold")
                : (slanted ? "Times-Italic" : "Times-Roman");
  } else if (lower.find("helvetica") != std::string::npos ||
             lower.find("arial") != std::string::npos) {
    name = bold ? (slanted ? "Helvetica-BoldOblique" : "Helvetica-Bold")
                : (slanted ? "Helvetica-Oblique" : "Helvetica");
  } else if (lower.find("symbol") != std::string::npos) {
    name = "Symbol";
  } else if (lower.find("dingbats") != std::string::npos) {
    name = "ZapfDingbats";
  } else {
    return nullptr;
  }
  for (const auto& font : tables::kStandardFontWidths) {
    if (font.name == name) return &font;
  }
  return nullptr;
}

// Width of a glyph in a standard font, in thousandths of an em; 0 when unknown. The table is
// indexed by the font's built-in code, so the glyph is found through that encoding; an accented
// letter outside it takes the width of its base letter.
int standard_width(const tables::StandardFontWidths& font, std::string_view glyph) {
  const auto& builtin = font.name == "Symbol"         ? tables::kSymbolEncoding
                        : font.name == "ZapfDingbats" ? tables::kZapfDingbatsEncoding
                                                      : tables::kStandardEncoding;
  for (int pass = 0; pass < 2 && !glyph.empty(); ++pass) {
    for (std::size_t code = 0; code < 256; ++code) {
      if (builtin[code] == glyph && font.widths[code] != 0) return font.widths[code];
    }
    glyph = glyph.substr(0, 1);
  }
  return 0;
}

std::optional<std::uint32_t> parse_hex(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

bool is_scalar(std::uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

std::optional<std::string> single_glyph_name(std::string_view name) {
  const auto it = std::lower_bound(
      tables::kGlyphList.begin(), tables::kGlyphList.end(), name,
      [](const tables::GlyphName& entry, std::string_view key) { return entry.name < key; });
  if (it != tables::kGlyphList.end() && it->name == name) return std::string(it->utf8);
  if (name.starts_with("uni") && name.size() >= 7 && (name.size() - 3) % 4 == 0) {
    std::string out;
    for (std::size_t i = 3; i < name.size(); i += 4) {
      const auto c = parse_hex(name.substr(i, 4));
      if (!c || !is_scalar(*c)) return std::nullopt;
      model::append_utf8(out, *c);
    }
    return out;
  }
  if (name.starts_with("u") && name.size() >= 5 && name.size() <= 7) {
    const auto c = parse_hex(name.substr(1));
    if (!c || !is_scalar(*c)) return std::nullopt;
    std::string out;
    model::append_utf8(out, *c);
    return out;
  }
  return std::nullopt;
}

// Latin ligature characters become their letters, so that "ﬁnd" is searchable as "find".
std::string expand_ligatures(std::string text) {
  static constexpr std::array<std::string_view, 7> kLetters = {"ff",  "fi", "fl", "ffi",
                                                               "ffl", "st", "st"};
  std::size_t pos = text.find("\xEF\xAC");
  while (pos != std::string::npos && pos + 2 < text.size()) {
    const auto last = static_cast<unsigned char>(text[pos + 2]);
    if (last >= 0x80 && last <= 0x86) {
      const std::string_view letters = kLetters[last - 0x80];
      text.replace(pos, 3, letters);
      pos += letters.size();
    } else {
      pos += 3;
    }
    pos = text.find("\xEF\xAC", pos);
  }
  return text;
}

std::optional<std::string> mapped_text(std::optional<std::string> text) {
  if (text) return expand_ligatures(std::move(*text));
  return text;
}

// The ranges are sorted by their first code; where they overlap, the one starting last wins.
double advance_of(
    const std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, double>>& ranges,
    std::uint32_t cid, double fallback) {
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), cid,
                       [](std::uint32_t c, const auto& entry) { return c < entry.first.first; });
  if (it == ranges.begin()) return fallback;
  --it;
  return cid <= it->first.second ? it->second : fallback;
}

void read_cid_widths(const PdfValue& w, double scale, Font& font) {
  const auto& items = w.items;
  std::size_t i = 0;
  while (i < items.size()) {
    if (!items[i].is_number()) break;
    const double first = items[i].number;
    if (i + 1 < items.size() && items[i + 1].is_array()) {
      double cid = first;
      for (const PdfValue& width : items[i + 1].items) {
        if (width.is_number() && cid >= 0 && cid <= 4294967295.0) {
          const auto c = static_cast<std::uint32_t>(cid);
          font.cid_advance.push_back({{c, c}, width.number * scale});
        }
        cid += 1;
      }
      i += 2;
    } else if (i + 2 < items.size() && items[i + 1].is_number() && items[i + 2].is_number()) {
      const double last = items[i + 1].number;
      if (first >= 0 && last >= first && last <= 4294967295.0) {
        font.cid_advance.push_back(
            {{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)},
             items[i + 2].number * scale});
      }
      i += 3;
    } else {
      break;
    }
  }
}

void build_composite(const FontDescription& d, Font& font) {
  font.composite = true;
  const std::string_view encoding = d.encoding_name;
  font.vertical = encoding.ends_with("-V");
  font.ucs2_codes = encoding.find("UCS2") != std::string_view::npos ||
                    encoding.find("UTF16") != std::string_view::npos;
  if (d.encoding_cmap) font.code_space = parse_cmap(*d.encoding_cmap).code_space;
  if (font.code_space.empty()) font.code_space.push_back({0, 0xFFFF, 2});
  font.default_advance = d.default_width / 1000.0;
  if (d.cid_widths.is_array()) read_cid_widths(d.cid_widths, 1 / 1000.0, font);
  std::stable_sort(font.cid_advance.begin(), font.cid_advance.end(),
                   [](const auto& a, const auto& b) { return a.first.first < b.first.first; });
  // The space is found through the ToUnicode map, the only place that names it.
  if (font.has_to_unicode) {
    for (const auto& single : font.to_unicode.singles) {
      if (single.text == u" ") {
        font.space_advance = advance_of(font.cid_advance, single.value, font.default_advance);
        break;
      }
    }
  }
}

void build_simple(const FontDescription& d, Font& font) {
  const bool type3 = d.subtype == "Type3";
  const double scale = type3 ? d.font_matrix[0] : 0.001;
  if (type3) font.em = std::fabs(d.font_matrix[3]) * 1000;
  if (!std::isfinite(font.em) || font.em <= 0) font.em = 1;

  // Glyph names by code: the base encoding, then /Differences over it.
  std::array<std::string, 256> names;
  const std::string_view base = strip_subset_prefix(d.base_font);
  const auto* encoding = named_encoding(d.encoding_name);
  if (encoding == nullptr && !d.builtin_encoding.empty()) {
    for (std::size_t code = 0; code < 256 && code < d.builtin_encoding.size(); ++code) {
      names[code] = d.builtin_encoding[code];
    }
  } else {
    if (encoding == nullptr) {
      if (base == "Symbol" || base.starts_with("Symbol,") || base.starts_with("Symbol-")) {
        encoding = &tables::kSymbolEncoding;
      } else if (base.find("Dingbats") != std::string_view::npos) {
        encoding = &tables::kZapfDingbatsEncoding;
      } else if (d.subtype == "TrueType") {
        encoding = &tables::kWinAnsiEncoding;
      } else {
        encoding = &tables::kStandardEncoding;
      }
    }
    for (std::size_t code = 0; code < 256; ++code) names[code] = std::string((*encoding)[code]);
  }
  if (d.differences.is_array()) {
    double code = -1;
    for (const PdfValue& item : d.differences.items) {
      if (item.is_number()) {
        code = item.number;
      } else if (item.is_name()) {
        if (code >= 0 && code < 256) names[static_cast<std::size_t>(code)] = item.text;
        code += 1;
      }
    }
  }

  const tables::StandardFontWidths* standard =
      d.widths.empty() ? standard_font(d.base_font) : nullptr;
  const double missing = d.missing_width * scale;
  for (std::size_t code = 0; code < 256; ++code) {
    std::optional<std::string> text;
    if (font.has_to_unicode) {
      text = cmap_lookup(font.to_unicode, CharCode{static_cast<std::uint32_t>(code), 1});
    }
    if (!text && !names[code].empty()) text = glyph_name_to_text(names[code]);
    font.simple_text[code] = mapped_text(std::move(text));

    double advance = missing;
    const double index = static_cast<double>(code) - d.first_char;
    if (index >= 0 && index < static_cast<double>(d.widths.size())) {
      advance = d.widths[static_cast<std::size_t>(index)] * scale;
    } else if (standard != nullptr) {
      const int width = standard_width(*standard, names[code]);
      if (width != 0) advance = width / 1000.0;
    }
    if (!std::isfinite(advance)) advance = 0;
    font.simple_advance[code] = advance;
  }
  for (std::size_t code = 0; code < 256; ++code) {
    if (font.simple_text[code] == " " && font.simple_advance[code] > 0) {
      font.space_advance = font.simple_advance[code];
      break;
    }
  }
}

}  // namespace

std::optional<std::string> glyph_name_to_text(std::string_view name) {
  if (const auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  if (name.empty()) return std::nullopt;
  if (name.find('_') == std::string_view::npos) return single_glyph_name(name);
  std::string out;
  while (!name.empty()) {
    const std::size_t end = name.find('_');
    const auto part = single_glyph_name(name.substr(0, end));
    if (!part) return std::nullopt;
    out += *part;
    name = end == std::string_view::npos ? std::string_view{} : name.substr(end + 1);
  }
  return out;
}

std::vector<std::string> parse_type1_builtin_encoding(std::string_view program) {
  std::vector<std::string> names;
  const std::size_t start = program.find("/Encoding");
  if (start == std::string_view::npos) return names;
  const std::size_t eexec = program.find("eexec", start);
  const std::string_view header = program.substr(
      start, eexec == std::string_view::npos ? std::string_view::npos : eexec - start);
  if (header.substr(0, 40).find("StandardEncoding") != std::string_view::npos) return names;
  std::size_t pos = 0;
  while ((pos = header.find("dup ", pos)) != std::string_view::npos) {
    pos += 4;
    std::size_t digits = pos;
    while (digits < header.size() && header[digits] >= '0' && header[digits] <= '9') ++digits;
    if (digits == pos || digits - pos > 3) continue;
    const int code = std::stoi(std::string(header.substr(pos, digits - pos)));
    std::size_t slash = digits;
    while (slash < header.size() && header[slash] == ' ') ++slash;
    if (code > 255 || slash >= header.size() || header[slash] != '/') continue;
    std::size_t end = slash + 1;
    while (end < header.size() && header[end] != ' ' && header[end] != '\n' &&
           header[end] != '\r' && header[end] != '/') {
      ++end;
    }
    if (names.empty()) names.resize(256);
    names[static_cast<std::size_t>(code)] = std::string(header.substr(slash + 1, end - slash - 1));
    pos = end;
  }
  return names;
}

Font build_font(const FontDescription& description) {
  Font font;
  if (description.to_unicode) {
    font.to_unicode = parse_cmap(*description.to_unicode);
    font.has_to_unicode = !font.to_unicode.singles.empty() || !font.to_unicode.ranges.empty();
  }
  if (description.subtype == "Type0") {
    build_composite(description, font);
  } else {
    build_simple(description, font);
  }
  return font;
}

std::size_t decode_next_glyph(const Font& font, std::string_view bytes, std::size_t pos,
                              GlyphView& glyph, std::string& scratch) {
  glyph = GlyphView{};
  if (!font.composite) {
    const auto code = static_cast<unsigned char>(bytes[pos]);
    glyph.advance = font.simple_advance[code];
    glyph.word_space = code == 32;
    if (font.simple_text[code]) {
      glyph.text = *font.simple_text[code];
    } else {
      glyph.text = kReplacement;
      glyph.mapped = false;
    }
    return pos + 1;
  }
  const CharCode code = next_code(bytes, pos, font.code_space, 2);
  glyph.advance =
      font.vertical ? 1 : advance_of(font.cid_advance, code.value, font.default_advance);
  glyph.word_space = code.length == 1 && code.value == 32;
  std::optional<std::string> text;
  if (font.has_to_unicode) text = cmap_lookup(font.to_unicode, code);
  if (!text && font.ucs2_codes) text = utf16_to_utf8(std::u16string(1, char16_t(code.value)));
  if (text) {
    scratch = expand_ligatures(std::move(*text));
    glyph.text = scratch;
  } else {
    glyph.text = kReplacement;
    glyph.mapped = false;
  }
  return pos + code.length;
}

std::vector<Glyph> decode_string(const Font& font, std::string_view bytes) {
  std::vector<Glyph> glyphs;
  std::string scratch;
  GlyphView view;
  for (std::size_t pos = 0; pos < bytes.size();) {
    pos = decode_next_glyph(font, bytes, pos, view, scratch);
    glyphs.push_back(Glyph{std::string(view.text), view.advance, view.word_space, view.mapped});
  }
  return glyphs;
}

}  // namespace quarvel::pdf
