/*
 * Checks parse_markdown end to end: the document record it fills, the fixed per-block fields, and,
 * for each Markdown construct, the block kind, plain text, Markdown and source token it yields,
 * plus the info-level diagnostics for unsupported input. Tokens have the form md_<start>_<end>
 * over source bytes, so every case also checks span arithmetic. The last tests bypass the parser:
 * they call markdown_block_id directly, and they run map_markdown_tree on a hand-built MdTree to
 * pin the mapping step on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "md/markdown.h"
#include "md/markdown_ir.h"
#include "md/md_tree.h"
#include "model/ids.h"

namespace quarvel::md {
namespace {

using model::Block;
using model::Document;
using model::ListItem;

// Tests that need a document from text use this helper, so only the source varies;
// FillsTheDocumentRecord alone passes its own profile.
Document parse(std::string_view source) {
  return parse_markdown(source, {"input.md", model::Profile::MarkdownCanonical});
}

// Keeps only the message strings, in emission order, so tests can compare diagnostics as a plain
// vector; severity and code are checked separately.
std::vector<std::string> messages(const Document& doc) {
  std::vector<std::string> out;
  for (const model::Diagnostic& d : doc.diagnostics) out.push_back(d.message);
  return out;
}

TEST(ParseMarkdown, FillsTheDocumentRecord) {
  // Even an empty source fills every record field; the document id is md_ plus the first 16 hex
  // characters of the SHA-256 of the raw bytes, so identical input gives an identical id.
  const Document doc = parse_markdown("", {"input.md", model::Profile::RagPackage});
  const std::string empty_digest = model::sha256_hex_string("");
  EXPECT_EQ(doc.schema_version, "0.1.0");
  EXPECT_EQ(doc.document_id, "md_" + empty_digest.substr(0, 16));
  EXPECT_EQ(doc.source.filename, "input.md");
  EXPECT_EQ(doc.source.mime_type, "text/markdown");
  EXPECT_EQ(doc.source.bytes_sha256, empty_digest);
  // The record reports one page, and block sources and diagnostics refer to it as page 0.
  EXPECT_EQ(doc.source.page_count, 1u);
  EXPECT_EQ(doc.conversion.engine, "quarvel-md");
  EXPECT_EQ(doc.conversion.engine_version, "0.1.0");
  EXPECT_EQ(doc.conversion.profile, model::Profile::RagPackage);
  EXPECT_EQ(doc.conversion.created_at, "1970-01-01T00:00:00Z");
  EXPECT_TRUE(doc.conversion.deterministic_mode);
  EXPECT_TRUE(doc.blocks.empty());
  EXPECT_TRUE(doc.assets.empty());
  EXPECT_TRUE(doc.factsheet.empty());
  EXPECT_TRUE(doc.diagnostics.empty());
}

TEST(ParseMarkdown, GivesEveryBlockTheFixedRecordParts) {
  // Markdown gives no page geometry, fonts or routing, so these fields stay at their defaults;
  // monospace is the only style flag that gets set, and only for the code block.
  const Document doc = parse("para\n\n```\ncode\n```\n");
  ASSERT_EQ(doc.blocks.size(), 2u);
  for (const Block& b : doc.blocks) {
    EXPECT_EQ(b.source.page, 0u);
    EXPECT_EQ(b.source.bbox, model::BBox{});
    ASSERT_EQ(b.source.tokens.size(), 1u);
    EXPECT_EQ(b.routing, model::RoutingMeta{});
    EXPECT_EQ(b.confidence, model::Confidence{});
    EXPECT_FALSE(b.style.font_size.has_value());
    EXPECT_FALSE(b.style.bold);
    EXPECT_FALSE(b.style.italic);
  }
  EXPECT_FALSE(doc.blocks[0].style.monospace);
  EXPECT_TRUE(doc.blocks[1].style.monospace);
  // Ids count from 1 in output order and are zero-padded to six digits.
  EXPECT_EQ(doc.blocks[0].id, "blk_000001");
  EXPECT_EQ(doc.blocks[1].id, "blk_000002");
}

// The worked examples of the parser: kind, text, Markdown and source token per block.
TEST(ParseMarkdown, WorkedExamples) {
  // kind is compared with the variant index of Block::type, so reordering the alternatives would
  // break these cases; the indices used are 0 heading, 1 paragraph-like block, 2 list, 3 table, 7
  // code, 8 footnote.
  struct Expected {
    std::size_t kind;  // index into model::BlockType
    std::string text;
    std::string markdown;
    std::string token;
  };
  struct Case {
    std::string source;
    std::vector<Expected> blocks;
    std::vector<std::string> diagnostics;
  };
  // Token ends are exclusive: "# Title\n" spans 0..7 without its newline. CRLF and lone CR both
  // join soft breaks into one space, and three leading bytes before "a" shift its span to 3..6. A
  // quote flattens to a paragraph whose text drops blank lines while its Markdown keeps them. Raw
  // HTML is dropped entirely. Table cells join with tabs and keep inline Markdown, and an unused
  // footnote definition yields nothing.
  const Case cases[] = {
      {"# Title\n", {{0, "Title", "Title", "md_0_7"}}, {}},
      {"Title\n=====\n", {{0, "Title", "Title", "md_0_11"}}, {}},
      {"a\nb\n", {{1, "a b", "a b", "md_0_3"}}, {}},
      {"a\r\nb\r\n", {{1, "a b", "a b", "md_0_4"}}, {}},
      {"a\rb\r", {{1, "a b", "a b", "md_0_3"}}, {}},
      {"\xEF\xBB\xBF"
       "a\nb\n",
       {{1, "a b", "a b", "md_3_6"}},
       {}},
      {"a\n\n---\n\nb\n",
       {{1, "a", "a", "md_0_1"}, {1, "b", "b", "md_8_9"}},
       {"thematic breaks are deferred post-v0.1"}},
      {"> quoted\n", {{1, "quoted", "quoted", "md_0_8"}}, {"unsupported markdown block flattened"}},
      {"> a\n>\n> b\n",
       {{1, "a\nb", "a\n\nb", "md_0_9"}},
       {"unsupported markdown block flattened"}},
      {"<div>\nx\n</div>\n", {}, {"unsupported markdown block omitted"}},
      {"- a\n  - b\n", {{2, "a\nb", "- a\n  - b", "md_0_9"}}, {}},
      {"1. a\n   1. b\n", {{2, "a\nb", "1. a\n   1. b", "md_0_12"}}, {}},
      {"```text numbered\nfn x\n```\n", {{7, "fn x\n", "fn x\n", "md_0_25"}}, {}},
      {"| a | b |\n|---|---|\n| 1 | **2** |\n",
       {{3, "a\tb\n1\t**2**", "| a | b |\n| --- | --- |\n| 1 | **2** |", "md_0_33"}},
       {}},
      {"[^n]: note\n\nx[^n]\n\n[^m]: unused\n",
       {{1, "x[^n]", "x[^n]", "md_12_17"}, {8, "note", "note", "md_0_10"}},
       {}},
      {"Some *emph* and `code` and [a link](http://x \"t\").\n",
       {{1, "Some emph and code and a link.",
         "Some *emph* and `code` and [a link](http://x \"t\").", "md_0_50"}},
       {}},
  };
  // The block count is asserted first so that the indexing below stays in range; streaming the
  // source identifies which case failed.
  for (const Case& c : cases) {
    const Document doc = parse(c.source);
    ASSERT_EQ(doc.blocks.size(), c.blocks.size()) << c.source;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const Block& b = doc.blocks[i];
      EXPECT_EQ(b.type.index(), c.blocks[i].kind) << c.source;
      EXPECT_EQ(b.text, c.blocks[i].text) << c.source;
      EXPECT_EQ(b.markdown, c.blocks[i].markdown) << c.source;
      // Only the first token is compared; at() throws instead of reading past an empty token list.
      EXPECT_EQ(b.source.tokens.at(0), c.blocks[i].token) << c.source;
    }
    EXPECT_EQ(messages(doc), c.diagnostics) << c.source;
  }
}

TEST(ParseMarkdown, DiagnosticsAreInfoUnsupportedInputOnTheFirstPage) {
  // A lone thematic break is the smallest input that produces a diagnostic; the diagnostic names
  // page 0 but no block.
  const Document doc = parse("---\n");
  ASSERT_EQ(doc.diagnostics.size(), 1u);
  const model::Diagnostic& d = doc.diagnostics[0];
  EXPECT_EQ(d.severity, model::Severity::Info);
  EXPECT_EQ(d.code, model::DiagnosticCode::UnsupportedInput);
  EXPECT_EQ(d.page, std::optional<model::PageNo>(0));
  EXPECT_FALSE(d.block_id.has_value());
}

TEST(ParseMarkdown, TextTooLargeForTheParserGivesADiagnostic) {
  // Each [a][r] reuses a reference whose target is over 10,000 bytes, so 3,000 uses point at
  // roughly 30 MB of target text from an input of about 31 KB. The expected result is no blocks
  // and a single diagnostic, while the digest still covers the whole input.
  std::string source = "[r]: http://x/" + std::string(10000, 'a') + "\n\n";
  for (int i = 0; i < 3000; ++i) source += "[a][r] ";
  const Document doc = parse(source);
  EXPECT_TRUE(doc.blocks.empty());
  EXPECT_EQ(messages(doc), std::vector<std::string>{"markdown input too large to parse"});
  EXPECT_EQ(doc.source.bytes_sha256, model::sha256_hex_string(source));
}

TEST(ParseMarkdown, HeadingLevelsAndSetextHeadings) {
  // The ATX level follows the count of '#', and a setext underline of dashes gives level 2.
  const Document doc = parse("### Three\n\nTwo\n---\n");
  ASSERT_EQ(doc.blocks.size(), 2u);
  EXPECT_EQ(std::get<model::block::Heading>(doc.blocks[0].type).level, 3);
  EXPECT_EQ(std::get<model::block::Heading>(doc.blocks[1].type).level, 2);
}

TEST(ParseMarkdown, NestedBulletItem) {
  const Document doc = parse("- a\n  - b\n");
  const auto& list = std::get<model::block::List>(doc.blocks.at(0).type);
  EXPECT_FALSE(list.ordered);
  ASSERT_EQ(list.items.size(), 1u);
  // The item's Markdown re-renders the child without its source indentation, while the block
  // Markdown in WorkedExamples keeps "  - b"; the child also appears as its own ListItem record.
  EXPECT_EQ(list.items[0].markdown, "a\n- b");
  EXPECT_EQ(list.items[0].text, "a\nb");
  ASSERT_EQ(list.items[0].children.size(), 1u);
  EXPECT_EQ(list.items[0].children[0], ListItem("b", "b"));
}

TEST(ParseMarkdown, NestedOrderedItemIsWrittenOnce) {
  const Document doc = parse("1. a\n   1. b\n");
  const auto& list = std::get<model::block::List>(doc.blocks.at(0).type);
  EXPECT_TRUE(list.ordered);
  ASSERT_EQ(list.items.size(), 1u);
  // The nested item shows once in the parent's Markdown and once as a child record, never as a
  // second top-level item.
  EXPECT_EQ(list.items[0].markdown, "a\n1. b");
  EXPECT_EQ(list.items[0].children, std::vector<ListItem>{ListItem("b", "b")});
}

TEST(ParseMarkdown, TaskItemsKeepTheirBoxInMarkdownOnly) {
  // The blank line ends the list, so the quoted list becomes a second, flattened block. Brackets
  // that are not a task box are escaped in Markdown but stay plain in text.
  const Document doc = parse("- [x] done\n- [ ] see [x]\n\n> - [x] quoted\n");
  const auto& list = std::get<model::block::List>(doc.blocks.at(0).type);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].text, "done");
  EXPECT_EQ(list.items[0].markdown, "[x] done");
  EXPECT_EQ(list.items[1].markdown, "[ ] see \\[x\\]");
  EXPECT_EQ(list.items[1].text, "see [x]");
  // Inside a quote the flattened list keeps the box too.
  EXPECT_EQ(doc.blocks.at(1).markdown, "- [x] quoted");
  EXPECT_EQ(doc.blocks.at(1).text, "quoted");
}

TEST(ParseMarkdown, CodeLanguageIsTheTrimmedInfoString) {
  // Both backtick and tilde fences are covered; words after the first one stay in the language,
  // and a blank info string or indented code gives no language.
  struct Case {
    std::string source;
    std::optional<std::string> language;
  };
  const Case cases[] = {
      {"```text numbered\nfn x\n```\n", "text numbered"},
      {"```\nx\n```\n", std::nullopt},
      {"```   \nx\n```\n", std::nullopt},
      {"~~~ rust  \nx\n~~~\n", "rust"},
      {"    indented\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const Document doc = parse(c.source);
    ASSERT_EQ(doc.blocks.size(), 1u) << c.source;
    EXPECT_EQ(std::get<model::block::Code>(doc.blocks[0].type).language, c.language) << c.source;
  }
}

TEST(ParseMarkdown, TableRecord) {
  // The header row counts toward n_rows, so one header plus one body row gives 2. Cells are
  // row-major, so with two columns cell i sits at row i/2, column i%2. Each cell carries an empty
  // SourceSpan rather than none.
  const Document doc = parse("| a | b |\n|---|---|\n| 1 | **2** |\n");
  const auto& t = std::get<model::block::Table>(doc.blocks.at(0).type).table;
  EXPECT_EQ(t.n_rows, 2u);
  EXPECT_EQ(t.n_cols, 2u);
  EXPECT_EQ(t.header_rows, 1u);
  ASSERT_EQ(t.cells.size(), 4u);
  const std::string texts[] = {"a", "b", "1", "**2**"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.cells[i].row, i / 2);
    EXPECT_EQ(t.cells[i].col, i % 2);
    EXPECT_EQ(t.cells[i].row_span, 1u);
    EXPECT_EQ(t.cells[i].col_span, 1u);
    EXPECT_EQ(t.cells[i].text, texts[i]);
    EXPECT_EQ(t.cells[i].source, std::optional<model::SourceSpan>(model::SourceSpan{}));
  }
}

TEST(ParseMarkdown, FootnotesComeLastInOrderOfFirstReference) {
  // The definitions come before their uses and [^c] is never referenced. Footnotes follow the body
  // in order of first reference: a, then b, and the second [^a] adds nothing. Unreferenced
  // definitions are dropped.
  const Document doc = parse("[^b]: bee\n\n[^a]: ay\n\nx[^a] y[^b] z[^a]\n\n[^c]: never\n");
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[0].text, "x[^a] y[^b] z[^a]");
  EXPECT_EQ(std::get<model::block::Footnote>(doc.blocks[1].type).label, "a");
  EXPECT_EQ(doc.blocks[1].markdown, "ay");
  EXPECT_EQ(std::get<model::block::Footnote>(doc.blocks[2].type).label, "b");
}

TEST(ParseMarkdown, FlattensContainersInsideContainers) {
  struct Case {
    std::string source;
    std::string markdown;
  };
  // Each input flattens to one block. Headings and fences are re-emitted as Markdown, every
  // ordered item is renumbered 1., and tables gain a spaced delimiter row; HTML and breaks inside
  // a quote leave no trace.
  const Case cases[] = {
      // A nested quote keeps its paragraphs apart.
      {"> a\n>\n> > b\n> >\n> > c\n", "a\n\nb\n\nc"},
      {"> # Head *x*\n", "# Head *x*"},
      {"> ```js\n> x\n> ```\n", "```js\nx\n```"},
      {"> 1. a\n> 2. b\n", "1. a\n1. b"},
      {"> | a |\n> |---|\n> | 1 |\n", "| a |\n| --- |\n| 1 |"},
      {"> x\n>\n> <div>\n> ---\n", "x"},
      // A quote holding only a quote with code takes the inner flattening.
      {"> > ```\n> > c\n> > ```\n", "```\nc\n```"},
  };
  for (const Case& c : cases) {
    const Document doc = parse(c.source);
    ASSERT_EQ(doc.blocks.size(), 1u) << c.source;
    EXPECT_EQ(doc.blocks[0].markdown, c.markdown) << c.source;
  }
}

TEST(ParseMarkdown, ListItemPiecesByChildKind) {
  // In Markdown the pieces are joined by blank lines, the fence is kept and the quote marker is
  // dropped; in text they are joined by single newlines, and the code contributes only its
  // content.
  const Document doc = parse("- a\n\n  ```sh\n  ls\n  ```\n\n  > q\n");
  const auto& list = std::get<model::block::List>(doc.blocks.at(0).type);
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0].markdown, "a\n\n```sh\nls\n```\n\nq");
  EXPECT_EQ(list.items[0].text, "a\nls\nq");
}

TEST(ParseMarkdown, BlockIdsKeepGrowingPastSixDigits) {
  // Six digits is a minimum width, not a cap: the millionth id grows to seven digits.
  EXPECT_EQ(markdown_block_id(1), "blk_000001");
  EXPECT_EQ(markdown_block_id(999999), "blk_999999");
  EXPECT_EQ(markdown_block_id(1000000), "blk_1000000");
}

TEST(ParseMarkdown, MapsHandBuiltTrees) {
  // Items, rows and cells are mapped through; inline nodes become paragraphs when they show.
  MdTree tree;
  // Item and Emph hang straight off the root. Only the paragraph is given a position, so the first
  // block's token comes from its start and end fields, giving md_2_9.
  const NodeId item = add_node(tree, MdTree::root(), NodeKind::Item);
  const NodeId para = add_node(tree, item, NodeKind::Paragraph);
  add_text_node(tree, para, NodeKind::Text, "in item");
  const NodeId emph = add_node(tree, MdTree::root(), NodeKind::Emph);
  add_text_node(tree, emph, NodeKind::Text, "loose");
  add_text_node(tree, MdTree::root(), NodeKind::Text, "bare");  // no children: nothing shows
  tree[para].start = 2;
  tree[para].end = 9;
  // A fresh state means blocks and diagnostics hold only what this tree produced; the loose inline
  // node raises no diagnostic.
  MarkdownParseState state;
  map_markdown_tree(state, tree);
  ASSERT_EQ(state.blocks.size(), 2u);
  EXPECT_EQ(state.blocks[0].markdown, "in item");
  EXPECT_EQ(state.blocks[0].source.tokens[0], "md_2_9");
  EXPECT_EQ(state.blocks[1].markdown, "loose");
  EXPECT_EQ(state.blocks[1].text, "loose");
  EXPECT_TRUE(state.diagnostics.empty());
}

}  // namespace
}  // namespace quarvel::md
