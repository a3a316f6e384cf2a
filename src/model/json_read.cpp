/*
 * Reads JSON text into typed values and into BufferedContent, producing error messages with line
 * and column. A JsonReader moves the cursor pos_ through text_, and peek_non_ws skips whitespace
 * before each token. Value readers dispatch on the next byte, and container readers wrap
 * next_element or next_key between enter_container and leave_container, so remaining_depth_ bounds
 * the nesting. The free message helpers build errors without a position; fix_position,
 * fail_in_array and fail_in_object add one afterwards, consuming closing punctuation first where
 * it applies. Keys and strings that are only described in messages are decoded into the shared
 * scratch_ buffer.
 */
#include "model/json_read.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/json_write.h"
#include "model/unicode.h"

namespace quarvel::model {

namespace {

// A raw byte below 0x20 may not appear inside a JSON string; it has to be escaped.
constexpr std::string_view kControlInString =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Only the four whitespace bytes JSON allows; form feed and vertical tab count as other
// characters.
bool is_json_ws(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for any non-hex byte. hex4 uses this to flag a bad escape while still stepping over
// all four bytes.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Field and variant names appear in every message wrapped in backticks.
std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('`');
  out.append(name);
  out.push_back('`');
  return out;
}

}  // namespace

// ----- Messages ------------------------------------------------------------------------------

std::string JsonError::display() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string expected_one_of(std::span<const std::string_view> names) {
  // Example: {"a"} gives `a`, {"a","b"} gives `a` or `b`, and three names give one of `a`, `b`,
  // `c`. An empty span falls to the last branch and yields just "one of ".
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

std::string describe_string(std::string_view text) {
  // Control bytes are shown escaped so that a message stays on one line.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

std::string describe_number(const JsonNumber& number) {
  switch (number.kind) {
    case JsonNumber::Kind::U64:
      return "integer `" + std::to_string(number.u64) + "`";
    case JsonNumber::Kind::I64:
      return "integer `" + std::to_string(number.i64) + "`";
    case JsonNumber::Kind::F64:
      break;
  }
  // Floats are shown through the same formatter the writer uses for JSON output.
  return "floating point `" + format_f64_json(number.f64) + "`";
}

std::string describe_content(const BufferedContent& value) {
  // Scalars are shown with their value, while arrays and objects are named only by their kind.
  switch (value.kind) {
    case BufferedContent::Kind::Null:
      return "null";
    case BufferedContent::Kind::Bool:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case BufferedContent::Kind::U64:
    case BufferedContent::Kind::I64:
    case BufferedContent::Kind::F64:
      return describe_number(value.number());
    case BufferedContent::Kind::String:
      return describe_string(value.string);
    case BufferedContent::Kind::Array:
      return "sequence";
    case BufferedContent::Kind::Object:
      return "map";
  }
  return "null";
}

JsonError invalid_type_error(std::string_view found, std::string_view expected) {
  return JsonError{"invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}

JsonError invalid_value_error(std::string_view found, std::string_view expected) {
  return JsonError{"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

JsonError invalid_length_error(std::size_t count, std::string_view expected) {
  return JsonError{"invalid length " + std::to_string(count) + ", expected " +
                   std::string(expected)};
}

JsonError unknown_field_error(std::string_view key, std::span<const std::string_view> fields) {
  if (fields.empty()) return JsonError{"unknown field " + quoted(key) + ", there are no fields"};
  return JsonError{"unknown field " + quoted(key) + ", expected " + expected_one_of(fields)};
}

JsonError unknown_variant_error(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) {
    return JsonError{"unknown variant " + quoted(name) + ", there are no variants"};
  }
  return JsonError{"unknown variant " + quoted(name) + ", expected " + expected_one_of(names)};
}

JsonError duplicate_field_error(std::string_view key) {
  return JsonError{"duplicate field " + quoted(key)};
}

JsonError missing_field_error(std::string_view key) {
  return JsonError{"missing field " + quoted(key)};
}

JsonError custom_error(std::string message) {
  return JsonError{std::move(message)};
}

std::string record_length_text(std::string_view type_text, std::size_t count) {
  return std::string(type_text) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

std::string elements_in_sequence_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

// A U64 above max, and any I64 (always negative), give an invalid value error. Any float, even
// 3.0, gives an invalid type error. Example: 300 checked against 255 for u8 gives "invalid value:
// integer `300`, expected u8". The returned errors carry no position.
Result<std::uint64_t, JsonError> unsigned_from_number(const JsonNumber& number, std::uint64_t max,
                                                      std::string_view expected) {
  switch (number.kind) {
    case JsonNumber::Kind::U64:
      if (number.u64 > max) return make_err(invalid_value_error(describe_number(number), expected));
      return number.u64;
    case JsonNumber::Kind::I64:
      return make_err(invalid_value_error(describe_number(number), expected));
    case JsonNumber::Kind::F64:
      break;
  }
  return make_err(invalid_type_error(describe_number(number), expected));
}

// ----- Positions -----------------------------------------------------------------------------

JsonError JsonReader::error_at(std::string message, std::size_t offset) const {
  if (offset > text_.size()) offset = text_.size();
  const std::string_view before = text_.substr(0, offset);
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) {
    if (before[i] == '\n') ++line;
  }
  return JsonError{std::move(message), line, offset - line_start};
}

JsonError JsonReader::error_after_peek(std::string message) const {
  // Reports the offset just past the byte under the cursor, so the column is that byte counted
  // from 1. At the end of the text it reports the end.
  return error_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : text_.size());
}

JsonError JsonReader::fix_position(JsonError error) const {
  // An error that already has a position is kept as it is; otherwise error_here places it at the
  // current cursor.
  if (error.has_position()) return error;
  return error_here(std::move(error.message));
}

int JsonReader::peek_non_ws() {
  while (pos_ < text_.size() && is_json_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  // Returns the next byte as 0..255, or -1 at the end, without consuming it.
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// ----- Syntax pieces -------------------------------------------------------------------------

JsonResult<Unit> JsonReader::parse_ident(std::string_view rest) {
  // Each byte is consumed before it is compared, so a mismatch reports the position after the
  // wrong byte, and text ending partway through, as in "nul", is reported as EOF.
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return make_err(error_here("EOF while parsing a value"));
    if (text_[pos_++] != expected) return make_err(error_here("expected ident"));
  }
  return Unit{};
}

// Callers check that the cursor is on '-' or a digit before calling. The integer part accumulates
// into significand until it would pass 2^64-1; after that, overflow marks the number as a float,
// but the digits are still counted. Integers are classified by JsonNumber's rules, and floats are
// re-parsed whole by std::from_chars over the original slice of text.
JsonResult<JsonNumber> JsonReader::parse_number_at() {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) return make_err(error_here("EOF while parsing a value"));
  const auto first = static_cast<unsigned char>(text_[pos_++]);
  std::uint64_t significand = 0;
  bool overflow = false;
  // Decimal exponent of the first significant integer digit, for telling an overflow from an
  // underflow when the value is beyond the range of a double.
  std::int64_t integer_digits = 0;
  // A leading zero may not be followed by another digit, so "01" fails with the position after the
  // 1.
  if (first == '0') {
    if (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
      return make_err(error_after_peek("invalid number"));
    }
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    integer_digits = 1;
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
      const std::uint64_t digit = static_cast<unsigned char>(text_[pos_]) - '0';
      // significand*10+digit passes 2^64-1 exactly when significand > (max-digit)/10 in integer
      // division. Example: 18446744073709551615 stays U64, while appending one more to reach
      // ...616 sets overflow and the number becomes F64.
      if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
      }
      if (!overflow) significand = significand * 10 + digit;
      ++integer_digits;
      ++pos_;
    }
  } else {
    return make_err(error_here("invalid number"));
  }
  // An integer that overflowed is already a float.
  bool is_float = overflow;
  // Counts the zeros after the point that come before the first nonzero digit, for the magnitude
  // estimate of values such as 0.0001e-400.
  std::int64_t leading_fraction_zeros = 0;
  bool fraction_nonzero = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    is_float = true;
    const std::size_t digits = pos_;
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
      if (!fraction_nonzero) {
        if (text_[pos_] == '0') {
          ++leading_fraction_zeros;
        } else {
          fraction_nonzero = true;
        }
      }
      ++pos_;
    }
    // The point needs at least one digit after it, so "1." fails.
    if (pos_ == digits) {
      if (pos_ < text_.size()) return make_err(error_after_peek("invalid number"));
      return make_err(error_after_peek("EOF while parsing a value"));
    }
  }
  std::int64_t exponent = 0;
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    is_float = true;
    bool exponent_negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      exponent_negative = text_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= text_.size()) return make_err(error_here("EOF while parsing a value"));
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) {
      return make_err(error_here("invalid number"));
    }
    exponent = text_[pos_ - 1] - '0';
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
      // The value stops growing at about a billion. That is still far beyond any double exponent,
      // and it keeps a long run of exponent digits from overflowing int64.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exponent_negative) exponent = -exponent;
  }

  JsonNumber number;
  if (!is_float) {
    if (!negative) {
      number.kind = JsonNumber::Kind::U64;
      number.u64 = significand;
      return number;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // Magnitudes from 1 to 2^63 fit in int64. 2^63 is special-cased as the int64 minimum because
    // negating it as an int64 would overflow. Example: -9223372036854775808 becomes I64 min, while
    // -9223372036854775809 falls through to F64, as does -0 with significand 0.
    if (significand != 0 && significand <= kMinMagnitude) {
      number.kind = JsonNumber::Kind::I64;
      number.i64 = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(significand);
      return number;
    }
    // -0 and negative integers beyond 64 bits are floating-point numbers.
  }
  number.kind = JsonNumber::Kind::F64;
  const char* begin = text_.data() + start;
  const char* end = text_.data() + pos_;
  double value = 0.0;
  // Parses the whole slice, including sign, point and exponent, so the rounding comes from the
  // library and not from the significand computed above.
  const auto parsed = std::from_chars(begin, end, value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Too large fails; too small is zero with the number's sign.
    const std::int64_t magnitude =
        integer_digits > 0 ? integer_digits - 1 + exponent : exponent - leading_fraction_zeros - 1;
    if (magnitude > 0) return make_err(error_here("number out of range"));
    value = negative ? -0.0 : 0.0;
  } else if (parsed.ec != std::errc() || parsed.ptr != end) {
    return make_err(error_here("invalid number"));
  } else if (!std::isfinite(value)) {
    return make_err(error_here("number out of range"));
  }
  number.f64 = value;
  return number;
}

// Called with the cursor just past the backslash; appends the decoded bytes to out.
JsonResult<Unit> JsonReader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return make_err(error_here("EOF while parsing a string"));
  const char c = text_[pos_++];
  switch (c) {
    case '"':
      out.push_back('"');
      return Unit{};
    case '\\':
      out.push_back('\\');
      return Unit{};
    case '/':
      out.push_back('/');
      return Unit{};
    case 'b':
      out.push_back('\b');
      return Unit{};
    case 'f':
      out.push_back('\f');
      return Unit{};
    case 'n':
      out.push_back('\n');
      return Unit{};
    case 'r':
      out.push_back('\r');
      return Unit{};
    case 't':
      out.push_back('\t');
      return Unit{};
    case 'u':
      break;
    default:
      return make_err(error_here("invalid escape"));
  }
  auto hex4 = [this]() -> JsonResult<std::uint32_t> {
    // With fewer than four bytes left, the cursor moves to the end so that the EOF error points
    // there.
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return make_err(error_here("EOF while parsing a string"));
    }
    std::uint32_t value = 0;
    bool valid = true;
    // All four bytes are read even after a bad one, and the cursor passes them before the error is
    // made, so its column lies after the four.
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(static_cast<unsigned char>(text_[pos_ + i]));
      if (digit < 0) valid = false;
      value = value * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    pos_ += 4;
    if (!valid) return make_err(error_here("invalid escape"));
    return value;
  };
  auto first = hex4();
  if (!first) return make_err(std::move(first).error());
  const std::uint32_t n1 = *first;
  // A trailing surrogate (DC00–DFFF) cannot begin a pair and is rejected.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) {
    return make_err(error_here("lone leading surrogate in hex escape"));
  }
  // Outside D800–DFFF the code unit is itself a code point and goes straight to UTF-8.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, static_cast<char32_t>(n1));
    return Unit{};
  }
  // A leading surrogate must be followed at once by the escape of a trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return make_err(error_here("EOF while parsing a string"));
    if (text_[pos_++] != expected) return make_err(error_here("unexpected end of hex escape"));
  }
  auto second = hex4();
  if (!second) return make_err(std::move(second).error());
  const std::uint32_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) {
    return make_err(error_here("lone leading surrogate in hex escape"));
  }
  // Joins the pair: 10 bits from each unit, then adds 0x10000. Example: D83D and DE00 give
  // ((0x3D<<10)|0x200)+0x10000 = 0x1F600.
  append_utf8(out, static_cast<char32_t>((((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000));
  return Unit{};
}

// Expects the cursor just past the opening quote. Decoded text is appended from out's current
// size, so callers that reuse scratch_ clear it first.
JsonResult<Unit> JsonReader::parse_string_into(std::string& out) {
  const std::size_t out_start = out.size();
  std::size_t start = pos_;
  // Records whether any raw byte is 0x80 or above; a string of ASCII bytes skips UTF-8 validation.
  bool non_ascii = false;
  const std::size_t size = text_.size();
  for (;;) {
    while (pos_ < size) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      // A run of plain bytes ends at a quote, a backslash or a control byte, and the whole run is
      // copied with one append.
      if (c == '"' || c == '\\' || c < 0x20) break;
      non_ascii |= c >= 0x80;
      ++pos_;
    }
    // An unterminated string reports EOF at the end of the text.
    if (pos_ >= size) return make_err(error_here("EOF while parsing a string"));
    const char c = text_[pos_];
    out.append(text_.data() + start, pos_ - start);
    ++pos_;
    if (c == '"') break;
    // Any other byte that stopped the run is below 0x20, a raw control character, and is reported
    // with the position after it.
    if (c != '\\') return make_err(error_here(std::string(kControlInString)));
    if (auto escape = parse_escape(out); !escape) return escape;
    start = pos_;
  }
  // Escapes always produce well-formed sequences, so only raw bytes can be ill-formed.
  if (non_ascii && !is_valid_utf8(std::string_view(out).substr(out_start))) {
    return make_err(error_here("invalid unicode code point"));
  }
  return Unit{};
}

// Reads the value it finds just far enough to describe it, so the type error is placed after that
// token. A syntax error inside the token is returned instead of the type error. Arrays and objects
// are not read, so their error sits at the bracket.
JsonError JsonReader::invalid_type_at_value(std::string_view expected) {
  const int peek = peek_non_ws();
  switch (peek) {
    case -1:
      return error_after_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      if (auto ident = parse_ident("ull"); !ident) return std::move(ident).error();
      return fix_position(invalid_type_error("null", expected));
    case 't':
      ++pos_;
      if (auto ident = parse_ident("rue"); !ident) return std::move(ident).error();
      return fix_position(invalid_type_error("boolean `true`", expected));
    case 'f':
      ++pos_;
      if (auto ident = parse_ident("alse"); !ident) return std::move(ident).error();
      return fix_position(invalid_type_error("boolean `false`", expected));
    case '"': {
      ++pos_;
      scratch_.clear();
      if (auto s = parse_string_into(scratch_); !s) return std::move(s).error();
      return fix_position(invalid_type_error(describe_string(scratch_), expected));
    }
    case '[':
      return fix_position(invalid_type_error("sequence", expected));
    case '{':
      return fix_position(invalid_type_error("map", expected));
    default:
      break;
  }
  if (peek == '-' || is_digit(static_cast<unsigned char>(peek))) {
    auto number = parse_number_at();
    if (!number) return std::move(number).error();
    return fix_position(invalid_type_error(describe_number(*number), expected));
  }
  return error_after_peek("expected value");
}

JsonResult<Unit> JsonReader::enter_container() {
  // The budget is decremented before the bracket is consumed, so reaching zero reports the
  // position just past the bracket. Each successful call must be matched by leave_container once
  // the container closes.
  if (--remaining_depth_ == 0) return make_err(error_after_peek("recursion limit exceeded"));
  ++pos_;
  return Unit{};
}

// Returns true when another element follows, or false at ']', which is left for end_array to
// consume. first is cleared on the first element so later ones need a comma. Example: "[1,]" fails
// with trailing comma, and "[1 2]" with expected `,` or `]`.
JsonResult<bool> JsonReader::next_element(bool& first) {
  int peek = peek_non_ws();
  if (peek < 0) return make_err(error_after_peek("EOF while parsing a list"));
  if (peek == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (peek != ',') return make_err(error_after_peek("expected `,` or `]`"));
  ++pos_;
  peek = peek_non_ws();
  if (peek == ']') return make_err(error_after_peek("trailing comma"));
  if (peek < 0) return make_err(error_after_peek("EOF while parsing a value"));
  return true;
}

// Works like next_element, but also requires each key to begin with a quote, and leaves the cursor
// on that quote for read_key.
JsonResult<bool> JsonReader::next_key(bool& first) {
  int peek = peek_non_ws();
  if (peek < 0) return make_err(error_after_peek("EOF while parsing an object"));
  if (peek == '}') return false;
  if (first) {
    first = false;
    if (peek != '"') return make_err(error_after_peek("key must be a string"));
    return true;
  }
  if (peek != ',') return make_err(error_after_peek("expected `,` or `}`"));
  ++pos_;
  peek = peek_non_ws();
  if (peek == '"') return true;
  if (peek == '}') return make_err(error_after_peek("trailing comma"));
  if (peek < 0) return make_err(error_after_peek("EOF while parsing a value"));
  return make_err(error_after_peek("key must be a string"));
}

// The returned view points into scratch_ and is overwritten by the next string decoded there, so
// callers copy it before reading the value.
JsonResult<std::string_view> JsonReader::read_key() {
  ++pos_;  // the opening quote, found by next_key
  scratch_.clear();
  if (auto s = parse_string_into(scratch_); !s) return make_err(std::move(s).error());
  return std::string_view(scratch_);
}

JsonResult<Unit> JsonReader::read_colon() {
  const int peek = peek_non_ws();
  if (peek == ':') {
    ++pos_;
    return Unit{};
  }
  if (peek < 0) return make_err(error_after_peek("EOF while parsing an object"));
  return make_err(error_after_peek("expected `:`"));
}

// After next_element returns false the ']' is found at once. The other branches are for a caller
// that stops reading before the list ends: a comma followed by ']' is a trailing comma, and
// anything else left over counts as trailing characters.
JsonResult<Unit> JsonReader::end_array() {
  const int peek = peek_non_ws();
  if (peek == ']') {
    ++pos_;
    return Unit{};
  }
  if (peek == ',') {
    ++pos_;
    if (peek_non_ws() == ']') return make_err(error_after_peek("trailing comma"));
    return make_err(error_after_peek("trailing characters"));
  }
  if (peek < 0) return make_err(error_after_peek("EOF while parsing a list"));
  return make_err(error_after_peek("trailing characters"));
}

JsonResult<Unit> JsonReader::end_object() {
  const int peek = peek_non_ws();
  if (peek == '}') {
    ++pos_;
    return Unit{};
  }
  // A leftover comma is reported as a trailing comma without looking past it.
  if (peek == ',') return make_err(error_after_peek("trailing comma"));
  if (peek < 0) return make_err(error_after_peek("EOF while parsing an object"));
  return make_err(error_after_peek("trailing characters"));
}

JsonError JsonReader::fail_in_array(JsonError error) {
  // An error that already has its position passes through unchanged.
  if (error.has_position()) return error;
  // The closing steps of the array run before the position is taken: whitespace, then a
  // closing bracket, or a comma and the whitespace after it.
  const int peek = peek_non_ws();
  if (peek == ']') {
    ++pos_;
  } else if (peek == ',') {
    ++pos_;
    peek_non_ws();
  }
  return fix_position(std::move(error));
}

JsonError JsonReader::fail_in_object(JsonError error) {
  if (error.has_position()) return error;
  // Only a closing brace is consumed before the position is taken; a comma is left in place.
  if (peek_non_ws() == '}') ++pos_;
  return fix_position(std::move(error));
}

// ----- Values --------------------------------------------------------------------------------

JsonResult<std::string> JsonReader::read_string() {
  // Any other kind of value yields an invalid type error that describes what was found.
  if (peek_non_ws() != '"') return make_err(invalid_type_at_value("a string"));
  ++pos_;
  std::string out;
  if (auto s = parse_string_into(out); !s) return make_err(std::move(s).error());
  return out;
}

JsonResult<bool> JsonReader::read_bool() {
  const int peek = peek_non_ws();
  // A token that starts with t or f but does not complete the word is a syntax error, not a type
  // error.
  if (peek == 't' || peek == 'f') {
    ++pos_;
    if (auto ident = parse_ident(peek == 't' ? "rue" : "alse"); !ident) {
      return make_err(std::move(ident).error());
    }
    return peek == 't';
  }
  return make_err(invalid_type_at_value("a boolean"));
}

JsonResult<JsonNumber> JsonReader::read_number(std::string_view expected) {
  const int peek = peek_non_ws();
  // expected names the target type in the type error when the next value is not a number.
  if (peek == '-' || (peek >= 0 && is_digit(static_cast<unsigned char>(peek)))) {
    return parse_number_at();
  }
  return make_err(invalid_type_at_value(expected));
}

namespace {

template <typename T>
JsonResult<T> read_unsigned(JsonReader& r, std::string_view expected) {
  auto number = r.read_number(expected);
  if (!number) return make_err(std::move(number).error());
  // A range error has no position of its own, so fix_position places it at the cursor just past
  // the number. Example: read_u8 on 256 gives "invalid value: integer `256`, expected u8" at the
  // column after the 6.
  auto value = unsigned_from_number(*number, std::numeric_limits<T>::max(), expected);
  if (!value) return make_err(r.fix_position(std::move(value).error()));
  return static_cast<T>(*value);
}

}  // namespace

JsonResult<std::uint8_t> JsonReader::read_u8() {
  return read_unsigned<std::uint8_t>(*this, "u8");
}
JsonResult<std::uint16_t> JsonReader::read_u16() {
  return read_unsigned<std::uint16_t>(*this, "u16");
}
JsonResult<std::uint32_t> JsonReader::read_u32() {
  return read_unsigned<std::uint32_t>(*this, "u32");
}
JsonResult<std::uint64_t> JsonReader::read_u64() {
  return read_unsigned<std::uint64_t>(*this, "u64");
}

JsonResult<bool> JsonReader::read_null() {
  // When the next value is not null nothing is consumed, so the caller can read it as another
  // kind. A token that starts with n but is not null is an error.
  if (peek_non_ws() != 'n') return false;
  ++pos_;
  if (auto ident = parse_ident("ull"); !ident) return make_err(std::move(ident).error());
  return true;
}

// Accepts a variant either as a bare string, "name", or as an object with one member, {"name":
// null}, and returns its index in wire_names. The object form uses one depth level and returns it
// only on success.
JsonResult<std::size_t> JsonReader::read_enum_index(std::span<const std::string_view> wire_names) {
  auto lookup = [&](std::string_view name) -> JsonResult<std::size_t> {
    for (std::size_t i = 0; i < wire_names.size(); ++i) {
      if (wire_names[i] == name) return i;
    }
    // The error is placed at the cursor, which sits just past the name's closing quote.
    return make_err(error_here(unknown_variant_error(name, wire_names).message));
  };
  int peek = peek_non_ws();
  if (peek == '"') {
    ++pos_;
    scratch_.clear();
    if (auto s = parse_string_into(scratch_); !s) return make_err(std::move(s).error());
    return lookup(scratch_);
  }
  if (peek < 0) return make_err(error_after_peek("EOF while parsing a value"));
  if (peek != '{') return make_err(error_after_peek("expected value"));
  if (auto entered = enter_container(); !entered) return make_err(std::move(entered).error());
  peek = peek_non_ws();
  if (peek < 0) return make_err(error_after_peek("EOF while parsing an object"));
  // An empty object names no variant.
  if (peek == '}') return make_err(error_after_peek("expected value"));
  if (peek != '"') return make_err(error_after_peek("key must be a string"));
  ++pos_;
  scratch_.clear();
  if (auto s = parse_string_into(scratch_); !s) return make_err(std::move(s).error());
  auto index = lookup(scratch_);
  if (!index) return index;
  if (auto colon = read_colon(); !colon) return make_err(std::move(colon).error());
  peek = peek_non_ws();
  // A unit variant's value must be null; anything else is described as a type error against
  // "unit".
  if (peek != 'n') return make_err(invalid_type_at_value("unit"));
  ++pos_;
  if (auto ident = parse_ident("ull"); !ident) return make_err(std::move(ident).error());
  peek = peek_non_ws();
  if (peek < 0) return make_err(error_after_peek("EOF while parsing an object"));
  // Only one member is allowed, so a comma or another key here is reported as expected value.
  if (peek != '}') return make_err(error_after_peek("expected value"));
  ++pos_;
  leave_container();
  return index;
}

JsonResult<BufferedContent> JsonReader::read_value() {
  return parse_value_at(peek_non_ws());
}

// Takes the byte the caller already peeked, with the cursor sitting on it. Arrays and objects
// recurse once per level.
JsonResult<BufferedContent> JsonReader::parse_value_at(int peek) {
  switch (peek) {
    case -1:
      return make_err(error_after_peek("EOF while parsing a value"));
    case 'n':
      ++pos_;
      if (auto ident = parse_ident("ull"); !ident) return make_err(std::move(ident).error());
      return BufferedContent::null();
    case 't':
    case 'f': {
      ++pos_;
      if (auto ident = parse_ident(peek == 't' ? "rue" : "alse"); !ident) {
        return make_err(std::move(ident).error());
      }
      return BufferedContent::from_bool(peek == 't');
    }
    case '"': {
      ++pos_;
      std::string text;
      if (auto s = parse_string_into(text); !s) return make_err(std::move(s).error());
      return BufferedContent::from_string(std::move(text));
    }
    case '[': {
      // The budget is taken before descending, so recursion stops at 128 levels.
      if (auto entered = enter_container(); !entered) return make_err(std::move(entered).error());
      std::vector<BufferedContent> values;
      bool first = true;
      for (;;) {
        auto more = next_element(first);
        if (!more) return make_err(std::move(more).error());
        if (!*more) break;
        auto value = parse_value_at(peek_non_ws());
        // An error from a nested value is returned unchanged, since it already carries its
        // position.
        if (!value) return value;
        values.push_back(std::move(value).value());
      }
      // The level is returned before the closing bracket is checked. end_array sees ']' here,
      // because that is the only way next_element returns false.
      leave_container();
      if (auto end = end_array(); !end) return make_err(std::move(end).error());
      return BufferedContent::from_array(std::move(values));
    }
    case '{': {
      if (auto entered = enter_container(); !entered) return make_err(std::move(entered).error());
      std::vector<BufferedMember> members;
      bool first = true;
      for (;;) {
        auto more = next_key(first);
        if (!more) return make_err(std::move(more).error());
        if (!*more) break;
        auto key = read_key();
        if (!key) return make_err(std::move(key).error());
        BufferedMember member;
        // The key is copied out of scratch_ before the value is read, since reading a string value
        // can reuse scratch_.
        member.key = std::string(*key);
        if (auto colon = read_colon(); !colon) return make_err(std::move(colon).error());
        auto value = parse_value_at(peek_non_ws());
        if (!value) return value;
        member.value = std::move(value).value();
        // Repeated keys are all kept, in document order.
        members.push_back(std::move(member));
      }
      leave_container();
      if (auto end = end_object(); !end) return make_err(std::move(end).error());
      return BufferedContent::from_object(std::move(members));
    }
    default:
      break;
  }
  if (peek == '-' || is_digit(static_cast<unsigned char>(peek))) {
    auto number = parse_number_at();
    if (!number) return make_err(std::move(number).error());
    return BufferedContent::from_number(*number);
  }
  return make_err(error_after_peek("expected value"));
}

JsonResult<std::vector<std::string>> JsonReader::read_string_list() {
  // Each element goes through read_string, so a non-string element gives an invalid type error.
  return read_list([this] { return read_string(); });
}

// Later duplicate keys overwrite earlier ones through insert_or_assign, unlike BufferedContent,
// which keeps both. The result is ordered by key, not by document order.
JsonResult<std::map<std::string, std::string>> JsonReader::read_string_map() {
  if (peek_non_ws() != '{') return make_err(invalid_type_at_value("a map"));
  if (auto entered = enter_container(); !entered) return make_err(std::move(entered).error());
  std::map<std::string, std::string> out;
  bool first = true;
  for (;;) {
    auto more = next_key(first);
    if (!more) return make_err(std::move(more).error());
    if (!*more) break;
    auto key = read_key();
    if (!key) return make_err(std::move(key).error());
    std::string name(*key);
    if (auto colon = read_colon(); !colon) return make_err(std::move(colon).error());
    auto value = read_string();
    // read_string's errors already carry a position and pass through fail_in_object unchanged.
    if (!value) return make_err(fail_in_object(std::move(value).error()));
    out.insert_or_assign(std::move(name), std::move(value).value());
  }
  leave_container();
  if (auto end = end_object(); !end) return make_err(std::move(end).error());
  return out;
}

JsonResult<Unit> JsonReader::finish() {
  // Only whitespace may follow the value.
  if (peek_non_ws() >= 0) return make_err(error_after_peek("trailing characters"));
  return Unit{};
}

JsonResult<BufferedContent> read_json_value(std::string_view bytes) {
  JsonReader reader(bytes);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return make_err(std::move(end).error());
  return value;
}

// ----- Buffered values -----------------------------------------------------------------------

JsonResult<std::string> read_string_from_content(BufferedContent&& value) {
  // The string is moved out of the value, so value is left with an empty or unspecified string.
  // Errors from these content readers carry no position.
  if (value.kind != BufferedContent::Kind::String) {
    return make_err(invalid_type_error(describe_content(value), "a string"));
  }
  return std::move(value.string);
}

JsonResult<bool> read_bool_from_content(BufferedContent&& value) {
  if (value.kind != BufferedContent::Kind::Bool) {
    return make_err(invalid_type_error(describe_content(value), "a boolean"));
  }
  // A non-Bool value gives an invalid type error with the value described.
  return value.boolean;
}

namespace {

// Uses the same range rules as read_unsigned, but adds no position because there is no text to
// point into.
template <typename T>
JsonResult<T> unsigned_from_content(const BufferedContent& value, std::string_view expected) {
  if (!value.is_number()) return make_err(invalid_type_error(describe_content(value), expected));
  auto n = unsigned_from_number(value.number(), std::numeric_limits<T>::max(), expected);
  if (!n) return make_err(std::move(n).error());
  return static_cast<T>(*n);
}

}  // namespace

JsonResult<std::uint8_t> read_u8_from_content(BufferedContent&& value) {
  return unsigned_from_content<std::uint8_t>(value, "u8");
}

JsonResult<std::uint16_t> read_u16_from_content(BufferedContent&& value) {
  return unsigned_from_content<std::uint16_t>(value, "u16");
}

JsonResult<std::uint32_t> read_u32_from_content(BufferedContent&& value) {
  return unsigned_from_content<std::uint32_t>(value, "u32");
}

JsonResult<std::vector<std::string>> read_strings_content_seq(BufferedContent&& value) {
  // Each element is converted through read_string_from_content.
  return read_content_seq(std::move(value), [](BufferedContent&& one) {
    return read_string_from_content(std::move(one));
  });
}

}  // namespace quarvel::model
