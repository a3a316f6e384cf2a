/*
 * Reads PDF object syntax straight from raw bytes, returning positions and slices of the input
 * rather than building an object tree. The private scanners (skip_space, word_end, skip_literal,
 * skip_hex, skip_compound) find where each construct ends. The public functions build on them:
 * skip_pdf_object drives dict_get, and dict_get's results feed parse_reference and
 * parse_reference_array. String bodies are decoded separately by the literal and hex parsers, and
 * decode_pdf_text_string turns those bytes into UTF-8. Nothing is cached between calls, so every
 * call rescans from the positions it is given.
 */
#include "pdf/pdf_syntax.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "model/unicode.h"

namespace quarvel::pdf {
namespace {

// Narrower than is_pdf_delimiter: { } and % do not end a keyword, so "endobj%" is not found as
// "endobj".
bool is_keyword_end(unsigned char c) {
  switch (c) {
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
      return true;
    default:
      return is_pdf_space(c);
  }
}

unsigned char at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Skips white space and comments from `pos`.
std::size_t skip_space(std::string_view text, std::size_t pos) {
  // A comment runs to the next CR or LF but leaves that byte in place, so the is_pdf_space branch
  // consumes it on the next pass.
  while (pos < text.size()) {
    const unsigned char c = at(text, pos);
    if (c == '%') {
      while (pos < text.size() && at(text, pos) != '\n' && at(text, pos) != '\r') ++pos;
    } else if (is_pdf_space(c)) {
      ++pos;
    } else {
      break;
    }
  }
  return pos;
}

// The end of a regular word (a name's characters after its slash, a number, a keyword).
std::size_t word_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !is_pdf_space(at(text, pos)) && !is_pdf_delimiter(at(text, pos))) {
    ++pos;
  }
  return pos;
}

// The end of a literal string whose "(" is just before `start`, without decoding it.
std::optional<std::size_t> skip_literal(std::string_view text, std::size_t start) {
  // The opening "(" is already consumed, so depth starts at 1. The extra ++i for a backslash skips
  // the escaped byte, so "\)" neither closes nor nests the string. For example, "a\)b)" ends just
  // after its final ")".
  std::size_t depth = 1;
  for (std::size_t i = start; i < text.size(); ++i) {
    const unsigned char c = at(text, i);
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> skip_hex(std::string_view text, std::size_t start) {
  // No digit checking happens here; the string ends at the first ">" whatever lies before it.
  const std::size_t close = text.find('>', start);
  if (close == std::string_view::npos) return std::nullopt;
  return close + 1;
}

// The end of a dictionary or array that opens at `pos`, counting nesting instead of recursing.
std::optional<std::size_t> skip_compound(std::string_view text, std::size_t pos) {
  // For "<< /A [1 2] >>", depth goes 1 at "<<", 2 at "[", back to 1 at "]" and 0 at ">>", which
  // returns the index just past ">>". Strings and comments are jumped over whole, so brackets
  // inside them are not counted.
  std::size_t depth = 0;
  std::size_t i = pos;
  while (i < text.size()) {
    const unsigned char c = at(text, i);
    if (c == '(') {
      auto end = skip_literal(text, i + 1);
      if (!end) return std::nullopt;
      i = *end;
      continue;
    }
    if (c == '%') {
      i = skip_space(text, i);
      continue;
    }
    if (c == '<') {
      if (i + 1 < text.size() && at(text, i + 1) == '<') {
        ++depth;
        i += 2;
        continue;
      }
      // A single "<" that is not "<<" opens a hex string, not a nesting level.
      auto end = skip_hex(text, i + 1);
      if (!end) return std::nullopt;
      i = *end;
      continue;
    }
    if (c == '[') {
      ++depth;
    } else if (c == ']' || (c == '>' && i + 1 < text.size() && at(text, i + 1) == '>')) {
      // A closer with no opener, such as a leading "]", makes the object malformed.
      if (depth == 0) return std::nullopt;
      i += c == '>' ? 2 : 1;
      if (--depth == 0) return i;
      continue;
    }
    // Any other byte, including a lone ">", is passed over.
    ++i;
  }
  return std::nullopt;
}

constexpr char32_t kReplacement = 0xFFFD;

// PDFDocEncoding where it differs from Latin-1 (0x18-0x1F and 0x7F-0xA0). 0xAD is left as the
// soft hyphen, which the text normalisation removes.
char32_t pdf_doc_char(unsigned char c) {
  static constexpr std::array<char32_t, 8> kLow = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                   0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static constexpr std::array<char32_t, 34> kHigh = {
      kReplacement, 0x2022, 0x2020, 0x2021, 0x2026, 0x2014,       0x2013, 0x0192, 0x2044,
      0x2039,       0x203A, 0x2212, 0x2030, 0x201E, 0x201C,       0x201D, 0x2018, 0x2019,
      0x201A,       0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152,       0x0160, 0x0178, 0x017D,
      0x0131,       0x0142, 0x0153, 0x0161, 0x017E, kReplacement, 0x20AC};
  // Only the two listed ranges are remapped. Index 0 of kLow is byte 0x18 and index 0 of kHigh is
  // byte 0x7F, matching the array sizes 8 and 34. Every other byte is returned unchanged, equal to
  // its Latin-1 code point.
  if (c >= 0x18 && c <= 0x1F) return kLow[c - 0x18];
  if (c >= 0x7F && c <= 0xA0) return kHigh[c - 0x7F];
  return c;
}

std::string decode_utf16be(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    char32_t unit = (char32_t{at(bytes, i)} << 8) | at(bytes, i + 1);
    i += 2;
    // A high surrogate is combined only when the next unit is a low surrogate. Otherwise the next
    // unit stays unread and is decoded on its own in the next pass.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = (char32_t{at(bytes, i)} << 8) | at(bytes, i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    model::append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
  }
  // An odd trailing byte cannot form a unit and becomes one replacement character.
  if (i < bytes.size()) model::append_utf8(out, kReplacement);
  return out;
}

}  // namespace

bool is_pdf_space(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

bool is_pdf_delimiter(unsigned char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

std::string_view trim_pdf_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_pdf_space(at(text, begin))) ++begin;
  while (end > begin && is_pdf_space(at(text, end - 1))) --end;
  return text.substr(begin, end - begin);
}

std::optional<std::size_t> find_pdf_keyword(std::string_view text, std::string_view keyword,
                                            std::size_t from) {
  // An empty keyword would match at every position, so it is rejected outright.
  if (keyword.empty()) return std::nullopt;
  std::size_t pos = text.find(keyword, from);
  while (pos != std::string_view::npos) {
    if (is_pdf_keyword_at(text, keyword, pos)) return pos;
    // The search resumes at pos + 1, so a rejected match (for example "obj" inside "objx") does
    // not hide a later one.
    pos = text.find(keyword, pos + 1);
  }
  return std::nullopt;
}

bool is_pdf_keyword_at(std::string_view text, std::string_view keyword, std::size_t pos) {
  // The pos > text.size() test comes first because substr throws when pos is past the end.
  if (keyword.empty() || pos > text.size() || !text.substr(pos).starts_with(keyword)) {
    return false;
  }
  const std::size_t after = pos + keyword.size();
  return after == text.size() || is_keyword_end(at(text, after));
}

DecodedString parse_pdf_literal_string(std::string_view text, std::size_t start) {
  DecodedString out;
  // Same nesting rule as skip_literal, but here balanced inner parentheses are kept as bytes of
  // the string.
  std::size_t depth = 1;
  std::size_t i = start;
  while (i < text.size()) {
    const unsigned char c = at(text, i);
    if (c == ')') {
      if (--depth == 0) {
        out.end = i + 1;
        out.terminated = true;
        return out;
      }
      out.bytes.push_back(')');
      ++i;
      continue;
    }
    if (c == '(') {
      ++depth;
      out.bytes.push_back('(');
      ++i;
      continue;
    }
    if (c != '\\') {
      out.bytes.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // If the text ends here, the loop exits with terminated still false and end set to the text's
    // size.
    if (++i == text.size()) break;  // a backslash as the last byte is dropped
    const unsigned char e = at(text, i);
    ++i;
    switch (e) {
      case 'n':
        out.bytes.push_back('\n');
        break;
      case 'r':
        out.bytes.push_back('\r');
        break;
      case 't':
        out.bytes.push_back('\t');
        break;
      case 'b':
        out.bytes.push_back('\b');
        break;
      case 'f':
        out.bytes.push_back('\f');
        break;
      case '\r':  // a backslash before a line end joins the lines
        if (i < text.size() && at(text, i) == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = e - '0';
          // At most three octal digits are read: "\101" gives 65, and "\0053" gives byte 5
          // followed by a literal "3".
          for (int n = 1; n < 3 && i < text.size() && at(text, i) >= '0' && at(text, i) <= '7';
               ++n, ++i) {
            value = value * 8 + (at(text, i) - '0');
          }
          out.bytes.push_back(static_cast<char>(value & 0xFF));  // high-order overflow ignored
        } else {
          out.bytes.push_back(static_cast<char>(e));
        }
    }
  }
  out.end = text.size();
  return out;
}

DecodedString parse_pdf_hex_string(std::string_view text, std::size_t start) {
  DecodedString out;
  // Holds a first nibble until its partner arrives, or -1 when none is waiting.
  int pending = -1;
  for (std::size_t i = start; i < text.size(); ++i) {
    const unsigned char c = at(text, i);
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c == '>') {
      // An odd digit count pads with zero: "A1 B>" yields the bytes 0xA1 and 0xB0.
      if (pending >= 0) out.bytes.push_back(static_cast<char>(pending << 4));
      out.end = i + 1;
      out.terminated = true;
      return out;
    }
    if (digit < 0) continue;  // white space (and stray bytes) between digits
    if (pending < 0) {
      pending = digit;
    } else {
      out.bytes.push_back(static_cast<char>((pending << 4) | digit));
      pending = -1;
    }
  }
  out.end = text.size();
  return out;
}

std::optional<double> parse_pdf_number(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    // The sign is stripped first, so from_chars (which rejects a leading "+") only ever sees an
    // unsigned word. Negation is applied at the end.
    word.remove_prefix(1);
  }
  auto equals_ci = [&](std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      unsigned char c = at(word, i);
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      if (c != static_cast<unsigned char>(lower[i])) return false;
    }
    return true;
  };
  if (equals_ci("inf") || equals_ci("infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ci("nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] [e [sign] digits], with at least one digit before the exponent.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
  if (i < word.size() && word[i] == '.') {
    ++i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
  }
  // Rejects words with no mantissa digits, such as ".", "e5" and "-", before from_chars is asked.
  if (digits == 0) return std::nullopt;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Any byte left over, such as "1.2.3" or "5x", rejects the whole word.
  if (i != word.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range: zero for a tiny magnitude (negative exponent), infinity for a huge one.
    const bool tiny =
        word.find("e-") != std::string_view::npos || word.find("E-") != std::string_view::npos;
    // For example, "1e-400" gives 0 and "1e400" gives infinity; a leading "-" then gives -0 or
    // negative infinity.
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc{} || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::vector<double> parse_number_list(std::string_view text) {
  std::vector<double> out;
  std::size_t i = 0;
  // Words are split on white space alone, so "[1 2]" yields the words "[1" and "2]". Both fail to
  // parse and are dropped.
  while (i < text.size()) {
    while (i < text.size() && is_pdf_space(at(text, i))) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_pdf_space(at(text, end))) ++end;
    if (end > i) {
      if (auto n = parse_pdf_number(text.substr(i, end - i))) out.push_back(*n);
    }
    i = end;
  }
  return out;
}

std::optional<std::uint32_t> parse_unsigned_word(std::string_view word) {
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  // Accumulating in 64 bits and checking after each digit means the product never wraps: the
  // largest intermediate value is below ten times the 32-bit maximum.
  std::uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::size_t> skip_pdf_object(std::string_view text, std::size_t pos) {
  pos = skip_space(text, pos);
  if (pos >= text.size()) return std::nullopt;
  const unsigned char c = at(text, pos);
  if (c == '[' || (c == '<' && pos + 1 < text.size() && at(text, pos + 1) == '<')) {
    return skip_compound(text, pos);
  }
  // A string, a hex string or a name ends where its own scanner says.
  if (c == '(') return skip_literal(text, pos + 1);
  if (c == '<') return skip_hex(text, pos + 1);
  if (c == '/') return word_end(text, pos + 1);
  // Any other delimiter (")", "{", "}", ">", "]") cannot start an object.
  if (is_pdf_delimiter(c)) return std::nullopt;
  const std::size_t end = word_end(text, pos);
  // A word that is not an unsigned integer, such as "true", "-3" or "1.5", is a complete object on
  // its own.
  if (!parse_unsigned_word(text.substr(pos, end - pos))) return end;
  // "N G R" is one object.
  const std::size_t gen_start = skip_space(text, end);
  const std::size_t gen_end = word_end(text, gen_start);
  if (gen_end == gen_start || !parse_unsigned_word(text.substr(gen_start, gen_end - gen_start))) {
    return end;
  }
  const std::size_t r = skip_space(text, gen_end);
  // "12 0 R" is consumed whole, but "12 0 obj" or "12 0 Rx" stops after "12" so the caller sees
  // each number separately.
  if (r < text.size() && at(text, r) == 'R' && word_end(text, r) == r + 1) return r + 1;
  return end;
}

std::optional<std::string_view> leading_dict(std::string_view body) {
  const std::size_t start = skip_space(body, 0);
  // Only a dictionary at the very start (after white space and comments) counts; the returned view
  // includes the "<<" and ">>".
  if (!body.substr(start).starts_with("<<")) return std::nullopt;
  const auto end = skip_compound(body, start);
  if (!end) return std::nullopt;
  return body.substr(start, *end - start);
}

std::optional<std::string_view> dict_get(std::string_view dict, std::string_view key) {
  std::size_t pos = skip_space(dict, 0);
  if (!dict.substr(pos).starts_with("<<")) return std::nullopt;
  pos += 2;
  // Each pass consumes one /Name and its whole value, so keys nested inside a value dictionary are
  // never matched. Given "<< /Type /Page /Parent 3 0 R >>", the key "Parent" yields "3 0 R". With
  // a duplicate key, the first entry wins.
  while (true) {
    pos = skip_space(dict, pos);
    if (pos >= dict.size() || at(dict, pos) != '/') return std::nullopt;  // ">>" or malformed
    const std::size_t name_end = word_end(dict, pos + 1);
    const std::string_view name = dict.substr(pos + 1, name_end - pos - 1);
    const auto value_end = skip_pdf_object(dict, name_end);
    if (!value_end) return std::nullopt;
    if (name == key) return trim_pdf_space(dict.substr(name_end, *value_end - name_end));
    pos = *value_end;
  }
}

std::optional<ObjectRef> parse_reference(std::string_view value) {
  value = trim_pdf_space(value);
  const std::size_t num_end = word_end(value, 0);
  const auto number = parse_unsigned_word(value.substr(0, num_end));
  if (!number) return std::nullopt;
  const std::size_t gen_start = skip_space(value, num_end);
  const std::size_t gen_end = word_end(value, gen_start);
  if (!parse_unsigned_word(value.substr(gen_start, gen_end - gen_start))) return std::nullopt;
  // The generation is checked as a number but not kept; anything after the "R" rejects the value.
  if (trim_pdf_space(value.substr(gen_end)) != "R") return std::nullopt;
  return ObjectRef{*number};
}

std::optional<std::vector<ObjectRef>> parse_reference_array(std::string_view value) {
  value = trim_pdf_space(value);
  if (value.size() < 2 || value.front() != '[' || value.back() != ']') return std::nullopt;
  const std::string_view inner = value.substr(1, value.size() - 2);
  std::vector<ObjectRef> refs;
  std::size_t pos = 0;
  std::string_view words[3];
  int n = 0;
  // Words are collected in threes. "[1 0 R 2 0 R]" yields objects 1 and 2, while "[1 0 R 2]" ends
  // with one word pending and is rejected.
  while (true) {
    pos = skip_space(inner, pos);
    if (pos >= inner.size()) break;
    const std::size_t end = word_end(inner, pos);
    if (end == pos) return std::nullopt;  // a delimiter: not a plain reference list
    words[n++] = inner.substr(pos, end - pos);
    pos = end;
    if (n == 3) {
      if (!parse_unsigned_word(words[0]) || !parse_unsigned_word(words[1]) || words[2] != "R") {
        return std::nullopt;
      }
      refs.push_back(ObjectRef{*parse_unsigned_word(words[0])});
      n = 0;
    }
  }
  if (n != 0) return std::nullopt;
  return refs;
}

std::string decode_pdf_text_string(std::string_view bytes) {
  // A byte-order mark chooses the decoding and is not copied into the output.
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16be(bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) return lossy_utf8(bytes.substr(3));
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) model::append_utf8(out, pdf_doc_char(static_cast<unsigned char>(c)));
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const model::Utf8Step step = model::decode_utf8(bytes, i);
    // Valid sequences are copied byte for byte; each invalid step adds one U+FFFD.
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      model::append_utf8(out, kReplacement);
    }
    i += step.length;
  }
  return out;
}

std::string truncate_utf8(std::string text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace quarvel::pdf
