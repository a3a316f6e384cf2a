/*
 * Decodes UTF-8 one scalar value at a time and replaces each maximal invalid subpart with U+FFFD.
 * lossy_utf8 and has_non_whitespace are both built on this decoder. sequence_shape gives each lead
 * byte its sequence length and the allowed range of the second byte, and next_code_point_lossy
 * checks the following bytes against them. The file also holds a path-extension helper and an
 * ASCII-only case-insensitive compare.
 */
#include "cli/text.h"

namespace quarvel::cli {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The valid range of the second byte of a sequence starting with `lead`; the bytes after it are
// plain continuation bytes. Returns the sequence length, or 0 for a byte that never leads.
std::size_t sequence_shape(unsigned char lead, unsigned char& lo, unsigned char& hi) {
  // These second-byte ranges exclude overlong forms (E0 needs A0 or more, F0 needs 90 or more),
  // surrogates (ED allows at most 9F) and values above U+10FFFF (F4 allows at most 8F). C0, C1, F5
  // to FF and lone continuation bytes return 0.
  lo = 0x80;
  hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

char32_t next_code_point_lossy(std::string_view bytes, std::size_t& pos) {
  // Precondition: pos < bytes.size().
  const unsigned char lead = static_cast<unsigned char>(bytes[pos]);
  unsigned char lo = 0;
  unsigned char hi = 0;
  const std::size_t len = sequence_shape(lead, lo, hi);
  if (len == 1) {
    ++pos;
    return lead;
  }
  if (len == 0) {
    ++pos;
    return kReplacement;
  }
  // Keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
  // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = lead & (0xFF >> (len + 1));
  std::size_t i = 1;
  for (; i < len; ++i) {
    if (pos + i >= bytes.size()) break;
    const unsigned char b = static_cast<unsigned char>(bytes[pos + i]);
    const bool ok = (i == 1) ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  // On failure, pos moves past the lead and its valid prefix only, so the offending byte is read
  // again as a new lead. Example: E2 82 41 consumes E2 82 and returns U+FFFD, and the next call
  // decodes 41 as 'A'.
  pos += i;
  return i == len ? cp : kReplacement;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point_lossy(bytes, pos);
    // A genuine U+FFFD in the input is copied as its own three bytes; only invalid subparts are
    // replaced with EF BF BD.
    if (cp == kReplacement && bytes.substr(start, pos - start) != "\xEF\xBF\xBD") {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

bool has_non_whitespace(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (!model::is_white_space(next_code_point_lossy(bytes, pos))) return true;
  }
  return false;
}

std::string_view path_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // Examples: ".bashrc" gives empty, "a.tar.gz" gives "gz", and "dir.x/file" gives empty because
  // only the last component is searched.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters are folded; all other bytes, including UTF-8 sequences, must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace quarvel::cli
