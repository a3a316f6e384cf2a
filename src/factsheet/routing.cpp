/*
 * Estimates a block's token cost as text and as an image, and chooses the block's channel.
 * route_block scans the block once, then raises the risk to Critical when the block asks to stay
 * sharp. It compares the image cost, including overhead, with the text cost and picks the channel
 * from the risk, the profile's dense-reading gate and the cheaper cost. The arithmetic helpers
 * saturate instead of wrapping, so huge sizes yield the u32 maximum rather than a small wrapped
 * value.
 */
#include "factsheet/routing.h"

#include <algorithm>
#include <limits>

#include "factsheet/gate.h"
#include "factsheet/scan.h"

namespace quarvel::factsheet {

namespace {

using model::Channel;
using model::ExactnessRisk;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint32_t limit_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min(value, kU32Max));
}

// b must be nonzero, and callers clamp it to at least 1. For example, 10 / 4 gives 2, plus 1 for
// the remainder, so 3.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kU64Max : out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? kU64Max : out;
}

std::uint64_t count_scalar_values(std::string_view text) {
  // Every scalar value has exactly one byte that is not a continuation byte (10xxxxxx).
  std::uint64_t count = 0;
  for (const char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0u) != 0x80u) ++count;
  }
  return count;
}

// Medium risk needs both exact_facts and dense_allowed. High and Critical risk never go dense. The
// return after the switch covers values outside the listed enumerators.
bool is_dense_eligible(ExactnessRisk risk, const RoutingOptions& options) {
  switch (risk) {
    case ExactnessRisk::Low:
      return options.dense_allowed;
    case ExactnessRisk::Medium:
      return options.exact_facts && options.dense_allowed;
    case ExactnessRisk::High:
    case ExactnessRisk::Critical:
      return false;
  }
  return false;
}

// Binary search keeps the list ascending with each code once; a code already present is skipped.
void insert_reason_code(std::vector<model::ReasonCode>& codes, model::ReasonCode code) {
  const auto at = std::lower_bound(codes.begin(), codes.end(), code);
  if (at == codes.end() || *at != code) codes.insert(at, code);
}

}  // namespace

std::uint32_t text_tokens(std::string_view text, std::uint32_t chars_per_token) {
  const std::uint64_t per = std::max<std::uint64_t>(chars_per_token, 1);
  // For example, 10 scalars at 4 per token gives ceil(10 / 4) = 3.
  return limit_u32(ceil_div(count_scalar_values(text), per));
}

std::uint32_t image_tokens(const VisionCostConfig& cost, const RoutingOptions& options) {
  const std::uint64_t w = std::max<std::uint64_t>(options.image_width_px, 1);
  const std::uint64_t h = std::max<std::uint64_t>(options.image_height_px, 1);
  switch (cost.model) {
    case ImageTokenModel::OpenAiTile: {
      if (!options.tiled_detail) return cost.base_tokens;
      const std::uint64_t tile = std::max<std::uint64_t>(cost.tile_px, 1);
      // With 512 px tiles, a 1024 x 700 image needs 2 x 2 = 4 tiles, so the cost is base_tokens +
      // 4 * per_tile_tokens.
      const std::uint64_t tiles = saturating_mul(ceil_div(w, tile), ceil_div(h, tile));
      const std::uint64_t per_tile = saturating_mul(cost.per_tile_tokens, tiles);
      return limit_u32(saturating_add(cost.base_tokens, per_tile));
    }
    case ImageTokenModel::AnthropicArea: {
      const std::uint64_t divisor = std::max<std::uint64_t>(cost.area_divisor_px_per_token, 1);
      // w and h come from u32 values, so their product fits in 64 bits.
      return limit_u32(ceil_div(w * h, divisor));
    }
    case ImageTokenModel::Fixed:
      return cost.fixed_tokens;
  }
  return cost.fixed_tokens;
}

RouteDecision route_block(const model::Block& block, const ModelProfile& profile,
                          const RoutingOptions& options) {
  RouteDecision decision;
  RoutingScan scan = scan_for_routing(block);
  decision.risk = scan.risk;
  decision.reason_codes = std::move(scan.reason_codes);

  // Critical risk forces SharpText below, whatever the costs.
  if (block.routing.keep_sharp) {
    insert_reason_code(decision.reason_codes, model::ReasonCode::UserLiveRequest);
    decision.risk = ExactnessRisk::Critical;
  }

  const bool gate_passed = dense_visual_gate(profile).ok;
  const std::uint64_t text_cost = text_tokens(block.text, options.chars_per_token);
  // The sum is capped to the u32 range, matching text_tokens. The test below is strict, so equal
  // costs stay Markdown.
  const std::uint64_t image_cost = std::min(
      saturating_add(image_tokens(profile.cost, options), options.image_overhead_tokens), kU32Max);
  const bool image_cheaper = image_cost < text_cost;

  if (decision.risk == ExactnessRisk::High || decision.risk == ExactnessRisk::Critical) {
    decision.channel = Channel::SharpText;
  } else if (gate_passed && is_dense_eligible(decision.risk, options) && image_cheaper) {
    decision.channel = Channel::DenseVisual;
  } else {
    decision.channel = Channel::Markdown;
  }

  // The block's facts are those of the scan above; converting them here gives the same items
  // as block_fact_items without scanning the text a second time.
  if (options.exact_facts) {
    decision.facts = collect_fact_items(std::move(scan.facts), block, block.source);
  }
  return decision;
}

// keep_sharp comes from the caller, not from the decision.
model::RoutingMeta routing_meta_from_decision(const RouteDecision& decision, bool keep_sharp) {
  model::RoutingMeta meta;
  meta.exactness_risk = decision.risk;
  meta.recommended_channel = decision.channel;
  meta.reason_codes = decision.reason_codes;
  meta.keep_sharp = keep_sharp;
  return meta;
}

}  // namespace quarvel::factsheet
