#include "pdf/content_lexer.h"

#include <cmath>
#include <string>

#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

constexpr std::size_t kMaxOperands = 64;
constexpr std::size_t kMaxArrayItems = 100'000;
// Arrays nested deeper are skipped without being read, so nesting cannot exhaust the stack.
constexpr std::size_t kMaxArrayDepth = 32;

bool is_regular(unsigned char c) {
  return !is_pdf_space(c) && !is_pdf_delimiter(c);
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A PDF number: optional sign, digits with an optional point and fraction, nothing else.
bool parse_number(std::string_view word, double& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  double value = 0;
  bool digits = false;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
    value = value * 10 + (word[i++] - '0');
    digits = true;
  }
  if (i < word.size() && word[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
      value += (word[i++] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  if (!digits || i != word.size() || !std::isfinite(value)) return false;
  out = negative ? -value : value;
  return true;
}

// A word no operator can be: it starts like a number, or names a value no PDF number has.
bool malformed_number(std::string_view word) {
  if (word.empty()) return false;
  const char first = word[0];
  if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') return true;
  std::string lower;
  for (const char c : word.substr(0, 9)) {
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return lower == "nan" || lower == "inf" || lower == "infinity";
}

void push_operand(std::vector<PdfValue>& operands, PdfValue value) {
  if (operands.size() >= kMaxOperands) {
    operands.erase(operands.begin(), operands.begin() + kMaxOperands / 2);
  }
  operands.push_back(std::move(value));
}

}  // namespace

void ContentLexer::skip_space() {
  while (pos_ < data_.size()) {
    const auto c = static_cast<unsigned char>(data_[pos_]);
    // Spaces and line ends, by far the most frequent, without a call.
    if (c == ' ' || c == '\n' || c == '\r' || is_pdf_space(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      return;
    }
  }
}

std::string_view ContentLexer::regular_word() {
  const std::size_t start = pos_;
  while (pos_ < data_.size() && is_regular(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  return data_.substr(start, pos_ - start);
}

void ContentLexer::literal_string(std::string& out) {
  DecodedString decoded = parse_pdf_literal_string(data_, pos_ + 1);
  out = std::move(decoded.bytes);
  pos_ = decoded.terminated ? decoded.end : data_.size();
}

void ContentLexer::hex_string(std::string& out) {
  DecodedString decoded = parse_pdf_hex_string(data_, pos_ + 1);
  out = std::move(decoded.bytes);
  pos_ = decoded.terminated ? decoded.end : data_.size();
}

// From just after "<<" to just after the matching ">>"; strings inside are read so that their
// brackets do not count. With `keep`, the dictionary's own entries whose values are strings go
// to keep->items as name and string pairs (marked content's /ActualText); nothing else is kept.
void ContentLexer::skip_dictionary(PdfValue* keep) {
  std::size_t depth = 1;
  std::string text;
  std::string key;  // a key of the outer dictionary awaiting its value
  while (pos_ < data_.size()) {
    skip_space();
    if (pos_ >= data_.size()) return;
    const char c = data_[pos_];
    const bool outer = depth == 1;
    if (c == '<' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
      pos_ += 2;
      ++depth;
      key.clear();
    } else if (c == '>' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') {
      pos_ += 2;
      if (--depth == 0) return;
    } else if (c == '(' || c == '<') {
      text.clear();
      c == '(' ? literal_string(text) : hex_string(text);
      if (keep != nullptr && outer && !key.empty() && keep->items.size() + 2 <= kMaxArrayItems) {
        keep->items.push_back(name_value(std::move(key)));
        keep->items.push_back(string_value(std::move(text)));
      }
      key.clear();
    } else if (c == '/' && outer) {
      ++pos_;
      const std::string_view name = regular_word();
      if (key.empty()) {
        key.assign(name.empty() ? std::string_view("/") : name);
      } else {
        key.clear();  // the name was a value
      }
    } else if (c == '[' && outer) {
      skip_array();
      key.clear();
    } else if (is_regular(static_cast<unsigned char>(c))) {
      regular_word();
      if (outer) key.clear();
    } else {
      ++pos_;
    }
  }
}

// Image data runs from one byte after "ID" to "EI" standing alone between white space (or at
// the end of the content).
void ContentLexer::skip_inline_image() {
  if (pos_ < data_.size()) ++pos_;
  while (pos_ < data_.size()) {
    const std::size_t at = data_.find("EI", pos_);
    if (at == std::string_view::npos) {
      pos_ = data_.size();
      return;
    }
    const bool before = at == 0 || is_pdf_space(static_cast<unsigned char>(data_[at - 1]));
    const bool after = at + 2 >= data_.size() ||
                       is_pdf_space(static_cast<unsigned char>(data_[at + 2])) ||
                       is_pdf_delimiter(static_cast<unsigned char>(data_[at + 2]));
    pos_ = at + 2;
    if (before && after) return;
  }
}

// From "[" to just after its matching "]", without recursion.
void ContentLexer::skip_array() {
  std::size_t depth = 0;
  std::string ignored;
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (c == '[') {
      ++depth, ++pos_;
    } else if (c == ']') {
      ++pos_;
      if (--depth == 0) return;
    } else if (c == '(') {
      ignored.clear();
      literal_string(ignored);
    } else if (c == '<' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
      pos_ += 2;
      skip_dictionary();
    } else if (c == '<') {
      ignored.clear();
      hex_string(ignored);
    } else if (c == '%') {
      skip_space();
    } else {
      ++pos_;
    }
  }
}

// One operand at pos_ (not an operator). Returns false when pos_ holds a regular word that is
// not a number, which the caller reads as an operator.
bool ContentLexer::value(PdfValue& out, std::size_t depth) {
  const char c = data_[pos_];
  if (c == '(') {
    out = string_value({});
    literal_string(out.text);
  } else if (c == '<' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
    pos_ += 2;
    out = other_value();
    skip_dictionary(&out);
  } else if (c == '<') {
    out = string_value({});
    hex_string(out.text);
  } else if (c == '/') {
    ++pos_;
    const std::string_view raw = regular_word();
    std::string name;
    name.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // "#xx" in a name stands for the byte xx.
      const int high = raw[i] == '#' && i + 2 < raw.size()
                           ? hex_value(static_cast<unsigned char>(raw[i + 1]))
                           : -1;
      const int low = high >= 0 ? hex_value(static_cast<unsigned char>(raw[i + 2])) : -1;
      if (low >= 0) {
        name.push_back(static_cast<char>(high * 16 + low));
        i += 2;
      } else {
        name.push_back(raw[i]);
      }
    }
    out = name_value(std::move(name));
  } else if (c == '[' && depth >= kMaxArrayDepth) {
    skip_array();
    out = PdfValue{};
  } else if (c == '[') {
    ++pos_;
    out = array_value();
    while (true) {
      skip_space();
      if (pos_ >= data_.size()) break;
      if (data_[pos_] == ']') {
        ++pos_;
        break;
      }
      PdfValue item;
      const std::size_t before = pos_;
      if (!value(item, depth + 1)) {
        // A malformed number (-1e308, NaN) is passed over; any other word is an operator,
        // which ends the array and is read again as an operator.
        if (malformed_number(regular_word())) continue;
        pos_ = before;
        break;
      }
      if (pos_ == before) ++pos_;  // a stray delimiter
      if (out.items.size() < kMaxArrayItems && item.kind != PdfValue::Kind::Null) {
        out.items.push_back(std::move(item));
      }
    }
  } else if (is_regular(static_cast<unsigned char>(c))) {
    const std::size_t start = pos_;
    const std::string_view word = regular_word();
    double number = 0;
    if (parse_number(word, number)) {
      out = number_value(number);
    } else if (word == "true" || word == "false" || word == "null") {
      out = other_value();
    } else {
      pos_ = start;
      return false;
    }
  } else {
    ++pos_;  // ")", ">", "]", "{", "}" out of place
    out = PdfValue{};
  }
  return true;
}

bool ContentLexer::next(std::string_view& op, std::vector<PdfValue>& operands) {
  operands.clear();
  while (true) {
    skip_space();
    if (pos_ >= data_.size()) return false;
    PdfValue operand;
    if (value(operand, 0)) {
      if (operand.kind != PdfValue::Kind::Null) push_operand(operands, std::move(operand));
      continue;
    }
    op = regular_word();
    if (op == "ID") skip_inline_image();
    return true;
  }
}

}  // namespace quarvel::pdf
