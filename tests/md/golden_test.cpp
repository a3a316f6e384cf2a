// A realistic document through the whole front end, compared byte for byte with golden files:
// document.ir.json straight from the parser, document.md after the compact rewrite.
#include <gtest/gtest.h>

#include <string>

#include "md/markdown.h"
#include "md_test_util.h"
#include "model/record_read.h"
#include "model/record_write.h"

namespace quarvel::md {
namespace {

using testing::read_md_fixture;

// Equal texts, or a failure that names the first line where they differ.
void expect_same_text(const std::string& actual, const std::string& expected,
                      const std::string& name) {
  if (actual == expected) return;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) {
    if (actual[i] == '\n') ++line;
    ++i;
  }
  auto line_at = [](const std::string& text, std::size_t pos) {
    const std::size_t begin = text.rfind('\n', pos == 0 ? 0 : pos - 1);
    const std::size_t from = begin == std::string::npos || pos == 0 ? 0 : begin + 1;
    return text.substr(from, text.find('\n', from) - from);
  };
  ADD_FAILURE() << name << " differs at line " << line << "\n  actual:   " << line_at(actual, i)
                << "\n  expected: " << line_at(expected, i);
}

TEST(Golden, SampleDocument) {
  const std::string source = read_md_fixture("sample.md");
  model::Document doc = parse_markdown(source, {"input.md", model::Profile::MarkdownCanonical});
  const std::string ir = model::document_to_pretty_json(doc) + "\n";
  expect_same_text(ir, read_md_fixture("sample.ir.json"), "sample.ir.json");

  model::JsonResult<model::Document> back = model::read_document_json(ir);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back.value(), doc);

  compact_markdown(doc, model::Profile::MarkdownCanonical);
  expect_same_text(render_canonical_markdown(doc), read_md_fixture("sample.document.md"),
                   "sample.document.md");
}

}  // namespace
}  // namespace quarvel::md
