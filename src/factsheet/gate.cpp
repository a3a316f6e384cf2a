/*
 * Decides whether a model profile may be sent dense page images. dense_visual_gate runs a fixed
 * sequence of checks: capability flags, the image token model against the cost model, then the
 * recorded dense verification. The first failing check decides and returns its message with false.
 * Rates are per mille, 0 to 1000; wilson_interval_per_mille turns an observed rate and sample size
 * into a Wilson score interval at z = 1.96, whose lower bound gates gist accuracy and whose upper
 * bound gates confabulation.
 */
#include "factsheet/gate.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quarvel::factsheet {

namespace {

constexpr std::uint32_t kPerMilleMax = 1000;
constexpr std::uint32_t kGistObservedMin = 960;
constexpr std::uint32_t kGistSampleMin = 100;
constexpr std::uint32_t kGistLowerMin = 900;
constexpr std::uint32_t kConfabulationSampleMin = 200;
constexpr std::uint32_t kConfabulationUpperMax = 50;
constexpr std::uint32_t kExactStringSampleMin = 100;
constexpr std::uint32_t kMaxAgeDays = 90;

bool above_range(std::uint16_t value) {
  return value > kPerMilleMax;
}

bool above_range(const std::optional<std::uint16_t>& value) {
  return value.has_value() && above_range(*value);
}

bool rate_out_of_range(const RateMetric& m) {
  return above_range(m.observed_per_mille) || above_range(m.wilson_lower_per_mille) ||
         above_range(m.wilson_upper_per_mille);
}

GateResult fail(const char* message) {
  return GateResult{message, false};
}

}  // namespace

std::pair<std::uint16_t, std::uint16_t> wilson_interval_per_mille(std::uint16_t observed_per_mille,
                                                                  std::uint32_t n) {
  // No samples give the widest interval.
  if (n == 0) return {0, 1000};
  const double nd = static_cast<double>(n);
  // std::round rounds halves away from zero.
  double k = std::round(static_cast<double>(observed_per_mille) * nd / 1000.0);
  // Keeps p at most 1 when the rounded count exceeds n.
  k = std::min(k, nd);
  const double p = k / nd;
  // The product is evaluated in double (3.8415999999999997), not folded to a literal 3.8416.
  const double z = 1.96;
  const double z2 = z * z;
  // For k 97 of n 100 this yields bounds 915 and 990; for k 4 of n 200 the upper bound is 51.
  const double c = p + z2 / (2.0 * nd);
  const double d = 1.0 + z2 / nd;
  const double s = z * std::sqrt(std::fma(p, 1.0 - p, z2 / (4.0 * nd)) / nd);
  const double u = std::max((c + s) / d, 0.0);
  const double l = std::max((c - s) / d, 0.0);
  // The lower bound rounds to nearest and the upper rounds up, so the upper is never understated.
  const auto lower =
      l > 1.0 ? std::uint16_t{1000} : static_cast<std::uint16_t>(std::round(l * 1000.0));
  const auto upper =
      u > 1.0 ? std::uint16_t{1000} : static_cast<std::uint16_t>(std::ceil(u * 1000.0));
  return {lower, upper};
}

GateResult dense_visual_gate(const ModelProfile& profile) {
  if (!profile.supports_vision) return fail("model does not support vision");
  if (profile.max_images_per_request == 0) return fail("model cannot accept dense images");
  if (!profile.verified_dense_text) return fail("dense text is not verified");
  if (!profile.default_dense_visual_enabled) return fail("dense visual is disabled by default");
  if (profile.image_token_model != profile.cost.model) {
    return fail("image token model does not match cost profile");
  }
  if (!profile.dense_verification) return fail("missing dense verification");
  const DenseVerification& v = *profile.dense_verification;

  const ExactStringMetric& exact = v.exact_string_accuracy;
  // Ranges are checked first, so the interval only sees values up to 1000.
  if (rate_out_of_range(v.gist_accuracy) || rate_out_of_range(v.confabulation) ||
      above_range(exact.sparse_per_mille) || above_range(exact.dense_per_mille) ||
      above_range(exact.silent_substitution_per_mille)) {
    return fail("dense verification metric is out of range");
  }

  const RateMetric& gist = v.gist_accuracy;
  const auto gist_bounds = wilson_interval_per_mille(gist.observed_per_mille, gist.n);
  if (gist.observed_per_mille < kGistObservedMin || gist.n < kGistSampleMin ||
      gist_bounds.first < kGistLowerMin) {
    return fail("gist accuracy is below the verification bar");
  }

  const RateMetric& confab = v.confabulation;
  const auto confab_bounds = wilson_interval_per_mille(confab.observed_per_mille, confab.n);
  // 20 per mille at n 200 gives k 4 and an upper bound of 51, so it fails though the observed rate
  // is under 50.
  if (confab.n < kConfabulationSampleMin || confab_bounds.second > kConfabulationUpperMax) {
    return fail("confabulation rate is above the verification bar");
  }

  if (exact.n_per_arm < kExactStringSampleMin) {
    return fail("exact-string sample size is below the verification bar");
  }
  if (v.measured_age_days > kMaxAgeDays) return fail("dense verification is stale");
  // All three provenance flags must hold.
  if (!(v.renderer_matches && v.geometry_matches && v.corpus_matches)) {
    return fail("dense verification provenance does not match");
  }
  return GateResult{"verified dense profile", true};
}

}  // namespace quarvel::factsheet
