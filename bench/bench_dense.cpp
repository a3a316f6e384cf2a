// Dense pages of a long English document: the whole prompt_light planning (layout, keep
// decision, drawing and compressing every kept page on all cores) in ms per kept page, beside
// zlib level 9 alone on the same pages' image data, one page after another on one core. The
// goal is planning wall time per page within 1.3x of (zlib time per page / cores); zlib alone
// on all cores shows what a busy machine allows.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dense/layout.h"
#include "dense/png.h"
#include "dense/render.h"
#include "package/dense_plan.h"

namespace {

namespace dense = quarvel::dense;
namespace model = quarvel::model;
namespace package = quarvel::package;

// About 50 pages of plain English paragraphs, the same every run.
model::Document long_english_document() {
  static constexpr std::array<const char*, 6> kSentences = {
      "The committee reviewed the annual report and found the figures consistent with the "
      "results of the previous year.",
      "Several members asked whether the new procedure would shorten the time needed to close "
      "each quarter.",
      "In the end the group agreed to try the process for a while before deciding anything.",
      "Training sessions will be held in the main hall on the first day of every month.",
      "A short summary of every meeting is kept in the shared folder for anyone who missed it.",
      "The chair thanked everyone for their patience during a long and difficult discussion.",
  };
  model::Document document;
  unsigned seed = 11;
  for (int p = 0; p < 450; ++p) {
    model::Block block;
    block.id = "blk_" + std::to_string(p + 1);
    for (int s = 0; s < 10; ++s) {
      seed = seed * 1103515245u + 12345u;
      if (s > 0) block.text += ' ';
      block.text += kSentences[(seed >> 16) % kSentences.size()];
    }
    block.markdown = block.text;
    document.blocks.push_back(std::move(block));
  }
  return document;
}

// The filtered image data of every page the planner keeps for the document.
std::vector<std::string> kept_pages_image_data() {
  model::Document document = long_english_document();
  auto plan = package::plan_dense_pages(model::Profile::PromptLight, document, 0);
  std::vector<std::string> images;
  if (!plan.ok()) return images;
  const dense::DenseGeometryProfile geometry = dense::default_geometry_profile();
  for (const package::DensePageOutput& page : plan->pages) {
    model::Block flow;
    flow.text = package::fold_text_for_dense(plan->texts.at(page.recoverable.id));
    const dense::DenseLayout layout =
        dense::layout_dense_blocks(std::vector{flow}, *dense::dense_grid(geometry));
    images.push_back(dense::filtered_image_data(layout, geometry));
  }
  return images;
}

void BM_PlanDensePagesPerKeptPage(benchmark::State& state) {
  const model::Document source = long_english_document();
  std::size_t pages = 0;
  for (auto _ : state) {
    model::Document document = source;
    auto plan = package::plan_dense_pages(model::Profile::PromptLight, document,
                                          static_cast<unsigned>(state.range(0)));
    if (!plan.ok()) state.SkipWithError("planning failed");
    pages = plan.ok() ? plan->pages.size() : 0;
    benchmark::DoNotOptimize(plan);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["threads"] = static_cast<double>(
      state.range(0) == 0 ? std::max(1u, std::thread::hardware_concurrency()) : state.range(0));
  // Seconds per kept page (wall clock).
  state.counters["s_per_page"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlanDensePagesPerKeptPage)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Zlib9AlonePerPage(benchmark::State& state) {
  const std::vector<std::string> images = kept_pages_image_data();
  for (auto _ : state) {
    for (const std::string& image : images) {
      auto stream = dense::zlib_compress_best(image);
      benchmark::DoNotOptimize(stream);
    }
  }
  state.counters["pages"] = static_cast<double>(images.size());
  state.counters["cores"] = static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
  state.counters["s_per_page"] = benchmark::Counter(
      static_cast<double>(images.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Zlib9AlonePerPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// zlib alone again, the pages shared out over one thread per core: on a busy machine this is
// what the cores actually give, the floor for the planning above.
void BM_Zlib9AloneOnAllCoresPerPage(benchmark::State& state) {
  const std::vector<std::string> images = kept_pages_image_data();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next.fetch_add(1); i < images.size(); i = next.fetch_add(1)) {
        auto stream = dense::zlib_compress_best(images[i]);
        benchmark::DoNotOptimize(stream);
      }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < cores; ++t) pool.emplace_back(work);
    work();
  }
  state.counters["pages"] = static_cast<double>(images.size());
  state.counters["s_per_page"] = benchmark::Counter(
      static_cast<double>(images.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Zlib9AloneOnAllCoresPerPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
