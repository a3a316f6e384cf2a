// Dense page planning. Pages are decided from their layout alone; only the pages of a plan that
// is kept are drawn and compressed, all of them at once on several threads.
#include "package/dense_plan.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "dense/geometry.h"
#include "dense/render.h"
#include "md/markdown.h"
#include "model/ids.h"
#include "model/record_read.h"
#include "model/unicode.h"
#include "package/output_sink.h"
#include "package/outputs.h"
#include "package/token_estimate.h"

namespace quarvel::package {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Saturates at the 64-bit maximum instead of wrapping, so cost and token sums over huge texts stay
// ordered for the comparisons that use them.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint32_t cap_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kU32Max));
}

// The ASCII form of a character that the fold keeps, or 0 for one it turns into a space.
char fold_char(char32_t c) {
  // Printable ASCII other than the space maps to itself. The listed dashes, quotes, bullet and
  // ellipsis map to one ASCII character each, so the ellipsis becomes a single '.'.
  if (c >= 0x21 && c <= 0x7E) return static_cast<char>(c);
  switch (c) {
    case 0x2013:
    case 0x2014:
      return '-';
    case 0x2018:
    case 0x2019:
      return '\'';
    case 0x201C:
    case 0x201D:
      return '"';
    case 0x2022:
      return '*';
    case 0x2026:
      return '.';
    default:
      return 0;
  }
}

// Counts decode steps, which are the code points of valid UTF-8; the count serves as the end of a
// block's character range.
std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += model::decode_utf8(text, pos).length) ++n;
  return n;
}

std::uint64_t text_tokens(const model::Block& block) {
  // A rough quarter of the byte length, rounded up: 10 bytes give 3 tokens and an empty text gives
  // 0.
  return (block.text.size() + 3) / 4;
}

std::string zero_padded(std::uint32_t n) {
  char buf[16];
  // Pads to four digits, so page 7 gives 0007, while page 12345 keeps all five digits.
  std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(n));
  return buf;
}

struct DoesNotFit {};

// A page that fits, with the exact text behind it (the block texts joined with two line feeds).
struct GroupPage {
  PlannedPage page;
  std::string exact;
};

using GroupPageOutcome = std::variant<GroupPage, DoesNotFit, PackageError>;

// Drafts the page of one group; the group fits only when every character of its display text
// found a cell.
GroupPageOutcome render_dense_group_page(const model::Document& document,
                                         const dense::DenseGeometryProfile& geometry,
                                         const PageGroup& group, std::uint32_t page_index) {
  // Two texts are built. `exact` joins the blocks with blank lines and is hashed and kept for
  // recovery. `joined` uses single spaces and, once folded, is what the page draws.
  std::vector<std::string> ids;
  std::string exact;
  std::string joined;
  for (std::size_t k = 0; k < group.blocks.size(); ++k) {
    const model::Block& block = document.blocks[group.blocks[k]];
    ids.push_back(block.id);
    if (k > 0) {
      exact += "\n\n";
      joined += ' ';
    }
    exact += block.text;
    joined += block.text;
  }
  const std::string display = fold_text_for_dense(joined);
  const std::string digest = model::sha256_hex_string(exact);
  const std::string rec_id =
      model::make_recoverable_id(model::RecoverableKind::DenseVisualPage, ids, digest);
  // Page numbers start at 1. An index already capped at kU32Max keeps that number instead of
  // wrapping to 0.
  const std::uint32_t page_no = page_index == kU32Max ? kU32Max : page_index + 1;
  const std::string asset_id = "dense_" + zero_padded(page_no) + "_" + digest.substr(0, 8);

  // The flow block copies every other field of the group's first block; only its id, type, text
  // and Markdown are replaced.
  model::Block flow = document.blocks[group.blocks.front()];
  flow.id = asset_id + "_flow";
  flow.type = model::block::Paragraph{};
  flow.text = display;
  flow.markdown.clear();  // the renderer draws the text alone
  dense::DenseDraftOutcome drafted =
      dense::draft_dense_page(std::span<const model::Block>(&flow, 1), geometry, asset_id, rec_id);
  // A renderer error stops the whole plan. Glyph diagnostics or an incompletely drawn page only
  // mean DoesNotFit, which lets the caller split the group.
  if (const auto* error = std::get_if<dense::DenseError>(&drafted)) {
    return PackageError{package_error::DenseFailed{std::string(dense::to_display(*error))}};
  }
  if (std::holds_alternative<dense::DenseGlyphDiagnostics>(drafted)) return DoesNotFit{};
  dense::DenseDraft& draft = std::get<dense::DenseDraft>(drafted);
  if (!draft.all_drawn) return DoesNotFit{};

  model::DensePageMeta& meta = draft.meta;
  meta.asset_id = asset_id;
  meta.source_block_ids = ids;
  // The drafted ranges are replaced by one range per block, covering its whole text from 0 to its
  // capped scalar count.
  meta.char_ranges.clear();
  for (const std::size_t index : group.blocks) {
    const model::Block& block = document.blocks[index];
    meta.char_ranges.push_back(
        model::DenseCharRange{block.id, 0, cap_u32(count_scalars(block.text))});
  }
  meta.recoverable_id = rec_id;

  GroupPage made;
  PlannedPage& page = made.page;
  page.group = group;
  DensePageOutput& out = page.output;
  const std::string stem = "dense/page_" + zero_padded(page_no);
  out.png_key = stem + ".png";
  out.meta_key = stem + ".meta.json";
  out.meta_bytes = dense::dense_page_meta_file_bytes(meta);
  // The digest stays empty here and is filled in by encode_pages once the PNG exists.
  out.asset = model::AssetRef{asset_id, model::AssetKind::DensePage, out.png_key, "", std::nullopt};
  out.recoverable = model::RecoverableBlock{rec_id,
                                            ids,
                                            model::RecoverableKind::DenseVisualPage,
                                            digest,
                                            asset_id,
                                            model::RehydratePolicy::Allowed,
                                            "recoverable/" + rec_id + ".txt"};
  page.draft = std::move(draft);
  made.exact = std::move(exact);
  return made;
}

// Characters per page the grouping aims at: half the cells of the page, at least 1. An invalid
// geometry fails at its first page, so any capacity does for it.
std::uint64_t group_capacity(const dense::DenseGeometryProfile& geometry) {
  // For example, a 40-by-30 grid gives a capacity of 600 characters. A geometry without a grid
  // gets 1, so every block then starts its own group.
  const std::optional<dense::DenseGrid> grid = dense::dense_grid(geometry);
  if (!grid) return 1;
  return std::max<std::uint64_t>(std::uint64_t{grid->columns} * grid->rows / 2, 1);
}

// Greedy grouping: each block costs its folded length plus one separator. With capacity 10 and
// costs 4, 4, 4 the groups are [0, 1] and [2]. A block above capacity still gets a group of its
// own. Skipped blocks that are not candidates do not close a group, so one group can span them.
std::vector<PageGroup> group_blocks(const model::Document& document, std::uint64_t capacity) {
  std::vector<PageGroup> groups;
  PageGroup current;
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < document.blocks.size(); ++i) {
    const model::Block& block = document.blocks[i];
    if (!is_dense_candidate(block)) continue;
    const std::uint64_t cost = saturating_add(fold_text_for_dense(block.text).size(), 1);
    if (!current.blocks.empty() && saturating_add(used, cost) > capacity) {
      groups.push_back(std::move(current));
      current = PageGroup{};
      used = 0;
    }
    current.blocks.push_back(i);
    used = saturating_add(used, cost);
  }
  if (!current.blocks.empty()) groups.push_back(std::move(current));
  return groups;
}

// Only low and medium risk leave the text; covered blocks of other risks are read as Markdown all
// the same.
bool moves_to_dense(model::ExactnessRisk risk) {
  return risk == model::ExactnessRisk::Low || risk == model::ExactnessRisk::Medium;
}

// Whether the pages make the package cheaper to read than document.md: a reader then reads
// the pages (at their image tokens), factsheet.json and the Markdown of every block that stays
// sharp, that is every block but the covered ones of low or medium risk. Counted with the
// estimate of the envelope's token economy, so that kept pages never show negative savings.
bool shortens_reading(const model::Document& document, const std::vector<std::string>& covered,
                      std::uint64_t image_tokens, std::string_view canonical_markdown) {
  TokenEstimator sharp;
  for (const model::Block& block : document.blocks) {
    if (moves_to_dense(block.routing.exactness_risk) &&
        std::binary_search(covered.begin(), covered.end(), block.id)) {
      continue;
    }
    sharp.add(block.markdown);
    sharp.add("\n\n");
  }
  TokenEstimator facts;
  // The factsheet is counted through the same writer that produces factsheet.json, so the estimate
  // matches the written bytes.
  write_factsheet_file([&facts](std::string_view piece) { facts.add(piece); }, document.document_id,
                       document.factsheet);
  const std::uint64_t read =
      saturating_add(saturating_add(image_tokens, facts.tokens()), sharp.tokens());
  return read < estimate_tokens(canonical_markdown);
}

}  // namespace

Result<Unit, PackageError> render_pages_bisecting(const model::Document& document,
                                                  const dense::DenseGeometryProfile& geometry,
                                                  const PageGroup& group, DensePlanDraft& plan) {
  // Pending groups form a stack. The first half is pushed last and tried first, so pages keep
  // document order. For example, blocks 0 to 4 that do not fit are split into [0, 1], tried next,
  // and then [2, 3, 4].
  std::vector<PageGroup> pending{group};  // the next group to try is at the back
  while (!pending.empty()) {
    PageGroup current = std::move(pending.back());
    pending.pop_back();
    if (current.blocks.empty()) continue;
    // The index is the number of pages planned so far, so page numbers stay consecutive across
    // calls that share `plan`.
    const std::uint32_t index = cap_u32(plan.pages.size());
    GroupPageOutcome outcome = render_dense_group_page(document, geometry, current, index);
    if (auto* error = std::get_if<PackageError>(&outcome)) return make_err(std::move(*error));
    if (auto* made = std::get_if<GroupPage>(&outcome)) {
      plan.texts[made->page.output.recoverable.id] = std::move(made->exact);
      plan.pages.push_back(std::move(made->page));
      continue;
    }
    if (current.blocks.size() == 1) continue;  // a single block too large for a page stays text
    // The first half takes the smaller share: 5 blocks split into 2 and 3.
    const auto middle =
        current.blocks.begin() + static_cast<std::ptrdiff_t>(current.blocks.size() / 2);
    pending.push_back(PageGroup{{middle, current.blocks.end()}});
    pending.push_back(PageGroup{{current.blocks.begin(), middle}});
  }
  return Unit{};
}

std::string fold_text_for_dense(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Whitespace runs collapse into one space. Leading whitespace is dropped by the empty check, and
  // trailing whitespace is never emitted. Each character that has no fold becomes a space of its
  // own and is not merged with the whitespace around it.
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const model::Utf8Step step = model::decode_utf8(text, pos);
    pos += step.length;
    if (model::is_white_space(step.scalar)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    const char folded = fold_char(step.scalar);
    out += folded != 0 ? folded : ' ';
  }
  return out;
}

bool is_dense_candidate(const model::Block& block) {
  const std::string_view text = block.text;
  // A candidate is non-empty and holds only foldable or whitespace characters, so its folded text
  // is pure ASCII; a text of whitespace alone qualifies too.
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const model::Utf8Step step = model::decode_utf8(text, pos);
    pos += step.length;
    if (fold_char(step.scalar) == 0 && !model::is_white_space(step.scalar)) return false;
  }
  return true;
}

Result<DensePlan, PackageError> decide_dense_pages(model::Profile profile,
                                                   model::Document& document,
                                                   std::string_view canonical_markdown) {
  // Dense recommendations left from earlier are reset first, so a plan that is rejected, or a
  // profile other than PromptLight, leaves no block on the dense channel.
  for (model::Block& block : document.blocks) {
    if (block.routing.recommended_channel == model::Channel::DenseVisual) {
      block.routing.recommended_channel = model::Channel::Markdown;
    }
  }
  if (profile != model::Profile::PromptLight) return DensePlan{};

  const dense::DenseGeometryProfile geometry = dense::default_geometry_profile();
  const std::vector<PageGroup> groups = group_blocks(document, group_capacity(geometry));
  DensePlanDraft plan;
  for (const PageGroup& group : groups) {
    auto made = render_pages_bisecting(document, geometry, group, plan);
    if (!made.ok()) return make_err(std::move(made).error());
  }

  // The text a page saves is that of the blocks it moves to the dense channel: covered high-
  // and critical-risk blocks stay sharp text, and blocks without a page count nothing.
  std::uint64_t text_cost = 0;
  std::uint64_t image_cost = 0;
  std::vector<std::string> covered;
  for (const PlannedPage& page : plan.pages) {
    std::uint64_t moved = 0;
    for (const std::size_t index : page.group.blocks) {
      const model::Block& block = document.blocks[index];
      // Covered blocks of other risks add nothing to `moved`, though they are still recorded as
      // covered.
      if (moves_to_dense(block.routing.exactness_risk)) moved += text_tokens(block);
      covered.push_back(block.id);
    }
    text_cost = saturating_add(text_cost, moved);
    auto meta = model::read_dense_page_meta_json(page.output.meta_bytes);
    // The image cost is read back from the page's meta file bytes; a page whose meta fails to
    // parse adds no image cost.
    if (meta.ok()) image_cost = saturating_add(image_cost, meta->estimated_image_tokens);
  }
  // A plan is kept only if its images cost less than the text they replace and the whole reading
  // also gets shorter.
  if (plan.pages.empty() || image_cost >= text_cost) return DensePlan{};
  // Sorted so that the binary searches in shortens_reading and below work.
  std::sort(covered.begin(), covered.end());
  if (!shortens_reading(document, covered, image_cost, canonical_markdown)) return DensePlan{};

  DensePlan kept;
  kept.texts = std::move(plan.texts);
  // The page assets are appended in page order from this index on, so page i's asset sits at
  // first_asset + i, where encode_pages updates its digest.
  kept.first_asset = document.assets.size();
  kept.pages.reserve(plan.pages.size());
  kept.drafts.reserve(plan.pages.size());
  for (PlannedPage& page : plan.pages) {
    kept.pages.push_back(std::move(page.output));
    kept.drafts.push_back(std::move(page.draft));
  }
  for (model::Block& block : document.blocks) {
    if (!std::binary_search(covered.begin(), covered.end(), block.id)) continue;
    model::RoutingMeta& routing = block.routing;
    // Covered blocks of other risks stay on Markdown and are marked keep_sharp. Medium-risk blocks
    // move to the dense channel and are also kept sharp. Low-risk blocks only move.
    if (!moves_to_dense(routing.exactness_risk)) {
      routing.keep_sharp = true;
      continue;
    }
    routing.recommended_channel = model::Channel::DenseVisual;
    if (routing.exactness_risk == model::ExactnessRisk::Medium) routing.keep_sharp = true;
  }
  for (const DensePageOutput& page : kept.pages) document.assets.push_back(page.asset);
  return kept;
}

namespace {

// Makes the PNG of every page of the plan and hands it over with the page's index; `take`
// answers with the PNG's digest, which the page's asset takes in the plan and in the document,
// or with nothing to stop.
Result<Unit, PackageError> encode_pages(
    DensePlan& plan, model::Document& document, unsigned threads,
    const std::function<std::optional<std::string>(std::size_t, std::string&&)>& take) {
  auto encoded = dense::encode_dense_pngs_in_order(
      plan.drafts, threads, [&](std::size_t i, std::string&& png) {
        std::optional<std::string> digest = take(i, std::move(png));
        if (!digest) return false;
        plan.pages[i].asset.sha256 = *digest;
        // The bounds check skips the document update when the assets were not appended at
        // first_asset, for example for a plan that did not come from decide_dense_pages on this
        // document.
        if (plan.first_asset + i < document.assets.size()) {
          document.assets[plan.first_asset + i].sha256 = std::move(*digest);
        }
        return true;
      });
  // The drafts are released whether or not encoding succeeded; swapping with an empty vector frees
  // their memory.
  std::vector<dense::DenseDraft>().swap(plan.drafts);
  if (!encoded.ok()) {
    return make_err(package_error::DenseFailed{std::string(dense::to_display(encoded.error()))});
  }
  return Unit{};
}

}  // namespace

Result<Unit, PackageError> write_dense_pages(DensePlan& plan, model::Document& document,
                                             OutputSink& sink, unsigned threads) {
  // The sink's error is held here because the callback can only answer nullopt to stop encoding.
  // If the encoder also reports an error, that one is returned instead.
  std::optional<PackageError> failed;
  auto encoded = encode_pages(
      plan, document, threads, [&](std::size_t i, std::string&& png) -> std::optional<std::string> {
        const DensePageOutput& page = plan.pages[i];
        auto written = sink.add(page.png_key, png);
        if (!written.ok()) {
          failed = std::move(written).error();
          return std::nullopt;
        }
        // Each page's meta file is written right after its PNG, in page order.
        if (auto meta = sink.add(page.meta_key, page.meta_bytes); !meta.ok()) {
          failed = std::move(meta).error();
          return std::nullopt;
        }
        // The asset takes the digest that the sink reports for the written PNG.
        return std::move(written->sha256);
      });
  if (!encoded.ok()) return encoded;
  if (failed) return make_err(std::move(*failed));
  return Unit{};
}

Result<DensePlan, PackageError> plan_dense_pages(model::Profile profile, model::Document& document,
                                                 unsigned threads) {
  // The canonical Markdown is rendered only for PromptLight, the one profile for which
  // decide_dense_pages reads it.
  const std::string canonical =
      profile == model::Profile::PromptLight ? md::render_canonical_markdown(document) : "";
  auto decided = decide_dense_pages(profile, document, canonical);
  if (!decided.ok()) return decided;
  DensePlan plan = std::move(decided).value();
  auto encoded = encode_pages(plan, document, threads,
                              [&](std::size_t i, std::string&& png) -> std::optional<std::string> {
                                // The PNG bytes stay in the plan, and the digest is computed from
                                // them here instead of by a sink.
                                plan.pages[i].png_bytes = std::move(png);
                                return model::sha256_hex_string(plan.pages[i].png_bytes);
                              });
  if (!encoded.ok()) return make_err(std::move(encoded).error());
  return plan;
}

// Records are ordered by id; the stable sort keeps plan order for equal ids.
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
