/*
 * Tests how a block is routed to Markdown, sharp text or a dense image, along with the exactness
 * risk, reason codes and facts that come with that choice. text_first_profile lacks vision, so
 * dense rendering is never open to it. verified_fixed_profile passes the dense gate and prices
 * each image at a fixed token count, which makes the text-versus-image comparison easy to set up.
 * The cases cover image token arithmetic, text tokens counted in characters, the rule that an
 * image must be strictly cheaper, the gate and permission switches, block kinds and risky wording,
 * keep_sharp, and the switch that turns fact extraction off.
 */
#include "factsheet/routing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "factsheet/gate.h"
#include "factsheet/scan.h"

namespace quarvel::factsheet {
namespace {

using model::Channel;
using model::ExactnessRisk;
using model::ReasonCode;

// Used to check that token sums clamp instead of wrapping.
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The text-first entry the text profiles route with.
ModelProfile text_first_profile() {
  ModelProfile p;
  p.id = "text-first";
  p.display_name = "Text first";
  p.image_token_model = ImageTokenModel::OpenAiTile;
  // Under the tile model this profile charges 85 per image plus 170 per 512-pixel tile. With
  // text_options that gives 765 tokens, as the first cost case shows.
  p.cost = VisionCostConfig{ImageTokenModel::OpenAiTile, 85, 170, 512, 750, 0};
  return p;
}

RoutingOptions text_options() {
  return RoutingOptions{0, 4, 1024, 1024, true, false, true};
}

// An entry that passes the gate and prices every image at a fixed 100 tokens.
ModelProfile verified_fixed_profile(std::uint32_t fixed_tokens = 100) {
  ModelProfile p;
  p.id = "verified";
  p.display_name = "Verified";
  p.supports_vision = true;
  p.verified_dense_text = true;
  p.default_dense_visual_enabled = true;
  p.max_images_per_request = 8;
  p.image_token_model = ImageTokenModel::Fixed;
  p.cost = VisionCostConfig{ImageTokenModel::Fixed, 0, 0, 0, 0, fixed_tokens};
  p.dense_verification = DenseVerification{RateMetric{970, 500, {}, {}},
                                           ExactStringMetric{990, 980, 2, 200},
                                           RateMetric{10, 500, {}, {}},
                                           10,
                                           true,
                                           true,
                                           true};
  return p;
}

RoutingOptions prompt_light_options() {
  // Under these options the tile model prices an image at 1445 tokens and the area model at 1523.
  return RoutingOptions{0, 4, 1568, 728, true, true, true};
}

model::Block block_of(model::BlockType type, std::string text, bool keep_sharp = false) {
  model::Block b;
  b.id = "blk_000001";
  b.type = std::move(type);
  b.text = std::move(text);
  b.routing.keep_sharp = keep_sharp;
  return b;
}

model::Block paragraph(std::string text) {
  return block_of(model::block::Paragraph{}, std::move(text));
}

// Builds multibyte texts. For example, a two-byte character repeated 400 times is 800 bytes but
// only 400 characters.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append(unit);
  return out;
}

TEST(Routing, ImageCosts) {
  struct Case {
    VisionCostConfig cost;
    RoutingOptions options;
    std::uint32_t tokens;
  };
  const VisionCostConfig tile{ImageTokenModel::OpenAiTile, 85, 170, 512, 0, 0};
  const VisionCostConfig area{ImageTokenModel::AnthropicArea, 0, 0, 0, 750, 0};
  RoutingOptions untiled = prompt_light_options();
  untiled.tiled_detail = false;
  // Tile counts round up: 1568/512 gives 4 tiles and 728/512 gives 2, so 85 + 170·8 = 1445. In the
  // zero case, the size and divisor count as 1, giving 1 + 1·1 = 2.
  const std::vector<Case> cases = {
      {tile, text_options(), 765},           // 85 + 170 * 2 * 2
      {tile, prompt_light_options(), 1445},  // 85 + 170 * 4 * 2
      {tile, untiled, 85},                   // base tokens only
      {area, prompt_light_options(), 1523},  // ceil(1568 * 728 / 750)
      {VisionCostConfig{ImageTokenModel::Fixed, 1, 2, 3, 4, 100}, prompt_light_options(), 100},
      // Zero sizes and divisors count as 1.
      {VisionCostConfig{ImageTokenModel::OpenAiTile, 1, 1, 0, 0, 0},
       RoutingOptions{0, 0, 0, 0, false, false, true}, 2},
      {VisionCostConfig{ImageTokenModel::AnthropicArea, 0, 0, 0, 0, 0}, RoutingOptions{}, 1},
      // Counts beyond 32 bits stop at the largest u32.
      {VisionCostConfig{ImageTokenModel::OpenAiTile, kU32Max, kU32Max, 1, 0, 0},
       RoutingOptions{0, 1, kU32Max, kU32Max, false, false, true}, kU32Max},
      {VisionCostConfig{ImageTokenModel::AnthropicArea, 0, 0, 0, 1, 0},
       RoutingOptions{0, 1, kU32Max, 2, false, false, true}, kU32Max},
  };
  for (const Case& c : cases) EXPECT_EQ(image_tokens(c.cost, c.options), c.tokens);
}

TEST(Routing, TextTokensCountCharacters) {
  EXPECT_EQ(text_tokens("", 4), 0u);
  // Characters are divided by 4 and rounded up, so 401 gives 101 while 400 gives exactly 100.
  EXPECT_EQ(text_tokens(std::string(401, 'x'), 4), 101u);
  EXPECT_EQ(text_tokens(std::string(400, 'x'), 4), 100u);
  // Each two-byte character counts once, so 400 of them give 100 tokens, not 200.
  EXPECT_EQ(text_tokens(repeat("\xc3\xa9", 400), 4), 100u);
  // Five four-byte characters with a divisor of 0 give 5, so a zero divisor acts as 1.
  EXPECT_EQ(text_tokens(repeat("\xf0\x9f\x98\x80", 5), 0), 5u);
}

TEST(Routing, TextProfilesNeverGoDense) {
  const ModelProfile profile = text_first_profile();
  EXPECT_EQ(dense_visual_gate(profile).message, "model does not support vision");
  const RouteDecision plain =
      route_block(paragraph(std::string(5000, 'x')), profile, text_options());
  EXPECT_EQ(plain.channel, Channel::Markdown);
  EXPECT_EQ(plain.risk, ExactnessRisk::Low);
  EXPECT_TRUE(plain.reason_codes.empty());
  // A date forces sharp text with high risk even though no image channel exists.
  const RouteDecision dated = route_block(paragraph("due 2024-01-15"), profile, text_options());
  EXPECT_EQ(dated.channel, Channel::SharpText);
  EXPECT_EQ(dated.risk, ExactnessRisk::High);
  EXPECT_EQ(dated.reason_codes, std::vector<ReasonCode>{ReasonCode::ContainsDate});
  ASSERT_EQ(dated.facts.size(), 1u);
  EXPECT_EQ(dated.facts[0].value, "2024-01-15");
}

TEST(Routing, DenseOnlyWhenImageIsStrictlyCheaper) {
  struct Case {
    std::string text;
    Channel channel;
  };
  // T is the text token count of the block, compared against the fixed image price of 100. The
  // image wins only when T is strictly larger.
  const std::vector<Case> cases = {
      {std::string(401, 'x'), Channel::DenseVisual},  // T = 101 > 100
      {std::string(400, 'x'), Channel::Markdown},     // T = 100 is not more than 100
      {repeat("\xc3\xa9", 400), Channel::Markdown},   // characters, not bytes
      {repeat("\xc3\xa9", 401), Channel::DenseVisual},
      {std::string(4000, 'x') + " 2024-01-15", Channel::SharpText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        route_block(paragraph(c.text), verified_fixed_profile(), prompt_light_options()).channel,
        c.channel)
        << c.text.size() << " bytes";
  }
  // The overhead sum saturates instead of wrapping to a small number.
  RoutingOptions overhead = prompt_light_options();
  // 100 plus the largest u32 clamps at the maximum, so even 10000 characters (2500 tokens) stay
  // cheaper as text.
  overhead.image_overhead_tokens = kU32Max;
  EXPECT_EQ(
      route_block(paragraph(std::string(10000, 'x')), verified_fixed_profile(), overhead).channel,
      Channel::Markdown);
  // 404 characters are 101 tokens and the image costs 100 + 1 = 101, a tie that stays Markdown.
  // With a fixed price of 99 the image costs 100 and wins.
  overhead.image_overhead_tokens = 1;
  EXPECT_EQ(
      route_block(paragraph(std::string(404, 'x')), verified_fixed_profile(), overhead).channel,
      Channel::Markdown);
  EXPECT_EQ(
      route_block(paragraph(std::string(404, 'x')), verified_fixed_profile(99), overhead).channel,
      Channel::DenseVisual);
}

TEST(Routing, DenseNeedsGateAndPermission) {
  const model::Block big = paragraph(std::string(4000, 'x'));
  RoutingOptions no_dense = prompt_light_options();
  no_dense.dense_allowed = false;
  EXPECT_EQ(route_block(big, verified_fixed_profile(), no_dense).channel, Channel::Markdown);
  ModelProfile stale = verified_fixed_profile();
  // An age of 91 days alone is enough to fail the gate, so the large block stays Markdown.
  stale.dense_verification->measured_age_days = 91;
  EXPECT_EQ(route_block(big, stale, prompt_light_options()).channel, Channel::Markdown);
}

TEST(Routing, BlockKindsAndCredentials) {
  struct Case {
    model::Block block;
    ExactnessRisk risk;
    std::vector<ReasonCode> reasons;
    std::size_t facts;
  };
  // The block kind alone sets high risk, even with empty text. The word SECRET raises the risk to
  // critical. The last case lists its reasons in the order currency, date, obligation, and yields
  // two facts: the amount and the date.
  const std::vector<Case> cases = {
      {block_of(model::block::Table{}, ""), ExactnessRisk::High, {ReasonCode::TableCell}, 0},
      {block_of(model::block::Equation{}, "E = mc^2"),
       ExactnessRisk::High,
       {ReasonCode::EquationRef},
       0},
      {block_of(model::block::Code{}, "let x = 1;"),
       ExactnessRisk::High,
       {ReasonCode::CodeSymbol},
       0},
      {paragraph("set the SECRET here"), ExactnessRisk::Critical, {ReasonCode::SecretLike}, 0},
      {paragraph("the vendor shall pay $5 by 2024-01-15"),
       ExactnessRisk::High,
       {ReasonCode::ContainsCurrency, ReasonCode::ContainsDate, ReasonCode::LegalObligation},
       2},
  };
  for (const Case& c : cases) {
    const RouteDecision d = route_block(c.block, verified_fixed_profile(), prompt_light_options());
    EXPECT_EQ(d.risk, c.risk) << c.block.text;
    EXPECT_EQ(d.reason_codes, c.reasons) << c.block.text;
    EXPECT_EQ(d.channel, Channel::SharpText) << c.block.text;
    EXPECT_EQ(d.facts.size(), c.facts) << c.block.text;
  }
}

TEST(Routing, KeepSharpForcesCriticalSharpText) {
  // keep_sharp turns a block that is cheap enough for an image into critical sharp text, with
  // UserLiveRequest added after the obligation reason.
  const model::Block b =
      block_of(model::block::Paragraph{}, std::string(4000, 'x') + " shall", true);
  const RouteDecision d = route_block(b, verified_fixed_profile(), prompt_light_options());
  EXPECT_EQ(d.risk, ExactnessRisk::Critical);
  EXPECT_EQ(d.channel, Channel::SharpText);
  EXPECT_EQ(d.reason_codes,
            (std::vector<ReasonCode>{ReasonCode::LegalObligation, ReasonCode::UserLiveRequest}));
  // The routing meta copies the risk, channel and reasons from the decision, together with the
  // keep flag.
  const model::RoutingMeta meta = routing_meta_from_decision(d, b.routing.keep_sharp);
  EXPECT_EQ(meta, (model::RoutingMeta{ExactnessRisk::Critical, Channel::SharpText, d.reason_codes,
                                      true}));
}

TEST(Routing, WithoutExactFactsNoItemsButSameVerdict) {
  const model::Block b = paragraph("ID-12345-AB and INV-2024-0001 at /usr/local/bin");
  RoutingOptions off = text_options();
  // Turning exact_facts off drops only the fact list; the risk, reasons and channel must come out
  // identical.
  off.exact_facts = false;
  const RouteDecision with = route_block(b, text_first_profile(), text_options());
  const RouteDecision without = route_block(b, text_first_profile(), off);
  EXPECT_FALSE(with.facts.empty());
  EXPECT_TRUE(without.facts.empty());
  EXPECT_EQ(without.risk, with.risk);
  EXPECT_EQ(without.reason_codes, with.reason_codes);
  EXPECT_EQ(without.channel, with.channel);
  // With facts on, route_block returns the same items that block_fact_items extracts on its own.
  EXPECT_EQ(with.facts, block_fact_items(b));
}

}  // namespace
}  // namespace quarvel::factsheet
