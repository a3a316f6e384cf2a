/*
 * Implements the in-memory JSON value. Each factory sets the kind tag and the one field that goes
 * with it, equality compares only that field, and member lookup scans by key. The destructor
 * flattens nested arrays and objects onto a heap vector, so destroying a deeply nested value never
 * recurses. Numbers pass between JsonNumber and BufferedContent through from_number and number(),
 * and from_i64 folds every non-negative value into U64.
 */
#include "model/buffered.h"

#include <utility>

namespace quarvel::model {

// Integer kinds convert with a static_cast. F64 breaks out of the switch to the shared return
// below, and so would any kind value the switch does not list.
double JsonNumber::as_double() const {
  switch (kind) {
    case Kind::U64:
      return static_cast<double>(u64);
    case Kind::I64:
      return static_cast<double>(i64);
    case Kind::F64:
      break;
  }
  return f64;
}

BufferedContent::BufferedContent() = default;
BufferedContent::BufferedContent(const BufferedContent&) = default;
BufferedContent::BufferedContent(BufferedContent&&) noexcept = default;
BufferedContent& BufferedContent::operator=(const BufferedContent&) = default;
BufferedContent& BufferedContent::operator=(BufferedContent&&) noexcept = default;

BufferedContent::~BufferedContent() {
  // A scalar, or a container that is already empty, returns here without allocating the stack.
  if (array.empty() && object.empty()) return;
  // Every nested value is moved onto this stack with its own children taken out first, so each
  // destructor that runs below sees empty containers and returns at once.
  std::vector<BufferedContent> pending;
  auto take_children = [&pending](BufferedContent& value) {
    for (BufferedContent& child : value.array) pending.push_back(std::move(child));
    for (BufferedMember& member : value.object) pending.push_back(std::move(member.value));
    value.array.clear();
    value.object.clear();
  };
  take_children(*this);
  while (!pending.empty()) {
    // The value is moved out before pop_back, so it stays alive while its children are taken. When
    // it leaves scope at the end of the iteration, its containers are already empty.
    BufferedContent value = std::move(pending.back());
    pending.pop_back();
    take_children(value);
  }
}

bool BufferedContent::operator==(const BufferedContent& other) const {
  // Kinds must match before any field is looked at, so U64 5 and F64 5.0 compare unequal. Only the
  // field of the active kind is compared, and arrays and objects compare element by element
  // through vector equality.
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return boolean == other.boolean;
    case Kind::U64:
      return u64 == other.u64;
    case Kind::I64:
      return i64 == other.i64;
    case Kind::F64:
      return f64 == other.f64;
    case Kind::String:
      return string == other.string;
    case Kind::Array:
      return array == other.array;
    case Kind::Object:
      return object == other.object;
  }
  return false;
}

bool BufferedMember::operator==(const BufferedMember& other) const {
  return key == other.key && value == other.value;
}

BufferedContent BufferedContent::null() {
  return BufferedContent{};
}

BufferedContent BufferedContent::from_bool(bool value) {
  BufferedContent c;
  c.kind = Kind::Bool;
  c.boolean = value;
  return c;
}

BufferedContent BufferedContent::from_u64(std::uint64_t value) {
  BufferedContent c;
  c.kind = Kind::U64;
  c.u64 = value;
  return c;
}

BufferedContent BufferedContent::from_i64(std::int64_t value) {
  // Example: from_i64(7) gives kind U64 with u64 7, so it equals from_u64(7). Only negatives
  // become I64, which matches how the reader classifies numbers.
  if (value >= 0) return from_u64(static_cast<std::uint64_t>(value));
  BufferedContent c;
  c.kind = Kind::I64;
  c.i64 = value;
  return c;
}

BufferedContent BufferedContent::from_f64(double value) {
  BufferedContent c;
  c.kind = Kind::F64;
  c.f64 = value;
  return c;
}

BufferedContent BufferedContent::from_number(const JsonNumber& number) {
  // An I64 number is routed through from_i64, so a non-negative i64 still ends up as U64.
  switch (number.kind) {
    case JsonNumber::Kind::U64:
      return from_u64(number.u64);
    case JsonNumber::Kind::I64:
      return from_i64(number.i64);
    case JsonNumber::Kind::F64:
      break;
  }
  return from_f64(number.f64);
}

BufferedContent BufferedContent::from_string(std::string value) {
  BufferedContent c;
  c.kind = Kind::String;
  c.string = std::move(value);
  return c;
}

BufferedContent BufferedContent::from_array(std::vector<BufferedContent> values) {
  BufferedContent c;
  c.kind = Kind::Array;
  c.array = std::move(values);
  return c;
}

BufferedContent BufferedContent::from_object(std::vector<BufferedMember> members) {
  BufferedContent c;
  c.kind = Kind::Object;
  c.object = std::move(members);
  return c;
}

JsonNumber BufferedContent::number() const {
  JsonNumber n;
  switch (kind) {
    case Kind::U64:
      n.kind = JsonNumber::Kind::U64;
      n.u64 = u64;
      break;
    case Kind::I64:
      n.kind = JsonNumber::Kind::I64;
      n.i64 = i64;
      break;
    // Null, Bool, String, Array and Object also land here and yield F64 carrying this value's f64
    // field, which is 0.0 unless it was set.
    default:
      n.kind = JsonNumber::Kind::F64;
      n.f64 = f64;
      break;
  }
  return n;
}

const BufferedContent* BufferedContent::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  // Scanning from the back finds the later of two equal keys first. The cost is linear in the
  // number of members.
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

BufferedContent* BufferedContent::find(std::string_view key) {
  // Reuses the const overload. The pointer it returns refers into this non-const object, so
  // removing const is allowed.
  return const_cast<BufferedContent*>(std::as_const(*this).find(key));
}

}  // namespace quarvel::model
