// A PDF object as the text extractor sees it: numbers, names, strings and arrays, copied out of
// the object-model reader so that fonts and content operators are handled without it.
#pragma once

#include <string>
#include <vector>

namespace quarvel::pdf {

struct PdfValue {
  enum class Kind : unsigned char { Null, Number, Name, String, Array, Other };
  Kind kind = Kind::Null;
  double number = 0;
  std::string text;  // a name without its slash, or a string's bytes
  std::vector<PdfValue> items;

  bool is_number() const { return kind == Kind::Number; }
  bool is_name() const { return kind == Kind::Name; }
  bool is_string() const { return kind == Kind::String; }
  bool is_array() const { return kind == Kind::Array; }
};

inline PdfValue number_value(double v) {
  PdfValue value;
  value.kind = PdfValue::Kind::Number;
  value.number = v;
  return value;
}

inline PdfValue name_value(std::string name) {
  PdfValue value;
  value.kind = PdfValue::Kind::Name;
  value.text = std::move(name);
  return value;
}

inline PdfValue string_value(std::string bytes) {
  PdfValue value;
  value.kind = PdfValue::Kind::String;
  value.text = std::move(bytes);
  return value;
}

inline PdfValue array_value() {
  PdfValue value;
  value.kind = PdfValue::Kind::Array;
  return value;
}

// Dictionaries, booleans and null. A dictionary operand keeps its string entries in `items`, as
// name and string pairs.
inline PdfValue other_value() {
  PdfValue value;
  value.kind = PdfValue::Kind::Other;
  return value;
}

}  // namespace quarvel::pdf
