/*
 * Tests inline rendering from the CommonMark tree. A helper parses a source and returns the
 * Markdown and the plain text of its first block, and hand-built trees made with add_node and
 * add_text_node reach cases the parser does not produce directly: bare code spans, task items and
 * 200000 nested emphasis nodes that must render without recursing. The Markdown side keeps its
 * delimiters and escapes only where text would read back as markup, while the plain side drops
 * markup and keeps blocks apart with line feeds. normalize_whitespace and trim_white_space are
 * checked on Unicode White_Space.
 */
#include "md/inline_text.h"

#include <gtest/gtest.h>

#include "md/cmark_adapter.h"

namespace quarvel::md {
namespace {

// The Markdown and the plain text of the first paragraph of `source`.
std::pair<std::string, std::string> renderings(std::string_view source) {
  // ASSERT cannot be used in a function that returns a value, so failures here are recorded with
  // EXPECT.
  Result<MdTree, CommonmarkError> parsed = parse_commonmark(source);
  EXPECT_TRUE(parsed.ok());
  const MdTree& tree = parsed.value();
  // The first child of the root is the first block; in the footnote case that is the paragraph
  // "x[^n]".
  const NodeId para = tree[MdTree::root()].first_child;
  EXPECT_NE(para, kNoNode);
  return {inline_markdown_of_children(tree, para), plain_text_of(tree, para)};
}

// Markdown normalizes as it renders: a hard break becomes a space, an autolink becomes an explicit
// link, entities are decoded and titles are rewritten in double quotes.
TEST(InlineText, WorkedExamples) {
  struct Case {
    std::string_view source;
    std::string_view markdown;
    std::string_view plain;
  };
  const Case cases[] = {
      {"`x`", "`x`", "x"},
      {"``a`b``", "``a`b``", "a`b"},
      {"`` `a ``", "`` `a ``", "`a"},
      {"`` a` ``", "`` a` ``", "a`"},
      {"````a```b````", "````a```b````", "a```b"},
      {"[a](u \"t\")", "[a](u \"t\")", "a"},
      {"[a](u)", "[a](u)", "a"},
      {"[a](<u v>)", "[a](<u v>)", "a"},
      {"[a](u 't\"q')", "[a](u \"t\\\"q\")", "a"},
      {"![alt *x*](i.png)", "![alt *x*](i.png)", "alt x"},
      {"***w***", "***w***", "w"},
      {"**_w_**", "**_w_**", "w"},  // strong outside, emphasis inside
      {"**a *w* b**", "**a *w* b**", "a w b"},
      {"~~gone~~", "~~gone~~", "gone"},
      {"a  \nb", "a b", "a b"},
      {"a\\\nb", "a b", "a b"},
      {"\\*not emph\\*", "\\*not emph\\*", "*not emph*"},
      {"&amp; &#65;", "& A", "& A"},
      {"<span>x</span>", "<span>x</span>", "<span>x</span>"},
      {"<http://a.b>", "[http://a.b](http://a.b)", "http://a.b"},
      {"x[^n]\n\n[^n]: y", "x[^n]", "x[^n]"},
  };
  for (const Case& c : cases) {
    const auto [md, plain] = renderings(c.source);
    EXPECT_EQ(md, c.markdown) << c.source;
    EXPECT_EQ(plain, c.plain) << c.source;
  }
}

// The fence is one backtick longer than the longest run inside, with a space of padding when the
// content starts or ends with a backtick: "a```b" gets four backticks. Empty content renders as
// "``".
TEST(InlineText, CodeSpanFencesFromHandBuiltNodes) {
  struct Case {
    std::string_view content;
    std::string_view markdown;
  };
  const Case cases[] = {
      {"", "``"}, {"x", "`x`"}, {"a`b", "``a`b``"}, {"`", "`` ` ``"}, {"a```b", "````a```b````"}};
  for (const Case& c : cases) {
    MdTree tree;
    // The code node hangs directly under the root, with no paragraph around it.
    const NodeId code = add_text_node(tree, MdTree::root(), NodeKind::Code, c.content);
    std::string out;
    render_inline_markdown(tree, code, out);
    EXPECT_EQ(out, c.markdown) << c.content;
  }
}

// Markdown prefixes "[x] " or "[ ] " to task items and joins the items with no separator. Plain
// text shows no boxes and puts a line feed between items.
TEST(InlineText, ItemsShowTheirTaskBoxOnlyInMarkdown) {
  MdTree tree;
  const NodeId list = add_node(tree, MdTree::root(), NodeKind::List);
  const NodeId done = add_node(tree, list, NodeKind::Item);
  tree[done].task = tree[done].checked = true;
  add_text_node(tree, add_node(tree, done, NodeKind::Paragraph), NodeKind::Text, "a");
  const NodeId open = add_node(tree, list, NodeKind::Item);
  tree[open].task = true;
  add_text_node(tree, add_node(tree, open, NodeKind::Paragraph), NodeKind::Text, "b");
  const NodeId plain = add_node(tree, list, NodeKind::Item);
  add_text_node(tree, add_node(tree, plain, NodeKind::Paragraph), NodeKind::Text, "c");
  std::string md;
  render_inline_markdown(tree, list, md);
  EXPECT_EQ(md, "[x] a[ ] bc");
  std::string text;
  inline_plain_text(tree, list, text);
  EXPECT_EQ(text, "a\nb\nc");
}

// The quote holds two paragraphs, a fenced code block and an HTML block. Inline Markdown renders
// only the paragraphs' inline content, "ab". inline_plain_text appends code and HTML with their
// own line feeds, while plain_text_of also removes the blank line and the final line feed.
TEST(InlineText, PlainTextKeepsBlocksApart) {
  Result<MdTree, CommonmarkError> parsed =
      parse_commonmark("> a\n>\n> b\n>\n> ```\n> code\n> ```\n>\n> <div>\n");
  ASSERT_TRUE(parsed.ok());
  const NodeId quote = parsed.value()[MdTree::root()].first_child;
  std::string md;
  render_inline_markdown(parsed.value(), quote, md);
  EXPECT_EQ(md, "ab");
  std::string text;
  inline_plain_text(parsed.value(), quote, text);
  EXPECT_EQ(text, "a\nb\ncode\n\n<div>\n");
  EXPECT_EQ(plain_text_of(parsed.value(), quote), "a\nb\ncode\n<div>");
}

// Text is escaped exactly where it would otherwise read back as markup; characters that
// cannot act where they stand are left alone.
TEST(InlineText, EscapesTextThatWouldReadAsMarkup) {
  struct Case {
    std::string_view source;
    std::string_view markdown;
  };
  // Two examples: in "_a_b" only the first underscore can open emphasis, so only it is escaped. "#
  // C \#" parses as a heading, so the helper returns its content "C #", where the escape is not
  // needed.
  const Case cases[] = {
      {"snake_case and a * b and 2 * 3", "snake_case and a * b and 2 * 3"},
      {"\\_x\\_ a\\*b\\* \\~\\~s\\~\\~", "\\_x\\_ a\\*b\\* \\~\\~s\\~\\~"},
      {"\\# h", "\\# h"},
      {"\\> q", "\\> q"},
      {"\\- l", "\\- l"},
      {"\\+ l", "\\+ l"},
      {"2024\\. A year", "2024\\. A year"},
      {"1\\) x", "1\\) x"},
      {"1234567890. x", "1234567890. x"},  // ten digits make no list marker
      {"a # b > c - d", "a # b > c - d"},  // not at a line start
      {"\\~~~", "\\~\\~\\~"},
      {"\\[ ] task", "\\[ \\] task"},
      {"\\[a](u)", "\\[a\\](u)"},
      {"\\`x\\`", "\\`x\\`"},
      {"&lt;b&gt; &lt;/i&gt; &lt;!-- c", "\\<b> \\</i> \\<!-- c"},
      {"a &lt; b", "a < b"},
      {"&amp;amp; &amp;#35; AT&amp;T", "\\&amp; \\&#35; AT&T"},
      {"C:\\\\dir\\\\file", "C:\\dir\\file"},
      {"a\\\\*b*", "a\\\\*b*"},  // a backslash before punctuation stays a backslash
      {"\\![a](u)", "\\![a](u)"},
      {"x_ y", "x\\_ y"},  // could close an emphasis opened before it
      {"*a*b", "*a*b"},
      {"_a_b", "\\_a_b"},  // the second cannot act inside a word
      {"*_a_*", "*_a_*"},
      {"***a***", "***a***"},
      {"foo***bar***baz", "foo***bar***baz"},
      {"*a **b***", "*a **b***"},
      {"*a*_b_", "*a*_b_"},
      {"# C \\#", "C #"},  // escaped when written after the number signs
  };
  // Only the Markdown is checked here; the plain text of these cases is not compared.
  for (const Case& c : cases) {
    const auto [md, plain] = renderings(c.source);
    EXPECT_EQ(md, c.markdown) << c.source;
  }
}

// Each run of White_Space, ASCII or multi-byte, collapses to one ASCII space and the ends are
// trimmed. Characters outside White_Space pass through untouched.
TEST(NormalizeWhitespace, CollapsesUnicodeWhiteSpace) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"a\tb\xC2\xA0"
       "c\xE3\x80\x80"
       "d",
       "a b c d"},
      {"  lead and trail  ", "lead and trail"},
      {"x\xC2\x85y\xE1\x9A\x80z\xE2\x80\xA8w\xE2\x80\xAFv", "x y z w v"},
      // Look-alikes that are not White_Space stay: U+200B, U+FEFF, U+00A9.
      {"a\xE2\x80\x8B"
       "b\xEF\xBB\xBF"
       "c\xC2\xA9",
       "a\xE2\x80\x8B"
       "b\xEF\xBB\xBF"
       "c\xC2\xA9"},
      {"\xE2\x80\x80only\xE2\x80\x8A", "only"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_whitespace(c.in), c.out) << c.in;
}

// Only the ends are trimmed, and trim_white_space_end keeps leading space; text made only of white
// space trims to empty.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtTheEnds) {
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(trim_white_space_end(" a \xE2\x80\xA9"), " a");
  EXPECT_EQ(trim_white_space("\xC2\xA9"), "\xC2\xA9");
  EXPECT_EQ(trim_white_space(" \t "), "");
}

// Each of the 200000 Emph nodes adds one "*" on each side, so the output is 2 × 200000 + 1 =
// 400001 bytes. Plain text drops the emphasis and leaves "x".
TEST(InlineText, RendersVeryDeepInlineNestingWithoutRecursing) {
  MdTree tree;
  NodeId cur = MdTree::root();
  for (int i = 0; i < 200000; ++i) cur = add_node(tree, cur, NodeKind::Emph);
  add_text_node(tree, cur, NodeKind::Text, "x");
  std::string md;
  render_inline_markdown(tree, tree[MdTree::root()].first_child, md);
  EXPECT_EQ(md.size(), 400001u);
  EXPECT_EQ(plain_text_of(tree, MdTree::root()), "x");
}

}  // namespace
}  // namespace quarvel::md
