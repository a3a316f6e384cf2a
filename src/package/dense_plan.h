// Dense page planning: every block routed to the dense channel goes back to Markdown, and for
// prompt_light the text is packed into page images that are kept only when they cost fewer
// tokens than the text they move out of the prompt, with the exact texts behind them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dense/geometry.h"
#include "dense/render.h"
#include "model/enums.h"
#include "model/records.h"
#include "model/result.h"
#include "package/package.h"

namespace quarvel::package {

// One kept dense page and the records that describe it.
struct DensePageOutput {
  std::string png_key;   // "dense/page_0001.png"
  std::string meta_key;  // "dense/page_0001.meta.json"
  std::string png_bytes;
  std::string meta_bytes;
  model::AssetRef asset;
  model::RecoverableBlock recoverable;
};

struct DensePlan {
  std::vector<DensePageOutput> pages;
  std::map<std::string, std::string> texts;  // recoverable id -> exact text behind the page
  // The pages' drawings while their PNGs are not made yet (PNG bytes and asset digests empty),
  // and where the pages' assets start in the document's assets.
  std::vector<dense::DenseDraft> drafts;
  std::size_t first_asset = 0;
};

class OutputSink;

// Block positions (indices into the document's blocks, ascending) meant for one page.
struct PageGroup {
  std::vector<std::size_t> blocks;
};

// A page made for one group while planning: its outputs, whose PNG is drawn only once the plan
// is kept, and the draft to draw it from.
struct PlannedPage {
  PageGroup group;
  DensePageOutput output;
  dense::DenseDraft draft;
};

struct DensePlanDraft {
  std::vector<PlannedPage> pages;
  std::map<std::string, std::string> texts;  // recoverable id -> exact text behind the page
};

// Drafts the pages of one group and adds them to the plan: a group whose text does not fit on a
// page is halved (the first half takes n/2 blocks, rounded down) until single blocks, which then
// stay text. Pages follow document order.
Result<Unit, PackageError> render_pages_bisecting(const model::Document& document,
                                                  const dense::DenseGeometryProfile& geometry,
                                                  const PageGroup& group, DensePlanDraft& plan);

// Collapses every run of white space to one space (none at the ends), then keeps printable
// ASCII, folds typographic dashes, quotes, the bullet and the ellipsis to ASCII and turns every
// other character into a space: one byte per character.
std::string fold_text_for_dense(std::string_view text);

// Whether a block can go on a page: its text is not empty and every character of it that is not
// white space survives fold_text_for_dense as itself or its ASCII form (a letter outside ASCII
// would be drawn as a blank).
bool is_dense_candidate(const model::Block& block);

// Routes every dense_visual block back to markdown (every profile). For prompt_light it groups
// the blocks into pages and keeps the pages when their image tokens are fewer than the text
// tokens of the low- and medium-risk blocks they cover, and a reader of the package then reads
// less than document.md (`canonical_markdown`): the pages, factsheet.json and the Markdown of
// every block left sharp. It then re-routes the covered blocks and appends the pages' assets.
// The plan holds the pages' drawings; their PNGs are made by write_dense_pages.
Result<DensePlan, PackageError> decide_dense_pages(model::Profile profile,
                                                   model::Document& document,
                                                   std::string_view canonical_markdown);

// Makes the PNG of every page of the plan on `threads` threads (0: one per core) and writes it
// and its metadata into `sink` as soon as it is made, page by page, releasing each drawing; each
// page's asset, in the plan and in the document, takes the digest of its PNG. The bytes are the
// same for any thread count.
Result<Unit, PackageError> write_dense_pages(DensePlan& plan, model::Document& document,
                                             OutputSink& sink, unsigned threads = 0);

// decide_dense_pages with the document's own canonical Markdown, then every page's PNG made in
// memory (the pages' png_bytes).
Result<DensePlan, PackageError> plan_dense_pages(model::Profile profile, model::Document& document,
                                                 unsigned threads = 0);

// The recoverable records of the kept pages, ascending by id.
std::vector<model::RecoverableBlock> collect_recoverables(const model::Document& document,
                                                          const DensePlan& plan);

}  // namespace quarvel::package
