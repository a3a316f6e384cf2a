// The fixed page geometry of dense pages: its validation, the grid of character cells it
// yields, its identity hash and the image-token estimate of one page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarvel::dense {

struct DenseGeometryProfile {
  std::string id = "anthropic_1568x728_v1";
  std::uint32_t page_w_px = 1568;
  std::uint32_t page_h_px = 728;
  std::uint32_t cell_w_px = 6;
  std::uint32_t cell_h_px = 10;
  std::uint32_t margin_px = 12;  // taken off every side when counting cells
  std::uint32_t max_pages_per_request = 2;
  bool operator==(const DenseGeometryProfile&) const = default;
};

DenseGeometryProfile default_geometry_profile();

struct DenseGrid {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  bool operator==(const DenseGrid&) const = default;
};

// The cell grid of a valid geometry; nullopt when the margins leave no room for one cell in
// either direction, or when a cell has no width or height.
std::optional<DenseGrid> dense_grid(const DenseGeometryProfile& geometry);

// The geometry as compact JSON, members in declaration order.
std::string geometry_profile_compact_json(const DenseGeometryProfile& geometry);
// SHA-256 of that JSON, 64 lower-case hex digits.
std::string geometry_profile_hash(const DenseGeometryProfile& geometry);

// ceil(width x height / 768), capped at the largest u32: depends on the page size only.
std::uint32_t estimated_image_tokens(const DenseGeometryProfile& geometry);

}  // namespace quarvel::dense
