// Inputs that nest as deep as their length allows: nothing may recurse once per level, lists
// are cut where a written document.ir.json could no longer be read back, and the package
// files still round-trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "md/markdown.h"
#include "md/markdown_ir.h"
#include "model/record_read.h"
#include "model/record_write.h"

namespace quarvel::md {
namespace {

model::Document parse(std::string_view source) {
  return parse_markdown(source, {"input.md", model::Profile::MarkdownCanonical});
}

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

std::size_t list_depth(const std::vector<model::ListItem>& items) {
  std::size_t depth = 0;
  const std::vector<model::ListItem>* level = &items;
  while (!level->empty()) {
    ++depth;
    level = &level->front().children;
  }
  return depth;
}

bool has_message(const model::Document& doc, std::string_view message) {
  for (const model::Diagnostic& d : doc.diagnostics) {
    if (d.message == message) return true;
  }
  return false;
}

// Writes the document, reads it back and writes it again: the bytes must not change.
void expect_round_trip(const model::Document& doc) {
  const std::string first = model::document_to_pretty_json(doc);
  model::JsonResult<model::Document> back = model::read_document_json(first);
  ASSERT_TRUE(back.ok()) << back.error().message << " at line " << back.error().line;
  EXPECT_EQ(model::document_to_pretty_json(back.value()), first);
}

TEST(DeepInput, HundredKilobytesOfQuoteMarkers) {
  const model::Document doc = parse(repeat(">", 100000) + " x\n");
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_EQ(doc.blocks[0].markdown, "x");
  EXPECT_TRUE(has_message(doc, kFlattenedMessage));
  EXPECT_EQ(render_canonical_markdown(doc), "x\n");
  expect_round_trip(doc);
}

TEST(DeepInput, DeeplyQuotedCodeIsFlattenedWithoutRecursing) {
  const std::string prefix = repeat("> ", 60000);
  const model::Document doc = parse(prefix + "```\n" + prefix + "code\n" + prefix + "```\n");
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_EQ(doc.blocks[0].markdown, "```\ncode\n```");
}

TEST(DeepInput, HundredKilobytesOfListMarkersAreCutAtSixtyLevels) {
  const model::Document doc = parse(repeat("- ", 100000) + "x\n");
  ASSERT_EQ(doc.blocks.size(), 1u);
  const auto& list = std::get<model::block::List>(doc.blocks[0].type);
  EXPECT_EQ(list_depth(list.items), kMaxListDepth);
  EXPECT_TRUE(has_message(doc, kListDepthMessage));
  EXPECT_FALSE(render_canonical_markdown(doc).empty());
  expect_round_trip(doc);
}

TEST(DeepInput, ItemsBelowLevelSixtyFoldIntoTheirParent) {
  std::string source;
  for (int i = 0; i < 63; ++i) {
    source +=
        std::string(2 * static_cast<std::size_t>(i), ' ') + "- l" + std::to_string(i + 1) + "\n";
  }
  const model::Document doc = parse(source);
  ASSERT_EQ(doc.blocks.size(), 1u);
  const auto& list = std::get<model::block::List>(doc.blocks[0].type);
  ASSERT_EQ(list_depth(list.items), 60u);
  const model::ListItem* item = &list.items[0];
  while (!item->children.empty()) item = &item->children[0];
  EXPECT_EQ(item->text, "l60\nl61\nl62\nl63");
  EXPECT_EQ(item->markdown, "l60\n\nl61\n\nl62\n\nl63");
  ASSERT_EQ(doc.diagnostics.size(), 1u);
  EXPECT_EQ(doc.diagnostics[0].message, "list nesting deeper than 60 levels flattened");
  EXPECT_EQ(doc.diagnostics[0].severity, model::Severity::Info);
  EXPECT_EQ(doc.diagnostics[0].code, model::DiagnosticCode::UnsupportedInput);
  expect_round_trip(doc);

  // Sixty levels exactly stay as they are.
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += std::string(2 * static_cast<std::size_t>(i), ' ') + "- l\n";
  const model::Document kept = parse(sixty);
  EXPECT_TRUE(kept.diagnostics.empty());
  EXPECT_EQ(list_depth(std::get<model::block::List>(kept.blocks.at(0).type).items), 60u);
}

TEST(DeepInput, ListsInsideQuotesInsideItemsCountAsNesting) {
  const model::Document doc = parse(repeat("- > ", 100000) + "x\n");
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_TRUE(has_message(doc, kListDepthMessage));
  // Each level adds indentation; cutting at sixty keeps the text from growing quadratically.
  EXPECT_LT(doc.blocks[0].markdown.size(), 100u * 100000u);
  expect_round_trip(doc);
}

TEST(DeepInput, NestedListTextRepeatedInItemsStaysBounded) {
  // Each item's Markdown holds the lists nested in it, which are also kept as its child items:
  // fifty levels of long items would repeat the text below each level once per level.
  std::string source;
  for (int i = 0; i < 50; ++i) {
    source +=
        std::string(2 * static_cast<std::size_t>(i), ' ') + "- " + std::string(20000, 'x') + "\n";
  }
  const model::Document doc = parse(source);
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_TRUE(has_message(doc, kListRepeatMessage));
  const auto& list = std::get<model::block::List>(doc.blocks[0].type);
  // What is no longer kept as child items is still in the Markdown.
  EXPECT_LT(list_depth(list.items), 50u);
  EXPECT_EQ(std::count(doc.blocks[0].markdown.begin(), doc.blocks[0].markdown.end(), 'x'),
            50 * 20000);
  EXPECT_LT(model::document_to_pretty_json(doc).size(), 64u << 20);

  // A few levels are written once each, nested, keeping their kind.
  const model::Document small = parse("1. a\n   1. b\n      - c\n");
  EXPECT_TRUE(small.diagnostics.empty());
  const auto& items = std::get<model::block::List>(small.blocks.at(0).type).items;
  EXPECT_EQ(items.at(0).markdown, "a\n1. b\n   - c");
  EXPECT_EQ(list_depth(items), 3u);
  EXPECT_EQ(render_canonical_markdown(small), "1. a\n   1. b\n      - c\n");
}

TEST(DeepInput, DeepEmphasisAndBrackets) {
  for (const std::string& source : {repeat("*", 50000) + "x" + repeat("*", 50000),
                                    repeat("[", 100000) + "x" + repeat("](u)", 1000),
                                    repeat("~~", 50000) + "x" + repeat("~~", 50000)}) {
    const model::Document doc = parse(source);
    ASSERT_FALSE(doc.blocks.empty());
    EXPECT_FALSE(render_canonical_markdown(doc).empty());
    expect_round_trip(doc);
  }
}

TEST(DeepInput, ManyUnclosedBracketsInTheCompactRewrite) {
  model::Document doc = parse(repeat("[a ", 100000) + "[x](u) [y](u) [z](u)\n");
  compact_markdown(doc, model::Profile::MarkdownCanonical);
  ASSERT_EQ(doc.blocks.size(), 2u);
  EXPECT_EQ(doc.blocks[1].markdown, "[1]: u");
}

}  // namespace
}  // namespace quarvel::md
