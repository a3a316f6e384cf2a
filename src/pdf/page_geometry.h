// Conversions shared by both page readers: points to thousandths, rectangles and their area,
// and the normalisation of shown text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/page_records.h"

namespace quarvel::pdf {

// v points in thousandths of a point: rounded half away from zero, saturated to 32 bits, NaN 0.
Milli to_milli(double points);

// a + b, held at the 64-bit limits instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// The rectangle x, y, w, h (PDF user space, y up) on a page `page_height` points high. Its box
// ignores a NaN operand where the other bound is a number.
PathRecord make_rectangle(std::string id, double x, double y, double w, double h,
                          double page_height);

// |right - left| * |bottom - top| in 64 bits, saturating.
std::int64_t rectangle_area(const PathRecord& rect);

// CR LF and lone CR become LF; U+00A0, U+2007 and U+2009 become a space; U+00AD is removed.
std::string normalize_pdf_text(std::string_view text);

}  // namespace quarvel::pdf
