// Block routing: from a block's signals, the consuming model's entry and its dense-reading
// verdict, decides the block's exactness risk, reason codes, channel and fact-sheet items.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "factsheet/model_profile.h"
#include "model/enums.h"
#include "model/records.h"

namespace quarvel::factsheet {

// The routing parameters of one output profile.
struct RoutingOptions {
  std::uint32_t image_overhead_tokens = 0;
  std::uint32_t chars_per_token = 0;  // 0 counts as 1
  std::uint32_t image_width_px = 0;   // 0 counts as 1
  std::uint32_t image_height_px = 0;  // 0 counts as 1
  bool exact_facts = false;           // produce fact items; medium-risk blocks may still go dense
  bool dense_allowed = false;         // dense_visual may be recommended at all
  bool tiled_detail = false;          // open_ai_tile costs tiles; else base tokens only
  bool operator==(const RoutingOptions&) const = default;
};

struct RouteDecision {
  std::vector<model::ReasonCode> reason_codes;  // ascending, each once
  model::ExactnessRisk risk = model::ExactnessRisk::Low;
  model::Channel channel = model::Channel::Markdown;  // sharp_text, markdown or dense_visual
  std::vector<model::FactsheetItem> facts;            // fact order; empty without exact_facts
  bool operator==(const RouteDecision&) const = default;
};

RouteDecision route_block(const model::Block& block, const ModelProfile& profile,
                          const RoutingOptions& options);

model::RoutingMeta routing_meta_from_decision(const RouteDecision& decision, bool keep_sharp);

// The estimated text tokens of a block text: ceil(characters / chars_per_token), saturated to
// the u32 range. Characters are Unicode scalar values.
std::uint32_t text_tokens(std::string_view text, std::uint32_t chars_per_token);

// The token cost of one image of the options' size under the profile's cost record.
std::uint32_t image_tokens(const VisionCostConfig& cost, const RoutingOptions& options);

}  // namespace quarvel::factsheet
