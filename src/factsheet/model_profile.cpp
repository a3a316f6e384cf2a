/*
 * Reads one ModelProfile registry entry from JSON through nested record readers: read_profile
 * calls read_cost and, for its last field, read_verification, which in turn calls read_rate and
 * read_exact_string. Each reader lists its fields in a RecordFields table and hands
 * JsonReader::read_record a callback that receives a field's position in that table, so each
 * switch must follow the table order. model_profile_from_json runs one read, then accepts the
 * entry only if reader.finish also succeeds, and passes either error through fix_position. No
 * state is kept between calls.
 */
#include "factsheet/model_profile.h"

#include <string>

#include "model/json_read.h"

namespace quarvel::factsheet {

namespace {

using model::assign;
using model::FieldPresence;
using model::JsonError;
using model::JsonReader;
using model::JsonResult;
using model::RecordFields;

// Only three fields below carry this mark: the profile's dense_verification and the two stated
// Wilson bounds of a rate; every other listed field keeps the default presence.
constexpr FieldPresence kOptional = FieldPresence::Optional;

// The position of each name here is the field number the switch in read_profile receives: "cost"
// is 7 and goes to case 7, and "dense_verification", 8, falls to default.
constexpr RecordFields<9> kProfileFields({{{"id"},
                                           {"display_name"},
                                           {"supports_vision"},
                                           {"verified_dense_text"},
                                           {"default_dense_visual_enabled"},
                                           {"max_images_per_request"},
                                           {"image_token_model"},
                                           {"cost"},
                                           {"dense_verification", kOptional}}});
// Field 0 reuses the same enum reader as the profile's image_token_model; the other five are all
// read as u32.
constexpr RecordFields<6> kCostFields({{{"model"},
                                        {"base_tokens"},
                                        {"per_tile_tokens"},
                                        {"tile_px"},
                                        {"area_divisor_px_per_token"},
                                        {"fixed_tokens"}}});
// Positions 0 and 2 are both rates read by read_rate, position 1 the exact-string record, 3 a u16
// age, and 4 to 6 three booleans, in this order.
constexpr RecordFields<7> kVerificationFields({{{"gist_accuracy"},
                                                {"exact_string_accuracy"},
                                                {"confabulation"},
                                                {"measured_age_days"},
                                                {"renderer_matches"},
                                                {"geometry_matches"},
                                                {"corpus_matches"}}});
// The last two are read through read_null_or into std::optional members, so a stated bound may be
// left out or given as null.
constexpr RecordFields<4> kRateFields({{{"observed_per_mille"},
                                        {"n"},
                                        {"wilson_lower_per_mille", kOptional},
                                        {"wilson_upper_per_mille", kOptional}}});
// The three rates are u16 per-mille values; the sample count per arm is u32, like n in the rate
// record.
constexpr RecordFields<4> kExactStringFields({{{"sparse_per_mille"},
                                               {"dense_per_mille"},
                                               {"silent_substitution_per_mille"},
                                               {"n_per_arm"}}});

// Shared by the profile's image_token_model and the cost record's model field, so both accept the
// same enum spellings.
JsonResult<ImageTokenModel> read_image_token_model(JsonReader& r) {
  return r.read_enum<ImageTokenModel>();
}

// out is filled one field at a time by the callback; if read_record fails, the partly filled
// record is dropped and only the error is returned.
JsonResult<VisionCostConfig> read_cost(JsonReader& r) {
  VisionCostConfig out;
  auto done = r.read_record(kCostFields.shape("struct VisionCostConfig"),
                            [&](std::size_t field) -> JsonResult<Unit> {
                              switch (field) {
                                case 0:
                                  return assign(read_image_token_model(r), out.model);
                                case 1:
                                  return assign(r.read_u32(), out.base_tokens);
                                case 2:
                                  return assign(r.read_u32(), out.per_tile_tokens);
                                case 3:
                                  return assign(r.read_u32(), out.tile_px);
                                case 4:
                                  return assign(r.read_u32(), out.area_divisor_px_per_token);
                                default:
                                  // Reached for position 5, fixed_tokens, the last of kCostFields;
                                  // a new field needs its own case before this default.
                                  return assign(r.read_u32(), out.fixed_tokens);
                              }
                            });
  if (!done) return make_err(std::move(done).error());
  return out;
}

JsonResult<RateMetric> read_rate(JsonReader& r) {
  RateMetric out;
  auto done = r.read_record(
      kRateFields.shape("struct RateMetric"), [&](std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_u16(), out.observed_per_mille);
          case 1:
            return assign(r.read_u32(), out.n);
          case 2:
            // The u16 reader is passed as a callback, and the result lands in the optional member.
            return assign(r.read_null_or([&] { return r.read_u16(); }), out.wilson_lower_per_mille);
          default:
            return assign(r.read_null_or([&] { return r.read_u16(); }), out.wilson_upper_per_mille);
        }
      });
  if (!done) return make_err(std::move(done).error());
  return out;
}

JsonResult<ExactStringMetric> read_exact_string(JsonReader& r) {
  ExactStringMetric out;
  auto done = r.read_record(kExactStringFields.shape("struct ExactStringMetric"),
                            [&](std::size_t field) -> JsonResult<Unit> {
                              switch (field) {
                                case 0:
                                  return assign(r.read_u16(), out.sparse_per_mille);
                                case 1:
                                  return assign(r.read_u16(), out.dense_per_mille);
                                case 2:
                                  return assign(r.read_u16(), out.silent_substitution_per_mille);
                                default:
                                  return assign(r.read_u32(), out.n_per_arm);
                              }
                            });
  if (!done) return make_err(std::move(done).error());
  return out;
}

JsonResult<DenseVerification> read_verification(JsonReader& r) {
  DenseVerification out;
  auto done = r.read_record(kVerificationFields.shape("struct DenseVerification"),
                            [&](std::size_t field) -> JsonResult<Unit> {
                              switch (field) {
                                case 0:
                                  // gist_accuracy and confabulation share read_rate, so both have
                                  // the same four-field shape and the same optional bounds.
                                  return assign(read_rate(r), out.gist_accuracy);
                                case 1:
                                  return assign(read_exact_string(r), out.exact_string_accuracy);
                                case 2:
                                  return assign(read_rate(r), out.confabulation);
                                case 3:
                                  return assign(r.read_u16(), out.measured_age_days);
                                case 4:
                                  return assign(r.read_bool(), out.renderer_matches);
                                case 5:
                                  return assign(r.read_bool(), out.geometry_matches);
                                default:
                                  return assign(r.read_bool(), out.corpus_matches);
                              }
                            });
  if (!done) return make_err(std::move(done).error());
  return out;
}

// Top-level reader. When dense_verification is given it is read through read_null_or, so a null
// there leaves out.dense_verification empty.
JsonResult<ModelProfile> read_profile(JsonReader& r) {
  ModelProfile out;
  auto done = r.read_record(
      kProfileFields.shape("struct ModelProfile"), [&](std::size_t field) -> JsonResult<Unit> {
        switch (field) {
          case 0:
            return assign(r.read_string(), out.id);
          case 1:
            return assign(r.read_string(), out.display_name);
          case 2:
            return assign(r.read_bool(), out.supports_vision);
          case 3:
            return assign(r.read_bool(), out.verified_dense_text);
          case 4:
            return assign(r.read_bool(), out.default_dense_visual_enabled);
          case 5:
            return assign(r.read_u32(), out.max_images_per_request);
          case 6:
            return assign(read_image_token_model(r), out.image_token_model);
          case 7:
            return assign(read_cost(r), out.cost);
          default:
            // Position 8, dense_verification, the only optional field of the profile.
            return assign(r.read_null_or([&] { return read_verification(r); }),
                          out.dense_verification);
        }
      });
  if (!done) return make_err(std::move(done).error());
  return out;
}

}  // namespace

// A free-function form of display() for callers that format errors through to_display.
std::string to_display(const ModelProfileReadError& error) {
  return error.display();
}

Result<ModelProfile, ModelProfileReadError> model_profile_from_json(std::string_view json) {
  JsonReader reader(json);
  auto profile = read_profile(reader);
  // Errors from the record read and from finish go through the same fix_position call, so both
  // kinds report their place the same way.
  if (!profile) return make_err(reader.fix_position(std::move(profile).error()));
  // Runs only after a successful read; the profile is returned only if this check also passes.
  if (auto end = reader.finish(); !end) {
    return make_err(reader.fix_position(std::move(end).error()));
  }
  return std::move(profile).value();
}

}  // namespace quarvel::factsheet
