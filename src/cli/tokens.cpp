/*
 * Turns token estimates into the TokenEconomy record: a token count from the package estimator,
 * the rounded savings percent, and a floor verdict. make_token_economy fills the percent before
 * the verdict, because the verdict is computed from the already rounded percent.
 */
#include "cli/tokens.h"

#include <cmath>

#include "package/token_estimate.h"

namespace quarvel::cli {

std::uint64_t estimate_tokens(std::string_view bytes) {
  return package::estimate_tokens(bytes);
}

double estimate_savings_pct(std::uint64_t source_tokens, std::uint64_t package_tokens) {
  if (source_tokens == 0) return 0.0;
  const double s = static_cast<double>(source_tokens);
  const double p = static_cast<double>(package_tokens);
  // Example: s=1000 and p=333 give 6670 after scaling, so 66.7. s=3 and p=2 give 3333.33, which
  // rounds to 3333, so 33.33.
  return std::round((s - p) / s * 10000.0) / 100.0;
}

FloorVerdict floor_verdict_for(double savings_pct, std::uint64_t source_tokens) {
  // Written as a negated comparison, so zero, negative values and NaN all give BelowFloor.
  if (!(savings_pct > 0.0)) return FloorVerdict::BelowFloor;
  if (source_tokens < 1200) return FloorVerdict::GrayZone;
  return FloorVerdict::AboveFloor;
}

TokenEconomy make_token_economy(std::uint64_t source_bytes, std::uint64_t source_tokens,
                                std::uint64_t package_tokens) {
  TokenEconomy economy;
  economy.source_bytes = source_bytes;
  economy.est_source_tokens = source_tokens;
  economy.est_package_read_tokens = package_tokens;
  economy.est_savings_pct = estimate_savings_pct(source_tokens, package_tokens);
  economy.floor_verdict = floor_verdict_for(economy.est_savings_pct, source_tokens);
  return economy;
}

}  // namespace quarvel::cli
