// document.md of small sources, each compared with its expected text: it must mean what the
// source means (the same HTML from the parser, unless a deliberate rule of the canonical form
// changes it), and converting it again must give it back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "md/cmark_adapter.h"
#include "md/markdown.h"
#include "md_test_util.h"

namespace quarvel::md {
namespace {

// Each document is parsed with the MarkdownCanonical profile under the source name "input.md".
model::Document parse(std::string_view source) {
  return parse_markdown(source, {"input.md", model::Profile::MarkdownCanonical});
}

using testing::canonical_document_md;

// name labels failure messages; expected is the exact output of canonical_document_md for source.
struct Case {
  std::string_view name;
  std::string_view source;
  std::string_view expected;
  // False where a deliberate rule (flattened quotes, ...) changes what the text renders to.
  bool same_html = true;
};

// Each case makes three checks: the output equals the expected text, converting the output again
// gives it back unchanged, and, unless same_html is false, the HTML of the output equals the HTML
// of the source, so escaping and normalization keep the meaning.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string once = canonical_document_md(c.source);
    EXPECT_EQ(once, c.expected) << c.name;
    EXPECT_EQ(canonical_document_md(once), once) << c.name << ": not stable";
    if (c.same_html) {
      EXPECT_EQ(commonmark_render_html(once), commonmark_render_html(c.source)) << c.name;
    }
  }
}

// Bullets are normalized to "-" and both task brackets are escaped, as in "- \[ \] Add". Entities
// are decoded, and a decoded "&" or "<" is escaped only where it could read as an entity or a tag.
TEST(DocumentMd, TextIsEscapedWhereItWouldReadAsMarkup) {
  run_cases({
      {"heading", "\\# not heading\n", "\\# not heading\n"},
      {"ordered list", "2024\\. A year\n", "2024\\. A year\n"},
      {"emphasis", "\\_x\\_ and \\*y\\*\n", "\\_x\\_ and \\*y\\*\n"},
      {"readable where nothing can act", "snake_case and a * b\n", "snake_case and a * b\n"},
      {"task box", "* \\[ ] Add\n", "- \\[ \\] Add\n"},
      {"no live HTML", "&lt;script&gt;alert(1)&lt;/script&gt;\n",
       "\\<script>alert(1)\\</script>\n"},
      {"tildes open no fence", "\\~~~ not a fence\n\nrest\n", "\\~\\~\\~ not a fence\n\nrest\n"},
      {"strike delimiters", "\\~\\~not struck\\~\\~\n", "\\~\\~not struck\\~\\~\n"},
      {"entity", "&amp;copy; AT&amp;T\n", "\\&copy; AT&T\n"},
      {"quote and list markers", "\\> q\n\n\\- l\n\n\\+ m\n\n1\\) n\n",
       "\\> q\n\n\\- l\n\n\\+ m\n\n1\\) n\n"},
      {"code span markers", "\\`x\\` and `` a`b ``\n", "\\`x\\` and ``a`b``\n"},
      {"spaces kept in a code span", "`  a  `\n", "`  a  `\n"},
      {"destination with a space", "[a](<b c>)\n", "[a](<b c>)\n"},
      {"destination with a parenthesis", "[a](<b)c>)\n", "[a](<b\\)c>)\n"},
      {"title with a quote", "[a](u 't\"q')\n", "[a](u \"t\\\"q\")\n"},
      {"image mark before a link", "\\![a](u)\n", "\\![a](u)\n"},
      {"heading closing sequence", "# C \\#\n", "# C \\#\n"},
      {"table cell pipe", "| a |\n|---|\n| b \\| c |\n", "| a |\n| --- |\n| b \\| c |\n"},
  });
}

// Continuation lines are indented to the marker width: three spaces after "1. " and two after "-
// ". Adjacent lists of a different kind are separated by a blank line, and the second bullet list
// switches to "*" so the two cannot merge.
TEST(DocumentMd, ListItemsKeepTheirContentInside) {
  run_cases({
      {"ordered continuation", "1. a\n\n   b\n", "1. a\n\n   b\n"},
      {"code under an ordered item", "1. a\n\n   ```\n   x\n   ```\n",
       "1. a\n\n   ```\n   x\n   ```\n"},
      {"nested ordered list written once", "1. a\n   1. b\n", "1. a\n   1. b\n"},
      {"nested lists keep their kind", "- a\n  1. b\n     - c\n", "- a\n  1. b\n     - c\n"},
      {"paragraph after a nested list", "- a\n  - b\n\n  c\n", "- a\n  - b\n\n  c\n"},
      {"heading in an item", "- # Heading\n", "- # Heading\n"},
      {"table in an item", "- | a | b |\n  | - | - |\n  | 1 | 2 |\n",
       "- | a | b |\n  | --- | --- |\n  | 1 | 2 |\n"},
      {"task boxes", "- [x] done\n- [ ] todo\n", "- [x] done\n- [ ] todo\n"},
      {"adjacent lists stay apart", "- a\n- b\n+ c\n\n1. d\n1) e\n",
       "- a\n- b\n\n* c\n\n1. d\n\n1) e\n"},
      {"quote in an item is flattened", "1. a\n\n   > q\n", "1. a\n\n   q\n", false},
  });
}

// A flattened quote turns its paragraphs into plain blocks, so the HTML differs and same_html is
// false. Footnote continuations keep their four-space indent.
TEST(DocumentMd, QuotesAndFootnotesKeepTheirParagraphs) {
  run_cases({
      {"nested quote", "> > b\n> >\n> > c\n", "b\n\nc\n", false},
      // At the top level the list of a flattened quote comes back as a block of its own.
      {"quote holding a list", "> a\n> - b\n", "a\n\n- b\n", false},
      {"quote in an item holding a list", "- x\n\n  > c\n  > - d\n", "- x\n\n  c\n  - d\n", false},
      {"footnote continuation", "x[^n]\n\n[^n]: first\n\n    second\n",
       "x[^n]\n\n[^n]: first\n\n    second\n"},
      {"footnote with code", "x[^n]\n\n[^n]: a\n\n    ```\n     y\n    ```\n",
       "x[^n]\n\n[^n]: a\n\n    ```\n     y\n    ```\n"},
  });
}

// Code content is kept byte for byte, including trailing spaces and runs of blank lines. A
// four-backtick fence around a three-backtick line, and a backtick in a tilde fence's info string,
// both survive.
TEST(DocumentMd, CodeIsWrittenByteForByte) {
  run_cases({
      {"diff context and blank runs", "```diff\n a\n-b\n\n\n\n+c  \n```\n",
       "```diff\n a\n-b\n\n\n\n+c  \n```\n"},
      {"empty code block", "```\n```\n", "```\n```\n"},
      {"code in an item after another list", "- a\n+ ```\n   y  \n  ```\n",
       "- a\n\n* ```\n   y  \n  ```\n"},
      {"code in an item", "- x\n\n  ```\n   y  \n\n\n  ```\n", "- x\n\n  ```\n   y  \n\n\n  ```\n"},
      {"fence longer than a backtick line", "````\n```\n````\n", "````\n```\n````\n"},
      {"indented backtick line", "````\n    ```\n````\n", "````\n    ```\n````\n"},
      {"language holding a backtick", "~~~a`b\nx\n~~~\n", "~~~a`b\nx\n~~~\n"},
  });
}

// canonical_document_md applies the compact rewrite, so three links to u outside code become [1],
// while two do not. A link inside a code span never counts. "\[a](u)" is not a link, so it also
// gets its closing bracket escaped.
TEST(DocumentMd, CompactRewriteLeavesCodeAlone) {
  run_cases({
      {"code span", "`[x](u)` [a](u) [b](u)\n", "`[x](u)` [a](u) [b](u)\n"},
      {"code span and three links", "`[x](u)` [a](u) [b](u) [c](u)\n",
       "`[x](u)` [a][1] [b][1] [c][1]\n\n[1]: u\n"},
      {"code block", "[a](u) [b](u)\n\n```\n[x](u)\n```\n", "[a](u) [b](u)\n\n```\n[x](u)\n```\n"},
      {"escaped brackets", "\\[a](u) [b](u) [c](u)\n", "\\[a\\](u) [b](u) [c](u)\n"},
  });
}

// Each delimiter keeps its own character, so "*" and "_" are not unified, and a single-tilde
// strikethrough is written with two tildes.
TEST(DocumentMd, NestedEmphasisKeepsItsKind) {
  run_cases({
      {"emphasis in emphasis", "*_a_*\n", "*_a_*\n"},
      {"emphasis in strong", "**_w_**\n", "**_w_**\n"},
      {"strong in emphasis", "***w***\n", "***w***\n"},
      {"inside a word", "foo***bar***baz\n", "foo***bar***baz\n"},
      {"adjacent emphasis", "*a*_b_\n", "*a*_b_\n"},
      {"strikethrough", "~~x~~ and ~y~\n", "~~x~~ and ~~y~~\n"},
  });
}

// Blocks inside a container join with one line feed. Table cells join with a tab and rows with a
// line feed, and the spaces inside "b  c" collapse to one.
TEST(DocumentMd, PlainTextPutsALineFeedBetweenBlocks) {
  struct TextCase {
    std::string_view source;
    std::string_view text;
  };
  const TextCase cases[] = {
      {"- Install:\n  - run make\n", "Install:\nrun make"},
      {"> a\n>\n> b\n", "a\nb"},
      {"> > a\n> >\n> > b\n", "a\nb"},
      {"x[^n]\n\n[^n]: one\n\n    two\n", "one\ntwo"},
      {"- a\n\n  ```\n  b  c\n  ```\n", "a\nb c"},
      {"> | a | b |\n> |---|---|\n> | 1 | 2 |\n", "a\tb\n1\t2"},
  };
  for (const TextCase& c : cases) {
    const model::Document doc = parse(c.source);
    ASSERT_FALSE(doc.blocks.empty()) << c.source;
    // Only the last block is checked; in the footnote case that is the definition, whose text is
    // "one\ntwo".
    EXPECT_EQ(doc.blocks.back().text, c.text) << c.source;
  }
}

}  // namespace
}  // namespace quarvel::md
