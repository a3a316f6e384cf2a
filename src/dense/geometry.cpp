// Geometry validation, hash and token estimate.
#include "dense/geometry.h"

#include <algorithm>
#include <limits>

#include "model/ids.h"
#include "model/json_write.h"

namespace quarvel::dense {

namespace {

// Doubling saturates at the uint32 maximum instead of wrapping. A huge margin therefore exceeds
// every page size, and dense_grid rejects it.
std::uint32_t doubled_saturating(std::uint32_t v) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  return v > kMax / 2 ? kMax : v * 2;
}

}  // namespace

DenseGeometryProfile default_geometry_profile() {
  return DenseGeometryProfile{};
}

std::optional<DenseGrid> dense_grid(const DenseGeometryProfile& g) {
  const std::uint32_t margins = doubled_saturating(g.margin_px);
  if (g.page_w_px < margins || g.page_h_px < margins) return std::nullopt;
  if (g.cell_w_px == 0 || g.cell_h_px == 0) return std::nullopt;
  // Example: a 1000x800 page with margin 20 and 10x14 cells gives (1000-40)/10 = 96 columns and
  // (800-40)/14 = 54 rows, with leftover pixels dropped.
  const DenseGrid grid{(g.page_w_px - margins) / g.cell_w_px,
                       (g.page_h_px - margins) / g.cell_h_px};
  if (grid.columns == 0 || grid.rows == 0) return std::nullopt;
  return grid;
}

std::string geometry_profile_compact_json(const DenseGeometryProfile& g) {
  model::CompactWriter w;
  w.begin_object();
  // The field order is fixed, and geometry_profile_hash hashes this text. Reordering or renaming a
  // field changes the hash of every profile.
  w.field_string("id", g.id);
  w.field_u64("page_w_px", g.page_w_px);
  w.field_u64("page_h_px", g.page_h_px);
  w.field_u64("cell_w_px", g.cell_w_px);
  w.field_u64("cell_h_px", g.cell_h_px);
  w.field_u64("margin_px", g.margin_px);
  w.field_u64("max_pages_per_request", g.max_pages_per_request);
  w.end_object();
  return std::move(w.out);
}

std::string geometry_profile_hash(const DenseGeometryProfile& geometry) {
  return model::sha256_hex_string(geometry_profile_compact_json(geometry));
}

std::uint32_t estimated_image_tokens(const DenseGeometryProfile& g) {
  const std::uint64_t pixels = std::uint64_t{g.page_w_px} * g.page_h_px;
  // This is the ceiling of pixels over 768. Example: 1000x800 = 800000 pixels gives 1041.67, so
  // 1042 tokens.
  const std::uint64_t tokens = pixels / 768 + (pixels % 768 != 0 ? 1 : 0);
  // Clamped to the uint32 maximum.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(tokens, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace quarvel::dense
