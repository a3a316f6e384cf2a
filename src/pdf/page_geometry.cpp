/*
 * Converts point values to clamped 32-bit thousandths, builds rectangles flipped into the top-down
 * page frame, measures their area without overflow, and rewrites line endings and a few Unicode
 * spaces in UTF-8 text. The functions share no state and can be called in any order.
 */
#include "pdf/page_geometry.h"

#include <cmath>
#include <limits>

namespace quarvel::pdf {

Milli to_milli(double points) {
  if (std::isnan(points)) return 0;
  const double scaled = std::round(points * 1000.0);  // half away from zero
  // The clamp is done on the double before the cast, since casting an out-of-range value to Milli
  // is undefined; 3,000,000 points scales to 3e9 and saturates at 2147483647, and infinities
  // saturate the same way.
  if (scaled >= static_cast<double>(std::numeric_limits<Milli>::max())) {
    return std::numeric_limits<Milli>::max();
  }
  if (scaled <= static_cast<double>(std::numeric_limits<Milli>::min())) {
    return std::numeric_limits<Milli>::min();
  }
  return static_cast<Milli>(scaled);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // An overflowing sum needs both operands of one sign, so the sign of b tells which limit was
    // passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

PathRecord make_rectangle(std::string id, double x, double y, double w, double h,
                          double page_height) {
  PathRecord rect;
  rect.id = std::move(id);
  // Taking min and max of x and x + w accepts a negative width: x 10, w -4 gives left 6, right 10.
  rect.left = to_milli(std::fmin(x, x + w));
  rect.right = to_milli(std::fmax(x, x + w));
  // The y axis is flipped: on an 800-point page, y 100 and h 50 give top 650 and bottom 700.
  rect.top = to_milli(page_height - std::fmax(y, y + h));
  rect.bottom = to_milli(page_height - std::fmin(y, y + h));
  const double thinnest = std::fmin(std::fabs(w), std::fabs(h));
  // fmin would drop a NaN and compare only the other side, so a NaN size is counted as not thin
  // outright.
  rect.not_thin = std::isnan(std::fabs(w)) || std::isnan(std::fabs(h)) || thinnest > 1.5;
  return rect;
}

std::int64_t rectangle_area(const PathRecord& rect) {
  // Widening before subtracting keeps a span such as max minus min from overflowing 32 bits.
  const std::int64_t width = std::llabs(std::int64_t{rect.right} - rect.left);
  const std::int64_t height = std::llabs(std::int64_t{rect.bottom} - rect.top);
  std::int64_t area = 0;
  if (__builtin_mul_overflow(width, height, &area)) return std::numeric_limits<std::int64_t>::max();
  return area;
}

std::string normalize_pdf_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    // Other two-byte sequences starting 0xC2 fall through and are copied unchanged.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d == 0xA0) {  // no-break space
        out.push_back(' ');
        ++i;
        continue;
      }
      if (d == 0xAD) {  // soft hyphen
        ++i;
        continue;
      }
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto e = static_cast<unsigned char>(text[i + 2]);
      if (e == 0x87 || e == 0x89) {  // figure space, thin space
        out.push_back(' ');
        i += 2;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace quarvel::pdf
