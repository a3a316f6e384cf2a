/*
 * Appends JSON text to a caller's std::string: escaped strings, decimal integers, point values,
 * and doubles rebuilt from std::to_chars scientific digits, plus the container and separator logic
 * of the pretty and compact writers. Both writers share the member_written flag from
 * JsonFieldWriters. Each begin clears it, each key or element writes a comma only when it is set,
 * and each container close sets it again, so the enclosing container counts the closed one as a
 * member. The pretty writer also tracks level for indentation. Its end calls must receive the
 * state returned by the matching begin, because an Empty container is already closed when it
 * opens.
 */
#include "model/json_write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quarvel::model {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void append_indent(std::string& out, std::uint32_t level) {
  // Two spaces per level, for example level 3 gives 6 spaces; level is widened to size_t before
  // the multiply so the product cannot wrap in 32 bits.
  out.append(2 * std::size_t{level}, ' ');
}

}  // namespace

void write_json_string_buf(std::string& out, std::string_view text) {
  out.push_back('"');
  // Copy runs of bytes that need no escape in one go; most text has none.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Plain bytes stay in the pending run, which is flushed only when an escape is needed here or
    // after the loop ends.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.data() + run_start, i - run_start);
    // The run restarts after the escaped byte so that byte is never also copied raw.
    run_start = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
        break;
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out.push_back('"');
}

void write_point_value_json_buf(std::string& out, PointValue value) {
  // Every 32-bit count divided by 1000 has a shortest round-trip form equal to its exact
  // decimal value, so integer arithmetic gives the same text as the double route.
  std::int64_t v = value;
  if (v < 0) {
    out.push_back('-');
    v = -v;
  }
  write_u64_json_buf(out, static_cast<std::uint64_t>(v / 1000));
  out.push_back('.');
  // Worked example: -1500 becomes v=1500, which writes "-1" and "." and leaves frac 500; that
  // gives the digits "500", trimmed to "5", so the result is "-1.5".
  int frac = static_cast<int>(v % 1000);
  if (frac == 0) {
    out.push_back('0');
    return;
  }
  char digits[3] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                    static_cast<char>('0' + frac % 10)};
  std::size_t n = 3;
  while (digits[n - 1] == '0') --n;
  out.append(digits, n);
}

void write_f64_json_buf(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign goes out before the zero test so that -0.0 is written "-0.0"; NaN and infinities were
  // already turned to null with no sign.
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form ("d.ddde+XX"), split into digits and
  // exponent, then laid out again.
  std::array<char, 64> buf{};
  // The sign was already written, so only the magnitude is formatted; a scientific double fits
  // easily in 64 chars.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                 std::chars_format::scientific);
  const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  digits.reserve(17);
  // Collects the mantissa without its point; for example 612.0 gives "6.12e+02", so the digits are
  // "612" and the exponent is 2.
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exponent = 0;
  {
    std::size_t i = e_pos + 1;
    const bool negative = sci[i] == '-';
    if (sci[i] == '-' || sci[i] == '+') ++i;
    for (; i < sci.size(); ++i) exponent = exponent * 10 + (sci[i] - '0');
    if (negative) exponent = -exponent;
  }
  const int n = static_cast<int>(digits.size());
  // Three plain layouts. Exponent -5 gives "0." plus 4 zeros plus "1". For 612 with exponent 2,
  // n=3 <= 3, so it gives "612.0". For 1.25 with exponent 0, it gives "1" "." "25".
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (n <= exponent + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return;
  }
  // The exponent is written without padding, so to_chars's "1.25e-07" becomes "1.25e-7" and 1e16
  // becomes "1e+16".
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  write_u64_json_buf(out, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
}

std::string format_f64_json(double value) {
  std::string out;
  write_f64_json_buf(out, value);
  return out;
}

void write_u64_json_buf(std::string& out, std::uint64_t value) {
  std::array<char, 24> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), res.ptr);
}

void write_i64_json_buf(std::string& out, std::int64_t value) {
  std::array<char, 24> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), res.ptr);
}

std::uint32_t page_no_to_json(PageNo page) {
  // The largest value maps to itself so that adding one never wraps to 0; page 0 becomes 1.
  return page == std::numeric_limits<PageNo>::max() ? page : page + 1;
}

// ---- PrettyWriter ----

PrettyObjectState PrettyWriter::begin_object(bool has_members) {
  // The level is not raised here, so the matching close must get Empty or it would lower the
  // level.
  if (!has_members) {
    out += "{}";
    return PrettyObjectState::Empty;
  }
  out.push_back('{');
  ++level;
  // Cleared so the first member gets no leading comma.
  member_written = false;
  return PrettyObjectState::Open;
}

PrettyObjectState PrettyWriter::begin_array(bool has_members) {
  if (!has_members) {
    out += "[]";
    return PrettyObjectState::Empty;
  }
  out.push_back('[');
  ++level;
  member_written = false;
  return PrettyObjectState::Open;
}

namespace {

void close_pretty_container(PrettyWriter& w, PrettyObjectState state, char bracket) {
  if (state == PrettyObjectState::Empty) return;
  --w.level;
  // An Open container that received no member closes right after its bracket, as "{}".
  if (w.member_written) {
    w.out.push_back('\n');
    append_indent(w.out, w.level);
  }
  w.out.push_back(bracket);
  // The closed container is itself a member of the one around it.
  w.member_written = true;
}

}  // namespace

void end_pretty_json_object(PrettyWriter& w, PrettyObjectState state) {
  close_pretty_container(w, state, '}');
}

void PrettyWriter::end_array(PrettyObjectState state) {
  close_pretty_container(*this, state, ']');
}

void PrettyWriter::element() {
  // The drain happens before the separator, so each drained chunk ends after a complete member and
  // the buffer keeps its capacity after clear.
  if (drain && out.size() >= kDrainBytes) {
    drain(out);
    out.clear();
  }
  // The comma ends the previous member's line, then a line feed and indent start the new one.
  if (member_written) out.push_back(',');
  out.push_back('\n');
  append_indent(out, level);
  member_written = true;
}

void PrettyWriter::key(std::string_view name) {
  element();
  write_json_string_buf(out, name);
  out += ": ";
}

void PrettyWriter::field_string_list(std::string_view name,
                                     const std::vector<std::string>& values) {
  key(name);
  // An empty list becomes "[]" on the key's line.
  const PrettyObjectState st = begin_array(!values.empty());
  for (const std::string& v : values) {
    element();
    value_string(v);
  }
  end_array(st);
}

void PrettyWriter::field_string_map(std::string_view name,
                                    const std::map<std::string, std::string>& map) {
  // std::map<std::string, ...> orders keys by char_traits<char>::compare, which compares as
  // unsigned char: ascending byte order, a prefix before its extensions.
  key(name);
  const PrettyObjectState st = begin_object(!map.empty());
  // Each field_string goes through key, which writes the separators and indent.
  for (const auto& [k, v] : map) field_string(k, v);
  end_pretty_json_object(*this, st);
}

// ---- CompactWriter ----

void CompactWriter::begin_object() {
  out.push_back('{');
  member_written = false;
}

void CompactWriter::end_object() {
  out.push_back('}');
  // Marks the closed container as a member so a following sibling gets its comma.
  member_written = true;
}

void CompactWriter::begin_array() {
  out.push_back('[');
  member_written = false;
}

void CompactWriter::end_array() {
  out.push_back(']');
  member_written = true;
}

void CompactWriter::element() {
  // A compact writer has no Empty state; an empty array or object is simply "[" then "]".
  if (member_written) out.push_back(',');
  member_written = true;
}

void CompactWriter::key(std::string_view name) {
  element();
  write_json_string_buf(out, name);
  out.push_back(':');
}

void CompactWriter::field_string_list(std::string_view name,
                                      const std::vector<std::string>& values) {
  key(name);
  begin_array();
  for (const std::string& v : values) {
    element();
    value_string(v);
  }
  end_array();
}

void CompactWriter::field_string_map(std::string_view name,
                                     const std::map<std::string, std::string>& map) {
  key(name);
  // An empty map writes "{}" because no key call happens between the brackets.
  begin_object();
  for (const auto& [k, v] : map) field_string(k, v);
  end_object();
}

}  // namespace quarvel::model
