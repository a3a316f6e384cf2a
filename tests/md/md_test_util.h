// Helpers shared by the Markdown tests: the fixtures under tests/fixtures/md and document.md
// of a source as convert makes it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "md/markdown.h"

namespace quarvel::md::testing {

inline std::string read_md_fixture(const std::string& name) {
  std::ifstream in(std::string(QUARVEL_FIXTURES_DIR) + "/md/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parse, compact rewrite and canonical rendering, in the order the package builder runs them.
inline std::string canonical_document_md(std::string_view source) {
  model::Document doc = parse_markdown(source, {"input.md", model::Profile::MarkdownCanonical});
  compact_markdown(doc, model::Profile::MarkdownCanonical);
  return render_canonical_markdown(doc);
}

}  // namespace quarvel::md::testing
