// The profiles report: each registry entry's summary and the profile list it unlocks.
#include <gtest/gtest.h>

#include "cli/handlers.h"
#include "package/package.h"

namespace quarvel::cli {
namespace {

TEST(ModelProfileSummary, FollowsTheGateAndTheImageLimit) {
  const std::vector<factsheet::ModelProfile> entries = package::list_model_profiles();
  // The size check has to pass before entries[0] and entries[1] are read, so a registry with fewer
  // entries stops the test here instead of indexing past the end.
  ASSERT_EQ(entries.size(), 2u);

  const ModelProfileSummary text = model_profile_summary(entries[0]);
  // The summary is compared field by field in declaration order: id, display name, three flags,
  // then the default lossiness; the text-only entry's three flags are exactly the inverse of the
  // vision entry's.
  EXPECT_EQ(text, (ModelProfileSummary{"text-only-default", "Text-only default", true, false, false,
                                       "exact_text_or_fail_closed"}));

  const ModelProfileSummary verified = model_profile_summary(entries[1]);
  EXPECT_EQ(verified,
            (ModelProfileSummary{"verified-vision-example", "Verified vision example", false, true,
                                 true, "dense_visual_gist_with_exact_facts"}));

  // Vision without room for a single image: not dense-capable, and the gate refuses it.
  factsheet::ModelProfile no_images = entries[1];
  // Only the image limit changes, and on a copy, so the registry entries are untouched and any
  // change in the summary comes from that one field.
  no_images.max_images_per_request = 0;
  const ModelProfileSummary capped = model_profile_summary(no_images);
  EXPECT_FALSE(capped.supports_dense_visual);
  EXPECT_FALSE(capped.verified_dense_visual);
  // With zero images the summary falls back to the same text-first values as the text-only entry.
  EXPECT_TRUE(capped.text_first);
  EXPECT_EQ(capped.default_lossiness, "exact_text_or_fail_closed");
}

TEST(Profiles, VersionAndProfilesListTheSameNames) {
  const std::vector<std::string> expected = {"markdown_canonical", "prompt_sharp", "audit_package",
                                             "rag_package", "prompt_light"};
  // Vector equality also compares order, so the five names must come back in exactly this sequence
  // from every source.
  EXPECT_EQ(supported_profiles(), expected);
  auto version = run_version();
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version->profiles, expected);
  EXPECT_EQ(version->version, "0.1.0");
  auto profiles = run_profiles();
  ASSERT_TRUE(profiles.ok());
  EXPECT_EQ(profiles->profiles, expected);
  // The optional report is checked before it is dereferenced on the next lines.
  ASSERT_TRUE(profiles->profile_report.has_value());
  EXPECT_EQ(profiles->profile_report->profiles, expected);
  EXPECT_TRUE(profiles->profile_report->dense_visual_profiles_enabled);
  // The report's model profiles count matches the two registry entries asserted in the first test.
  EXPECT_EQ(profiles->profile_report->model_profiles.size(), 2u);
}

}  // namespace
}  // namespace quarvel::cli
