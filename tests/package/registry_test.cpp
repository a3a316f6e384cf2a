/*
 * Checks the built-in model profile registry: both entries in listing order with their fields,
 * lookup by exact id only, and the dense visual gate's verdict for each entry.
 */
#include <gtest/gtest.h>

#include "factsheet/gate.h"
#include "package/package.h"

namespace quarvel::package {
namespace {

TEST(Registry, ListsBothEntriesInOrder) {
  const auto profiles = list_model_profiles();
  // Exactly two entries, text-only first; tests index them by position.
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].id, "text-only-default");
  EXPECT_EQ(profiles[0].display_name, "Text-only default");
  EXPECT_FALSE(profiles[0].supports_vision);
  EXPECT_EQ(profiles[0].cost.base_tokens, 85u);
  EXPECT_EQ(profiles[0].cost.per_tile_tokens, 170u);
  // The text-only entry carries no dense verification data at all.
  EXPECT_FALSE(profiles[0].dense_verification.has_value());

  const factsheet::ModelProfile& v = profiles[1];
  EXPECT_EQ(v.id, "verified-vision-example");
  EXPECT_EQ(v.display_name, "Verified vision example");
  EXPECT_TRUE(v.supports_vision && v.verified_dense_text && v.default_dense_visual_enabled);
  EXPECT_EQ(v.max_images_per_request, 100u);
  EXPECT_EQ(v.image_token_model, factsheet::ImageTokenModel::Fixed);
  // The whole cost config is compared at once, so any changed field fails here.
  EXPECT_EQ(v.cost,
            (factsheet::VisionCostConfig{factsheet::ImageTokenModel::Fixed, 0, 0, 512, 750, 100}));
  ASSERT_TRUE(v.dense_verification.has_value());
  const factsheet::DenseVerification& d = *v.dense_verification;
  EXPECT_EQ(d.gist_accuracy, (factsheet::RateMetric{960, 100, 902, std::nullopt}));
  EXPECT_EQ(d.exact_string_accuracy, (factsheet::ExactStringMetric{880, 610, 70, 100}));
  EXPECT_EQ(d.confabulation, (factsheet::RateMetric{15, 200, std::nullopt, 43}));
  EXPECT_EQ(d.measured_age_days, 1);
  EXPECT_TRUE(d.renderer_matches && d.geometry_matches && d.corpus_matches);
}

TEST(Registry, ResolvesExactIdsOnly) {
  auto verified = resolve_model_profile("verified-vision-example");
  ASSERT_TRUE(verified.ok());
  EXPECT_TRUE(verified->dense_verification.has_value());
  auto text = resolve_model_profile("text-only-default");
  ASSERT_TRUE(text.ok());
  EXPECT_FALSE(text->dense_verification.has_value());

  // Lookup neither folds case nor trims spaces, and the empty id fails too; the message is the
  // fixed prefix followed by the id exactly as given.
  for (std::string_view id : {"Verified-Vision-Example", " verified-vision-example", ""}) {
    auto r = resolve_model_profile(id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(to_display(r.error()), "unknown model profile " + std::string(id));
  }
}

TEST(Registry, GateVerdicts) {
  // Dereferences the lookup without checking it, relying on the exact-id test above to show both
  // ids resolve.
  EXPECT_TRUE(factsheet::dense_visual_gate(*resolve_model_profile("verified-vision-example")).ok);
  const factsheet::GateResult text =
      factsheet::dense_visual_gate(*resolve_model_profile("text-only-default"));
  EXPECT_FALSE(text.ok);
  // The text-only entry fails the gate with this exact message.
  EXPECT_EQ(text.message, "model does not support vision");
}

}  // namespace
}  // namespace quarvel::package
