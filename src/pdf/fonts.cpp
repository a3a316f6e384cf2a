#include "pdf/fonts.h"

#include <algorithm>
#include <cmath>

#include "model/unicode.h"
#include "pdf/encoding_tables.h"

namespace quarvel::pdf {
namespace {

using tables::TextRef;
using Encoding = std::array<TextRef, 256>;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Bytes of text one code of a simple font may map to; longer texts are cut at a character.
constexpr std::size_t kMaxCodeText = 255;
// A Type3 font box less tall than this fraction of the em its widths suggest, or taller than this
// many such ems, is not the glyphs' box.
constexpr double kMinBoxToWidthsEm = 0.25;
constexpr double kMaxBoxToWidthsEm = 4;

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

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const Encoding* named_encoding(std::string_view name) {
  if (name == "WinAnsiEncoding") return &tables::kWinAnsiEncoding;
  if (name == "MacRomanEncoding") return &tables::kMacRomanEncoding;
  if (name == "StandardEncoding") return &tables::kStandardEncoding;
  if (name == "PDFDocEncoding") return &tables::kPdfDocEncoding;
  return nullptr;
}

bool is_symbol_font(std::string_view base) {
  return base == "Symbol" || base.starts_with("Symbol,") || base.starts_with("Symbol-");
}

// The dingbat font by name: ZapfDingbats and its metric clones.
bool is_dingbat_name(std::string_view base) {
  return base.find("Dingbats") != std::string_view::npos || base == "D050000L";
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
  const Encoding& builtin = font.name == "Symbol"         ? tables::kSymbolEncoding
                            : font.name == "ZapfDingbats" ? tables::kZapfDingbatsEncoding
                                                          : tables::kStandardEncoding;
  for (int pass = 0; pass < 2 && !glyph.empty(); ++pass) {
    for (std::size_t code = 0; code < 256; ++code) {
      if (tables::text_of(builtin[code]) == glyph && font.widths[code] != 0) {
        return font.widths[code];
      }
    }
    glyph = glyph.substr(0, 1);
  }
  return 0;
}

std::optional<std::uint32_t> parse_hex(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

bool is_scalar(std::uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

template <std::size_t N>
std::optional<std::string_view> list_lookup(const std::array<tables::GlyphName, N>& list,
                                            std::string_view name) {
  const auto it = std::lower_bound(list.begin(), list.end(), name,
                                   [](const tables::GlyphName& entry, std::string_view key) {
                                     return tables::text_of(entry.name) < key;
                                   });
  if (it != list.end() && tables::text_of(it->name) == name) return tables::text_of(it->utf8);
  return std::nullopt;
}

std::optional<std::string> single_glyph_name(std::string_view name) {
  if (const auto text = list_lookup(tables::kGlyphList, name)) return std::string(*text);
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

// Appends text with the Latin ligature characters spelled out, so that "ﬁnd" is searchable as
// "find".
void append_expanded(std::string_view text, std::string& out) {
  static constexpr std::array<std::string_view, 7> kLetters = {"ff",  "fi", "fl", "ffi",
                                                               "ffl", "st", "st"};
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t found = text.find("\xEF\xAC", pos);
    if (found == std::string_view::npos || found + 2 >= text.size()) break;
    const auto last = static_cast<unsigned char>(text[found + 2]);
    out.append(text.substr(pos, found - pos));
    if (last >= 0x80 && last <= 0x86) {
      out.append(kLetters[last - 0x80]);
    } else {
      out.append(text.substr(found, 3));
    }
    pos = found + 3;
  }
  out.append(text.substr(pos));
}

// ---- Glyph names the glyph list lacks ----

// Such a name is read as pdftotext reads it: it stands for the code it is shown with, as the
// font's named base encoding gives that code or, with no better information, as its Latin-1
// character. Only when every named code is a control code and every name there is a letter
// prefix and a number (TeX bitmap fonts name glyphs a65 after their code, dvipdfm x41) does
// the number give the code. The number is decimal, unless one of the font's names shows a
// hexadecimal digit (x4A, CF): then names of that shape are hexadecimal.
struct NameRules {
  bool dingbats = false;
  bool numeric = false;
  bool hex = false;
  const Encoding* base = nullptr;
};

std::string_view without_suffix(std::string_view name) {
  if (const auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  return name;
}

// A letter and two hexadecimal digits, one of them A-F (x4A); or two such digits, the second
// A-F (CF), as "a1" is the letter a and a decimal number.
bool looks_hexadecimal(std::string_view name) {
  if (name.size() == 3 && is_letter(name[0])) {
    return hex_digit(name[1]) >= 0 && hex_digit(name[2]) >= 0 &&
           (hex_digit(name[1]) > 9 || hex_digit(name[2]) > 9);
  }
  return name.size() == 2 && hex_digit(name[0]) >= 0 && hex_digit(name[1]) > 9;
}

// The code a name gives as a number: up to three letters and a decimal number below 256, or
// in hexadecimal, an optional letter and two digits.
std::optional<std::uint32_t> numeric_code(std::string_view name, bool hex) {
  name = without_suffix(name);
  if (hex) {
    if (name.size() == 3 && is_letter(name[0])) name.remove_prefix(1);
    if (name.size() != 2) return std::nullopt;
    return parse_hex(name);
  }
  std::size_t letters = 0;
  while (letters < name.size() && letters < 4 && is_letter(name[letters])) ++letters;
  if (letters > 3 || letters == name.size() || name.size() - letters > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : name.substr(letters)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

// The text of a glyph name the font knows: the dingbat font's own names, then the glyph list.
std::optional<std::string> known_name_text(std::string_view name, const NameRules& rules) {
  if (rules.dingbats) {
    if (const auto text = list_lookup(tables::kDingbatGlyphList, without_suffix(name))) {
      return std::string(*text);
    }
  }
  return glyph_name_to_text(name);
}

// Each code's known_name_text, looked up once per font.
using KnownTexts = std::array<std::optional<std::string>, 256>;

NameRules name_rules(const std::array<std::string_view, 256>& names, bool dingbats,
                     const Encoding* base, KnownTexts& known_texts) {
  NameRules rules;
  rules.dingbats = dingbats;
  rules.base = base;
  std::bitset<256> known;
  for (std::size_t code = 0; code < 256; ++code) {
    if (names[code].empty()) continue;
    known_texts[code] = known_name_text(names[code], rules);
    known[code] = known_texts[code].has_value();
    if (!known[code] && looks_hexadecimal(without_suffix(names[code]))) rules.hex = true;
  }
  bool control = false, numeric = true;
  for (std::size_t code = 0; code < 256 && numeric; ++code) {
    if (names[code].empty()) continue;
    if (code < 32) {
      control = true;
      numeric = !known[code] && numeric_code(names[code], rules.hex).has_value();
    } else {
      numeric = known[code];
    }
  }
  rules.numeric = control && numeric;
  return rules;
}

// The text of code `code` as a character code: what the base encoding names there, else the
// Latin-1 character.
std::string code_text(std::uint32_t code, const NameRules& rules) {
  if (rules.base != nullptr) {
    if (auto text = glyph_name_to_text(tables::text_of((*rules.base)[code]))) return *text;
  }
  std::string text;
  model::append_utf8(text, code);
  return text;
}

// The text of the glyph named `name` shown with `code`, given the name's known_name_text;
// nothing when the code names no glyph.
std::optional<std::string> name_text(std::string_view name, std::uint32_t code,
                                     const NameRules& rules,
                                     const std::optional<std::string>& known) {
  if (name.empty()) return std::nullopt;
  if (known) return known;
  if (rules.numeric) {
    if (const auto number = numeric_code(name, rules.hex)) return code_text(*number, rules);
  }
  return code_text(code, rules);
}

// The dingbat font: by name, or a symbolic font whose program's own encoding is the dingbat
// font's.
bool is_dingbat_font(const FontDescription& d, std::string_view base) {
  if (is_dingbat_name(base)) return true;
  if ((d.flags & kSymbolicFlag) == 0 || d.builtin_encoding.size() != 256) return false;
  std::size_t named = 0;
  for (std::size_t code = 0; code < 256; ++code) {
    const std::string& name = d.builtin_encoding[code];
    if (name.empty() || name == ".notdef") continue;
    if (name != tables::text_of(tables::kZapfDingbatsEncoding[code])) return false;
    ++named;
  }
  return named > 0;
}

void set_code_text(Font& font, std::size_t code, std::optional<std::string> text) {
  font.simple_text_at[code] = static_cast<std::uint16_t>(font.simple_text.size());
  if (!text) {
    font.simple_unmapped.set(code);
    return;
  }
  std::string expanded;
  append_expanded(*text, expanded);
  if (expanded.size() > kMaxCodeText) {
    std::size_t cut = kMaxCodeText;
    while (cut > 0 && (static_cast<unsigned char>(expanded[cut]) & 0xC0) == 0x80) --cut;
    expanded.resize(cut);
  }
  font.simple_text += expanded;
}

// ---- TeX's text layouts ----

// TeX's bitmap fonts name their glyphs after their codes (a27, or the code's byte itself) and
// say nothing else about them: codes below 32 then read as control characters, which no line
// keeps. Where the font's layout is one of TeX's two text layouts, these codes are read as that
// layout has them: OT1 (Computer Modern) and T1 (the Cork layout of the EC fonts) both keep the
// letters at their ASCII places and put the f-ligatures below 32, at 11-15 and at 27-31.
constexpr std::array<std::string_view, 32> kTexOt1Controls = {
    "\u0393", "\u0394", "\u0398", "\u039B", "\u039E", "\u03A0", "\u03A3", "\u03A5",
    "\u03A6", "\u03A8", "\u03A9", "ff",     "fi",     "fl",     "ffi",    "ffl",
    "\u0131", "\u0237", "`",      "\u00B4", "\u02C7", "\u02D8", "\u00AF", "\u02DA",
    "\u00B8", "\u00DF", "\u00E6", "\u0153", "\u00F8", "\u00C6", "\u0152", "\u00D8"};
// Code 23 is TeX's invisible word mark; 24 the zero that follows "%" in a per-mille sign.
constexpr std::array<std::string_view, 32> kTexT1Controls = {
    "`",      "\u00B4", "\u02C6", "\u02DC", "\u00A8", "\u02DD", "\u02DA", "\u02C7",
    "\u02D8", "\u00AF", "\u02D9", "\u00B8", "\u02DB", "\u201A", "\u2039", "\u203A",
    "\u201C", "\u201D", "\u201E", "\u00AB", "\u00BB", "\u2013", "\u2014", "",
    "0",      "\u0131", "\u0237", "ff",     "fi",     "fl",     "ffi",    "ffl"};
// Code 127: OT1's dieresis accent, T1's hyphen (the one TeX breaks words with).
constexpr std::string_view kTexOt1Del = "\u00A8";
constexpr std::string_view kTexT1Del = "-";

struct TexLayout {
  const std::array<std::string_view, 32>* controls;
  std::string_view del;
  std::size_t ligatures;  // the code of its ff
};
constexpr TexLayout kTexOt1{&kTexOt1Controls, kTexOt1Del, 11};
constexpr TexLayout kTexT1{&kTexT1Controls, kTexT1Del, 27};

// What a simple font's codes read as before control codes are settled.
struct CodeTexts {
  std::array<std::optional<std::string>, 256> text;
  std::bitset<256> by_code;  // read as the code itself: the font names the glyph, unreadably
  std::bitset<256> used;     // the font names a glyph there (.notdef aside)
  std::array<double, 256> advance{};
};

bool control_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// Whether the glyph at `code` is drawn as TeX draws its ligature of `letters` letters: as wide
// as two or three letters, standing on the baseline and reaching the ascender (in ems: TeX sets
// its fonts at their design size). A Greek letter, an accent, a quote or a slashed o at those
// codes fails one of these.
bool looks_like_ligature(const FontDescription& d, const CodeTexts& codes, std::size_t code,
                         std::size_t letters) {
  const auto& box = d.control_glyph_boxes[code];
  const auto& m = d.font_matrix;
  if (!box || m[1] != 0 || m[2] != 0) return false;
  const double a = (*box)[1] * m[3], b = (*box)[3] * m[3];
  const double bottom = std::min(a, b), top = std::max(a, b);
  const double width = std::fabs(codes.advance[code]);
  const bool wide = letters == 2 ? width >= 0.45 && width <= 0.78 : width >= 0.7 && width <= 1.1;
  return wide && top >= 0.55 && bottom >= -0.015 && bottom <= 0.05;
}

// The TeX layout of a Type3 font whose glyphs are named after their codes, or null: its letters
// read as themselves, it is not a typewriter font (whose layouts have no ligatures), and the
// ligature codes it has glyphs for in exactly one of the two layouts all look like ligatures.
const TexLayout* tex_layout(const FontDescription& d, const CodeTexts& codes) {
  if (d.subtype != "Type3") return nullptr;
  std::size_t letters = 0, widths = 0;
  double narrowest = 0, widest = 0;
  for (std::size_t code = 0; code < 256; ++code) {
    if (!codes.used[code]) continue;
    const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    if (letter) {
      if (codes.text[code] != std::string(1, static_cast<char>(code))) return nullptr;
      ++letters;
    }
    const double advance = std::fabs(codes.advance[code]);
    if (advance > 0) {
      narrowest = widths == 0 ? advance : std::min(narrowest, advance);
      widest = std::max(widest, advance);
      ++widths;
    }
  }
  if (letters == 0 || (widths >= 3 && widest <= narrowest * 1.01)) return nullptr;
  const TexLayout* found = nullptr;
  for (const TexLayout* layout : {&kTexOt1, &kTexT1}) {
    bool drawn = false, fits = true;
    for (std::size_t i = 0; i < 5; ++i) {
      const std::size_t code = layout->ligatures + i;
      if (!codes.by_code[code] || !d.control_glyphs[code]) continue;
      drawn = true;
      fits = fits && looks_like_ligature(d, codes, code, i < 3 ? 2 : 3);
    }
    if (!drawn || !fits) continue;
    if (found != nullptr) return nullptr;  // both would do: neither is known
    found = layout;
  }
  return found;
}

// Control codes (0-31 and 127) that a simple font maps to control characters, or that a Latin
// font names no glyph for, are white space: a producer that passes a line feed or a tab on to
// the page means a break. Those the font names a glyph for, unreadably, are read through a TeX
// layout where the font has one, else they stay unmapped: a drawn glyph never vanishes. Codes
// turned into white space are marked in `blank`.
void settle_control_codes(const FontDescription& d, bool has_to_unicode,
                          const std::array<std::string_view, 256>& names, CodeTexts& codes,
                          std::bitset<256>& blank) {
  // A code without a glyph name may still draw a glyph, and so is no white space, where the
  // font's ToUnicode map is what gives its codes text, in a symbolic font (whose codes select
  // glyphs of its own) and where a TrueType program's character map may draw it unnamed.
  const bool unnamed_drawn = has_to_unicode || (d.flags & kSymbolicFlag) != 0 ||
                             (d.subtype == "TrueType" && !d.builtin_encoding.empty());
  const TexLayout* layout = nullptr;
  bool layout_known = false;
  for (std::size_t code = 0; code < 128; ++code) {
    if (code >= 32 && code != 127) continue;
    std::optional<std::string>& text = codes.text[code];
    if (codes.by_code[code]) {
      if (!text || !control_text(*text)) continue;
      if (!layout_known) layout = tex_layout(d, codes), layout_known = true;
      if (layout == nullptr) {
        text.reset();
      } else {
        text = std::string(code == 127 ? layout->del : (*layout->controls)[code]);
      }
    } else if (text ? control_text(*text)
                    : (names[code].empty() || names[code] == ".notdef") && !unnamed_drawn) {
      text = " ";
      blank.set(code);
    }
  }
}

// A Type3 font's glyph space has no fixed em: its glyphs' height (the font box), else twice
// their mean width, tells how big the font draws, in text space units for a font size of 1.
double type3_em(const FontDescription& d) {
  // Twice the average glyph width, a glyph being about half an em wide.
  double sum = 0;
  std::size_t count = 0;
  for (const double width : d.widths) {
    if (std::isfinite(width) && width > 0) sum += width, ++count;
  }
  const double from_widths =
      count > 0 ? 2 * sum / static_cast<double>(count) * std::fabs(d.font_matrix[0]) : 0;
  // The bounding box's height, unless it is a token box far smaller or far taller than the
  // glyphs (some producers write [0 0 1 -1] or [0 0 1000 1000] whatever the glyphs' size).
  const double height = std::fabs(d.font_bbox[3] - d.font_bbox[1]) * std::fabs(d.font_matrix[3]);
  const bool token_box =
      std::isfinite(from_widths) && from_widths > 0 &&
      (height < kMinBoxToWidthsEm * from_widths || height > kMaxBoxToWidthsEm * from_widths);
  if (std::isfinite(height) && height > 0 && !token_box) {
    return height;
  }
  if (std::isfinite(from_widths) && from_widths > 0) return from_widths;
  return std::fabs(d.font_matrix[3]) * 1000;
}

void build_simple(const FontDescription& d, const std::shared_ptr<const ToUnicodeCMap>& to_unicode,
                  Font& font) {
  const bool type3 = d.subtype == "Type3";
  const double scale = type3 ? d.font_matrix[0] : 0.001;
  if (type3) font.em = type3_em(d);
  if (!std::isfinite(font.em) || font.em <= 0) font.em = 1;

  // Glyph names by code: the base encoding, then /Differences over it. The base is the one the
  // font names, else its program's own, else the standard font's built-in one, else the usual
  // default; a Type3 font has no encoding beyond its own list, and a symbolic font that maps its
  // codes through ToUnicode gets no default (its codes mean nothing in a Latin encoding).
  const std::string_view base = strip_subset_prefix(d.base_font);
  const Encoding* named = named_encoding(d.encoding_name);
  const Encoding* fallback = nullptr;
  std::array<std::string_view, 256> names{};
  if (named != nullptr) {
    for (std::size_t code = 0; code < 256; ++code) names[code] = tables::text_of((*named)[code]);
  } else {
    if (is_symbol_font(base)) {
      fallback = &tables::kSymbolEncoding;
    } else if (is_dingbat_name(base)) {
      fallback = &tables::kZapfDingbatsEncoding;
    } else if (!type3 && !(to_unicode && (d.flags & kSymbolicFlag) != 0)) {
      fallback = d.subtype == "TrueType" ? &tables::kWinAnsiEncoding : &tables::kStandardEncoding;
    }
    for (std::size_t code = 0; code < 256 && code < d.builtin_encoding.size(); ++code) {
      names[code] = d.builtin_encoding[code];
    }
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
  // A Type1 or CFF program's own encoding is the whole encoding; a TrueType program's character
  // map may leave codes to the default.
  const bool program_whole = !d.builtin_encoding.empty() && d.subtype != "TrueType";
  for (std::size_t code = 0; code < 256; ++code) {
    if (names[code].empty() && fallback != nullptr && !program_whole) {
      names[code] = tables::text_of((*fallback)[code]);
    }
  }

  KnownTexts known_texts;
  const NameRules rules = name_rules(names, is_dingbat_font(d, base), named, known_texts);

  const tables::StandardFontWidths* standard =
      d.widths.empty() ? standard_font(d.base_font) : nullptr;
  const double missing = d.missing_width * scale;
  std::string scratch;
  CodeTexts codes;
  for (std::size_t code = 0; code < 256; ++code) {
    std::optional<std::string>& text = codes.text[code];
    scratch.clear();
    if (to_unicode &&
        append_cmap_text(*to_unicode, CharCode{static_cast<std::uint32_t>(code), 1}, scratch)) {
      text = scratch;
    }
    const std::string_view name = names[code];
    codes.used[code] = !name.empty() && name != ".notdef";
    if (!text) {
      text = name_text(name, static_cast<std::uint32_t>(code), rules, known_texts[code]);
      codes.by_code[code] = codes.used[code] && !known_texts[code];
    }

    double advance = missing;
    const double index = static_cast<double>(code) - d.first_char;
    if (index >= 0 && index < static_cast<double>(d.widths.size())) {
      advance = d.widths[static_cast<std::size_t>(index)] * scale;
    } else if (standard != nullptr) {
      const int width = standard_width(*standard, names[code]);
      if (width != 0) advance = width / 1000.0;
    }
    if (!std::isfinite(advance) || std::fabs(advance) > 1e30) advance = 0;
    codes.advance[code] = advance;
    font.simple_advance[code] = static_cast<float>(advance);
  }
  std::bitset<256> blank;
  settle_control_codes(d, to_unicode != nullptr, names, codes, blank);
  for (std::size_t code = 0; code < 256; ++code) {
    set_code_text(font, code, std::move(codes.text[code]));
  }
  font.simple_text_at[256] = static_cast<std::uint16_t>(font.simple_text.size());
  font.simple_text.shrink_to_fit();
  // The font's space: a control code taken for white space is not it.
  for (std::size_t code = 0; code < 256; ++code) {
    const std::string_view text(font.simple_text.data() + font.simple_text_at[code],
                                font.simple_text_at[code + 1] - font.simple_text_at[code]);
    if (text == " " && font.simple_advance[code] > 0 && !blank[code]) {
      font.space_advance = font.simple_advance[code];
      break;
    }
  }
}

// ---- Composite fonts ----

std::uint32_t cid_of(const Font& font, CharCode code) {
  if (font.identity) return code.value;
  if (font.encoding_cmap) {
    if (const auto cid = cmap_cid(*font.encoding_cmap, code)) return *cid;
  }
  if (font.predefined >= 0) return predefined_cid(font.predefined, code);
  return 0;
}

// The ranges are sorted by their first CID; where they overlap, the one starting last wins.
double advance_of(const std::vector<CidAdvance>& ranges, std::uint32_t cid, double fallback) {
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), cid,
                       [](std::uint32_t c, const CidAdvance& entry) { return c < entry.first; });
  if (it == ranges.begin()) return fallback;
  --it;
  return cid <= it->last ? it->advance : fallback;
}

void build_composite(const FontDescription& d,
                     const std::shared_ptr<const ToUnicodeCMap>& to_unicode, Font& font) {
  font.composite = true;
  const std::string_view encoding = d.encoding_name;
  font.vertical = encoding.ends_with("-V") || encoding == "V";
  font.to_unicode = to_unicode;
  font.collection = d.collection;
  font.glyph_texts = d.glyph_texts;
  font.cid_to_gid = d.cid_to_gid;

  std::optional<int> predefined;
  if (d.encoding_cmap) {
    font.encoding_cmap = d.encoding_cmap;
    font.code_space = d.encoding_cmap->code_space;
    predefined = find_predefined_cmap(d.encoding_cmap->use_cmap);
    if (d.encoding_cmap->use_cmap.starts_with("Identity-")) font.identity = true;
  } else if (encoding.starts_with("Identity-")) {
    font.identity = true;
  } else {
    predefined = find_predefined_cmap(encoding);
    font.unicode_codes = encoding.find("UCS2") != std::string_view::npos ||
                         encoding.find("UTF16") != std::string_view::npos;
  }
  if (predefined) {
    font.predefined = *predefined;
    if (font.code_space.empty()) font.code_space = predefined_code_space(*predefined);
    // The CIDs a predefined CMap gives are those of its own collection, whatever the font
    // claims.
    font.collection = predefined_collection(*predefined);
  } else if (!d.encoding_cmap) {
    // An unknown encoding name reads two-byte codes as CIDs.
    font.identity = true;
  }
  if (font.code_space.empty()) font.code_space.push_back({0, 0xFFFF, 2});

  font.default_advance = std::isfinite(d.default_width) ? d.default_width / 1000.0 : 1;
  for (const CidWidth& w : d.cid_widths) {
    const double advance = w.width / 1000.0;
    if (w.first > w.last || !std::isfinite(advance)) continue;
    font.cid_advance.push_back({w.first, w.last, static_cast<float>(advance)});
  }
  std::stable_sort(font.cid_advance.begin(), font.cid_advance.end(),
                   [](const CidAdvance& a, const CidAdvance& b) { return a.first < b.first; });
  font.cid_advance.shrink_to_fit();

  // The space is found through the ToUnicode map, the only place that names it for sure.
  if (font.to_unicode) {
    if (const auto code = font.to_unicode->space) {
      font.space_advance = advance_of(font.cid_advance, cid_of(font, *code), font.default_advance);
    }
  }
}

// Appends the text of a composite font's code; false when nothing maps it.
bool append_composite_text(const Font& font, CharCode code, std::uint32_t cid, std::string& out) {
  if (font.to_unicode && append_cmap_text(*font.to_unicode, code, out)) return true;
  if (font.collection != CidCollection::None && append_collection_text(font.collection, cid, out)) {
    return true;
  }
  if (font.predefined >= 0) {
    if (const auto cp = predefined_code_point(font.predefined, code)) {
      model::append_utf8(out, *cp);
      return true;
    }
  } else if (font.unicode_codes) {
    const char16_t unit = static_cast<char16_t>(code.value);
    append_utf16_as_utf8(std::u16string_view(&unit, 1), out);
    return true;
  }
  if (font.glyph_texts) {
    std::uint32_t glyph = cid;
    if (font.cid_to_gid) glyph = cid < font.cid_to_gid->size() ? (*font.cid_to_gid)[cid] : 0;
    const std::string text = font.glyph_texts->text(glyph);
    if (glyph != 0 && !text.empty()) {
      out.append(text);
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> glyph_name_to_text(std::string_view name) {
  // Font programs hold names of any length; no glyph is named by a longer one than the longest a
  // TrueType 'post' table can store.
  if (name.size() > kMaxGlyphNameBytes) return std::nullopt;
  name = without_suffix(name);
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

std::size_t Font::footprint() const {
  return sizeof(Font) + simple_text.capacity() + code_space.capacity() * sizeof(CodeSpaceRange) +
         cid_advance.capacity() * sizeof(CidAdvance);
}

Font build_font(const FontDescription& description) {
  std::shared_ptr<const ToUnicodeCMap> to_unicode = description.to_unicode_cmap;
  if (!to_unicode && description.to_unicode) {
    to_unicode = std::make_shared<ToUnicodeCMap>(parse_cmap(*description.to_unicode));
  }
  Font font;
  if (description.subtype == "Type0") {
    build_composite(description, to_unicode, font);
  } else {
    build_simple(description, to_unicode, font);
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
    if (font.simple_unmapped.test(code)) {
      glyph.text = kReplacement;
      glyph.mapped = false;
    } else {
      glyph.text = std::string_view(font.simple_text)
                       .substr(font.simple_text_at[code],
                               font.simple_text_at[code + 1] - font.simple_text_at[code]);
    }
    return pos + 1;
  }
  const CharCode code = next_code(bytes, pos, font.code_space, 2);
  const std::uint32_t cid = cid_of(font, code);
  glyph.advance = font.vertical ? 1 : advance_of(font.cid_advance, cid, font.default_advance);
  glyph.word_space = code.length == 1 && code.value == 32;
  std::string& text = scratch;
  text.clear();
  // Text is found into the tail of the scratch string, then its ligatures spelled out.
  if (append_composite_text(font, code, cid, text)) {
    if (text.find("\xEF\xAC") != std::string::npos) {
      // Spelling out never lengthens the text, so the view stays valid while appending.
      const std::size_t raw = text.size();
      text.reserve(2 * raw);
      append_expanded(std::string_view(text.data(), raw), text);
      text.erase(0, raw);
    }
    glyph.text = text;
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
