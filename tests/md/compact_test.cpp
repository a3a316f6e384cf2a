/*
 * Tests the compact rewrite in three parts: the scan that finds inline links outside code, the
 * pass that turns a destination used three times into a numbered reference label plus an appended
 * definitions block, and the artifact stripping that depends on the profile. The helpers build
 * paragraph blocks and documents whose ids follow block position. A quadratic reference scan
 * serves as the oracle that the linear scan must match, both on hand-picked cases and on random
 * strings. The compact_markdown tests check label order, which uses count, how lists, tables and
 * code are handled, trimming, and the diagnostic the pass returns.
 */
#include "md/compact.h"

#include <gtest/gtest.h>

#include <random>

#include "md/inline_text.h"
#include "md/markdown.h"

namespace quarvel::md {
namespace {

using model::Block;

// Every field except type and markdown stays default, so the definitions block can be compared
// against default-constructed metadata.
Block paragraph(std::string markdown) {
  Block b;
  b.type = model::block::Paragraph{};
  b.markdown = std::move(markdown);
  return b;
}

// Ids follow position: index 0 gets "blk_000001" and index 2 gets "blk_000003". The compact tests
// expect the appended definitions block to continue this sequence.
model::Document doc_of(std::vector<Block> blocks) {
  model::Document doc;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].id = "blk_00000" + std::to_string(i + 1);
  }
  doc.blocks = std::move(blocks);
  return doc;
}

// The link scan as first described, on text without code: a fresh bracket and parenthesis
// search for every "[" that is neither escaped nor after an unescaped "!". Quadratic, kept
// here as the reference for the linear scan.
std::vector<MdLink> reference_scan(std::string_view t) {
  std::vector<MdLink> out;
  // Returns the first unescaped close at depth zero, scanning from `from`; each unescaped open
  // raises the depth. Starting after the first "[" of "[a [n] b](", the inner pair is skipped and
  // the outer "]" is returned. Returns npos when no such close exists.
  auto find_close = [&](std::size_t from, char open, char close) -> std::size_t {
    int depth = 0;
    bool esc = false;
    for (std::size_t i = from; i < t.size(); ++i) {
      if (esc) {
        esc = false;
      } else if (t[i] == '\\') {
        esc = true;
      } else if (t[i] == open) {
        ++depth;
      } else if (t[i] == close) {
        if (depth == 0) return i;
        --depth;
      }
    }
    return std::string_view::npos;
  };
  // Counts the run of backslashes just before i, and an odd count means escaped: "\[" has one and
  // is escaped, "\\[" has two and is not.
  auto escaped = [&](std::size_t i) {
    std::size_t n = 0;
    while (n < i && t[i - 1 - n] == '\\') ++n;
    return n % 2 == 1;
  };
  std::size_t p = 0;
  while (p < t.size()) {
    // A "[" right after an unescaped "!" opens an image and is skipped, so "\![a](u)" is still a
    // link.
    if (t[p] != '[' || escaped(p) || (p != 0 && t[p - 1] == '!' && !escaped(p - 1))) {
      ++p;
      continue;
    }
    const std::size_t c = find_close(p + 1, '[', ']');
    // With no closing bracket the scan advances by only one, so a later "[" can still open a link,
    // as in "[unclosed [a](u)".
    if (c == std::string_view::npos) {
      ++p;
      continue;
    }
    // The "(" must follow the "]" directly and have at least one character after it; "[a] (u)" and
    // "[a](" give nothing, and the scan resumes after the "]".
    if (c + 1 >= t.size() || t[c + 1] != '(' || c + 2 >= t.size()) {
      p = c + 1;
      continue;
    }
    // Matching starts after the "(", so nested parentheses such as "u(x)y" stay inside the
    // destination.
    const std::size_t e = find_close(c + 2, '(', ')');
    if (e == std::string_view::npos) {
      p = c + 1;
      continue;
    }
    // The start offset is the "[" and the end offset is one past ")". A link whose text is empty,
    // or whose destination is empty after trimming, is dropped, as "[](u)" and "[b]( )" are, but
    // the scan still skips past it.
    const std::string_view text = t.substr(p + 1, c - p - 1);
    const std::string_view dest = trim_white_space(t.substr(c + 2, e - c - 2));
    if (!text.empty() && !dest.empty()) out.push_back({text, dest, p, e + 1});
    // The scan resumes after the whole link, so brackets inside it never start another link.
    p = e + 1;
  }
  return out;
}

// All four fields must match pairwise and in order, so start and end offsets are compared too.
bool same_links(const std::vector<MdLink>& a, const std::vector<MdLink>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || a[i].destination != b[i].destination ||
        a[i].start != b[i].start || a[i].end != b[i].end) {
      return false;
    }
  }
  return true;
}

// Each case checks the expected text and destination pairs, and also checks the offsets by
// comparing against the reference scan.
TEST(ScanInlineLinks, Examples) {
  struct Case {
    std::string_view text;
    std::vector<std::pair<std::string_view, std::string_view>> links;
  };
  const Case cases[] = {
      {"[a](u)", {{"a", "u"}}},
      {"x [a *b*]( u \"t\" ) y", {{"a *b*", "u \"t\""}}},
      {"![img](u) [a](v)", {{"a", "v"}}},
      {"[](u) [a]() [b]( )", {}},
      {"[a [nested] b](u(x)y)", {{"a [nested] b", "u(x)y"}}},
      {"[a\\]b](u\\)v)", {{"a\\]b", "u\\)v"}}},
      {"[unclosed [a](u)", {{"a", "u"}}},
      {"[a](", {}},
      {"[a] (u)", {}},
      {"[a](<u v>)", {{"a", "<u v>"}}},
      {"\\[a](u)", {}},              // an escaped bracket is text
      {"\\\\[a](u)", {{"a", "u"}}},  // an escaped backslash is not
      {"\\![a](u)", {{"a", "u"}}},   // an escaped "!" makes no image
  };
  for (const Case& c : cases) {
    const std::vector<MdLink> links = scan_inline_links(c.text);
    // ASSERT ends the test on a count mismatch, so the loop below never indexes past c.links.
    ASSERT_EQ(links.size(), c.links.size()) << c.text;
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(links[i].text, c.links[i].first) << c.text;
      EXPECT_EQ(links[i].destination, c.links[i].second) << c.text;
    }
    EXPECT_TRUE(same_links(links, reference_scan(c.text))) << c.text;
  }
}

// Not compared with the reference scan, which knows nothing about backticks or fences. Code spans,
// fenced blocks and fences nested in list items hide their links.
TEST(ScanInlineLinks, SkipsCode) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> destinations;
  };
  const Case cases[] = {
      {"`[a](u)` [b](v)", {"v"}},
      {"``[a](u)`` ``x`", {}},
      {"```a``[b](u)", {"u"}},  // an unclosed run of backticks is text
      {"[`]`](u)", {"u"}},      // a bracket inside a code span in the link text
      {"\\`[a](u)`", {"u"}},    // an escaped backtick opens no code span
      {"p [a](u)\n\n```\n[b](v)\n```\n[c](w)", {"u", "w"}},
      {"- x\n  ~~~~\n  [b](v)\n  ~~~~\n- [c](w)", {"w"}},  // a fence inside an item
  };
  for (const Case& c : cases) {
    const std::vector<MdLink> links = scan_inline_links(c.text);
    ASSERT_EQ(links.size(), c.destinations.size()) << c.text;
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(links[i].destination, c.destinations[i]) << c.text;
    }
  }
}

// A fixed seed keeps the 20000 rounds reproducible, and the lengths run from 0 to 23. The alphabet
// has no backtick, so the reference scan's lack of code handling never matters.
TEST(ScanInlineLinks, MatchesTheRescanningDefinitionOnRandomText) {
  std::mt19937 rng(12345);
  const char alphabet[] = "[]()\\!a ";
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 24, ' ');
    // sizeof includes the terminating NUL, so subtracting one leaves the eight real characters.
    for (char& ch : text) ch = alphabet[rng() % (sizeof alphabet - 1)];
    ASSERT_TRUE(same_links(scan_inline_links(text), reference_scan(text))) << text;
  }
}

// u appears three times across two blocks, so every use becomes [1], while w, used twice, stays
// inline. The appended block is a Paragraph whose markdown and text are both "[1]: u". Its id
// continues the numbering, its metadata is default, and the pass returns no diagnostics.
TEST(CompactMarkdown, RewritesDestinationsUsedThreeTimes) {
  model::Document doc = doc_of({paragraph("[a](u) and [b](u)"), paragraph("[c](u) [d](w) [e](w)")});
  EXPECT_TRUE(compact_markdown(doc, model::Profile::MarkdownCanonical).empty());
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[0].markdown, "[a][1] and [b][1]");
  EXPECT_EQ(doc.blocks[1].markdown, "[c][1] [d](w) [e](w)");
  const Block& defs = doc.blocks[2];
  EXPECT_EQ(defs.id, "blk_000003");
  EXPECT_TRUE(std::holds_alternative<model::block::Paragraph>(defs.type));
  EXPECT_EQ(defs.markdown, "[1]: u");
  EXPECT_EQ(defs.text, "[1]: u");
  EXPECT_TRUE(defs.source.tokens.empty());
  EXPECT_EQ(defs.source.page, 0u);
  EXPECT_EQ(defs.routing, model::RoutingMeta{});
  EXPECT_EQ(defs.confidence, model::Confidence{});
  EXPECT_EQ(defs.style, model::BlockStyle{});
}

TEST(CompactMarkdown, TwoUsesChangeNothing) {
  model::Document doc = doc_of({paragraph("[a](u) [b](u)")});
  compact_markdown(doc, model::Profile::MarkdownCanonical);
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_EQ(doc.blocks[0].markdown, "[a](u) [b](u)");
}

// Labels follow the first appearance of each destination: v appears first and gets 1, u gets 2.
// The definitions are listed in label order, one per line.
TEST(CompactMarkdown, LabelsFollowFirstUse) {
  model::Document doc = doc_of({paragraph("[1](v) [2](u) [3](u) [4](u) [5](v) [6](v)")});
  compact_markdown(doc, model::Profile::MarkdownCanonical);
  EXPECT_EQ(doc.blocks[0].markdown, "[1][1] [2][2] [3][2] [4][2] [5][1] [6][1]");
  EXPECT_EQ(doc.blocks.back().markdown, "[1]: v\n[2]: u");
}

// The title belongs to the counted destination, so u "t" is counted apart from a bare u. Images
// and links with empty text or an empty destination do not count, which leaves the bare u with
// only [d] and [f], two uses, kept inline.
TEST(CompactMarkdown, TitlesImagesAndEmptyPartsDoNotCount) {
  model::Document doc = doc_of({paragraph(
      "[a](u \"t\") [b](u \"t\") [c](u \"t\") [d](u) ![i](u) ![j](u) [](u) [e]() [f](u)")});
  compact_markdown(doc, model::Profile::MarkdownCanonical);
  EXPECT_EQ(doc.blocks[0].markdown,
            "[a][1] [b][1] [c][1] [d](u) ![i](u) ![j](u) [](u) [e]() [f](u)");
  EXPECT_EQ(doc.blocks.back().markdown, "[1]: u \"t\"");
}

// The table cell's link counts toward the three uses and the block markdown is rewritten, with the
// delimiter row normalized. Rendering builds tables from their cells instead, so the output keeps
// [x](u) inline and still ends with the definition.
TEST(CompactMarkdown, TablesCountButRenderFromTheirCells) {
  const model::Document parsed = parse_markdown("| l |\n|---|\n| [x](u) |\n\n[y](u) [z](u)\n",
                                                {"input.md", model::Profile::PromptSharp});
  model::Document doc = parsed;
  compact_markdown(doc, model::Profile::PromptSharp);
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[0].markdown, "| l |\n| --- |\n| [x][1] |");
  EXPECT_EQ(doc.blocks[1].markdown, "[y][1] [z][1]");
  EXPECT_EQ(render_canonical_markdown(doc),
            "| l |\n| --- |\n| [x](u) |\n\n[y][1] [z][1]\n\n[1]: u\n");
}

// The item's markdown holds its nested list as well, so both it and the child item are rewritten,
// while the plain text stays "a\nb".
TEST(CompactMarkdown, RewritesListItemsButNotTextOrCode) {
  // Links in code neither count nor change: here u is used three times outside code.
  model::Document doc = parse_markdown(
      "- [a](u)\n  - [b](u)\n\n```\n[c](u)\n```\n\n`[s](u)` [d](u)\n\n[e](v) [f](v) `[g](v)`\n",
      {"input.md", model::Profile::MarkdownCanonical});
  compact_markdown(doc, model::Profile::MarkdownCanonical);
  const auto& list = std::get<model::block::List>(doc.blocks[0].type);
  EXPECT_EQ(list.items[0].markdown, "[a][1]\n- [b][1]");
  EXPECT_EQ(list.items[0].children[0].markdown, "[b][1]");
  EXPECT_EQ(list.items[0].text, "a\nb");
  EXPECT_EQ(doc.blocks[1].markdown, "[c](u)");
  EXPECT_EQ(doc.blocks[1].text, "[c](u)\n");
  EXPECT_EQ(doc.blocks[2].markdown, "`[s](u)` [d][1]");
  EXPECT_EQ(doc.blocks[3].markdown, "[e](v) [f](v) `[g](v)`");
  EXPECT_EQ(render_canonical_markdown(doc),
            "- [a][1]\n  - [b][1]\n\n```\n[c](u)\n```\n\n`[s](u)` [d][1]\n\n"
            "[e](v) [f](v) `[g](v)`\n\n[1]: u\n");
}

// Markdown is trimmed at both ends even in a block without links, and under AuditPackage too,
// while text keeps its original bytes, such as the leading spaces of "  x\n".
TEST(CompactMarkdown, TrimsEveryBlockEvenWithoutLinks) {
  model::Document doc =
      parse_markdown("    code\n      more\n", {"input.md", model::Profile::MarkdownCanonical});
  compact_markdown(doc, model::Profile::MarkdownCanonical);
  EXPECT_EQ(doc.blocks[0].markdown, "code\n  more");
  EXPECT_EQ(doc.blocks[0].text, "code\n  more\n");

  model::Document fenced =
      parse_markdown("```\n  x\n```\n", {"input.md", model::Profile::MarkdownCanonical});
  compact_markdown(fenced, model::Profile::AuditPackage);
  EXPECT_EQ(fenced.blocks[0].markdown, "x");
  EXPECT_EQ(fenced.blocks[0].text, "  x\n");
}

// AuditPackage keeps the artifact, so the three blocks plus definitions make four. PromptSharp
// removes it and reports one Info diagnostic with no page or block id. Both runs store the given
// profile in conversion.profile.
TEST(CompactMarkdown, StripsArtifactsExceptForTheAuditProfile) {
  // Each call builds a fresh document, because compact_markdown changes the one it is given.
  auto make = [] {
    Block art = paragraph("page 3");
    art.type = model::block::Artifact{model::ArtifactKind::PageNumber};
    return doc_of({paragraph("[a](u)[b](u)[c](u)"), art, paragraph("x")});
  };
  model::Document audit = make();
  EXPECT_TRUE(compact_markdown(audit, model::Profile::AuditPackage).empty());
  EXPECT_EQ(audit.blocks.size(), 4u);
  EXPECT_EQ(audit.conversion.profile, model::Profile::AuditPackage);

  model::Document sharp = make();
  const std::vector<model::Diagnostic> diags = compact_markdown(sharp, model::Profile::PromptSharp);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].severity, model::Severity::Info);
  EXPECT_EQ(diags[0].code, model::DiagnosticCode::UnsupportedInput);
  EXPECT_EQ(diags[0].message, "artifact blocks stripped for compact markdown profile");
  EXPECT_FALSE(diags[0].page.has_value());
  EXPECT_FALSE(diags[0].block_id.has_value());
  ASSERT_EQ(sharp.blocks.size(), 3u);
  // The definitions block was numbered before the artifact left.
  EXPECT_EQ(sharp.blocks[2].id, "blk_000004");
  EXPECT_EQ(sharp.conversion.profile, model::Profile::PromptSharp);
}

// Only destinations present in the map are rewritten, using the given number as the label. All
// other text, including unmapped links, is copied unchanged.
TEST(RewriteReferenceLinks, CopiesEverythingElse) {
  const LinkLabelMap labels{{"u", 7}};
  EXPECT_EQ(rewrite_reference_links("x [a](u) y [b](v) z", labels), "x [a][7] y [b](v) z");
  EXPECT_EQ(rewrite_reference_links("nothing", labels), "nothing");
}

}  // namespace
}  // namespace quarvel::md
