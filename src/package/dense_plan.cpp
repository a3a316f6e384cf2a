// Dense page planning. Only the first step runs today: no block keeps the dense channel unless
// a kept page covers it, and no page renderer is linked yet, so no page is ever kept.
#include "package/dense_plan.h"

#include <algorithm>

namespace quarvel::package {

Result<DensePlan, PackageError> plan_dense_pages(model::Profile profile,
                                                 model::Document& document) {
  for (model::Block& block : document.blocks) {
    if (block.routing.recommended_channel == model::Channel::DenseVisual) {
      block.routing.recommended_channel = model::Channel::Markdown;
    }
  }
  if (profile != model::Profile::PromptLight) return DensePlan{};
  // Page grouping, rendering and the keep-or-drop decision plug in here once the dense page
  // renderer exists; until then prompt_light keeps its text outputs only.
  return DensePlan{};
}

std::vector<model::RecoverableBlock> collect_recoverables(const model::Document& /*document*/,
                                                          const DensePlan& plan) {
  std::vector<model::RecoverableBlock> records;
  records.reserve(plan.pages.size());
  for (const DensePageOutput& page : plan.pages) records.push_back(page.recoverable);
  std::stable_sort(records.begin(), records.end(),
                   [](const model::RecoverableBlock& a, const model::RecoverableBlock& b) {
                     return a.id < b.id;
                   });
  return records;
}

}  // namespace quarvel::package
