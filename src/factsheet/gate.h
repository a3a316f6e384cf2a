// The dense-reading verification gate: judges whether a consuming model's registry entry shows
// enough measured evidence to be sent lossy dense page images, and the Wilson bounds it uses.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "factsheet/model_profile.h"

namespace quarvel::factsheet {

struct GateResult {
  std::string message;  // "verified dense profile", or the first failed check's reason
  bool ok = false;
  bool operator==(const GateResult&) const = default;
};

// Runs the twelve checks in order; the first that fails decides the verdict.
GateResult dense_visual_gate(const ModelProfile& profile);

// Wilson score interval at z = 1.96 of an observed per-mille rate over n samples, as
// (lower, upper) in thousandths. n = 0 gives (0, 1000).
std::pair<std::uint16_t, std::uint16_t> wilson_interval_per_mille(std::uint16_t observed_per_mille,
                                                                  std::uint32_t n);

}  // namespace quarvel::factsheet
