// Page geometry: the cell grid, the invalid geometries, the geometry hash, the image-token
// estimate and the constants that make up the renderer identity.
#include "dense/geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dense/render.h"
#include "model/ids.h"

namespace quarvel::dense {
namespace {

// Margins of 12 come off both sides of each dimension. (1568 − 24) / 6 = 257.33 gives 257 columns,
// and (728 − 24) / 10 = 70.4 gives 70 rows, with any partial cell dropped.
TEST(DenseGeometry, DefaultGivesA257By70Grid) {
  const DenseGeometryProfile g = default_geometry_profile();
  EXPECT_EQ(g.id, "anthropic_1568x728_v1");
  const auto grid = dense_grid(g);
  ASSERT_TRUE(grid);
  EXPECT_EQ(*grid, (DenseGrid{257, 70}));
}

TEST(DenseGeometry, InvalidGeometries) {
  struct Case {
    const char* name;
    std::uint32_t w, h, cell_w, cell_h, margin;
  };
  // From the top: 24 − 24 leaves no width. 20 is less than the two margins. 30 − 24 = 6 is
  // narrower than a cell 7 wide. 33 − 24 = 9 is shorter than a cell 10 high. 2 × 0x80000000 does
  // not fit in 32 bits. A zero cell dimension cannot divide the page.
  const std::vector<Case> cases = {
      {"nothing left for cells across", 24, 728, 6, 10, 12},
      {"margins exceed the height", 1568, 20, 6, 10, 12},
      {"cell wider than the usable width", 30, 728, 7, 10, 12},
      {"cell taller than the usable height", 1568, 33, 6, 10, 12},
      {"margin whose double saturates", 1568, 728, 6, 10, 0x80000000u},
      {"cell without width", 1568, 728, 0, 10, 12},
      {"cell without height", 1568, 728, 6, 0, 12},
  };
  for (const Case& c : cases) {
    DenseGeometryProfile g;
    g.page_w_px = c.w;
    g.page_h_px = c.h;
    g.cell_w_px = c.cell_w;
    g.cell_h_px = c.cell_h;
    g.margin_px = c.margin;
    EXPECT_FALSE(dense_grid(g)) << c.name;
    // Rendering rejects the same geometries itself, even with no blocks to draw.
    const DenseRenderOutcome outcome = render_dense_page({}, g, "a", "r");
    ASSERT_TRUE(std::holds_alternative<DenseError>(outcome)) << c.name;
    EXPECT_EQ(std::get<DenseError>(outcome), DenseError::InvalidGeometry) << c.name;
  }
  // One cell exactly is enough.
  DenseGeometryProfile one;
  one.page_w_px = 30;
  one.page_h_px = 34;
  // With cell and margin fields at their defaults, 30 − 24 = 6 and 34 − 24 = 10 leave exactly one
  // cell each way.
  EXPECT_EQ(dense_grid(one), (DenseGrid{1, 1}));
}

TEST(DenseGeometry, PagesBeyondThePngSizeLimitAreRefused) {
  // PNG stores each dimension in 31 bits.
  DenseGeometryProfile g;
  // Width 2^31 still gives a valid grid, so the refusal comes from the PNG size check and not from
  // the geometry check.
  g.page_w_px = 0x80000000u;
  ASSERT_TRUE(dense_grid(g));
  const DenseRenderOutcome outcome = render_dense_page({}, g, "a", "r");
  ASSERT_TRUE(std::holds_alternative<DenseError>(outcome));
  EXPECT_EQ(std::get<DenseError>(outcome), DenseError::PngTooLarge);
}

TEST(DenseErrors, Messages) {
  EXPECT_EQ(to_display(DenseError::InvalidGeometry), "invalid dense geometry profile");
  EXPECT_EQ(to_display(DenseError::MetadataSerialize), "failed to serialize dense metadata");
  EXPECT_EQ(to_display(DenseError::PngTooLarge), "dense PNG dimensions are too large");
  EXPECT_EQ(to_display(DenseError::Deflate), "failed to deflate dense PNG");
}

TEST(DenseGeometry, HashOfTheDefaultGeometry) {
  const DenseGeometryProfile g = default_geometry_profile();
  const std::string json = geometry_profile_compact_json(g);
  // The keys appear in declaration order with no whitespace. The 133-byte length pins that exact
  // form.
  EXPECT_EQ(
      json,
      "{\"id\":\"anthropic_1568x728_v1\",\"page_w_px\":1568,\"page_h_px\":728,\"cell_w_px\":6,"
      "\"cell_h_px\":10,\"margin_px\":12,\"max_pages_per_request\":2}");
  EXPECT_EQ(json.size(), 133u);
  EXPECT_EQ(geometry_profile_hash(g),
            "df5973b57d946018b68f7264027e06669765f8b5794a17b62540d38c91161ff8");
  // The request limit is part of the identity although it draws nothing.
  DenseGeometryProfile other = g;
  // Changing only this field must change the hash.
  other.max_pages_per_request = 3;
  EXPECT_NE(geometry_profile_hash(other), geometry_profile_hash(g));
}

TEST(DenseGeometry, ImageTokensDependOnThePageSizeOnly) {
  struct Case {
    std::uint32_t w, h, tokens;
  };
  // 1568 × 728 = 1,141,504 pixels, and 1,141,504 / 768 = 1486.33, which rounds up to 1487. 768 × 1
  // pixels gives exactly 1, and 769 × 1 gives 2. The largest product is clamped to the 32-bit
  // maximum instead of wrapping.
  const std::vector<Case> cases = {
      {1568, 728, 1487},                        // 1,141,504 pixels
      {768, 1, 1},                              // exact
      {769, 1, 2},                              // rounded up
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // capped
  };
  for (const Case& c : cases) {
    DenseGeometryProfile g;
    g.page_w_px = c.w;
    g.page_h_px = c.h;
    EXPECT_EQ(estimated_image_tokens(g), c.tokens) << c.w << "x" << c.h;
  }
}

// The renderer hash covers the version text, the font asset and the PNG format id, in that order:
// 19 + 823 + 60 = 902 bytes. The asset must be ASCII with a CRLF ending every one of its 17 lines,
// so any newline conversion would change its size and the hash.
TEST(DenseIdentity, ConstantsAndRendererHash) {
  EXPECT_EQ(kRendererVersion.size(), 19u);
  EXPECT_EQ(kPngFormatId.size(), 60u);
  const std::string_view asset = font_asset_text();
  ASSERT_EQ(asset.size(), 823u);
  EXPECT_TRUE(asset.starts_with("Quarvel fixed 5x7 dense renderer asset v1\r\n"));
  std::size_t lines = 0;
  for (std::size_t i = 0; i < asset.size(); ++i) {
    if (asset[i] == '\n') {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(asset[i - 1], '\r') << "line " << lines + 1;
      ++lines;
    }
    EXPECT_LT(static_cast<unsigned char>(asset[i]), 0x80u);
  }
  EXPECT_EQ(lines, 17u);
  EXPECT_TRUE(asset.ends_with("\r\n"));
  const std::string identity =
      std::string(kRendererVersion) + std::string(asset) + std::string(kPngFormatId);
  ASSERT_EQ(identity.size(), 902u);
  EXPECT_EQ(renderer_hash(), model::sha256_hex_string(identity));
}

}  // namespace
}  // namespace quarvel::dense
