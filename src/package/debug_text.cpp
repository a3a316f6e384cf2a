// The quoted debug form of a text. Combining marks are the Grapheme_Extend characters of the
// generated Unicode tables; printability follows a compact table: every control character, the
// format and separator characters, private use and noncharacters count as not printable.
#include "package/debug_text.h"

#include "model/unicode.h"

namespace quarvel::package {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Sorted, disjoint ranges of code points that are not printable.
constexpr Range kNotPrintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},     {0x00AD, 0x00AD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},     {0x070F, 0x070F},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},     {0x2060, 0x206F},   {0xD800, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},     {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x1BCA0, 0x1BCA3},   {0x1D173, 0x1D17A}, {0x1FFFE, 0x1FFFF},
    {0x2FFFE, 0x2FFFF}, {0x3FFFE, 0x3FFFF},   {0xE0000, 0xE0FFF}, {0xEFFFE, 0xEFFFF},
    {0xF0000, 0xFFFFF}, {0x100000, 0x10FFFF},
};

bool is_not_printable(char32_t c) {
  for (const Range& r : kNotPrintable) {
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

bool must_escape(char32_t c) {
  return is_not_printable(c) || model::is_grapheme_extend(c);
}

void append_hex_escape(std::string& out, char32_t c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u{";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[c & 0xF];
    c >>= 4;
  } while (c != 0);
  while (n > 0) out += buf[--n];
  out += '}';
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const model::Utf8Step step = model::decode_utf8(text, i);
    switch (step.scalar) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (!step.valid || must_escape(step.scalar)) {
          append_hex_escape(out, step.scalar);
        } else {
          out.append(text.substr(i, step.length));
        }
    }
    i += step.length;
  }
  out += '"';
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

}  // namespace quarvel::package
