// Dense page planning: which blocks go on pages, when the pages pay for themselves, the page
// outputs and recoverable records, the routing of covered blocks, and whole prompt_light builds.
#include "package/dense_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dense/png_decode.h"
#include "model/ids.h"
#include "model/record_read.h"
#include "package/build.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using model::ExactnessRisk;

// ASCII prose of exactly n bytes.
std::string prose(std::size_t n) {
  // The word run is 42 bytes and is cut at n, so the text may end mid-word; prose(10) is "the
  // quick ".
  static constexpr std::string_view kWords = "the quick brown fox jumps over a lazy dog ";
  std::string out;
  while (out.size() < n) out += kWords;
  out.resize(n);
  return out;
}

// One block to build: its text and its exactness risk, Low unless given.
struct TestBlock {
  std::string text;
  ExactnessRisk risk = ExactnessRisk::Low;
};

// Builds a document with a fixed id whose blocks get ids blk_000001, blk_000002 and so on in
// order, with text and markdown both set to the given text.
model::Document document_of(const std::vector<TestBlock>& blocks_in) {
  model::Document document;
  document.document_id = "md_0123456789abcdef";
  for (std::size_t i = 0; i < blocks_in.size(); ++i) {
    model::Block b;
    char id[32];
    std::snprintf(id, sizeof id, "blk_%06zu", i + 1);
    b.id = id;
    b.text = blocks_in[i].text;
    b.markdown = blocks_in[i].text;
    b.routing.exactness_risk = blocks_in[i].risk;
    document.blocks.push_back(std::move(b));
  }
  return document;
}

// Plans for PromptLight. A failed plan is recorded as a test failure and yields an empty plan, so
// the callers' checks still run.
DensePlan plan(model::Document& document) {
  auto planned = plan_dense_pages(model::Profile::PromptLight, document, 2);
  EXPECT_TRUE(planned.ok());
  return planned.ok() ? std::move(planned).value() : DensePlan{};
}

// The ids of the blocks each kept page covers, page by page.
std::vector<std::vector<std::string>> covered(const DensePlan& p) {
  std::vector<std::vector<std::string>> out;
  for (const DensePageOutput& page : p.pages) out.push_back(page.recoverable.source_block_ids);
  return out;
}

// Whitespace runs fold to one space and ends are trimmed; each case pairs an input with its folded
// text.
TEST(DenseFoldText, WorkedExamples) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Tab\there\xE2\x80\x94\xE2\x80\x98x\xE2\x80\x99 caf\xC3\xA9\xE2\x80\xA6",
       "Tab here-'x' caf ."},
      {"a b", "a b"},
      {"  \n lead and trail \t\r\n", "lead and trail"},
      {"no\xC2\xA0"
       "break\xE2\x80\x83"
       "em",
       "no break em"},  // Unicode spaces collapse too
      {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xA2 \xE2\x80\x93", "\"q\" * -"},
      {"\xD0\x96\xD0\x96", "  "},  // letters outside the table become one space each
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_text_for_dense(c.in), c.out) << c.in;
  // The first case folds to 18 bytes, one for each character of its expected output.
  EXPECT_EQ(fold_text_for_dense(cases[0].in).size(), 18u);
}

// Under the other four profiles, planning makes no pages, texts or assets, even for two
// 30,000-byte blocks. A block routed to DenseVisual is sent back to Markdown.
TEST(DensePlanning, OtherProfilesOnlyRouteDenseBlocksBack) {
  for (const model::Profile profile :
       {model::Profile::MarkdownCanonical, model::Profile::PromptSharp, model::Profile::RagPackage,
        model::Profile::AuditPackage}) {
    model::Document document = document_of({{prose(30000)}, {prose(30000)}});
    document.blocks[0].routing.recommended_channel = model::Channel::DenseVisual;
    auto planned = plan_dense_pages(profile, document);
    ASSERT_TRUE(planned.ok());
    EXPECT_TRUE(planned->pages.empty());
    EXPECT_TRUE(planned->texts.empty());
    EXPECT_EQ(document.blocks[0].routing.recommended_channel, model::Channel::Markdown);
    EXPECT_TRUE(document.assets.empty());
  }
}

TEST(DensePlanning, KeepDecision) {
  // Cyrillic words repeated until the text holds at least 8,000 bytes.
  const std::string cyrillic = [] {
    std::string s;
    while (s.size() < 8000) s += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ";  // Привет
    return s;
  }();
  struct Case {
    const char* name;
    std::vector<TestBlock> blocks;
    std::vector<std::vector<std::string>> pages;  // covered block ids of each kept page
  };
  // Each case lists the covered block ids of every kept page; an empty list means no page is kept.
  // The case names count a block's text at bytes over four, rounded up: 5,948 bytes give 1,487 and
  // 5,949 give 1,488. 1,487 is also the image tokens of one page.
  const std::vector<Case> cases = {
      {"5,948 bytes: D 1,487 is not above one page", {{prose(5948)}}, {}},
      // The page beats the text it covers by one token, but a reader of the package then reads
      // the page and factsheet.json: more than document.md alone.
      {"5,949 bytes: D 1,488 pays for the page but not for the fact sheet", {{prose(5949)}}, {}},
      {"6,100 bytes: the page and the fact sheet cost less than the text",
       {{prose(6100)}},
       {{"blk_000001"}}},
      {"two 8,000-character blocks: two pages kept",
       {{prose(8000)}, {prose(8000)}},
       {{"blk_000001"}, {"blk_000002"}}},
      {"two 5,000-character blocks: two pages dropped", {{prose(5000)}, {prose(5000)}}, {}},
      {"a 20,000-character word does not fit and stays text", {{std::string(20000, 'x')}}, {}},
      {"a page for 10 characters does not pay because a huge block stays text",
       {{prose(10)}, {std::string(20000, 'x')}},
       {}},
      {"covered high-risk clauses stay text and save nothing",
       {{prose(4000), ExactnessRisk::High},
        {prose(4000), ExactnessRisk::Critical},
        {prose(30), ExactnessRisk::Low}},
       {}},
      {"17,990 characters fill the page exactly", {{std::string(17990, 'x')}}, {{"blk_000001"}}},
      {"the 17,991st character has no cell", {{std::string(17991, 'x')}}, {}},
      {"Cyrillic text takes no part", {{cyrillic}}, {}},
      {"Cyrillic stays text beside English on a page",
       {{prose(4000)}, {cyrillic}, {prose(4000)}},
       {{"blk_000001", "blk_000003"}}},
      {"one accented letter keeps a block off the page", {{prose(7000) + " caf\xC3\xA9"}}, {}},
      {"empty blocks take no part", {{""}, {prose(7000)}, {""}}, {{"blk_000002"}}},
  };
  // Every case plans a fresh document, and one asset must be added for each kept page.
  for (const Case& c : cases) {
    model::Document document = document_of(c.blocks);
    const DensePlan p = plan(document);
    EXPECT_EQ(covered(p), c.pages) << c.name;
    EXPECT_EQ(document.assets.size(), c.pages.size()) << c.name;
  }
}

TEST(DensePlanning, PageOutputsAndRecoverableRecords) {
  // One group: 6,001 + 2,001 characters of cost stay under the 8,995 a page takes.
  const std::string first = prose(6000);
  const std::string second = prose(1997) + "\xE2\x80\x99s";  // 2,002 bytes, 1,999 characters
  model::Document document = document_of({{first}, {second}});
  const DensePlan p = plan(document);
  ASSERT_EQ(p.pages.size(), 1u);
  const DensePageOutput& page = p.pages[0];
  // The page's exact text joins the covered blocks with a blank line in document order. Its digest
  // feeds the recoverable id and gives the asset id its first eight hex digits.
  const std::string exact = first + "\n\n" + second;
  const std::string digest = model::sha256_hex_string(exact);
  const std::vector<std::string> ids = {"blk_000001", "blk_000002"};
  const std::string rec_id =
      model::make_recoverable_id(model::RecoverableKind::DenseVisualPage, ids, digest);

  EXPECT_EQ(page.png_key, "dense/page_0001.png");
  EXPECT_EQ(page.meta_key, "dense/page_0001.meta.json");
  EXPECT_EQ(page.asset, (model::AssetRef{"dense_0001_" + digest.substr(0, 8),
                                         model::AssetKind::DensePage, "dense/page_0001.png",
                                         model::sha256_hex_string(page.png_bytes), std::nullopt}));
  // The record points back to the page asset, allows rehydration and keeps its text at
  // recoverable/<id>.txt.
  EXPECT_EQ(page.recoverable,
            (model::RecoverableBlock{rec_id, ids, model::RecoverableKind::DenseVisualPage, digest,
                                     page.asset.id, model::RehydratePolicy::Allowed,
                                     "recoverable/" + rec_id + ".txt"}));
  ASSERT_EQ(p.texts.size(), 1u);
  // texts holds the exact text under the recoverable id, the only entry for this one page.
  EXPECT_EQ(p.texts.at(rec_id), exact);
  EXPECT_EQ(document.assets, std::vector<model::AssetRef>{page.asset});

  auto meta = model::read_dense_page_meta_json(page.meta_bytes);
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->asset_id, page.asset.id);
  EXPECT_EQ(meta->recoverable_id, rec_id);
  EXPECT_EQ(meta->source_block_ids, ids);  // document order, not sorted
  // Ranges count characters, not bytes: the second block is 2,002 bytes but its range ends at
  // 1,999.
  EXPECT_EQ(meta->char_ranges,
            (std::vector<model::DenseCharRange>{{"blk_000001", 0, 6000}, {"blk_000002", 0, 1999}}));
  EXPECT_EQ(meta->estimated_image_tokens, 1487u);
  // Fixed hash of the default geometry profile; any change to that profile changes this value.
  EXPECT_EQ(meta->geometry_profile_hash,
            "df5973b57d946018b68f7264027e06669765f8b5794a17b62540d38c91161ff8");
  EXPECT_TRUE(page.meta_bytes.ends_with("}\n"));

  quarvel::testing::DecodedPng image;
  std::string why;
  ASSERT_TRUE(quarvel::testing::decode_png(page.png_bytes, image, why)) << why;
  // The decoded page is 1,568 pixels wide.
  EXPECT_EQ(image.width, 1568u);
  // The flow text starts at the first cell: "t" of "the", drawn as T (1F 04 ...).
  EXPECT_EQ(image.pixel(12, 13), 1);
}

// Two 3,400-character blocks share a page. The 900-character High and Critical blocks are covered
// but stay sharp text, and the 20,000-character block is too large for any page.
TEST(DensePlanning, CoveredBlocksAreReroutedByRisk) {
  model::Document document = document_of({{prose(3400), ExactnessRisk::Low},
                                          {prose(3400), ExactnessRisk::Medium},
                                          {prose(900), ExactnessRisk::High},
                                          {prose(900), ExactnessRisk::Critical},
                                          {std::string(20000, 'x'), ExactnessRisk::Low}});
  // Set explicitly so the test shows a covered Low block keeps keep_sharp false.
  document.blocks[0].routing.keep_sharp = false;
  // Every block starts as SharpText, so a changed channel can only come from the planner.
  for (model::Block& b : document.blocks) b.routing.recommended_channel = model::Channel::SharpText;
  const DensePlan p = plan(document);
  ASSERT_EQ(p.pages.size(), 1u);
  const auto& blocks = document.blocks;
  EXPECT_EQ(blocks[0].routing.recommended_channel, model::Channel::DenseVisual);
  EXPECT_FALSE(blocks[0].routing.keep_sharp);
  // The covered Medium block moves to DenseVisual yet has keep_sharp set by the planner.
  EXPECT_EQ(blocks[1].routing.recommended_channel, model::Channel::DenseVisual);
  EXPECT_TRUE(blocks[1].routing.keep_sharp);
  for (const std::size_t i : {2u, 3u}) {
    EXPECT_EQ(blocks[i].routing.recommended_channel, model::Channel::SharpText) << i;
    EXPECT_TRUE(blocks[i].routing.keep_sharp) << i;
  }
  // Too large for a page: not covered, routing untouched.
  EXPECT_EQ(blocks[4].routing.recommended_channel, model::Channel::SharpText);
  EXPECT_FALSE(blocks[4].routing.keep_sharp);
}

// Four blocks of just over 8,000 characters give four pages. collect_recoverables must return
// their records in strictly ascending id order and nothing for an empty plan.
TEST(DensePlanning, RecoverablesAreSortedById) {
  model::Document document =
      document_of({{prose(8000)}, {prose(8001)}, {prose(8002)}, {prose(8003)}});
  const DensePlan p = plan(document);
  ASSERT_EQ(p.pages.size(), 4u);
  const auto records = collect_recoverables(document, p);
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_LT(records[i - 1].id, records[i].id);
  EXPECT_TRUE(collect_recoverables(document, DensePlan{}).empty());
}

TEST(DensePlanning, GroupsThatDoNotFitAreHalvedInDocumentOrder) {
  // A page of ten cells in one row.
  dense::DenseGeometryProfile small = dense::default_geometry_profile();
  // 60 by 10 pixels with no margin gives the ten cells in one row named above, six pixels per
  // cell.
  small.page_w_px = 60;
  small.page_h_px = 10;
  small.margin_px = 0;
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> pages;
  };
  // A one-cell gap separates blocks: "aaaa bbbb" takes nine cells. "aaaaaa bbbbbb" needs thirteen
  // and is halved. Three blocks split after one, because the first half is 3 / 2 = 1.
  const std::vector<Case> cases = {
      {"fits whole", {"aaaa", "bbbb"}, {{"blk_000001", "blk_000002"}}},
      {"two halves", {"aaaaaa", "bbbbbb"}, {{"blk_000001"}, {"blk_000002"}}},
      // Three blocks split one and two: "aaaaaa bbb" would have fitted, "bbb ccc" does.
      {"first half rounds down",
       {"aaaaaa", "bbb", "ccc"},
       {{"blk_000001"}, {"blk_000002", "blk_000003"}}},
      {"a single block too long stays text", {"aaaa", "ccccccccccccc"}, {{"blk_000001"}}},
      {"ten characters fill the page", {"aaaaaaaaaa"}, {{"blk_000001"}}},
      {"eleven do not", {"aaaaaaaaaaa"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<TestBlock> blocks_in;
    for (const std::string& t : c.texts) blocks_in.push_back({t});
    const model::Document document = document_of(blocks_in);
    // The group covers every block index in document order.
    PageGroup group;
    for (std::size_t i = 0; i < document.blocks.size(); ++i) group.blocks.push_back(i);
    DensePlanDraft draft;
    ASSERT_TRUE(render_pages_bisecting(document, small, group, draft).ok()) << c.name;
    std::vector<std::vector<std::string>> pages;
    for (std::size_t i = 0; i < draft.pages.size(); ++i) {
      const DensePageOutput& out = draft.pages[i].output;
      pages.push_back(out.recoverable.source_block_ids);
      char key[48];
      // Pages are numbered from 1 with four digits in the order the draft received them.
      std::snprintf(key, sizeof key, "dense/page_%04zu.png", i + 1);
      EXPECT_EQ(out.png_key, key) << c.name;
      // The stored text of each page must hash to the digest in its recoverable record.
      EXPECT_EQ(model::sha256_hex_string(draft.texts.at(out.recoverable.id)),
                out.recoverable.original_text_sha256)
          << c.name;
    }
    EXPECT_EQ(pages, c.pages) << c.name;
  }
}

TEST(DensePlanning, RendererErrorEndsPlanning) {
  dense::DenseGeometryProfile broken = dense::default_geometry_profile();
  // A 1,000-pixel margin leaves no room on the page, so rendering fails.
  broken.margin_px = 1000;
  const model::Document document = document_of({{"text"}});
  DensePlanDraft draft;
  auto made = render_pages_bisecting(document, broken, PageGroup{{0}}, draft);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(to_display(made.error()), "dense rendering failed: invalid dense geometry profile");
  // A failed render adds no page to the draft.
  EXPECT_TRUE(draft.pages.empty());
}

class DenseBuild : public ::testing::Test {
 protected:
  testing::ScopedEnv epoch_{"SOURCE_DATE_EPOCH", std::nullopt};
  testing::ScratchDir scratch_;

  // Builds a PromptLight package with a model profile into out, with the given number of dense
  // threads. The input is a heading and twelve paragraphs of 3,000 to 4,100 bytes, each ending in
  // a period.
  Result<PackageReport, PackageError> build(const std::filesystem::path& out, unsigned threads) {
    const auto in = scratch_.path() / "in" / "long.md";
    // Written once per test, so builds within a test read the same input file.
    if (!std::filesystem::exists(in)) {
      std::string text = "# Long\n\n";
      for (int i = 0; i < 12; ++i) text += prose(3000 + 100 * i) + ".\n\n";
      testing::write_file(in, text);
    }
    PackageOptions options;
    options.model_profile_id = "verified-vision-example";
    BuildSettings settings = default_build_settings();
    settings.dense_threads = threads;
    return build_package_with_settings(
        PackageRequest{InputPath{in}, out, model::Profile::PromptLight, options}, {}, settings);
  }
};

// One thread and eight threads must write the same file list with the same bytes. At least four
// dense pages give the threaded path work to split.
TEST_F(DenseBuild, OneThreadOrManyWriteTheSamePackage) {
  testing::ScratchDir a;
  testing::ScratchDir b;
  auto one = build(a.path(), 1);
  auto many = build(b.path(), 8);
  ASSERT_TRUE(one.ok()) << to_display(one.error());
  ASSERT_TRUE(many.ok()) << to_display(many.error());
  EXPECT_GE(one->stats.dense_pages, 4u);
  const auto files = testing::list_tree(one->package_dir);
  EXPECT_EQ(files, testing::list_tree(many->package_dir));
  for (const auto& f : files) {
    EXPECT_EQ(testing::read_file(one->package_dir / f), testing::read_file(many->package_dir / f))
        << f;
  }
}

// Every recoverable record in the built package must rehydrate to the text stored at its exact
// text location. That text must hash to the record's digest, with one source span per covered
// block.
TEST_F(DenseBuild, RehydrateReturnsEveryPagesText) {
  auto r = build(scratch_.path() / "out", 0);
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  std::vector<model::RecoverableBlock> records;
  for (const auto& [key, path] : r->manifest.outputs) {
    if (!key.starts_with("recoverable/") || !key.ends_with(".meta.json")) continue;
    auto record = model::read_recoverable_block_json(testing::read_file(r->package_dir / path));
    ASSERT_TRUE(record.ok()) << key;
    records.push_back(*record);
  }
  ASSERT_EQ(records.size(), r->stats.dense_pages);
  for (const model::RecoverableBlock& record : records) {
    auto back = rehydrate_record(r->package_dir, record.id);
    ASSERT_TRUE(back.ok()) << to_display(back.error());
    EXPECT_EQ(back->text, testing::read_file(r->package_dir / record.exact_text_location));
    EXPECT_EQ(model::sha256_hex_string(back->text), record.original_text_sha256);
    EXPECT_EQ(back->source_block_ids, record.source_block_ids);
    EXPECT_EQ(back->source_spans.size(), record.source_block_ids.size());
  }
}

}  // namespace
}  // namespace quarvel::package
