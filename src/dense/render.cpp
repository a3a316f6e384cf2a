// Drafting, encoding and the parallel encoding of dense pages.
#include "dense/render.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "dense/layout.h"
#include "dense/png.h"
#include "model/ids.h"
#include "model/record_write.h"

namespace quarvel::embedded {
extern const unsigned char dense_font_asset[];
extern const std::size_t dense_font_asset_size;
}  // namespace quarvel::embedded

namespace quarvel::dense {

namespace {

// PNG stores width and height as positive 31-bit numbers.
constexpr std::uint32_t kMaxPngDimension = 0x7FFFFFFFu;

}  // namespace

std::string_view to_display(DenseError error) {
  switch (error) {
    case DenseError::InvalidGeometry:
      return "invalid dense geometry profile";
    case DenseError::MetadataSerialize:
      return "failed to serialize dense metadata";
    case DenseError::PngTooLarge:
      return "dense PNG dimensions are too large";
    case DenseError::Deflate:
      return "failed to deflate dense PNG";
  }
  // Reached only by a value outside the enumerators; it reads like Deflate.
  return "failed to deflate dense PNG";
}

// Views the linked-in font bytes without copying them.
std::string_view font_asset_text() {
  return {reinterpret_cast<const char*>(embedded::dense_font_asset),
          embedded::dense_font_asset_size};
}

std::string renderer_hash() {
  model::Sha256Hasher hasher;
  // Any change to the version, font or format id changes the hash; the three are fed back to back.
  hasher.update(kRendererVersion);
  hasher.update(font_asset_text());
  hasher.update(kPngFormatId);
  return hasher.finish_hex();
}

DenseDraftOutcome draft_dense_page(std::span<const model::Block> blocks,
                                   const DenseGeometryProfile& geometry, std::string asset_id,
                                   std::string recoverable_id) {
  const std::optional<DenseGrid> grid = dense_grid(geometry);
  if (!grid) return DenseError::InvalidGeometry;
  DenseGlyphDiagnostics diagnostics;
  for (const model::Block& block : blocks) {
    if (auto d = check_dense_glyphs(block)) diagnostics.push_back(std::move(*d));
  }
  // Glyph diagnostics, one per offending block across all blocks, win over the size error checked
  // next.
  if (!diagnostics.empty()) return diagnostics;
  // Checked before the layout, whose grid grows with the page size.
  if (geometry.page_w_px > kMaxPngDimension || geometry.page_h_px > kMaxPngDimension) {
    return DenseError::PngTooLarge;
  }

  // The cells are dropped at return; only the block ids, ranges and all_drawn are kept, and
  // encoding lays the same blocks out again.
  DenseLayout layout = layout_dense_blocks(blocks, *grid);
  DenseDraft draft;
  draft.blocks.assign(blocks.begin(), blocks.end());
  draft.geometry = geometry;
  draft.all_drawn = layout.all_drawn;
  model::DensePageMeta& meta = draft.meta;
  meta.asset_id = std::move(asset_id);
  meta.renderer_version = std::string(kRendererVersion);
  meta.renderer_hash = renderer_hash();
  meta.geometry_profile = geometry.id;
  meta.geometry_profile_hash = geometry_profile_hash(geometry);
  meta.source_block_ids = std::move(layout.source_block_ids);
  meta.char_ranges = std::move(layout.char_ranges);
  meta.estimated_image_tokens = estimated_image_tokens(geometry);
  meta.recoverable_id = std::move(recoverable_id);
  return draft;
}

Result<std::string, DenseError> encode_dense_png(const DenseDraft& draft) {
  const DenseGeometryProfile& g = draft.geometry;
  // Geometry and size are checked again since a DenseDraft can be built or changed without
  // draft_dense_page.
  const std::optional<DenseGrid> grid = dense_grid(g);
  if (!grid) return make_err(DenseError::InvalidGeometry);
  if (g.page_w_px > kMaxPngDimension || g.page_h_px > kMaxPngDimension) {
    return make_err(DenseError::PngTooLarge);
  }
  // The layout depends only on blocks and grid, so it matches the one made when drafting.
  const DenseLayout layout = layout_dense_blocks(draft.blocks, *grid);
  const std::optional<std::string> stream = zlib_compress_best(filtered_image_data(layout, g));
  if (!stream) return make_err(DenseError::Deflate);
  return assemble_png(g.page_w_px, g.page_h_px, *stream);
}

Result<std::vector<std::string>, DenseError> encode_dense_pngs(std::span<const DenseDraft> drafts,
                                                               unsigned threads) {
  std::vector<std::optional<Result<std::string, DenseError>>> results(drafts.size());
  std::atomic<std::size_t> next{0};
  // Each worker takes the next unclaimed page; every page is written only by its taker.
  const auto work = [&] {
    // fetch_add hands out each index once; a worker stops at the first index past the end.
    for (std::size_t i = next.fetch_add(1); i < drafts.size(); i = next.fetch_add(1)) {
      results[i].emplace(encode_dense_png(drafts[i]));
    }
  };
  // hardware_concurrency may report 0, hence at least 1.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // The calling thread is one of the workers: 4 threads and 10 drafts start 3 helpers; no drafts
  // start none.
  const std::size_t helpers =
      std::min<std::size_t>(threads, drafts.size()) - (drafts.empty() ? 0 : 1);
  std::vector<std::jthread> pool;
  pool.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running and this one finish the work
    }
  }
  work();
  // After the joins every slot is filled, since the caller's own loop only ends when the indices
  // run out.
  pool.clear();  // joins

  std::vector<std::string> pngs;
  pngs.reserve(drafts.size());
  for (auto& result : results) {
    // Every draft was encoded; the first failure in draft order is returned and the rest are
    // dropped.
    if (!result->ok()) return make_err(result->error());
    pngs.push_back(std::move(*result).value());
  }
  return pngs;
}

Result<Unit, DenseError> encode_dense_pngs_in_order(
    std::span<DenseDraft> drafts, unsigned threads,
    const std::function<bool(std::size_t index, std::string&& png)>& take) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Claims stop at index taken + window: with 3 threads and 4 pages taken, pages up to 9 can be
  // claimed, so at most 6 pages wait encoded.
  const std::size_t window = std::size_t{threads} * 2;
  std::mutex mutex;
  std::condition_variable done;  // a page finished
  std::condition_variable room;  // a page was taken, or the work stopped
  std::vector<std::optional<Result<std::string, DenseError>>> results(drafts.size());
  std::size_t next = 0;   // the next page to claim
  std::size_t taken = 0;  // pages handed to `take`
  bool stop = false;
  // Each worker claims the next page while fewer than `window` pages wait to be taken; every
  // page is written only by its claimer.
  const auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return stop || next >= drafts.size() || next < taken + window; });
        // Returns once stopped or out of pages, even while others still encode.
        if (stop || next >= drafts.size()) return;
        i = next++;
      }
      Result<std::string, DenseError> png = encode_dense_png(drafts[i]);
      // Encoded drafts are cleared at once to free their blocks; the span is mutable for this.
      drafts[i] = DenseDraft{};
      {
        std::lock_guard lock(mutex);
        results[i].emplace(std::move(png));
      }
      // Notified after the lock is released; the caller waits for its own index.
      done.notify_all();
    }
  };
  std::vector<std::jthread> pool;
  // The pool may end up smaller than this when thread creation fails; an empty pool makes the
  // caller encode alone.
  pool.reserve(std::min<std::size_t>(threads, drafts.size()));
  for (std::size_t i = 0; i < std::min<std::size_t>(threads, drafts.size()); ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running do the work
    }
  }
  // stop keeps workers from claiming more; any page being encoded is finished before the join
  // returns, and its result is discarded.
  const auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    room.notify_all();
    pool.clear();  // joins
  };
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    std::optional<Result<std::string, DenseError>> result;
    if (pool.empty()) {
      // Not a single thread could be started: this one encodes the pages itself.
      result.emplace(encode_dense_png(drafts[i]));
      drafts[i] = DenseDraft{};
    } else {
      std::unique_lock lock(mutex);
      // Waits for page i itself, in order, however many later pages are already done.
      done.wait(lock, [&] { return results[i].has_value(); });
      result = std::move(results[i]);
      results[i].reset();
      // Moving taken opens the window by one page; the notify below wakes a waiting worker.
      taken = i + 1;
    }
    room.notify_all();
    if (!result->ok()) {
      finish();
      return make_err(result->error());
    }
    // A false from take ends the loop with success; finish then drops pages already encoded beyond
    // i.
    if (!take(i, std::move(*result).value())) break;
  }
  finish();
  return Unit{};
}

std::string dense_page_meta_file_bytes(const model::DensePageMeta& meta) {
  std::string bytes = model::dense_page_meta_to_pretty_json(meta);
  bytes.push_back('\n');
  return bytes;
}

DenseRenderOutcome render_dense_page(std::span<const model::Block> blocks,
                                     const DenseGeometryProfile& geometry, std::string asset_id,
                                     std::string recoverable_id) {
  DenseDraftOutcome drafted =
      draft_dense_page(blocks, geometry, std::move(asset_id), std::move(recoverable_id));
  if (auto* error = std::get_if<DenseError>(&drafted)) return *error;
  if (auto* diagnostics = std::get_if<DenseGlyphDiagnostics>(&drafted)) {
    return std::move(*diagnostics);
  }
  DenseDraft& draft = std::get<DenseDraft>(drafted);
  auto png = encode_dense_png(draft);
  if (!png.ok()) return png.error();
  DensePage page;
  page.png = std::move(png).value();
  // Built from meta before meta is moved out of the draft.
  page.meta_json = dense_page_meta_file_bytes(draft.meta);
  page.meta = std::move(draft.meta);
  return page;
}

}  // namespace quarvel::dense
