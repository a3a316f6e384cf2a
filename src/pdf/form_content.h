// A Form XObject's content read once for what drawing it does: whether it shows text, which
// XObjects it draws by name, and, for a form that shows no text, the operators that matter to
// the page all the same (the graphics state, rectangles and what paints them, marked content,
// images and the forms it draws). Such a form is drawn again from those operators alone, without
// reading its content: a marker drawn a million times costs a million short replays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/pdf_value.h"

namespace quarvel::pdf {

// One operator kept, with what the page reader needs of its operands.
struct KeptOperator {
  std::string_view op;              // one of a fixed set of names, valid for the program's life
  std::array<double, 6> numbers{};  // the last numbers before it: six for cm, four for re
  std::uint8_t count = 0;           // numbers held
  std::uint32_t name = 0;           // Do's XObject, BDC's /OC property: names[name - 1]; 0 none
};

struct FormContent {
  // It has text operators, so it is read again each time it is drawn.
  bool shows_text = false;
  // The names its Do operators draw, each with how many times, in the order first drawn.
  std::vector<std::pair<std::string, std::uint64_t>> draws;
  // A form without text whose operators fit `max_kept` keeps those that matter, and the bytes of
  // content they stand for (what drawing it again costs).
  bool kept = false;
  std::vector<KeptOperator> operators;
  std::vector<std::string> names;
  std::uint64_t kept_bytes = 0;
  // Its kept operators change nothing that outlasts the form, unless a path was pending when it
  // was drawn: states saved and restored in balance, matrices, painting and ending paths.
  bool inert = false;

  std::size_t footprint() const;
};

// Reads a form's decoded content; at most `max_kept` operators are kept (none when it has
// more).
FormContent read_form_content(std::string_view content, std::size_t max_kept);

// The operands a kept operator gives the page reader, in place of those it was written with.
void kept_operands(const FormContent& form, const KeptOperator& kept,
                   std::vector<PdfValue>& operands);

}  // namespace quarvel::pdf
