#include "factsheet/gate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quarvel::factsheet {
namespace {

TEST(WilsonInterval, WorkedValues) {
  struct Case {
    std::uint16_t observed;
    std::uint32_t n;
    std::uint16_t lower;
    std::uint16_t upper;
  };
  const std::vector<Case> cases = {
      {960, 100, 902, 985},    // gist at the bar
      {15, 200, 5, 44},        // confabulation 3 of 200
      {17, 200, 5, 44},        // 3.4 successes round down to 3
      {18, 200, 8, 51},        // 3.6 successes round up to 4
      {500, 1, 207, 1000},     // k = 0.5 rounds away from zero to 1
      {0, 1, 0, 794},          //
      {1000, 100, 963, 1000},  // upper raw lies just below 1
      {0, 0, 0, 1000},         // no samples
      {700, 0, 0, 1000},       //
      {1000, 0, 0, 1000},      //
      {1000, 1, 207, 1000},    //
      {1000, 4294967295u, 1000, 1000},
  };
  for (const Case& c : cases) {
    const auto [lower, upper] = wilson_interval_per_mille(c.observed, c.n);
    EXPECT_EQ(lower, c.lower) << c.observed << " over " << c.n;
    EXPECT_EQ(upper, c.upper) << c.observed << " over " << c.n;
  }
}

TEST(WilsonInterval, SuccessesNeverExceedSamples) {
  // A rate above 1000 per mille is clamped to n successes: the interval of a certain outcome.
  EXPECT_EQ(wilson_interval_per_mille(65535, 100), wilson_interval_per_mille(1000, 100));
}

ModelProfile verified_profile() {
  ModelProfile p;
  p.id = "m";
  p.display_name = "M";
  p.supports_vision = true;
  p.verified_dense_text = true;
  p.default_dense_visual_enabled = true;
  p.max_images_per_request = 20;
  p.image_token_model = ImageTokenModel::AnthropicArea;
  p.cost.model = ImageTokenModel::AnthropicArea;
  p.cost.area_divisor_px_per_token = 750;
  DenseVerification v;
  v.gist_accuracy = RateMetric{960, 100, 902, 985};
  v.exact_string_accuracy = ExactStringMetric{990, 980, 5, 100};
  v.confabulation = RateMetric{15, 200, 5, 44};
  v.measured_age_days = 30;
  v.renderer_matches = true;
  v.geometry_matches = true;
  v.corpus_matches = true;
  p.dense_verification = v;
  return p;
}

TEST(DenseVisualGate, VerifiedProfilePasses) {
  EXPECT_EQ(dense_visual_gate(verified_profile()), (GateResult{"verified dense profile", true}));
}

TEST(DenseVisualGate, FirstFailedCheckDecides) {
  struct Case {
    const char* name;
    std::function<void(ModelProfile&)> change;
    std::string message;  // empty: passes
  };
  const auto dv = [](ModelProfile& p) -> DenseVerification& { return *p.dense_verification; };
  const std::vector<Case> cases = {
      {"no vision, everything else broken too",
       [](ModelProfile& p) {
         p = ModelProfile{};
         p.max_images_per_request = 0;
       },
       "model does not support vision"},
      {"no images", [](ModelProfile& p) { p.max_images_per_request = 0; },
       "model cannot accept dense images"},
      {"not verified", [](ModelProfile& p) { p.verified_dense_text = false; },
       "dense text is not verified"},
      {"off by default", [](ModelProfile& p) { p.default_dense_visual_enabled = false; },
       "dense visual is disabled by default"},
      {"model mismatch", [](ModelProfile& p) { p.cost.model = ImageTokenModel::Fixed; },
       "image token model does not match cost profile"},
      {"no verification", [](ModelProfile& p) { p.dense_verification.reset(); },
       "missing dense verification"},
      {"stated upper bound 1001",
       [&](ModelProfile& p) { dv(p).gist_accuracy.wilson_upper_per_mille = 1001; },
       "dense verification metric is out of range"},
      {"confabulation lower bound 1001",
       [&](ModelProfile& p) { dv(p).confabulation.wilson_lower_per_mille = 1001; },
       "dense verification metric is out of range"},
      {"gist observed 1500",
       [&](ModelProfile& p) { dv(p).gist_accuracy.observed_per_mille = 1500; },
       "dense verification metric is out of range"},
      {"exact-string substitution 1001",
       [&](ModelProfile& p) { dv(p).exact_string_accuracy.silent_substitution_per_mille = 1001; },
       "dense verification metric is out of range"},
      {"exact-string sparse 1001",
       [&](ModelProfile& p) { dv(p).exact_string_accuracy.sparse_per_mille = 1001; },
       "dense verification metric is out of range"},
      {"per mille exactly 1000",
       [&](ModelProfile& p) { dv(p).exact_string_accuracy.dense_per_mille = 1000; }, ""},
      {"stated bound disagrees with computed one",
       [&](ModelProfile& p) { dv(p).confabulation.wilson_upper_per_mille = 43; }, ""},
      {"gist 959 over 1000",
       [&](ModelProfile& p) {
         dv(p).gist_accuracy = RateMetric{959, 1000, {}, {}};
       },
       "gist accuracy is below the verification bar"},
      {"gist 960 over 99", [&](ModelProfile& p) { dv(p).gist_accuracy.n = 99; },
       "gist accuracy is below the verification bar"},
      {"confabulation 17 over 200",
       [&](ModelProfile& p) {
         dv(p).confabulation = RateMetric{17, 200, {}, {}};
       },
       ""},
      {"confabulation 18 over 200",
       [&](ModelProfile& p) {
         dv(p).confabulation = RateMetric{18, 200, {}, {}};
       },
       "confabulation rate is above the verification bar"},
      {"confabulation 0 over 199",
       [&](ModelProfile& p) {
         dv(p).confabulation = RateMetric{0, 199, {}, {}};
       },
       "confabulation rate is above the verification bar"},
      {"exact-string 99 per arm",
       [&](ModelProfile& p) { dv(p).exact_string_accuracy.n_per_arm = 99; },
       "exact-string sample size is below the verification bar"},
      {"age 90", [&](ModelProfile& p) { dv(p).measured_age_days = 90; }, ""},
      {"age 91, provenance off too",
       [&](ModelProfile& p) {
         dv(p).measured_age_days = 91;
         dv(p).corpus_matches = false;
       },
       "dense verification is stale"},
      {"renderer differs", [&](ModelProfile& p) { dv(p).renderer_matches = false; },
       "dense verification provenance does not match"},
      {"geometry differs", [&](ModelProfile& p) { dv(p).geometry_matches = false; },
       "dense verification provenance does not match"},
      {"corpus differs", [&](ModelProfile& p) { dv(p).corpus_matches = false; },
       "dense verification provenance does not match"},
  };
  for (const Case& c : cases) {
    ModelProfile p = verified_profile();
    c.change(p);
    const GateResult r = dense_visual_gate(p);
    if (c.message.empty()) {
      EXPECT_EQ(r, (GateResult{"verified dense profile", true})) << c.name;
    } else {
      EXPECT_EQ(r, (GateResult{c.message, false})) << c.name;
    }
  }
}

}  // namespace
}  // namespace quarvel::factsheet
