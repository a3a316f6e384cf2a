// Dense page planning: every block routed to the dense channel goes back to Markdown, and the
// plan of kept dense pages with the exact texts behind them (empty until a renderer is wired in).
#pragma once

#include <map>
#include <string>
#include <vector>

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
};

// Routes every dense_visual block back to markdown (every profile). For prompt_light the page
// renderer would then lay the text out; without one, no page is kept and the plan stays empty.
Result<DensePlan, PackageError> plan_dense_pages(model::Profile profile, model::Document& document);

// The recoverable records of the kept pages, ascending by id.
std::vector<model::RecoverableBlock> collect_recoverables(const model::Document& document,
                                                          const DensePlan& plan);

}  // namespace quarvel::package
