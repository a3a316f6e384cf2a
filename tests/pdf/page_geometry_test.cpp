/*
 * Checks the geometry helpers: converting points to thousandths with rounding and saturation,
 * building rectangle records in top-left coordinates, 64-bit saturating addition, and normalizing
 * extracted text.
 */
#include "pdf/page_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarvel::pdf {
namespace {

TEST(ToMilli, RoundsHalfAwayFromZeroAndSaturates) {
  EXPECT_EQ(to_milli(12.0), 12000);
  // 0.0005 pt is half a thousandth and rounds away from zero, to 1 and to -1. NaN gives 0, and
  // values outside the Milli range stick at its limits.
  EXPECT_EQ(to_milli(0.0005), 1);
  EXPECT_EQ(to_milli(-0.0005), -1);
  EXPECT_EQ(to_milli(std::nan("")), 0);
  EXPECT_EQ(to_milli(1e12), std::numeric_limits<Milli>::max());
  EXPECT_EQ(to_milli(-1e12), std::numeric_limits<Milli>::min());
}

TEST(Rectangle, BoxThinnessAndArea) {
  // The arguments are id, x, y, width, height and page height, in points. The full-page rectangle
  // has area 612000 × 792000 = 484,704,000,000.
  const PathRecord full = make_rectangle("p1_path001", 0, 0, 612, 792, 792);
  EXPECT_EQ(full.left, 0);
  EXPECT_EQ(full.top, 0);
  EXPECT_EQ(full.right, 612000);
  EXPECT_EQ(full.bottom, 792000);
  EXPECT_TRUE(full.not_thin);
  EXPECT_EQ(rectangle_area(full), 484'704'000'000);

  // A rectangle 0.5 pt high counts as thin.
  EXPECT_FALSE(make_rectangle("x", 100, 100, 200, 0.5, 792).not_thin);
  // Negative width and height are normalized: x 10 with width -5 spans 5 to 10, and y 5 to 10
  // flips to a top of 782 pt and a bottom of 787 pt.
  const PathRecord negative = make_rectangle("x", 10, 10, -5, -5, 792);
  EXPECT_EQ(negative.left, 5000);
  EXPECT_EQ(negative.right, 10000);
  EXPECT_EQ(negative.top, (792 - 10) * 1000);
  EXPECT_EQ(negative.bottom, (792 - 5) * 1000);
  // A rectangle with a NaN width is reported as not thin.
  EXPECT_TRUE(make_rectangle("x", 0, 0, std::nan(""), 5, 792).not_thin);
}

TEST(SaturatingAdd, HoldsAtTheLimits) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(std::numeric_limits<std::int64_t>::min(), -1),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_add(2, 3), 5);
}

TEST(NormalizePdfText, LineEndsSpacesAndSoftHyphens) {
  EXPECT_EQ(normalize_pdf_text("a\r\nb\rc\xC2\xA0"
                               "d"),
            "a\nb\nc d");
  // Figure space and thin space become ordinary spaces, and soft hyphens are removed, even when
  // one is the whole input.
  EXPECT_EQ(normalize_pdf_text("x\xE2\x80\x87y\xE2\x80\x89z"), "x y z");
  EXPECT_EQ(normalize_pdf_text("co\xC2\xADop"), "coop");
  EXPECT_EQ(normalize_pdf_text("\xC2\xAD"), "");
}

}  // namespace
}  // namespace quarvel::pdf
