// Splits decoded page content into operators with their operands: numbers, names, strings
// (escapes decoded), arrays, and of a dictionary its string entries; inline image data is passed
// over.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "pdf/pdf_value.h"

namespace quarvel::pdf {

class ContentLexer {
 public:
  explicit ContentLexer(std::string_view data) : data_(data) {}

  // Reads up to and including the next operator. `operands` is cleared and receives at most
  // the last 64 operands before it. An inline image arrives as the operator "ID", its data
  // and the closing "EI" skipped. Returns false at the end of the data.
  bool next(std::string_view& op, std::vector<PdfValue>& operands);

 private:
  bool value(PdfValue& out, std::size_t depth);
  void skip_space();
  std::string_view regular_word();
  void literal_string(std::string& out);
  void hex_string(std::string& out);
  void skip_dictionary(PdfValue* keep = nullptr);
  void skip_array();
  void skip_inline_image();

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace quarvel::pdf
