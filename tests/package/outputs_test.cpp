/*
 * Exercises the builders that turn a parsed document into package outputs: the prompt bundle, RAG
 * chunks, the source map, the per-profile list of expected files, token accounting, full output
 * assembly, dense page planning and path component conversion. Small helpers build a one-block
 * document, fact items and recoverable records, and the tests change these to reach each branch.
 * Profile gating is a recurring theme: each builder returns nothing for profiles it does not
 * serve. The tests also fix the exact text, key order and rounding that later stages and the
 * manifest rely on.
 */
#include "package/outputs.h"

#include <gtest/gtest.h>

#include "model/ids.h"
#include "package/dense_plan.h"

namespace quarvel::package {
namespace {

// text is assigned before markdown is moved from, so both fields hold the same content.
model::Block make_block(std::string id, std::string markdown) {
  model::Block b;
  b.id = std::move(id);
  b.text = markdown;
  b.markdown = std::move(markdown);
  return b;
}

// The smallest document most tests start from: a fixed id, a source filename and a single block
// "Hello".
model::Document hello_document() {
  model::Document doc;
  doc.document_id = "md_0123456789abcdef";
  doc.source.filename = "input.md";
  doc.blocks.push_back(make_block("blk_000001", "Hello"));
  return doc;
}

// normalized_value starts as a copy of value. Tests that need the two fields to differ overwrite
// it afterwards.
model::FactsheetItem fact(std::string id, model::FactKind kind, std::string value,
                          std::string block) {
  model::FactsheetItem item;
  item.id = std::move(id);
  item.kind = kind;
  item.value = std::move(value);
  item.normalized_value = item.value;
  item.source_block_id = std::move(block);
  return item;
}

// Every profile except PromptSharp yields no prompt bundle at all, not an empty string.
TEST(PromptBundle, OnlyForPromptSharp) {
  const model::Document doc = hello_document();
  for (model::Profile p : {model::Profile::MarkdownCanonical, model::Profile::PromptLight,
                           model::Profile::RagPackage, model::Profile::AuditPackage}) {
    EXPECT_FALSE(render_prompt_markdown(p, doc, {}, {}).has_value());
  }
}

// With no facts, the facts section prints a fixed sentence. The rehydrate handles heading is still
// written when there are no recoverables.
TEST(PromptBundle, SingleBlockWithoutFacts) {
  const auto text = render_prompt_markdown(model::Profile::PromptSharp, hello_document(), {}, {});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "# Quarvel prompt package\n\n## Document\n\n- Profile: prompt_sharp\n- Document ID: "
            "md_0123456789abcdef\n- Source: input.md\n\n## Exact facts\n\nNo high-priority exact "
            "facts detected.\n\n## Sharp text\n\n<!-- block:blk_000001 -->\nHello\n\n## "
            "Rehydrate handles\n");
}

// Covers the reverse case: facts and handles present, but no blocks. The Sharp text heading is
// then followed directly by the next heading.
TEST(PromptBundle, FactsHandlesAndNoBlocks) {
  model::Document doc = hello_document();
  doc.blocks.clear();
  model::FactsheetFile facts;
  facts.items.push_back(fact("fact_00000001", model::FactKind::TableKey, "k`1",
                             "blk_000009"));  // value, not normalized
  facts.items.back().normalized_value = "other";
  facts.items.push_back(fact("fact_00000002", model::FactKind::Url, "https://x.y", "blk_000002"));
  model::RecoverablesFile recs;
  model::RecoverableBlock r;
  r.id = "rec_0a1b2c3d";
  r.exact_text_location = "recoverable/rec_0a1b2c3d.txt";
  recs.recoverables.push_back(r);
  const auto text = render_prompt_markdown(model::Profile::PromptSharp, doc, facts, recs);
  ASSERT_TRUE(text.has_value());
  // Each fact line shows value, not normalized_value, with the backtick left unescaped. Each fact
  // is followed by a blank line, and one more newline closes the list.
  EXPECT_EQ(*text,
            "# Quarvel prompt package\n\n## Document\n\n- Profile: prompt_sharp\n- Document ID: "
            "md_0123456789abcdef\n- Source: input.md\n\n## Exact facts\n\n"
            "- `TableKey` `k`1` from `blk_000009`\n\n- `Url` `https://x.y` from `blk_000002`\n\n\n"
            "## Sharp text\n\n## Rehydrate handles\n\n"
            "- `rec_0a1b2c3d` -> `recoverable/rec_0a1b2c3d.txt`\n");
}

// A fact is attached to a chunk only when its source_block_id equals the block id exactly. That is
// why "blk_000001x" attaches to neither block.
TEST(RagChunks, IdsSourcesAndSortedFactIds) {
  model::Document doc = hello_document();
  doc.blocks.push_back(make_block("blk_000002", "World"));
  doc.blocks[1].source.tokens = {"2:1-2:5"};
  doc.factsheet = {fact("fact_bbbbbbbb", model::FactKind::Id, "v", "blk_000002"),
                   fact("fact_aaaaaaaa", model::FactKind::Id, "w", "blk_000002"),
                   fact("fact_aaaaaaaa", model::FactKind::Id, "w", "blk_000002"),
                   fact("fact_cccccccc", model::FactKind::Id, "w", "blk_000001x")};
  // Only RagPackage produces chunks. Any other profile returns no value.
  EXPECT_FALSE(build_rag_chunks(model::Profile::PromptSharp, doc).has_value());
  const auto file = build_rag_chunks(model::Profile::RagPackage, doc);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->document_id, "md_0123456789abcdef");
  ASSERT_EQ(file->chunks.size(), 2u);
  EXPECT_EQ(file->chunks[0].id, "chunk_000000");
  EXPECT_TRUE(file->chunks[0].fact_ids.empty());
  EXPECT_EQ(file->chunks[1].id, "chunk_000001");
  EXPECT_EQ(file->chunks[1].markdown, "World");
  EXPECT_EQ(file->chunks[1].source.tokens, std::vector<std::string>{"2:1-2:5"});
  // Fact ids are sorted and duplicates are kept, so the repeated fact_aaaaaaaa appears twice
  // before fact_bbbbbbbb.
  EXPECT_EQ(file->chunks[1].fact_ids,
            (std::vector<std::string>{"fact_aaaaaaaa", "fact_aaaaaaaa", "fact_bbbbbbbb"}));
}

// Chunk ids are padded with zeros to six digits and simply grow longer after that. The ids are not
// truncated and do not wrap.
TEST(RagChunks, IdsWidenPastSixDigits) {
  EXPECT_EQ(format_chunk_id(0), "chunk_000000");
  EXPECT_EQ(format_chunk_id(999999), "chunk_999999");
  EXPECT_EQ(format_chunk_id(1000000), "chunk_1000000");
}

// The pretty writer indents with two spaces per level. A chunk with no explicit source is written
// with page 1 and an all-zero bbox, and doubles keep a ".0".
TEST(RagChunks, PrettyForm) {
  RagChunksFile file;
  file.document_id = "md_x";
  RagChunk chunk;
  chunk.id = "chunk_000000";
  chunk.block_id = "blk_000001";
  chunk.text = "a";
  chunk.markdown = "*a*";
  chunk.fact_ids = {"fact_1"};
  file.chunks.push_back(chunk);
  model::PrettyWriter w;
  write_rag_chunks_file_json_pretty(w, file);
  EXPECT_EQ(w.out,
            "{\n  \"schema_version\": \"0.1.0\",\n  \"document_id\": \"md_x\",\n  \"chunks\": [\n"
            "    {\n      \"id\": \"chunk_000000\",\n      \"block_id\": \"blk_000001\",\n"
            "      \"text\": \"a\",\n      \"markdown\": \"*a*\",\n      \"source\": {\n"
            "        \"page\": 1,\n        \"bbox\": {\n          \"x0\": 0.0,\n"
            "          \"y0\": 0.0,\n          \"x1\": 0.0,\n          \"y1\": 0.0\n        }\n"
            "      },\n      \"fact_ids\": [\n        \"fact_1\"\n      ]\n    }\n  ]\n}");
  // With no chunks, the array is written inline as [] rather than opened across lines.
  RagChunksFile empty;
  empty.document_id = "md_x";
  model::PrettyWriter e;
  write_rag_chunks_file_json_pretty(e, empty);
  EXPECT_EQ(e.out,
            "{\n  \"schema_version\": \"0.1.0\",\n  \"document_id\": \"md_x\",\n  \"chunks\": "
            "[]\n}");
}

// build_source_map_entries emits one entry per block, in block order. Each entry copies the
// block's source and leaves markdown_range unset.
TEST(SourceMap, OneEntryPerBlockWithoutRange) {
  model::Document doc = hello_document();
  doc.blocks[0].source.page = 3;
  const auto entries = build_source_map_entries(doc.blocks);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].block_id, "blk_000001");
  EXPECT_FALSE(entries[0].markdown_range.has_value());
  EXPECT_EQ(entries[0].source.page, 3u);
  EXPECT_TRUE(build_source_map_entries({}).empty());
}

// Every profile shares the same six base files. PromptSharp adds prompt.md and RagPackage adds
// rag/chunks.json, each appended after the six. VisionIngest lists only the base six.
TEST(ExpectedOutputs, PerProfile) {
  const std::vector<std::string> six = {"document.md",    "document.ir.json", "source_map.json",
                                        "factsheet.json", "diagnostics.json", "recoverable.json"};
  auto with = [&](std::string extra) {
    auto v = six;
    v.push_back(std::move(extra));
    return v;
  };
  EXPECT_EQ(expected_outputs(model::Profile::MarkdownCanonical), six);
  EXPECT_EQ(expected_outputs(model::Profile::PromptLight), six);
  EXPECT_EQ(expected_outputs(model::Profile::AuditPackage), six);
  EXPECT_EQ(expected_outputs(model::Profile::VisionIngest), six);
  EXPECT_EQ(expected_outputs(model::Profile::PromptSharp), with("prompt.md"));
  EXPECT_EQ(expected_outputs(model::Profile::RagPackage), with("rag/chunks.json"));
}

// Source tokens are the source length in bytes divided by 4, rounded up: 9 bytes gives 3.
// savings_bps is (source - total) * 10000 / source, truncated toward zero. For example, 3 source
// tokens against 1 artifact token gives 6666.
TEST(TokenAccounting, TokensAndBasisPoints) {
  struct Case {
    std::uint64_t source_len;
    std::uint64_t total_tokens;
    std::uint64_t source_tokens;
    std::int32_t bps;
  };
  // Each output of `total_tokens * 4` bytes counts exactly `total_tokens`.
  const Case cases[] = {
      {0, 100, 0, 0},
      {1000, 600, 250, -14000},
      {12, 1, 3, 6666},
      {9, 4, 3, -3333},
      {10, 0, 3, 10000},
      {4, 1, 1, 0},
      {1, 2147483647ull * 4, 1, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::uint64_t> lengths = {{"a", c.total_tokens * 4}};
    const TokenAccounting acc = token_accounting_from_lengths(c.source_len, lengths);
    EXPECT_EQ(acc.source_tokens, c.source_tokens) << c.source_len;
    EXPECT_EQ(acc.total_artifact_tokens, c.total_tokens);
    EXPECT_EQ(acc.savings_bps, c.bps) << c.source_len << " " << c.total_tokens;
  }
}

// Each file is rounded up on its own: 0 bytes gives 0, 1 and 4 bytes give 1, and 5 bytes gives 2.
// The total of 4 against 2 source tokens gives -10000.
TEST(TokenAccounting, PerFileRoundsUp) {
  const PackageOutputs outputs = {{"a", ""}, {"b", "1"}, {"c", "1234"}, {"d", "12345"}};
  const TokenAccounting acc = compute_token_accounting(5, outputs);
  EXPECT_EQ(acc.source_tokens, 2u);
  EXPECT_EQ(acc.artifact_tokens,
            (std::map<std::string, std::uint64_t>{{"a", 0}, {"b", 1}, {"c", 1}, {"d", 2}}));
  EXPECT_EQ(acc.total_artifact_tokens, 4u);
  EXPECT_EQ(acc.savings_bps, -10000);
}

// Builds a record whose hash matches the text "exact" and whose text location is
// recoverable/<id>.txt, so build_outputs can pair it with plan.texts.
model::RecoverableBlock record(std::string id) {
  model::RecoverableBlock r;
  r.id = id;
  r.source_block_ids = {"blk_000001"};
  r.original_text_sha256 = model::sha256_hex_string("exact");
  r.asset_id = "dense_0001_00000000";
  r.exact_text_location = "recoverable/" + id + ".txt";
  return r;
}

// Outputs come back in lexicographic key order. Each recoverable adds a .meta.json file next to
// its .txt file, and each dense page adds both its PNG and its meta file.
TEST(BuildOutputs, KeyOrderOfAPageAndItsRecord) {
  const model::Document doc = hello_document();
  DensePlan plan;
  DensePageOutput page;
  page.png_key = "dense/page_0001.png";
  page.meta_key = "dense/page_0001.meta.json";
  page.png_bytes = "PNG";
  page.meta_bytes = "{}\n";
  page.recoverable = record("rec_0a1b2c3d");
  plan.pages.push_back(page);
  plan.texts["rec_0a1b2c3d"] = "exact";
  model::RecoverablesFile recs;
  recs.document_id = doc.document_id;
  recs.recoverables = collect_recoverables(doc, plan);
  OutputRecords records;
  records.canonical_markdown = "Hello\n";
  records.recoverables = recs.recoverables;
  records.texts = plan.texts;
  auto out = build_outputs(doc, std::move(records), plan);
  ASSERT_TRUE(out.ok());
  std::vector<std::string> keys;
  for (const auto& [k, v] : *out) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"dense/page_0001.meta.json", "dense/page_0001.png",
                                            "diagnostics.json", "document.ir.json", "document.md",
                                            "factsheet.json", "recoverable.json",
                                            "recoverable/rec_0a1b2c3d.meta.json",
                                            "recoverable/rec_0a1b2c3d.txt", "source_map.json"}));
  EXPECT_EQ(out->at("recoverable/rec_0a1b2c3d.txt"), "exact");
  EXPECT_EQ(out->at("document.md"), "Hello\n");
  // JSON outputs end with a newline, while document.md and the .txt text are stored exactly as
  // given.
  EXPECT_EQ(out->at("diagnostics.json").back(), '\n');
  EXPECT_EQ(out->at("recoverable/rec_0a1b2c3d.meta.json").back(), '\n');
}

// Two records with the same id map to one .txt key. build_outputs must fail rather than let the
// second overwrite the first.
TEST(BuildOutputs, TwoFilesWithOneKeyFail) {
  // Two records whose ids collide would write two texts to one key.
  const model::Document doc = hello_document();
  DensePlan plan;
  plan.texts["rec_0a1b2c3d"] = "exact";
  model::RecoverablesFile recs;
  recs.recoverables = {record("rec_0a1b2c3d"), record("rec_0a1b2c3d")};
  OutputRecords records;
  records.recoverables = recs.recoverables;
  records.texts = plan.texts;
  auto out = build_outputs(doc, std::move(records), plan);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(to_display(out.error()),
            "assemble package outputs failed for recoverable/rec_0a1b2c3d.txt: two package files "
            "have the same key");
}

// For every profile listed, dense planning produces no pages, texts or assets. It rewrites
// DenseVisual blocks to the Markdown channel in place, which is why doc is checked after the call.
TEST(DensePlanning, DenseBlocksGoBackToMarkdownForEveryProfile) {
  for (model::Profile p :
       {model::Profile::MarkdownCanonical, model::Profile::PromptSharp, model::Profile::PromptLight,
        model::Profile::RagPackage, model::Profile::AuditPackage}) {
    model::Document doc = hello_document();
    doc.blocks[0].routing.recommended_channel = model::Channel::DenseVisual;
    doc.blocks[0].routing.exactness_risk = model::ExactnessRisk::Medium;
    doc.blocks[0].routing.keep_sharp = true;
    doc.blocks.push_back(make_block("blk_000002", "x"));
    doc.blocks[1].routing.recommended_channel = model::Channel::SharpText;
    auto plan = plan_dense_pages(p, doc);
    ASSERT_TRUE(plan.ok());
    EXPECT_TRUE(plan->pages.empty());
    EXPECT_TRUE(plan->texts.empty());
    EXPECT_EQ(doc.blocks[0].routing.recommended_channel, model::Channel::Markdown);
    // Only the channel changes. Exactness risk and keep_sharp keep their values, and a block on
    // another channel is left alone.
    EXPECT_EQ(doc.blocks[0].routing.exactness_risk, model::ExactnessRisk::Medium);
    EXPECT_TRUE(doc.blocks[0].routing.keep_sharp);
    EXPECT_EQ(doc.blocks[1].routing.recommended_channel, model::Channel::SharpText);
    EXPECT_TRUE(doc.assets.empty());
  }
}

// Invalid bytes in a component are replaced with the UTF-8 replacement character, while valid
// multi-byte sequences are copied unchanged.
TEST(PathComponents, InvalidUtf8BecomesReplacement) {
  EXPECT_EQ(path_components_to_strings({"a", "b\xff", "\xc3\xa9"}),
            (std::vector<std::string>{"a", "b\xef\xbf\xbd", "\xc3\xa9"}));
}

}  // namespace
}  // namespace quarvel::package
