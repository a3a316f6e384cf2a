// The built-in consuming-model registry: two entries kept as JSON texts and read anew on every
// call, so that every caller owns the records it gets.
#include <array>
#include <string_view>

#include "factsheet/fatal.h"
#include "package/package.h"

namespace quarvel::package {
namespace {

// A profile with no vision support and zero images per request; its cost block still names the
// open_ai_tile model with tile values, and dense_verification is null.
constexpr std::string_view kTextOnlyDefault = R"json({
  "id": "text-only-default",
  "display_name": "Text-only default",
  "supports_vision": false,
  "verified_dense_text": false,
  "default_dense_visual_enabled": false,
  "max_images_per_request": 0,
  "image_token_model": "open_ai_tile",
  "cost": {
    "model": "open_ai_tile",
    "base_tokens": 85,
    "per_tile_tokens": 170,
    "tile_px": 512,
    "area_divisor_px_per_token": 750,
    "fixed_tokens": 0
  },
  "dense_verification": null
})json";

// A vision profile whose cost is a fixed token count; its dense_verification figures are per
// mille, so 960 reads as 96.0 percent, and each accuracy block with Wilson bounds gives only one
// of them, the other being null.
constexpr std::string_view kVerifiedVisionExample = R"json({
  "id": "verified-vision-example",
  "display_name": "Verified vision example",
  "supports_vision": true,
  "verified_dense_text": true,
  "default_dense_visual_enabled": true,
  "max_images_per_request": 100,
  "image_token_model": "fixed",
  "cost": {
    "model": "fixed",
    "base_tokens": 0,
    "per_tile_tokens": 0,
    "tile_px": 512,
    "area_divisor_px_per_token": 750,
    "fixed_tokens": 100
  },
  "dense_verification": {
    "gist_accuracy": {
      "observed_per_mille": 960,
      "n": 100,
      "wilson_lower_per_mille": 902,
      "wilson_upper_per_mille": null
    },
    "exact_string_accuracy": {
      "sparse_per_mille": 880,
      "dense_per_mille": 610,
      "silent_substitution_per_mille": 70,
      "n_per_arm": 100
    },
    "confabulation": {
      "observed_per_mille": 15,
      "n": 200,
      "wilson_lower_per_mille": null,
      "wilson_upper_per_mille": 43
    },
    "measured_age_days": 1,
    "renderer_matches": true,
    "geometry_matches": true,
    "corpus_matches": true
  }
})json";

// The order here is the order list_model_profiles returns, and resolve_model_profile returns the
// first entry whose id matches.
constexpr std::array<std::string_view, 2> kRegistryTexts = {kTextOnlyDefault,
                                                            kVerifiedVisionExample};

// Parses one bundled text and moves the profile out of the successful result.
factsheet::ModelProfile read_builtin_entry(std::string_view text) {
  auto parsed = factsheet::model_profile_from_json(text);
  if (!parsed.ok()) {
    // The texts are part of the program, so a failure here is a programming error.
    factsheet::fatal_builtin_data("bundled model profile parses",
                                  factsheet::to_display(parsed.error()));
  }
  return std::move(parsed).value();
}

}  // namespace

std::vector<factsheet::ModelProfile> list_model_profiles() {
  std::vector<factsheet::ModelProfile> profiles;
  // Reserving the array size keeps the push_backs from reallocating.
  profiles.reserve(kRegistryTexts.size());
  for (std::string_view text : kRegistryTexts) profiles.push_back(read_builtin_entry(text));
  return profiles;
}

// Each lookup parses every bundled text again and compares ids byte for byte; an id matching no
// entry becomes UnknownModelProfile holding a copy of that id.
Result<factsheet::ModelProfile, PackageError> resolve_model_profile(std::string_view id) {
  for (factsheet::ModelProfile& profile : list_model_profiles()) {
    // Moving out of the element is fine because the range-for keeps the temporary vector alive and
    // nothing else sees it.
    if (profile.id == id) return std::move(profile);
  }
  return make_err(package_error::UnknownModelProfile{std::string(id)});
}

}  // namespace quarvel::package
