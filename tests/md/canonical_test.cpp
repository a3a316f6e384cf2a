/*
 * Checks the canonical Markdown writer: render_canonical_markdown turns a model::Document's blocks
 * into one string, and the list, table, cell-escape and code-fence helpers it uses are also tested
 * alone. The block helper fills the type, Markdown and text, and render wraps blocks in a
 * Document. Two tests feed the output back through parse_markdown to confirm that a code block
 * comes back as one block with its exact text.
 */
#include "md/canonical.h"

#include <gtest/gtest.h>

#include "md/markdown.h"

namespace quarvel::md {
namespace {

using model::Block;
using model::BlockType;
using model::ListItem;

// Code blocks are written from text and other blocks from markdown, as "code with language" shows
// by dropping its markdown "ignored".
Block block(BlockType type, std::string markdown, std::string text = {}) {
  Block b;
  b.type = std::move(type);
  b.markdown = std::move(markdown);
  b.text = std::move(text);
  return b;
}

std::string render(std::vector<Block> blocks) {
  model::Document doc;
  doc.blocks = std::move(blocks);
  return render_canonical_markdown(doc);
}

// Texts are laid out row-major: index i goes to row i / cols and column i % cols, so table(2, 1,
// {"x|y", "l1\nl2"}) puts both cells in column 0 of rows 0 and 1.
model::TableIr table(std::uint32_t rows, std::uint32_t cols, std::vector<std::string> texts) {
  model::TableIr t;
  t.n_rows = rows;
  t.n_cols = cols;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    model::TableCell cell;
    cell.row = static_cast<std::uint32_t>(i / cols);
    cell.col = static_cast<std::uint32_t>(i % cols);
    cell.text = texts[i];
    t.cells.push_back(cell);
  }
  return t;
}

// Output rules shown here: heading levels are clamped to 1 through 6, runs of blank lines shrink
// to one, trailing white space (including a no-break space) is removed, empty pieces write
// nothing, ordered items are all numbered "1.", and non-empty output ends in exactly one newline.
TEST(RenderCanonicalMarkdown, WorkedExamples) {
  using namespace model::block;
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::string expected;
  };
  const Case cases[] = {
      {"no blocks", {}, ""},
      {"only empty pieces", {block(Paragraph{}, " \n"), block(Figure{}, "")}, ""},
      {"heading level 0", {block(Heading{0}, "H")}, "# H\n"},
      {"heading level 9", {block(Heading{9}, "H")}, "###### H\n"},
      {"paragraphs trimmed, one empty line between",
       {block(Paragraph{}, " \n a \n"), block(Paragraph{}, "b")},
       "a\n\nb\n"},
      {"carriage returns", {block(Paragraph{}, "a\r\nb\rc")}, "a\nb\nc\n"},
      // An item's Markdown holds its nested lists; its children are not written a second time.
      {"ordered list with a child",
       {block(List{true, {ListItem("", "a"), ListItem("", "b\n- c", {ListItem("", "c")})}}, "")},
       "1. a\n1. b\n   - c\n"},
      {"item of two paragraphs",
       {block(List{false, {ListItem("", "p\n\nq\n- r\n\n  s", {ListItem("", "r\n\ns")})}}, "")},
       "- p\n\n  q\n  - r\n\n    s\n"},
      {"table", {block(Table{table(1, 2, {"a", "b"})}, "")}, "| a | b |\n| --- | --- |\n"},
      {"table cell escapes",
       {block(Table{table(2, 1, {"x|y", "l1\nl2"})}, "")},
       "| x\\|y |\n| --- |\n| l1 l2 |\n"},
      {"code without language", {block(Code{}, "", "x")}, "```\nx\n```\n"},
      {"empty code", {block(Code{}, "", "")}, "```\n```\n"},
      {"code with language", {block(Code{"rust"}, "ignored", "fn x\n")}, "```rust\nfn x\n```\n"},
      {"code white space kept",
       {block(Code{}, "", " a  \n\n\n\n \nb\n")},
       "```\n a  \n\n\n\n \nb\n```\n"},
      {"footnote", {block(Footnote{"n"}, " note ")}, "[^n]: note\n"},
      {"footnote continuation indented by four",
       {block(Footnote{"n"}, "a\n\nb\n```\n x \n```")},
       "[^n]: a\n\n    b\n    ```\n     x \n    ```\n"},
      {"adjacent lists of one kind take alternate markers",
       {block(List{false, {ListItem("", "a")}}, ""), block(List{false, {ListItem("", "b")}}, ""),
        block(List{true, {ListItem("", "c")}}, ""), block(List{true, {ListItem("", "d")}}, ""),
        block(List{true, {ListItem("", "e")}}, "")},
       "- a\n\n* b\n\n1. c\n\n1) d\n\n1. e\n"},
      {"heading ending in number signs", {block(Heading{2}, "C #")}, "## C \\#\n"},
      {"empty figure, caption, equation add nothing",
       {block(Paragraph{}, "a"), block(Figure{"f"}, ""), block(Caption{}, " "),
        block(Equation{}, ""), block(Paragraph{}, "b")},
       "a\n\nb\n"},
      {"caption with text", {block(Caption{}, "c")}, "c\n"},
      {"artifact kept as paragraph", {block(Artifact{}, " page 1 ")}, "page 1\n"},
      {"no trailing white space, leading white space trimmed",
       {block(Paragraph{}, "a \xC2\xA0\n\n\n\n  b\t")},
       "a\n\n  b\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.blocks), c.expected) << c.name;
  }
}

// At depth 1 the marker gets two spaces in front of it, and continuation lines are indented by the
// full marker width: 2 + "1. " gives 5 spaces, and "- " at depth 0 gives 2. Trailing spaces are
// removed from "first  " but kept inside the fence, and there is no final newline.
TEST(RenderListMarkdown, IndentsContinuationLinesByTheMarkerWidth) {
  const std::vector<ListItem> items = {
      ListItem("", "first  \n  second\n\nthird\n```\ncode  \n\n```", {ListItem("", "deep")}),
  };
  EXPECT_EQ(render_list_markdown(items, true, 1),
            "  1. first\n       second\n\n     third\n     ```\n     code  \n\n     ```");
  EXPECT_EQ(render_list_markdown(items, false, 0),
            "- first\n    second\n\n  third\n  ```\n  code  \n\n  ```");
}

// A cell outside n_rows is ignored, a later cell for the same position replaces the earlier one
// ("A" over "a"), the separator follows the first row even with header_rows 0, zero rows or
// columns give an empty string, and a missing cell becomes an empty one.
TEST(RenderTableMarkdown, GridRules) {
  model::TableIr t = table(2, 2, {"a", "b", "c", "d"});
  model::TableCell stray;
  stray.row = 5;
  stray.col = 0;
  stray.text = "ignored";
  t.cells.push_back(stray);
  model::TableCell later;
  later.row = 0;
  later.col = 0;
  later.text = "A";
  t.cells.push_back(later);
  t.header_rows = 0;
  EXPECT_EQ(render_table_markdown(t), "| A | b |\n| --- | --- |\n| c | d |");
  EXPECT_EQ(render_table_markdown(table(0, 2, {})), "");
  EXPECT_EQ(render_table_markdown(table(3, 0, {})), "");
  EXPECT_EQ(render_table_markdown(table(2, 1, {"only"})), "| only |\n| --- |\n|  |");
}

TEST(EscapeTableCell, NormalizesAndEscapesPipesOnly) {
  // The cell is trimmed, its lines are joined with one space, and only the pipe gets a backslash;
  // the existing backslash in "c\d" is left as is.
  EXPECT_EQ(escape_table_cell(" a|b \n c\\d "), "a\\|b c\\d");
}

// The fence is one backtick longer than the longest backtick run at the start of a line, after any
// indentation, and never shorter than three: "`````js" forces six. Code without a final newline
// gets one before the closing fence.
TEST(RenderCodeFence, GrowsTheFenceBeyondBacktickRunsThatOpenALine) {
  struct Case {
    std::string_view code;
    std::string_view expected;
  };
  const Case cases[] = {
      {"x", "```\nx\n```"},
      {"", "```\n```"},
      {"a ``` b\n", "```\na ``` b\n```"},  // not at a line start
      {"``\n", "```\n``\n```"},            // shorter than three
      {"```\nx\n", "````\n```\nx\n````"},  // a line of three backticks
      {"x\n`````js\n", "``````\nx\n`````js\n``````"},
      {"   ```\n", "````\n   ```\n````"},    // indented by up to three spaces
      {"    ```\n", "````\n    ```\n````"},  // any indentation: in an item it is relative
      {"x\r```\n", "````\nx\r```\n````"},    // a lone CR ends a line too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_code_fence(std::nullopt, c.code), c.expected) << c.code;
  }
}

TEST(RenderCanonicalMarkdown, CodeHoldingAFenceStaysCode) {
  // Re-parsing document.md must give back one code block holding the same code.
  const std::string code = "before\n```\nnot markdown: # x\n````\nafter\n";
  model::Block b = block(model::block::Code{}, "", code);
  const std::string md = render({b});
  const model::Document doc = parse_markdown(md, {"input.md", model::Profile::MarkdownCanonical});
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_EQ(doc.blocks[0].text, code);
}

TEST(RenderCanonicalMarkdown, LanguageHoldingABacktickGetsATildeFence) {
  // "```a`b" opens no fence, which would leave the code as live Markdown.
  EXPECT_EQ(render_code_fence(std::string("a`b"), "~~~\nx\n"), "~~~~a`b\n~~~\nx\n~~~~");
  EXPECT_EQ(render_code_fence(std::string("js"), "x\n"), "```js\nx\n```");
  const std::string code = "# not a heading\n```\n";
  model::Block b = block(model::block::Code{std::string("a`b")}, "", code);
  const model::Document doc =
      parse_markdown(render({b}), {"input.md", model::Profile::MarkdownCanonical});
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_EQ(doc.blocks[0].text, code);
  EXPECT_EQ(std::get<model::block::Code>(doc.blocks[0].type).language, "a`b");
}

// A chain of 2000 nested children. The output shows only the root's own Markdown, so depth costs
// nothing.
TEST(RenderListMarkdown, HandlesVeryDeepItemTrees) {
  ListItem root("", "x");
  ListItem* cur = &root;
  for (int i = 0; i < 2000; ++i) {
    cur->children.emplace_back("", "x");
    cur = &cur->children.back();
  }
  // The children are not walked: the item's Markdown already holds what they show.
  EXPECT_EQ(render_list_markdown({root}, false, 0), "- x");
}

}  // namespace
}  // namespace quarvel::md
