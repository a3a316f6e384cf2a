#include "factsheet/model_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::factsheet {
namespace {

// A complete entry on one line, so that columns are byte offsets.
const std::string kBase =
    R"({"id":"m","display_name":"M","supports_vision":true,"verified_dense_text":true,)"
    R"("default_dense_visual_enabled":true,"max_images_per_request":4,"image_token_model":"fixed",)"
    R"("cost":{"model":"fixed","base_tokens":0,"per_tile_tokens":0,"tile_px":0,)"
    R"("area_divisor_px_per_token":0,"fixed_tokens":100},"dense_verification":null})";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

ModelProfile base_profile() {
  ModelProfile p;
  p.id = "m";
  p.display_name = "M";
  p.supports_vision = true;
  p.verified_dense_text = true;
  p.default_dense_visual_enabled = true;
  p.max_images_per_request = 4;
  p.image_token_model = ImageTokenModel::Fixed;
  p.cost = VisionCostConfig{ImageTokenModel::Fixed, 0, 0, 0, 0, 100};
  return p;
}

TEST(ModelProfileFromJson, ReadsTheBaseEntry) {
  const auto read = model_profile_from_json(kBase);
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(*read, base_profile());
}

TEST(ModelProfileFromJson, EquivalentForms) {
  const std::string verification =
      R"({"gist_accuracy":{"observed_per_mille":970,"n":500,"wilson_lower_per_mille":950},)"
      R"("exact_string_accuracy":{"sparse_per_mille":990,"dense_per_mille":980,)"
      R"("silent_substitution_per_mille":2,"n_per_arm":200},)"
      R"("confabulation":[10,500,null,21],"measured_age_days":12,)"
      R"("renderer_matches":true,"geometry_matches":true,"corpus_matches":false})";
  ModelProfile verified = base_profile();
  verified.dense_verification = DenseVerification{RateMetric{970, 500, 950, std::nullopt},
                                                  ExactStringMetric{990, 980, 2, 200},
                                                  RateMetric{10, 500, std::nullopt, 21},
                                                  12,
                                                  true,
                                                  true,
                                                  false};
  ModelProfile area = base_profile();
  area.image_token_model = ImageTokenModel::AnthropicArea;
  ModelProfile wide = base_profile();
  wide.max_images_per_request = 4294967295u;

  struct Case {
    std::string json;
    ModelProfile expected;
  };
  const std::vector<Case> cases = {
      {replaced(kBase, R"(,"dense_verification":null)", ""), base_profile()},
      {" \t\r\n" + kBase + "\n", base_profile()},
      {replaced(kBase, R"("dense_verification":null)", R"("dense_verification":)" + verification),
       verified},
      {replaced(kBase, R"("image_token_model":"fixed")",
                R"("image_token_model":{ "anthropic_area" : null })"),
       area},
      {replaced(kBase, R"("model":"fixed")", R"("model":{"fixed":null})"), base_profile()},
      {replaced(kBase, R"("max_images_per_request":4)", R"("max_images_per_request":4294967295)"),
       wide},
      {R"(["m","M",true,true,true,4,"fixed",["fixed",0,0,0,0,100],null])", base_profile()},
      {R"({"cost":{"fixed_tokens":100,"area_divisor_px_per_token":0,"tile_px":0,)"
       R"("per_tile_tokens":0,"base_tokens":0,"model":"fixed"},"image_token_model":"fixed",)"
       R"("max_images_per_request":4,"default_dense_visual_enabled":true,)"
       R"("verified_dense_text":true,"supports_vision":true,"display_name":"M","id":"m"})",
       base_profile()},
  };
  for (const Case& c : cases) {
    const auto read = model_profile_from_json(c.json);
    ASSERT_TRUE(read.ok()) << c.json << "\n" << read.error().display();
    EXPECT_EQ(*read, c.expected) << c.json;
  }
}

TEST(ModelProfileFromJson, RangeIsLeftToTheGate) {
  const std::string json =
      replaced(kBase, R"("dense_verification":null)",
               R"("dense_verification":{"gist_accuracy":[1500,1,null,65535],)"
               R"("exact_string_accuracy":[65535,0,0,0],"confabulation":[0,0,null,null],)"
               R"("measured_age_days":65535,"renderer_matches":false,"geometry_matches":false,)"
               R"("corpus_matches":false})");
  const auto read = model_profile_from_json(json);
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->dense_verification->gist_accuracy.observed_per_mille, 1500);
}

TEST(ModelProfileFromJson, Errors) {
  struct Case {
    std::string json;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":"m")", "EOF while parsing an object at line 1 column 9"},
      {"5", "invalid type: integer `5`, expected struct ModelProfile at line 1 column 1"},
      {"{\n  \"id\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 9"},
      {kBase + " x", "trailing characters at line 1 column 320"},
      {replaced(kBase, R"("max_images_per_request":4)", R"("max_images_per_request":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 150"},
      {replaced(kBase, R"("max_images_per_request":4)", R"("max_images_per_request":-1)"),
       "invalid value: integer `-1`, expected u32 at line 1 column 142"},
      {replaced(kBase, R"("max_images_per_request":4)", R"("max_images_per_request":100.0)"),
       "invalid type: floating point `100.0`, expected u32 at line 1 column 145"},
      {replaced(kBase, R"("image_token_model":"fixed")", R"("image_token_model":"Fixed")"),
       "unknown variant `Fixed`, expected one of `open_ai_tile`, `anthropic_area`, `fixed` at "
       "line 1 column 169"},
      {replaced(kBase, R"({"id":"m")", R"({"Id":"m")"),
       "unknown field `Id`, expected one of `id`, `display_name`, `supports_vision`, "
       "`verified_dense_text`, `default_dense_visual_enabled`, `max_images_per_request`, "
       "`image_token_model`, `cost`, `dense_verification` at line 1 column 5"},
      {replaced(kBase, R"({"id":"m")", R"({"id":"m","id" :"m")"),
       "duplicate field `id` at line 1 column 15"},
      {replaced(kBase,
                R"(,"cost":{"model":"fixed","base_tokens":0,"per_tile_tokens":0,"tile_px":0,)"
                R"("area_divisor_px_per_token":0,"fixed_tokens":100})",
                ""),
       "missing field `cost` at line 1 column 196"},
      {R"({"id":"m"})", "missing field `display_name` at line 1 column 10"},
      {replaced(kBase, R"("supports_vision":true)", R"("supports_vision":null)"),
       "invalid type: null, expected a boolean at line 1 column 51"},
      {replaced(kBase, R"("supports_vision":true)", R"("supports_vision":tru,)"),
       "expected ident at line 1 column 51"},
      {replaced(kBase, R"("supports_vision":true)", R"("supports_vision":[])"),
       "invalid type: sequence, expected a boolean at line 1 column 47"},
      {replaced(kBase, R"("cost":{)", R"("cost":"x","c":{)"),
       "invalid type: string \"x\", expected struct VisionCostConfig at line 1 column 180"},
      {replaced(kBase, R"("image_token_model":"fixed")", R"("image_token_model":{})"),
       "expected value at line 1 column 164"},
      {replaced(kBase, R"("image_token_model":"fixed")", R"("image_token_model":{"fixed":1})"),
       "invalid type: integer `1`, expected unit at line 1 column 172"},
      {replaced(kBase, R"("image_token_model":"fixed")", R"("image_token_model":5)"),
       "expected value at line 1 column 163"},
      {R"(["m","M",true,true,true,4,"fixed",["fixed",0,0,0,0,100]])",
       "invalid length 8, expected struct ModelProfile with 9 elements at line 1 column 56"},
      {R"(["m","M",true,true,true,4,"fixed",["fixed",0,0,0,0,100],null,1])",
       "trailing characters at line 1 column 62"},
      {R"(["m","M",true,true,true,4,"fixed",["fixed",0,0,0,0,100],null,])",
       "trailing comma at line 1 column 62"},
  };
  for (const Case& c : cases) {
    const auto read = model_profile_from_json(c.json);
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(to_display(read.error()), c.display) << c.json;
  }
}

TEST(ModelProfileFromJson, NestedRecordErrors) {
  const std::string prefix =
      replaced(kBase, R"("dense_verification":null})", R"("dense_verification":{"gist_accuracy":)");
  struct Case {
    std::string rate;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[960,100]", "invalid length 2, expected struct RateMetric with 4 elements"},
      {R"({"observed_per_mille":960})", "missing field `n`"},
      {"true", "invalid type: boolean `true`, expected struct RateMetric"},
      {R"({"observed_per_mille":960,"n":100,"wilson_lower_per_mille":65536})",
       "invalid value: integer `65536`, expected u16"},
  };
  for (const Case& c : cases) {
    const auto read = model_profile_from_json(prefix + c.rate + "}}");
    ASSERT_FALSE(read.ok()) << c.rate;
    EXPECT_EQ(read.error().message, c.message) << c.rate;
  }

  const std::string full =
      replaced(kBase, R"("dense_verification":null)",
               R"("dense_verification":{"gist_accuracy":[960,100,null,null],)"
               R"("exact_string_accuracy":[990,980,2,100],"confabulation":[15,200,null,null],)"
               R"("measured_age_days":65536,"renderer_matches":true,"geometry_matches":true,)"
               R"("corpus_matches":true})");
  const auto stale = model_profile_from_json(full);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().message, "invalid value: integer `65536`, expected u16");
  const auto ok = model_profile_from_json(replaced(full, "65536", "30"));
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(ok->dense_verification->exact_string_accuracy.n_per_arm, 100u);
}

}  // namespace
}  // namespace quarvel::factsheet
