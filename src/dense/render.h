// The dense page renderer's entry points: a page is drafted (geometry check, glyph check,
// layout and metadata) and then encoded as an indexed-colour PNG, alone or many in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dense/geometry.h"
#include "model/records.h"
#include "model/result.h"

namespace quarvel::dense {

inline constexpr std::string_view kRendererVersion = "quarvel-dense 0.1.0";
inline constexpr std::string_view kPngFormatId =
    "png:indexed:v1:filter0:zlib-deflate-best:ihdr-plte-idat-iend";

enum class DenseError : unsigned char { InvalidGeometry, MetadataSerialize, PngTooLarge, Deflate };

std::string_view to_display(DenseError error);

// SHA-256 of the renderer version, the font asset text and the PNG format id, in that order.
std::string renderer_hash();

// The built-in font asset text (hashed into the renderer identity).
std::string_view font_asset_text();

struct DensePage {
  std::string png;
  std::string meta_json;  // `meta` as pretty JSON and one line feed
  model::DensePageMeta meta;
};

// Glyph diagnostics: one per block holding a character without a glyph, in block order.
using DenseGlyphDiagnostics = std::vector<model::Diagnostic>;

using DenseRenderOutcome = std::variant<DensePage, DenseError, DenseGlyphDiagnostics>;

// A page whose layout and metadata are settled but whose image is not drawn yet. It keeps the
// blocks rather than the cell grid: laying them out again costs far less than keeping a grid
// per page while many pages wait for compression.
struct DenseDraft {
  std::vector<model::Block> blocks;
  DenseGeometryProfile geometry;
  model::DensePageMeta meta;
  bool all_drawn = true;  // every character of every block found a cell
};

using DenseDraftOutcome = std::variant<DenseDraft, DenseError, DenseGlyphDiagnostics>;

// Validates the geometry, checks the glyphs of every block and lays the blocks out.
DenseDraftOutcome draft_dense_page(std::span<const model::Block> blocks,
                                   const DenseGeometryProfile& geometry, std::string asset_id,
                                   std::string recoverable_id);

// Draws the draft's page and encodes it as a PNG file (one zlib stream at level 9).
Result<std::string, DenseError> encode_dense_png(const DenseDraft& draft);

// encode_dense_png of every draft, spread over `threads` threads (0: one per core). Each page is
// its own zlib stream, so the bytes do not depend on the number of threads. The first failing
// draft, in draft order, decides the error.
Result<std::vector<std::string>, DenseError> encode_dense_pngs(std::span<const DenseDraft> drafts,
                                                               unsigned threads);

// Encodes every draft on `threads` threads (0: one per core) and hands each PNG to `take`, in
// draft order, on the calling thread, as soon as it and every page before it are done; at most a
// few pages per thread wait encoded at any time, so that memory does not grow with the number of
// pages. Each draft is released once its page is encoded. When `take` returns false no further
// page is handed over. The first failing draft, in draft order, decides the error.
Result<Unit, DenseError> encode_dense_pngs_in_order(
    std::span<DenseDraft> drafts, unsigned threads,
    const std::function<bool(std::size_t index, std::string&& png)>& take);

// The page metadata as its file holds it: pretty JSON and one line feed.
std::string dense_page_meta_file_bytes(const model::DensePageMeta& meta);

// Draft and encode in one call.
DenseRenderOutcome render_dense_page(std::span<const model::Block> blocks,
                                     const DenseGeometryProfile& geometry, std::string asset_id,
                                     std::string recoverable_id);

}  // namespace quarvel::dense
