// The JSON writers: value forms (strings, integers, doubles, point values) and the pretty and
// compact writers through which every record of every library is written, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "model/records.h"

namespace quarvel::model {

// Appends `text` as one JSON string. Only the quote, the backslash and bytes below 0x20 are
// escaped; every other byte (0x7F and UTF-8 sequences included) is copied as it is.
void write_json_string_buf(std::string& out, std::string_view text);

// Appends count / 1000 in the plain decimal form: 0 -> "0.0", 1 -> "0.001", -1500 -> "-1.5".
void write_point_value_json_buf(std::string& out, PointValue value);

// Appends the shortest round-trip decimal form of a double: plain notation for decimal
// exponents -5..15 ("612.0", "0.00001", "-0.0"), else exponent form ("1e+16", "1.25e-7");
// "null" for NaN and infinities.
void write_f64_json_buf(std::string& out, double value);
std::string format_f64_json(double value);

void write_u64_json_buf(std::string& out, std::uint64_t value);
void write_i64_json_buf(std::string& out, std::int64_t value);

// The JSON number of a page: the 0-based index plus one, saturating at the largest u32.
std::uint32_t page_no_to_json(PageNo page);

// The value writers and the scalar member writers, the same in both forms. `Writer` supplies
// `key(name)`, which writes what comes before a member's value in its own form.
template <typename Writer>
struct JsonFieldWriters {
  std::string out;
  // Whether the innermost open object or array has received a member or element yet.
  bool member_written = false;

  // Bare values, written where `key` or `element` left off (or at the top level).
  void value_string(std::string_view text) { write_json_string_buf(out, text); }
  void value_bool(bool value) { out += value ? "true" : "false"; }
  void value_null() { out += "null"; }
  void value_u64(std::uint64_t value) { write_u64_json_buf(out, value); }
  void value_i64(std::int64_t value) { write_i64_json_buf(out, value); }
  void value_f64(double value) { write_f64_json_buf(out, value); }
  void value_point(PointValue value) { write_point_value_json_buf(out, value); }
  // Inserts text that is already a complete JSON value in this writer's form.
  void value_raw(std::string_view json) { out += json; }

  // Member writers, one per value type; an absent optional value is written null.
  void field_string(std::string_view name, std::string_view value) {
    key_of(name);
    value_string(value);
  }
  void field_opt_string(std::string_view name, const std::optional<std::string>& value) {
    key_of(name);
    value ? value_string(*value) : value_null();
  }
  void field_bool(std::string_view name, bool value) {
    key_of(name);
    value_bool(value);
  }
  void field_null(std::string_view name) {
    key_of(name);
    value_null();
  }
  void field_u64(std::string_view name, std::uint64_t value) {  // also u8, u16, u32
    key_of(name);
    value_u64(value);
  }
  void field_opt_u64(std::string_view name, std::optional<std::uint64_t> value) {
    key_of(name);
    value ? value_u64(*value) : value_null();
  }
  void field_i64(std::string_view name, std::int64_t value) {
    key_of(name);
    value_i64(value);
  }
  void field_f64(std::string_view name, double value) {
    key_of(name);
    value_f64(value);
  }
  void field_page(std::string_view name, PageNo page) { field_u64(name, page_no_to_json(page)); }
  void field_opt_page(std::string_view name, std::optional<PageNo> page) {
    page ? field_page(name, *page) : field_null(name);
  }
  void field_point(std::string_view name, PointValue value) {
    key_of(name);
    value_point(value);
  }
  void field_opt_point(std::string_view name, std::optional<PointValue> value) {
    key_of(name);
    value ? value_point(*value) : value_null();
  }
  template <typename E>
  void field_enum(std::string_view name, E value) {
    field_string(name, wire_name(value));
  }
  template <typename E>
  void field_opt_enum(std::string_view name, const std::optional<E>& value) {
    value ? field_enum(name, *value) : field_null(name);
  }

 private:
  void key_of(std::string_view name) { static_cast<Writer&>(*this).key(name); }
};

// Pretty writer: one member per line, two spaces per level, ": " after keys.
//
// Usage for a record:  auto st = w.begin_object(true);  w.field_string("a", x); ...
//                      end_pretty_json_object(w, st);
// A nested value is written by calling `key(name)` (or `element()` inside an array) and then
// writing the value itself, for example with `begin_object` / `end_pretty_json_object`.
// Writing never fails; the buffer grows as needed.
enum class PrettyObjectState : unsigned char {
  Empty,  // written at once as "{}" (or "[]"); closing appends nothing
  Open,   // "{" (or "[") written and the level raised
};

struct PrettyWriter : JsonFieldWriters<PrettyWriter> {
  std::uint32_t level = 0;
  // When set, the text written so far is handed to `drain` and cleared whenever it has reached
  // kDrainBytes at the start of a member or element, so that a file far larger than memory
  // allows can be written out as it is produced. `out` then holds only the text not yet drained.
  std::function<void(std::string_view)> drain;
  static constexpr std::size_t kDrainBytes = std::size_t{1} << 20;

  // Containers. With `has_members` false the container is written as "{}" / "[]" at once.
  PrettyObjectState begin_object(bool has_members = true);
  PrettyObjectState begin_array(bool has_members = true);
  void end_array(PrettyObjectState state);

  // Separator, indent, key and ": " of an object member; the caller then writes the value.
  void key(std::string_view name);
  // Separator and indent of an array element; the caller then writes the value.
  void element();

  void field_string_list(std::string_view name, const std::vector<std::string>& values);
  void field_string_map(std::string_view name, const std::map<std::string, std::string>& map);
  template <typename E>
  void field_enum_list(std::string_view name, const std::vector<E>& values);
  // A list of records: "[]" when empty, else one element per line, each written by
  // `write(PrettyWriter&, const T&)` as a complete value.
  template <typename T, typename Fn>
  void field_list(std::string_view name, const std::vector<T>& values, Fn&& write);
};

// Closes an object opened by `PrettyWriter::begin_object`: nothing for an object written as
// "{}"; otherwise the level falls by one, a line feed and the indent follow when the object
// received a member, then "}".
void end_pretty_json_object(PrettyWriter& w, PrettyObjectState state);

template <typename E>
void PrettyWriter::field_enum_list(std::string_view name, const std::vector<E>& values) {
  key(name);
  const PrettyObjectState st = begin_array(!values.empty());
  for (const E& v : values) {
    element();
    value_string(wire_name(v));
  }
  end_array(st);
}

template <typename T, typename Fn>
void PrettyWriter::field_list(std::string_view name, const std::vector<T>& values, Fn&& write) {
  key(name);
  const PrettyObjectState st = begin_array(!values.empty());
  for (const T& v : values) {
    element();
    write(*this, v);
  }
  end_array(st);
}

// Compact writer: no whitespace at all; members as key ":" value, separated by ",".
// A member that the caller does not write is simply left out, so report writers can skip
// members that have no value.
struct CompactWriter : JsonFieldWriters<CompactWriter> {
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Separator (if needed), key and ":"; the caller then writes the value.
  void key(std::string_view name);
  // Separator (if needed) before an array element; the caller then writes the value.
  void element();

  void field_string_list(std::string_view name, const std::vector<std::string>& values);
  void field_string_map(std::string_view name, const std::map<std::string, std::string>& map);
  template <typename E>
  void field_enum_list(std::string_view name, const std::vector<E>& values) {
    key(name);
    begin_array();
    for (const E& v : values) {
      element();
      value_string(wire_name(v));
    }
    end_array();
  }
  template <typename T, typename Fn>
  void field_list(std::string_view name, const std::vector<T>& values, Fn&& write) {
    key(name);
    begin_array();
    for (const T& v : values) {
      element();
      write(*this, v);
    }
    end_array();
  }
};

}  // namespace quarvel::model
