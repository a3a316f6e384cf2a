// The strict JSON reader: one syntax with fixed messages and line/column positions, and a small
// framework (records in object or array form, lists, maps, enumerations) every reader uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/buffered.h"
#include "model/enums.h"
#include "model/result.h"

namespace quarvel::model {

// How a reading failure is reported. An error without a position (line 0) gets one from the
// reader of the enclosing container before it leaves the reader: every error a whole-text
// reader returns carries a position.
struct JsonError {
  std::string message;
  std::uint64_t line = 0;  // 0: no position
  std::uint64_t column = 0;

  // "{message} at line {line} column {column}", or the message alone when line is 0.
  std::string display() const;
  bool has_position() const { return line != 0; }
  bool operator==(const JsonError&) const = default;
};

template <typename T>
using JsonResult = Result<T, JsonError>;

// Every object or array opened takes one level; opening the 128th nested level fails.
inline constexpr std::uint32_t kJsonDepthBudget = 128;

// ---------------------------------------------------------------------------------------------
// Message texts. Each returns a JsonError without a position.

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_one_of(std::span<const std::string_view> names);
// How a found value is described after "invalid type: " or "invalid value: ".
std::string describe_string(std::string_view text);     // string "..."
std::string describe_number(const JsonNumber& number);  // integer `7`, floating point `1.5`
std::string describe_content(const BufferedContent& value);

JsonError invalid_type_error(std::string_view found, std::string_view expected);
JsonError invalid_value_error(std::string_view found, std::string_view expected);
JsonError invalid_length_error(std::size_t count, std::string_view expected);
JsonError unknown_field_error(std::string_view key, std::span<const std::string_view> fields);
JsonError unknown_variant_error(std::string_view name, std::span<const std::string_view> names);
JsonError duplicate_field_error(std::string_view key);
JsonError missing_field_error(std::string_view key);
JsonError custom_error(std::string message);

// "unknown variant `{}`, expected one of ..." when `text` is no wire name of E.
template <typename E>
Result<E, JsonError> from_wire_name(std::string_view text) {
  if (auto value = parse_wire_name<E>(text)) return *value;
  return make_err(unknown_variant_error(text, EnumNames<E>::wire));
}

// ---------------------------------------------------------------------------------------------
// Records.

// How a member of a record may be left out.
enum class FieldPresence : unsigned char {
  Required,   // needed in the object form and in the array form
  Optional,   // may be left out of the object form (reads as absent); an element in array form
  Defaulted,  // may be left out of both forms (in the array form only as a trailing element)
};

struct FieldShape {
  std::string_view name;
  FieldPresence presence = FieldPresence::Required;
};

// A record as readers see it. `type_text` names it in messages ("struct SourceSpan"; the array
// form's length text appends " with N elements"); `fields` are in declaration order, which is
// also the order of the array form and of the names listed for an unknown key. At most 64.
struct RecordShape {
  std::string_view type_text;
  std::span<const FieldShape> fields;
  std::span<const std::string_view> field_names;  // the same names, for messages
  // Members whose key names no field are skipped instead of refused (block kind payloads).
  bool ignore_unknown_keys = false;
};

// Holds a record's fields in a constexpr table that lives as long as the program:
//   constexpr RecordFields<2> kFields({{{"start"}, {"end", FieldPresence::Optional}}});
//   kFields.shape("struct Range")
template <std::size_t N>
struct RecordFields {
  static_assert(N <= 64, "records are read with one bit per member");
  std::array<FieldShape, N> fields;
  std::array<std::string_view, N> names;
  constexpr explicit RecordFields(std::array<FieldShape, N> f) : fields(f), names{} {
    for (std::size_t i = 0; i < N; ++i) names[i] = f[i].name;
  }
  constexpr RecordShape shape(std::string_view type_text, bool ignore_unknown = false) const {
    return RecordShape{type_text, fields, names, ignore_unknown};
  }
};

// "{type_text} with N elements" ("with 1 element" for one member).
std::string record_length_text(std::string_view type_text, std::size_t count);
// "N elements in sequence" ("1 element in sequence").
std::string elements_in_sequence_text(std::size_t count);

// The value type of a Result, for the templates below.
template <typename R>
struct ResultValue;
template <typename T, typename E>
struct ResultValue<Result<T, E>> {
  using type = T;
};
template <typename R>
using ResultValueT = typename ResultValue<std::remove_cvref_t<R>>::type;

// ---------------------------------------------------------------------------------------------
// The reader.
//
// A JsonReader walks one text from its start (the text must outlive it). Each `read_*` skips
// whitespace, reads one value of the named kind and leaves the reader just after it, or returns
// the error that ends the whole read. Records are read with `read_record`, which accepts the
// object form and the array form, rejects unknown and repeated keys and reports the first
// missing required member; every reader of a record is a table of fields and one callback:
//
//   struct Range { std::uint32_t start = 0; std::optional<std::uint32_t> end; Kind kind; };
//   constexpr RecordFields<3> kRangeFields(
//       {{{"start"}, {"end", FieldPresence::Optional}, {"kind"}}});
//   // (one field: RecordFields<1> kOne(std::array<FieldShape, 1>{{{"level"}}});)
//
//   JsonResult<Range> read_range(JsonReader& r) {
//     Range out;
//     auto done = r.read_record(kRangeFields.shape("struct Range"), [&](std::size_t field) {
//       if (field == 0) return assign(r.read_u32(), out.start);
//       if (field == 1) return assign(r.read_null_or([&] { return r.read_u32(); }), out.end);
//       return assign(r.read_enum<Kind>(), out.kind);  // EnumNames<Kind> gives the wire names
//     });
//     if (!done) return make_err(std::move(done).error());
//     return out;
//   }
//
//   JsonReader r(text);
//   auto range = read_range(r);
//   if (range) { if (auto end = r.finish(); !end) ... }   // "trailing characters"
//   // range.error().display(): "missing field `start` at line 1 column 2"
//
// Errors raised after a key or a value was read (unknown, repeated and missing keys, values
// out of range in a caller's own checks) may be returned without a position; the enclosing
// `read_record`, `read_array`/`read_list` or `read_string_map` gives them the position the
// text reached.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t offset() const { return pos_; }

  // Errors with a position: at an offset; just after the last byte consumed; just after the
  // next byte (the end of the text when there is none).
  JsonError error_at(std::string message, std::size_t offset) const;
  JsonError error_here(std::string message) const { return error_at(std::move(message), pos_); }
  JsonError error_after_peek(std::string message) const;
  // Gives a positionless error the current position; keeps an existing one.
  JsonError fix_position(JsonError error) const;

  // Skips space, tab, line feed and carriage return; returns the next byte or -1 at the end.
  int peek_non_ws();

  // Scalars.
  JsonResult<std::string> read_string();
  JsonResult<bool> read_bool();
  JsonResult<std::uint8_t> read_u8();
  JsonResult<std::uint16_t> read_u16();
  JsonResult<std::uint32_t> read_u32();
  JsonResult<std::uint64_t> read_u64();
  // Any JSON number; other values fail with "invalid type: {}, expected {expected}".
  JsonResult<JsonNumber> read_number(std::string_view expected);
  // Consumes a null (true) or leaves a value that does not start with "n" in place (false).
  JsonResult<bool> read_null();
  // null as absent, anything else read by `read_inner` (a callable returning a JsonResult).
  template <typename F>
  auto read_null_or(F&& read_inner)
      -> JsonResult<std::optional<ResultValueT<decltype(read_inner())>>>;

  // An enumeration from its wire name as a string, or from {"name": null}.
  JsonResult<std::size_t> read_enum_index(std::span<const std::string_view> wire_names);
  template <typename E>
  JsonResult<E> read_enum() {
    auto index = read_enum_index(EnumNames<E>::wire);
    if (!index) return make_err(std::move(index).error());
    return static_cast<E>(*index);
  }

  // Any JSON value, held whole.
  JsonResult<BufferedContent> read_value();

  // A JSON array; `read_element()` (returning JsonResult<Unit>) is called once per element.
  // Other values fail with "invalid type: {}, expected a sequence".
  template <typename F>
  JsonResult<Unit> read_array(F&& read_element);
  // A list: the elements read by `read_one()` (returning JsonResult<T>) in order.
  template <typename F>
  auto read_list(F&& read_one) -> JsonResult<std::vector<ResultValueT<decltype(read_one())>>>;
  JsonResult<std::vector<std::string>> read_string_list();
  // An object of strings; a repeated key keeps its later value. Other values fail with
  // "invalid type: {}, expected a map".
  JsonResult<std::map<std::string, std::string>> read_string_map();

  // A record in object or array form; `read_field(index)` (returning JsonResult<Unit>) reads
  // the value of the member with that index in `shape.fields`.
  template <typename F>
  JsonResult<Unit> read_record(const RecordShape& shape, F&& read_field);

  // After the top-level value only whitespace may follow: "trailing characters".
  JsonResult<Unit> finish();

  // ----- Steps for readers of their own shape (the tagged block kind) -----
  // At a value: consumes a literal, number or string and describes it in an "invalid type"
  // error; an array or object is described without being consumed; "expected value" for a
  // byte that starts no value; the end of the text is "EOF while parsing a value".
  JsonError invalid_type_at_value(std::string_view expected);
  // Takes one level of the depth budget and consumes the "[" or "{" at the reader.
  JsonResult<Unit> enter_container();
  void leave_container() { ++remaining_depth_; }
  // Inside an array: whether another element follows (the comma is consumed).
  JsonResult<bool> next_element(bool& first);
  // Inside an object: whether another member follows; then `read_key` and `read_colon`.
  JsonResult<bool> next_key(bool& first);
  // The key as a view of the reader's scratch buffer, valid until the next read.
  JsonResult<std::string_view> read_key();
  JsonResult<Unit> read_colon();
  // The closing "]" or "}", with the messages for surplus elements and trailing commas.
  JsonResult<Unit> end_array();
  JsonResult<Unit> end_object();
  // An error raised inside an array or object: positionless ones take the position reached
  // after the container's closing steps (whitespace, and the closing bracket when it is next).
  JsonError fail_in_array(JsonError error);
  JsonError fail_in_object(JsonError error);

 private:
  JsonResult<Unit> parse_ident(std::string_view rest);
  JsonResult<JsonNumber> parse_number_at();              // at "-" or a digit
  JsonResult<Unit> parse_string_into(std::string& out);  // after the opening quote
  JsonResult<Unit> parse_escape(std::string& out);
  JsonResult<BufferedContent> parse_value_at(int peek);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t remaining_depth_ = kJsonDepthBudget;
  std::string scratch_;
};

// Reads one JSON value from the whole text (strict syntax, depth budget 128); objects keep
// every member in document order, repeated keys included.
JsonResult<BufferedContent> read_json_value(std::string_view bytes);

// Stores a successful value into `target` and returns Unit, or passes the error on.
template <typename T, typename U>
JsonResult<Unit> assign(Result<T, JsonError>&& result, U& target) {
  if (!result) return make_err(std::move(result).error());
  target = std::move(result).value();
  return Unit{};
}

// ---------------------------------------------------------------------------------------------
// Reading from a buffered value. These errors carry no position: the direct reader that holds
// the buffered value gives them the position it has reached (see `read_record`).

// An integer of at most `max` from a number: a negative integer or one above `max` is an
// "invalid value", a floating-point number an "invalid type"; `expected` is "u8", "u32", ....
Result<std::uint64_t, JsonError> unsigned_from_number(const JsonNumber& number, std::uint64_t max,
                                                      std::string_view expected);

JsonResult<std::string> read_string_from_content(BufferedContent&& value);
JsonResult<bool> read_bool_from_content(BufferedContent&& value);
JsonResult<std::uint8_t> read_u8_from_content(BufferedContent&& value);
JsonResult<std::uint16_t> read_u16_from_content(BufferedContent&& value);
JsonResult<std::uint32_t> read_u32_from_content(BufferedContent&& value);
JsonResult<std::vector<std::string>> read_strings_content_seq(BufferedContent&& value);

// A list from an array: `read_one(BufferedContent&&)` (returning JsonResult<T>) per element,
// in order; other values fail with "invalid type: {}, expected a sequence".
template <typename F>
auto read_content_seq(BufferedContent&& value, F&& read_one)
    -> JsonResult<std::vector<ResultValueT<decltype(read_one(std::declval<BufferedContent>()))>>>;

// A record from an object (keys as `JsonReader::read_record` treats them) or from an array
// (positional; more elements than fields fail with "invalid length {all}, expected {fields}
// elements in sequence" once every field was read). `read_field(index, BufferedContent&&)`
// returns JsonResult<Unit>.
template <typename F>
JsonResult<Unit> read_content_record(BufferedContent&& value, const RecordShape& shape,
                                     F&& read_field);

// ---------------------------------------------------------------------------------------------
// Template bodies.

template <typename F>
auto JsonReader::read_null_or(F&& read_inner)
    -> JsonResult<std::optional<ResultValueT<decltype(read_inner())>>> {
  using T = ResultValueT<decltype(read_inner())>;
  auto is_null = read_null();
  if (!is_null) return make_err(std::move(is_null).error());
  if (*is_null) return std::optional<T>{};
  auto inner = read_inner();
  if (!inner) return make_err(std::move(inner).error());
  return std::optional<T>{std::move(inner).value()};
}

template <typename F>
JsonResult<Unit> JsonReader::read_array(F&& read_element) {
  const int peek = peek_non_ws();
  if (peek != '[') return make_err(invalid_type_at_value("a sequence"));
  if (auto entered = enter_container(); !entered) return entered;
  bool first = true;
  for (;;) {
    auto more = next_element(first);
    if (!more) return make_err(std::move(more).error());
    if (!*more) break;
    auto element = read_element();
    if (!element) return make_err(fail_in_array(std::move(element).error()));
  }
  leave_container();
  return end_array();
}

template <typename F>
auto JsonReader::read_list(F&& read_one)
    -> JsonResult<std::vector<ResultValueT<decltype(read_one())>>> {
  std::vector<ResultValueT<decltype(read_one())>> out;
  auto done = read_array([&]() -> JsonResult<Unit> {
    auto one = read_one();
    if (!one) return make_err(std::move(one).error());
    out.push_back(std::move(one).value());
    return Unit{};
  });
  if (!done) return make_err(std::move(done).error());
  return out;
}

template <typename F>
JsonResult<Unit> JsonReader::read_record(const RecordShape& shape, F&& read_field) {
  const int peek = peek_non_ws();
  const std::size_t n = shape.fields.size();
  if (peek == '{') {
    if (auto entered = enter_container(); !entered) return entered;
    // Records have few members; one bit per member marks those already read.
    std::uint64_t seen = 0;
    bool first = true;
    for (;;) {
      auto more = next_key(first);
      if (!more) return make_err(std::move(more).error());
      if (!*more) break;
      auto key = read_key();
      if (!key) return make_err(std::move(key).error());
      std::size_t index = n;
      for (std::size_t i = 0; i < n; ++i) {
        if (shape.fields[i].name == *key) {
          index = i;
          break;
        }
      }
      if (index == n) {
        if (!shape.ignore_unknown_keys) {
          return make_err(fail_in_object(unknown_field_error(*key, shape.field_names)));
        }
        if (auto colon = read_colon(); !colon) return colon;
        auto skipped = read_value();
        if (!skipped) return make_err(std::move(skipped).error());
        continue;
      }
      if (seen & (std::uint64_t{1} << index)) {
        return make_err(fail_in_object(duplicate_field_error(shape.fields[index].name)));
      }
      seen |= std::uint64_t{1} << index;
      if (auto colon = read_colon(); !colon) return colon;
      auto field = read_field(index);
      if (!field) return make_err(fail_in_object(std::move(field).error()));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (shape.fields[i].presence == FieldPresence::Required &&
          !(seen & (std::uint64_t{1} << i))) {
        return make_err(fail_in_object(missing_field_error(shape.fields[i].name)));
      }
    }
    leave_container();
    return end_object();
  }
  if (peek == '[') {
    if (auto entered = enter_container(); !entered) return entered;
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      auto more = next_element(first);
      if (!more) return make_err(std::move(more).error());
      if (!*more) {
        if (shape.fields[i].presence == FieldPresence::Defaulted) continue;
        return make_err(
            fail_in_array(invalid_length_error(i, record_length_text(shape.type_text, n))));
      }
      auto field = read_field(i);
      if (!field) return make_err(fail_in_array(std::move(field).error()));
    }
    leave_container();
    return end_array();
  }
  return make_err(invalid_type_at_value(shape.type_text));
}

template <typename F>
auto read_content_seq(BufferedContent&& value, F&& read_one)
    -> JsonResult<std::vector<ResultValueT<decltype(read_one(std::declval<BufferedContent>()))>>> {
  using T = ResultValueT<decltype(read_one(std::declval<BufferedContent>()))>;
  if (value.kind != BufferedContent::Kind::Array) {
    return make_err(invalid_type_error(describe_content(value), "a sequence"));
  }
  std::vector<T> out;
  out.reserve(value.array.size());
  for (BufferedContent& element : value.array) {
    auto one = read_one(std::move(element));
    if (!one) return make_err(std::move(one).error());
    out.push_back(std::move(one).value());
  }
  return out;
}

template <typename F>
JsonResult<Unit> read_content_record(BufferedContent&& value, const RecordShape& shape,
                                     F&& read_field) {
  const std::size_t n = shape.fields.size();
  if (value.kind == BufferedContent::Kind::Object) {
    std::uint64_t seen = 0;
    for (BufferedMember& member : value.object) {
      std::size_t index = n;
      for (std::size_t i = 0; i < n; ++i) {
        if (shape.fields[i].name == member.key) {
          index = i;
          break;
        }
      }
      if (index == n) {
        if (shape.ignore_unknown_keys) continue;
        return make_err(unknown_field_error(member.key, shape.field_names));
      }
      if (seen & (std::uint64_t{1} << index)) {
        return make_err(duplicate_field_error(shape.fields[index].name));
      }
      seen |= std::uint64_t{1} << index;
      if (auto field = read_field(index, std::move(member.value)); !field) return field;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (shape.fields[i].presence == FieldPresence::Required &&
          !(seen & (std::uint64_t{1} << i))) {
        return make_err(missing_field_error(shape.fields[i].name));
      }
    }
    return Unit{};
  }
  if (value.kind == BufferedContent::Kind::Array) {
    const std::size_t size = value.array.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= size) {
        if (shape.fields[i].presence == FieldPresence::Defaulted) continue;
        return make_err(invalid_length_error(size, record_length_text(shape.type_text, n)));
      }
      if (auto field = read_field(i, std::move(value.array[i])); !field) return field;
    }
    if (size > n) return make_err(invalid_length_error(size, elements_in_sequence_text(n)));
    return Unit{};
  }
  return make_err(invalid_type_error(describe_content(value), shape.type_text));
}

}  // namespace quarvel::model
