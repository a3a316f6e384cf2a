// Consuming-model registry entries (ModelProfile and its companion records) and their strict
// JSON reader. Nothing writes these records; the reader is their only wire form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/enums.h"
#include "model/json_read.h"
#include "model/result.h"

namespace quarvel::factsheet {

// How an image's token cost is computed; also selects the formula of VisionCostConfig.
enum class ImageTokenModel : unsigned char { OpenAiTile, AnthropicArea, Fixed };

struct VisionCostConfig {
  ImageTokenModel model = ImageTokenModel::OpenAiTile;
  std::uint32_t base_tokens = 0;
  std::uint32_t per_tile_tokens = 0;
  std::uint32_t tile_px = 0;
  std::uint32_t area_divisor_px_per_token = 0;
  std::uint32_t fixed_tokens = 0;
  bool operator==(const VisionCostConfig&) const = default;
};

// A measured rate. The stated Wilson bounds are informational: the gate recomputes its own.
struct RateMetric {
  std::uint16_t observed_per_mille = 0;
  std::uint32_t n = 0;
  std::optional<std::uint16_t> wilson_lower_per_mille;
  std::optional<std::uint16_t> wilson_upper_per_mille;
  bool operator==(const RateMetric&) const = default;
};

struct ExactStringMetric {
  std::uint16_t sparse_per_mille = 0;
  std::uint16_t dense_per_mille = 0;
  std::uint16_t silent_substitution_per_mille = 0;
  std::uint32_t n_per_arm = 0;
  bool operator==(const ExactStringMetric&) const = default;
};

struct DenseVerification {
  RateMetric gist_accuracy;
  ExactStringMetric exact_string_accuracy;
  RateMetric confabulation;
  std::uint16_t measured_age_days = 0;
  bool renderer_matches = false;
  bool geometry_matches = false;
  bool corpus_matches = false;
  bool operator==(const DenseVerification&) const = default;
};

struct ModelProfile {
  std::string id;
  std::string display_name;
  bool supports_vision = false;
  bool verified_dense_text = false;
  bool default_dense_visual_enabled = false;
  std::uint32_t max_images_per_request = 0;
  ImageTokenModel image_token_model = ImageTokenModel::OpenAiTile;
  VisionCostConfig cost;
  std::optional<DenseVerification> dense_verification;
  bool operator==(const ModelProfile&) const = default;
};

// A reading failure of the strict JSON reader: message, line and column, displayed as
// "{message} at line {line} column {column}".
using ModelProfileReadError = model::JsonError;

// The displayed form of a reading failure (the same as error.display()).
std::string to_display(const ModelProfileReadError& error);

// Reads one registry entry (object or positional array form) strictly; keeps no state.
Result<ModelProfile, ModelProfileReadError> model_profile_from_json(std::string_view json);

}  // namespace quarvel::factsheet

namespace quarvel::model {

template <>
struct EnumNames<factsheet::ImageTokenModel> {
  static constexpr std::size_t count = 3;
  static constexpr std::array<std::string_view, 3> wire = {"open_ai_tile", "anthropic_area",
                                                           "fixed"};
  static constexpr std::array<std::string_view, 3> display = {"", "", ""};
  static constexpr std::string_view type_name = "ImageTokenModel";
};

}  // namespace quarvel::model
