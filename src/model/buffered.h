// BufferedContent: one JSON value held whole in memory, the generic value of the JSON reader
// (block kind payloads, JSON-RPC messages). Objects keep every member in document order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel::model {

// A JSON number as the reader classifies it: no fraction, no exponent and no minus sign within
// 64 bits is U64; the same with a minus sign (not -0) within signed 64 bits is I64; everything
// else (1.0, 1e3, -0, integers beyond 64 bits) is F64.
struct JsonNumber {
  enum class Kind : unsigned char { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;  // always negative when kind is I64
  double f64 = 0.0;

  // The value as a double; integers are converted with correct rounding.
  double as_double() const;
  bool operator==(const JsonNumber&) const = default;
};

struct BufferedMember;

struct BufferedContent {
  enum class Kind : unsigned char { Null, Bool, U64, I64, F64, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0.0;
  std::string string;
  std::vector<BufferedContent> array;
  std::vector<BufferedMember> object;  // document order; a repeated key is kept twice

  BufferedContent();
  BufferedContent(const BufferedContent&);
  BufferedContent(BufferedContent&&) noexcept;
  BufferedContent& operator=(const BufferedContent&);
  BufferedContent& operator=(BufferedContent&&) noexcept;
  // Tears nested arrays and objects down with an explicit stack, so that no value, however
  // deep, makes destruction recurse. Copying and comparing recurse once per level; the reader
  // never builds a value deeper than its budget of 128 levels.
  ~BufferedContent();
  bool operator==(const BufferedContent&) const;

  static BufferedContent null();
  static BufferedContent from_bool(bool value);
  static BufferedContent from_u64(std::uint64_t value);
  static BufferedContent from_i64(std::int64_t value);  // a value >= 0 is held as U64
  static BufferedContent from_f64(double value);
  static BufferedContent from_number(const JsonNumber& number);
  static BufferedContent from_string(std::string value);
  static BufferedContent from_array(std::vector<BufferedContent> values);
  static BufferedContent from_object(std::vector<BufferedMember> members);

  bool is_null() const { return kind == Kind::Null; }
  bool is_number() const { return kind == Kind::U64 || kind == Kind::I64 || kind == Kind::F64; }
  JsonNumber number() const;  // meaningful only when is_number()

  // The value of the last member named `key` (the later of two equal keys wins), or nullptr
  // when this is no object or has no such member.
  const BufferedContent* find(std::string_view key) const;
  BufferedContent* find(std::string_view key);
};

struct BufferedMember {
  std::string key;
  BufferedContent value;
  bool operator==(const BufferedMember&) const;
};

}  // namespace quarvel::model
