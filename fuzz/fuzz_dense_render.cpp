// Arbitrary UTF-8 blocks through the dense page renderer: no crash or abort, every page a PNG
// that an independent decoder reads at the geometry's size with palette indices 0 to 3 only,
// every character range inside its block and the metadata text equal to the model's writer.
// Most inputs use a small page so that overflow paths are reached quickly; some the default.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../tests/dense/png_decode.h"
#include "dense/render.h"
#include "model/record_write.h"
#include "model/unicode.h"

namespace {

namespace dense = quarvel::dense;
namespace model = quarvel::model;

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t scalars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += model::decode_utf8(text, pos).length) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!model::is_valid_utf8(input)) return 0;

  dense::DenseGeometryProfile geometry = dense::default_geometry_profile();
  if (data[0] % 8 != 0) {
    geometry.page_w_px = 16 + data[0] % 97;
    geometry.page_h_px = 12 + data[0] % 41;
    geometry.cell_w_px = 1 + data[0] % 7;
    geometry.cell_h_px = 1 + data[0] % 11;
    geometry.margin_px = data[0] % 5;
  }

  // Blocks are separated by U+001E; a block starting with '#' is a heading.
  std::vector<model::Block> blocks;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i < input.size() && input[i] != '\x1e') continue;
    model::Block block;
    block.id = "b" + std::to_string(blocks.size());
    block.text = std::string(input.substr(start, i - start));
    if (block.text.starts_with("#")) block.type = model::block::Heading{1};
    blocks.push_back(std::move(block));
    start = i + 1;
  }

  dense::DenseRenderOutcome outcome = dense::render_dense_page(blocks, geometry, "asset", "rec");
  if (std::holds_alternative<dense::DenseError>(outcome)) {
    check(std::get<dense::DenseError>(outcome) == dense::DenseError::InvalidGeometry);
    check(!dense::dense_grid(geometry));
    return 0;
  }
  if (const auto* diagnostics = std::get_if<dense::DenseGlyphDiagnostics>(&outcome)) {
    check(!diagnostics->empty() && diagnostics->size() <= blocks.size());
    return 0;
  }
  const dense::DensePage& page = std::get<dense::DensePage>(outcome);

  quarvel::testing::DecodedPng image;
  std::string why;
  check(quarvel::testing::decode_png(page.png, image, why));
  check(image.width == geometry.page_w_px && image.height == geometry.page_h_px);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) check(image.pixel(x, y) <= 3);
  }

  // Recorded ranges follow the blocks in order, each within its own block's text.
  std::size_t next = 0;
  for (const model::DenseCharRange& range : page.meta.char_ranges) {
    while (next < blocks.size() && blocks[next].id != range.block_id) ++next;
    check(next < blocks.size());
    check(range.start_char == 0 && range.end_char <= scalars(blocks[next].text));
    ++next;
  }
  check(page.meta_json == model::dense_page_meta_to_pretty_json(page.meta) + "\n");
  return 0;
}
